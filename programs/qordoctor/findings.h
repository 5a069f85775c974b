// What the installation doctor found: one finding per fault, printed as one line.
#pragma once

#include <string>
#include <vector>

namespace korvidan {

// One fault of the installation. Texts are CP850 (the installation's own texts
// and paths), converted to UTF-8 when printed.
struct Finding {
    std::string where;  // the variable, file (with line or key) or device
    std::string what;   // what is wrong there
    std::string why;    // what the programs then do
    std::string mend;   // how to put it right
};

// The findings of one run of the doctor, in the order the checks made them.
extern std::vector<Finding> Findings;

// Notes a finding.
void Report(std::string where, std::string what, std::string why, std::string mend);

// Prints each finding on a line of its own: "where: what; why. Mend: mend."
void PrintFindings();

}  // namespace korvidan
