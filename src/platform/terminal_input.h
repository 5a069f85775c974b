// The decoder of what a terminal sends: keys with PC scan codes and modifier
// state, key releases of the keyboard protocols that report them, SGR mouse
// presses, bracketed paste and UTF-8 text turned into code page 850, all as
// console events. Pure: the clock is always passed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace korvidan {

// How long the bytes of a cut-short sequence (a lone Esc above all) wait for the rest.
inline constexpr int64_t EscapeTimeoutMs = 25;

// The bytes a terminal sends for one key, as its own description names them.
struct TerminalKeyRow {
    std::string sequence;
    uint8_t scanCode = 0;
    uint16_t modifiers = 0;
};

// The bytes read from the terminal and not decoded yet, and the paste in progress.
struct TerminalInputState {
    std::string pending;
    std::size_t start = 0;    // the first byte of pending not decoded yet
    int64_t lastByteMs = 0;   // when bytes last arrived
    bool inPaste = false;     // between the paste's opening and closing sequences
    bool pasteAfterCr = false;
    // The keys of the terminal in use, tried before the built-in tables: where two
    // terminals send the same bytes for different keys, these decide.
    std::vector<TerminalKeyRow> terminalKeys;
    std::string lastBytes;    // the bytes of the last event taken
    long dropped = 0;         // unknown or cut-short sequences dropped whole
    // The terminal's answers to the keyboard-protocol queries, -1 while none came:
    // the flags of the progressive keyboard protocol, and the state of mode 9001.
    int keyFlagsAnswer = -1;
    int win32ModeAnswer = -1;
    std::string versionAnswer;  // the terminal's name and version, when it told them
};

// What one take from the decoder gave.
enum class TerminalInputResult {
    Nothing,  // no complete event yet
    Event,    // the event is filled in (a key, a click, or a release: kind Other)
    Refused,  // a typed character the code page cannot hold (the caller beeps)
};

// Adds bytes read from the terminal at the time given.
void FeedTerminalInput(TerminalInputState& state, std::string_view bytes, int64_t nowMs);
// Takes the next event; cut-short bytes older than EscapeTimeoutMs count as complete
// (a lone Esc is the Esc key), unknown sequences are dropped whole and counted.
TerminalInputResult TakeTerminalEvent(TerminalInputState& state, int64_t nowMs, ConsoleEvent& event);
// Milliseconds until waiting bytes time out, or -1 when no bytes wait.
int64_t TerminalInputWaitMs(const TerminalInputState& state, int64_t nowMs);

// The keys a terminfo entry names (lookup gives a string capability by name,
// empty when the entry lacks it), for TerminalInputState::terminalKeys.
std::vector<TerminalKeyRow> TerminfoKeyRows(const std::function<std::string(const char*)>& lookup);
// The same from built-in tables, for a terminal type the terminfo database lacks.
std::vector<TerminalKeyRow> BuiltInKeyRows(std::string_view terminalType);

}  // namespace korvidan
