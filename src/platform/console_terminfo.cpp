// Reading the terminfo database through ncurses' low-level interface.
#include "platform/console_terminfo.h"

#include <algorithm>
#include <cstring>

#include <curses.h>
#include <term.h>

namespace korvidan {

namespace {

// The TERMINAL that the last successful load made current, kept so that the next load or
// FreeTerminalCapabilities can delete it.
TERMINAL* loaded = nullptr;

// Without the padding marks ("$<5>"), which only matter to a slow serial line.
std::string WithoutPadding(const char* text) {
    std::string result;
    if (text == nullptr) return result;
    for (const char* p = text; *p != '\0'; ++p) {
        // A "$<" mark is skipped through its closing '>', because the loop's ++p steps past it;
        // "\x1b[H$<5>" becomes "\x1b[H". Without a '>', the '$' is kept as an ordinary character.
        if (p[0] == '$' && p[1] == '<') {
            if (const char* end = std::strchr(p, '>')) {
                p = end;
                continue;
            }
        }
        result.push_back(*p);
    }
    return result;
}

std::string StringCapability(const char* name) {
    const char* value = tigetstr(name);
    // tigetstr gives nullptr for a capability the entry lacks and (char*)-1 for a name that is not
    // a string capability; both become an empty string.
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
    return WithoutPadding(value);
}

}  // namespace

bool LoadTerminalCapabilities(const char* type, int fd, TerminalCapabilities& c) {
    int error = 0;
    // The old entry is remembered before setupterm replaces cur_term. It is deleted only after a
    // successful load, so a failed load leaves it in place. It is not deleted when setupterm
    // handed back the same one.
    TERMINAL* previous = loaded;
    if (setupterm(type, fd, &error) != OK) return false;
    if (previous != nullptr && previous != cur_term) del_curterm(previous);
    loaded = cur_term;
    c.cursorAddress = StringCapability("cup");
    c.clearScreen = StringCapability("clear");
    c.resetAttributes = StringCapability("sgr0");
    c.cursorInvisible = StringCapability("civis");
    c.cursorNormal = StringCapability("cnorm");
    c.scrollRegion = StringCapability("csr");
    c.scrollUp = StringCapability("ind");
    c.scrollUpMany = StringCapability("indn");
    c.scrollDown = StringCapability("ri");
    c.scrollDownMany = StringCapability("rin");
    c.cursorRight = StringCapability("cuf1");
    c.cursorRightMany = StringCapability("cuf");
    c.cursorLeft = StringCapability("cub1");
    c.cursorLeftMany = StringCapability("cub");
    c.carriageReturn = StringCapability("cr");
    c.cursorDown = StringCapability("cud1");
    c.beep = StringCapability("bel");
    c.enterScreen = StringCapability("smcup");
    c.exitScreen = StringCapability("rmcup");
    c.cursorShape = StringCapability("Ss");
    // tigetnum reports an absent or non-numeric capability with a negative value, which is clamped
    // to 0 colours.
    c.colours = std::max(tigetnum("colors"), 0);
    // This is true only when rep contains exactly this parametrised form, so any other repeat
    // encoding counts as no repeat support.
    c.repeats = StringCapability("rep").find("\x1b[%p2%{1}%-%db") != std::string::npos;
    // tigetflag returns -1 for a name that is not a boolean capability, so only a positive result
    // counts as set.
    c.autoMargins = tigetflag("am") > 0;
    c.lateWrap = tigetflag("xenl") > 0;
    c.keys = TerminfoKeyRows(StringCapability);
    // These are fallbacks for entries that lack these capabilities, so the drawer can always
    // clear, reset and beep.
    if (c.clearScreen.empty()) c.clearScreen = "\x1b[H\x1b[2J";
    if (c.resetAttributes.empty()) c.resetAttributes = "\x1b[m";
    if (c.beep.empty()) c.beep.push_back('\a');
    return true;
}

void FreeTerminalCapabilities() {
    if (loaded == nullptr) return;
    del_curterm(loaded);
    loaded = nullptr;
}

std::string FillCapability(const std::string& capability, int first, int second) {
    if (capability.empty()) return {};
    // tiparm expands the parameters. Padding is stripped again because an expanded string can
    // carry its own marks.
    return WithoutPadding(tiparm(capability.c_str(), first, second));
}

}  // namespace korvidan
