// qorkeys: the key-test program for operators checking a terminal. It reads keys
// through the terminal back-end and the keyboard layer exactly as every program of
// the suite does, and shows each key's code in key-list notation, its name and the
// bytes the terminal sent, and each click with its cell. Esc twice, or Ctrl+Q, ends
// it. With --log FILE it also appends "code<TAB>name<TAB>bytes in hex" per key.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string>

#include "key_names.h"
#include "keyboard/keyboard.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/console_terminal.h"

using namespace korvidan;

namespace {

const char Usage[] = "usage: qorkeys [--log FILE]\n";

constexpr int16_t CtrlQ = 17;
constexpr int16_t FirstKeyRow = 6;
constexpr int16_t LastKeyRow = 21;
constexpr uint8_t Normal = 0x07;
constexpr uint8_t Bright = 0x0f;

// Writes a whole row from column 1 in an attribute, blanking the rest of it.
void ShowRow(int16_t row, const std::string& text, uint8_t attribute = Normal) {
    const std::string line = text.substr(0, 80);
    ConsoleSetAttribute(attribute);
    ConsoleLocate(row, 1);
    ConsoleWriteText(line);
    ConsoleWriteBlanks(static_cast<int16_t>(80 - line.size()));
}

std::string Padded(std::string text, size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

// A name for the screen, in code page 850.
std::string ScreenName(int16_t key) {
    return Utf8ToCp850(KeyNameText(key)).value_or("?");
}

void DrawFrame() {
    ConsoleSetAttribute(Normal);
    ConsoleClear();
    ShowRow(1, "QORKEYS - keyboard test", Bright);
    ShowRow(2, "Press keys and click: each key shows its code, its name and the bytes sent.");
    ShowRow(5, "Code    Name                 Bytes", Bright);
    ShowRow(25, "Esc twice or Ctrl+Q: quit", Bright);
}

void ShowCounts(long keys, long dropped) {
    ShowRow(3, "Keys: " + std::to_string(keys) + "    Unknown sequences dropped: " + std::to_string(dropped));
}

}  // namespace

int main(int argc, char** argv) {
    const char* logPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            logPath = argv[++i];
        } else {
            std::fprintf(stderr, "qorkeys: unknown argument '%s'\n%s", argv[i], Usage);
            return 2;
        }
    }
    FILE* log = nullptr;
    if (logPath != nullptr && (log = std::fopen(logPath, "a")) == nullptr) {
        std::fprintf(stderr, "qorkeys: cannot open the log file '%s': %s\n", logPath, std::strerror(errno));
        return 1;
    }
    if (!UseTerminalConsole()) return 1;
    ConsoleShowCursor(false);
    DrawFrame();
    std::deque<std::string> lines;
    long keys = 0;
    ShowCounts(keys, 0);
    int16_t previous = 0;
    for (;;) {
        int16_t key = 0;
        int16_t button = 0;
        int16_t row = 0;
        int16_t column = 0;
        ReadKeyEvent(key, button, row, column);
        if (button != 0) {
            ShowRow(23, "Click: row " + std::to_string(row) + ", column " + std::to_string(column) + ", button " +
                            std::to_string(button));
        }
        if (key != 0) ++keys;
        ShowCounts(keys, ConsoleDroppedInputCount());
        if (key == 0) continue;
        const std::string bytes = HexBytes(ConsoleLastInputBytes());
        lines.push_back(Padded(KeyCodeText(key), 8) + Padded(ScreenName(key), 21) + bytes);
        if (lines.size() > static_cast<size_t>(LastKeyRow - FirstKeyRow + 1)) lines.pop_front();
        for (size_t i = 0; i < lines.size(); ++i) {
            ShowRow(static_cast<int16_t>(FirstKeyRow + i), lines[i], i + 1 == lines.size() ? Bright : Normal);
        }
        if (log != nullptr) {
            std::fprintf(log, "%s\t%s\t%s\n", KeyCodeText(key).c_str(), KeyNameText(key).c_str(), bytes.c_str());
            std::fflush(log);
        }
        if (key == CtrlQ || (key == KeyEsc && previous == KeyEsc)) break;
        previous = key;
    }
    if (log != nullptr) std::fclose(log);
    UseVirtualConsole(25, 80);  // gives the terminal back
    return 0;
}
