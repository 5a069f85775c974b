// The print program's output devices besides the screen: a print queue and a text file.
#pragma once

#include <string>

#include "print/print_reader.h"

namespace korvidan {

// Sends the report to the print queue of its device; false (with a message) when it cannot.
bool PrintOnPrinter(const PrintDocument& document);
// Writes the report into a file as UTF-8 text, whole or not at all; false (with a
// message) when it cannot.
bool PrintToFile(const std::string& path, const PrintDocument& document);

}  // namespace korvidan
