// The tax-rate table report: the rates of both sections of Zirp.ini, written into the open print
// file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvidan {

// Writes the whole table (one page) into the open print file, numbering pages from 1.
void PrintTaxRateTable();

// Starts a new page of the report and writes its header.
void PrintPageHeader();

// A rate the report reads from Zirp.ini: its section and key.
struct ReportRate {
    std::string section;
    std::string key;
};
// Every rate the report reads, and every Catalan text it passes to Translate.
std::vector<ReportRate> ReportRates();
std::vector<std::string> ReportTexts();

// Sets the page counter back to 0, as in a new process.
void ResetTaxReport();

}  // namespace korvidan
