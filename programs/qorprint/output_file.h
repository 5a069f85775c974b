// The print program's output files (the text and PDF devices): written whole or not at
// all, with what went wrong told in the user's language.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace korvidan {

// Writes an output file at a path of the system through write, which is given the open
// file and returns false when it failed (with errno set, or with problem set for a cause
// of its own). The path then holds the whole output or what it held before. False, with
// the problem (translated CP850 text), when the path is a folder, its folder is missing,
// or the file cannot be written.
bool WriteOutputFile(const std::string& path, const std::function<bool(std::FILE*)>& write,
                     std::string& problem);

}  // namespace korvidan
