// The names of key codes as an operator reads them: "F1", "Ctrl+Left", "Alt+X", "A".
#pragma once

#include <cstdint>
#include <string>

namespace korvidan {

// The key code in key-list notation: hexadecimal without prefix ("3b00", "1b").
std::string KeyCodeText(int16_t key);
// The key's name in UTF-8.
std::string KeyNameText(int16_t key);
// Bytes as two-digit hexadecimal numbers separated by blanks.
std::string HexBytes(const std::string& bytes);

}  // namespace korvidan
