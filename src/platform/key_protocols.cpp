// Asking a terminal for its keyboard protocols. Both queries are answered only by
// terminals that know them; others ignore them, and their keys are decoded as
// always. The answers may come at any time, so nothing waits for them.
#include "platform/key_protocols.h"

namespace korvidan {

namespace {

// The progressive keyboard protocol's query of its flags, a request of the state
// of mode 9001 (win32-input-mode), and the query of the terminal's name and version.
constexpr const char* Queries = "\x1b[?u\x1b[?9001$p\x1b[>0q";
// Its flags pushed: disambiguate keys (a lone Esc needs no timeout), report event
// types (releases), report all keys as escape codes (the modifier keys, so the
// release of Alt ends a decimal entry) with the text they type. Popped again.
constexpr const char* KittyOn = "\x1b[>27u";
constexpr const char* KittyOff = "\x1b[<u";
constexpr const char* Win32On = "\x1b[?9001h";
constexpr const char* Win32Off = "\x1b[?9001l";
constexpr const char* ApplicationKeypad = "\x1b=";
constexpr const char* NumericKeypad = "\x1b>";

}  // namespace

std::string KeyProtocolQueries(std::string_view terminalType) {
    if (terminalType.substr(0, 5) == "linux") return {};
    return Queries;
}

KeyProtocolRecord ChooseKeyProtocol(int keyFlagsAnswer, int win32ModeAnswer, std::string_view version) {
    if (keyFlagsAnswer >= 0) return KeyProtocolRecord{KittyOn, KittyOff, true};
    // A request of a mode's state is answered with 0 for a mode the terminal does not know.
    if (win32ModeAnswer >= 1 && win32ModeAnswer <= 4) return KeyProtocolRecord{Win32On, Win32Off, true};
    if (version.substr(0, 6) == "XTerm(") return KeyProtocolRecord{ApplicationKeypad, NumericKeypad, false};
    return {};
}

}  // namespace korvidan
