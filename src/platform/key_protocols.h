// The keyboard protocols a terminal may offer beyond its plain keys (the
// progressive keyboard protocol with key releases, and win32-input-mode): the
// queries that ask whether it has them, and what switches them on and off.
#pragma once

#include <string>
#include <string_view>

namespace korvidan {

// What switches the chosen protocol on when the program takes the terminal, and
// off whenever it gives the terminal back; empty while none is chosen.
struct KeyProtocolRecord {
    std::string on;
    std::string off;
    bool reportsReleases = false;  // key releases come, Alt's among them
};

// The queries sent once at start, empty for a terminal that is known to have
// neither protocol (the Linux console, which would show the bytes it cannot read).
std::string KeyProtocolQueries(std::string_view terminalType);
// The protocol to use after the terminal's answers (-1 or empty while one has not
// come): the flags of the progressive protocol's answer, the state of mode 9001,
// the terminal's name and version. xterm itself, which has neither protocol, gets
// the application keypad: there NumLock still decides between the editing keys
// and the digits, and the keypad's digits stay apart from the others, so that
// Alt with them is a decimal entry.
KeyProtocolRecord ChooseKeyProtocol(int keyFlagsAnswer, int win32ModeAnswer, std::string_view version);

}  // namespace korvidan
