// Key names: the extended keys by a table of scan codes, Alt with a letter or digit
// by the PC keyboard's layout, characters as themselves.
#include "key_names.h"

#include <cstdio>

#include "platform/codepage.h"

namespace korvidan {

namespace {

// An extended key's full 16-bit code and its name; the table entries have the scan code in the
// high byte and 0 in the low one.
struct NamedKey {
    uint16_t code;
    const char* name;
};

// Matched on the whole code before the scan rules, so 0x4801 does not match Up and falls through
// to "scan 48".
constexpr NamedKey NamedKeys[] = {
    {0x0300, "Ctrl+@"}, {0x0e00, "Alt+Backspace"}, {0x0f00, "Shift+Tab"}, {0x1c00, "Alt+Enter"},
    {0xa500, "Alt+Tab"}, {0x4700, "Home"}, {0x4800, "Up"}, {0x4900, "PgUp"}, {0x4b00, "Left"},
    {0x4c00, "Centre"}, {0x4d00, "Right"}, {0x4f00, "End"}, {0x5000, "Down"}, {0x5100, "PgDn"},
    {0x5200, "Insert"}, {0x5300, "Delete"}, {0x7300, "Ctrl+Left"}, {0x7400, "Ctrl+Right"},
    {0x7700, "Ctrl+Home"}, {0x8500, "F11"}, {0x8600, "F12"}, {0x8700, "Shift+F11"},
    {0x8800, "Shift+F12"}, {0x8900, "Ctrl+F11"}, {0x8a00, "Ctrl+F12"}, {0x8b00, "Alt+F11"},
    {0x8c00, "Alt+F12"}, {0x8200, "Alt+-"}, {0x8300, "Alt+="}, {0x1a00, "Alt+["}, {0x1b00, "Alt+]"},
    {0x2700, "Alt+;"}, {0x2800, "Alt+'"}, {0x2900, "Alt+`"}, {0x2b00, "Alt+\\"}, {0x3300, "Alt+,"},
    {0x3400, "Alt+."}, {0x3500, "Alt+/"},
};

// The letters of the PC keyboard's rows by scan code: Q at 10, A at 1e, Z at 2c.
constexpr const char* LetterRows[3] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
// index = scan minus the row start, bounded by the row's length: 0x1f gives index 1, "Alt+S"; 0x27
// lies past the ASDF row's nine letters.
constexpr uint8_t LetterRowStarts[3] = {0x10, 0x1e, 0x2c};

// Four groups of ten consecutive scan codes; the number is scan - first + 1, so 0x5e is Ctrl+F1
// and 0x71 Alt+F10. Empty when no group holds the scan.
std::string FunctionKeyName(int scan) {
    static constexpr struct {
        int first;
        const char* prefix;
    } Groups[] = {{0x3b, ""}, {0x54, "Shift+"}, {0x5e, "Ctrl+"}, {0x68, "Alt+"}};
    for (const auto& group : Groups) {
        if (scan >= group.first && scan < group.first + 10) {
            return std::string(group.prefix) + "F" + std::to_string(scan - group.first + 1);
        }
    }
    return {};
}

std::string ExtendedKeyName(uint16_t code) {
    for (const NamedKey& named : NamedKeys) {
        if (named.code == code) return named.name;
    }
    const int scan = code >> 8;
    if (std::string name = FunctionKeyName(scan); !name.empty()) return name;
    for (int row = 0; row < 3; ++row) {
        const std::string letters = LetterRows[row];
        const int index = scan - LetterRowStarts[row];
        if (index >= 0 && index < static_cast<int>(letters.size())) return "Alt+" + letters.substr(static_cast<size_t>(index), 1);
    }
    // 0x78 to 0x80 give Alt+1 to Alt+9; the % 10 turns 0x81 into Alt+0.
    if (scan >= 0x78 && scan <= 0x81) return "Alt+" + std::to_string((scan - 0x78 + 1) % 10);
    char text[16];
    std::snprintf(text, sizeof text, "scan %02x", scan);
    return text;
}

}  // namespace

std::string KeyCodeText(int16_t key) {
    char text[8];
    // The key's 16 bits as unsigned hex, so -1 shows as "ffff"; at most four digits fit the
    // buffer.
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(static_cast<uint16_t>(key)));
    return text;
}

std::string KeyNameText(int16_t key) {
    const auto code = static_cast<uint16_t>(key);
    if (code >= 256) return ExtendedKeyName(code);
    switch (code) {
        case 0: return "none";
        case 8: return "Backspace";
        case 9: return "Tab";
        case 13: return "Enter";
        case 27: return "Esc";
        case 32: return "Space";
        case 127: return "Ctrl+Backspace";
        default: break;
    }
    // Control codes not named above get their letter by adding 64: 1 is Ctrl+A, 26 Ctrl+Z.
    if (code < 32) return std::string("Ctrl+") + static_cast<char>(code + 64);
    // Printable codes and 128 to 255 are CP850 characters, shown in UTF-8.
    return Cp850ToUtf8(std::string(1, static_cast<char>(code)));
}

std::string HexBytes(const std::string& bytes) {
    std::string text;
    for (unsigned char byte : bytes) {
        char hex[4];
        // Each byte as two lower-case hex digits, a single space between; unsigned char keeps 0xe9
        // as "e9". An empty input gives empty text.
        std::snprintf(hex, sizeof hex, "%02x", byte);
        if (!text.empty()) text += ' ';
        text += hex;
    }
    return text;
}

}  // namespace korvidan
