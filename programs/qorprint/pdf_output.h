// The print program's PDF device: the report as an A4 document with its text
// in an embedded monospaced font, at the report's pitch and 6 lines per inch.
#pragma once

#include <string>

#include "print/print_reader.h"

namespace korvidan {

// Writes the report as a PDF document at a path of the system, titled with the
// report's title and signed with the organisation's name. The document is
// written under a temporary name beside it and renamed when complete, so the
// path holds a whole document or what it held before. False, with the problem
// (translated CP850 text), when a page cannot hold the report or the file
// cannot be written.
bool WritePdf(const std::string& path, const PrintDocument& document, std::string& problem);

// WritePdf, with the problem shown to the user; false when it could not be written.
bool PrintToPdf(const std::string& path, const PrintDocument& document);

}  // namespace korvidan
