// Tests of the terminal input decoder: sequences to events for each family of
// terminals (with the terminal type deciding where they disagree), the Esc timeout
// on an injected clock, paste, UTF-8, unknown and split sequences.
#include "platform/terminal_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/console_terminfo.h"

namespace korvidan {
namespace {

// An event written short, for comparing: "k" key, "m" mouse, "o" no key (a release
// or a modifier key alone), "!" refused.
struct Seen {
    // Tests the terminal input decoder by feeding byte strings into a TerminalInputState with
    // FeedTerminalInput, pulling events with TakeTerminalEvent at chosen times, and comparing them
    // as compact Seen records. Decode is the common path: it installs the key rows of a terminal
    // type (loaded once per type and cached), feeds at time 0, drains once at 0 and again at
    // EscapeTimeoutMs so prefixes waiting on the Esc timeout resolve, and fails if bytes stay
    // buffered. Table tests carry a name per case so a failure says which one broke. Other tests
    // drive the state directly to check drop counts, the bytes behind each event, query answers,
    // exact timing and reads split at every byte.
    char what;
    int character;
    int scanCode;
    int modifiers;
    bool keypad;
    int button;
    int row;
    int column;
    // The defaulted comparison checks all eight fields, so an expected value built by the helpers
    // below matches only if the decoder left every field it does not name at zero too.
    bool operator==(const Seen&) const = default;
};

// Lets gtest print a Seen in failure messages; the scan code is shown in hex and the stream is put
// back to decimal for the fields after it.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << s.what << " char=" << s.character << " scan=0x" << std::hex << s.scanCode << std::dec
               << " mods=" << s.modifiers << " keypad=" << s.keypad << " button=" << s.button << " at "
               << s.row << "," << s.column;
}

// Key expects a character with no scan code, Scan a scan code with character 0; both have keypad
// false and no mouse data.
Seen Key(int character, int modifiers = 0) { return {'k', character, 0, modifiers, false, 0, 0, 0}; }
Seen Scan(int scanCode, int modifiers = 0) { return {'k', 0, scanCode, modifiers, false, 0, 0, 0}; }
// Keypad keys that are not digits or Enter expect character 0 with a scan code, as in Pad(0, 0x4d,
// Alt) for Alt with keypad 6.
Seen Pad(int character, int scanCode = 0, int modifiers = 0) {
    return {'k', character, scanCode, modifiers, true, 0, 0, 0};
}
Seen Click(int button, int row, int column, int modifiers = 0) {
    return {'m', 0, 0, modifiers, false, button, row, column};
}
// Refused is never built from an event: TakeAll puts it in when the result is Refused, whatever
// the event holds.
Seen Refused() { return {'!', 0, 0, 0, false, 0, 0, 0}; }
Seen NoKey(int modifiers = 0) { return {'o', 0, 0, modifiers, false, 0, 0, 0}; }

Seen Describe(const ConsoleEvent& e) {
    // Every kind other than Mouse and Other reads as a key.
    const char what = e.kind == ConsoleEvent::Mouse ? 'm' : e.kind == ConsoleEvent::Other ? 'o' : 'k';
    return {what, e.character, e.scanCode, e.modifiers, e.keypad, e.button, e.row, e.column};
}

// Takes every event available at a time.
void TakeAll(TerminalInputState& state, int64_t now, std::vector<Seen>& seen) {
    // One event object is reused across calls; Describe copies its fields out each time.
    ConsoleEvent event;
    for (;;) {
        const TerminalInputResult result = TakeTerminalEvent(state, now, event);
        // Stops at the first Nothing for this time, so a prefix still waiting on the Esc timeout
        // stays buffered until a later call passes a later time.
        if (result == TerminalInputResult::Nothing) return;
        seen.push_back(result == TerminalInputResult::Refused ? Refused() : Describe(event));
    }
}

// The keys of a terminal type as the terminal back-end takes them: from its terminfo
// entry, or from the built-in tables when the database lacks the type.
const std::vector<TerminalKeyRow>& KeysOf(const std::string& type) {
    // Cached by type for the whole run, so each terminfo lookup happens once; std::map never moves
    // its nodes, so the returned reference stays valid as more types are added.
    static std::map<std::string, std::vector<TerminalKeyRow>> known;
    if (!known.count(type)) {
        TerminalCapabilities capabilities;
        // When the terminfo database has no entry for the type, BuiltInKeyRows supplies the rows;
        // the putty-sco cases below depend on that fallback.
        known[type] = LoadTerminalCapabilities(type.c_str(), STDERR_FILENO, capabilities) ? capabilities.keys
                                                                                           : BuiltInKeyRows(type);
        // The keys have already been copied into the map, so the loaded capabilities are freed
        // whichever branch was taken.
        FreeTerminalCapabilities();
    }
    return known[type];
}

// Feeds the bytes at time 0, takes what is complete at once, then what is left
// once the Esc timeout has passed.
std::vector<Seen> Decode(const std::string& bytes, const std::string& type = "xterm-256color") {
    // A fresh state per call, so no bytes, timing or drop count carry over between cases.
    TerminalInputState state;
    state.terminalKeys = KeysOf(type);
    std::vector<Seen> seen;
    FeedTerminalInput(state, bytes, 0);
    // Takes what is complete at once; a lone Esc or a cut-short sequence yields nothing yet.
    TakeAll(state, 0, seen);
    // At EscapeTimeoutMs the pending prefixes resolve: "\x1b" alone becomes Key(27) here, "\x1b["
    // becomes Alt+[, and a sequence cut short is dropped.
    TakeAll(state, EscapeTimeoutMs, seen);
    // -1 means nothing is left to wait for; any other value means the decoder kept bytes it never
    // turned into events.
    EXPECT_EQ(TerminalInputWaitMs(state, EscapeTimeoutMs), -1) << "bytes left behind";
    return seen;
}

// Short names for the modifier flags so expected values can join them with |.
constexpr int Shift = ShiftKey;
constexpr int Alt = LeftAlt;
constexpr int Ctrl = LeftCtrl;

struct Case {
    const char* name;
    std::string bytes;
    std::vector<Seen> expected;
};

TEST(TerminalInputTest, SequencesGiveTheirKeys) {
    // The mouse cases follow the SGR order button;column;row, so "\x1b[<0;10;5M" expects row 5,
    // column 10. The old report "\x1b[M !%" uses X10 bytes offset by 32: ' ' is button 0, '!'
    // column 1 and '%' row 5, giving Click(1, 5, 1). Alt with letters expects scan codes, while
    // Alt+space keeps its character.
    const std::vector<Case> cases = {
        // Function keys plain and with Shift, Ctrl and Alt, in the forms terminals use.
        {"F1", "\x1bOP", {Scan(0x3b)}},
        {"F1 vt220", "\x1b[11~", {Scan(0x3b)}},
        {"F1 linux", "\x1b[[A", {Scan(0x3b)}},
        {"Ctrl+F1", "\x1b[1;5P", {Scan(0x3b, Ctrl)}},
        {"Ctrl+F1 old xterm", "\x1bO5P", {Scan(0x3b, Ctrl)}},
        {"Shift+F4", "\x1b[1;2S", {Scan(0x3e, Shift)}},
        {"F5", "\x1b[15~", {Scan(0x3f)}},
        {"Shift+F10", "\x1b[21;2~", {Scan(0x44, Shift)}},
        {"F11", "\x1b[23~", {Scan(0x85)}},
        {"Alt+F12", "\x1b[24;3~", {Scan(0x86, Alt)}},
        {"Alt+F12 with Esc prefix", "\x1b\x1b[24~", {Scan(0x86, Alt)}},
        {"Ctrl+Shift+F3", "\x1b[1;6R", {Scan(0x3d, Ctrl | Shift)}},
        {"Meta counts as Alt", "\x1b[1;9P", {Scan(0x3b, Alt)}},
        {"Shift+F3 as F13", "\x1b[25~", {Scan(0x3d, Shift)}},
        {"Shift+F10 as F20", "\x1b[34~", {Scan(0x44, Shift)}},
        // Cursor and editing keys.
        {"Up", "\x1b[A", {Scan(0x48)}},
        {"Home application mode", "\x1bOH", {Scan(0x47)}},
        {"Ctrl+Left", "\x1b[1;5D", {Scan(0x4b, Ctrl)}},
        {"Ctrl+Right", "\x1b[1;5C", {Scan(0x4d, Ctrl)}},
        {"Home", "\x1b[H", {Scan(0x47)}},
        {"Home tmux", "\x1b[1~", {Scan(0x47)}},
        {"Ctrl+Home", "\x1b[1;5H", {Scan(0x47, Ctrl)}},
        {"End", "\x1b[4~", {Scan(0x4f)}},
        {"End xterm", "\x1b[F", {Scan(0x4f)}},
        {"PgUp", "\x1b[5~", {Scan(0x49)}},
        {"PgDn", "\x1b[6~", {Scan(0x51)}},
        {"Insert", "\x1b[2~", {Scan(0x52)}},
        {"Delete", "\x1b[3~", {Scan(0x53)}},
        {"Shift+Delete", "\x1b[3;2~", {Scan(0x53, Shift)}},
        {"keypad centre", "\x1b[E", {Scan(0x4c)}},
        {"Shift+Tab", "\x1b[Z", {Scan(0x0f, Shift)}},
        // Control keys.
        {"Enter", "\r", {Key(13)}},
        {"Tab", "\t", {Key(9)}},
        {"Backspace as DEL", "\x7f", {Key(8)}},
        {"Backspace as BS", "\b", {Key(8)}},
        {"Ctrl+A", "\x01", {Key(1, Ctrl)}},
        {"Ctrl+Z", "\x1a", {Key(26, Ctrl)}},
        {"Ctrl+Space", std::string(1, '\0'), {Scan(0x03, Ctrl)}},
        // Alt with letters, digits and other keys gives PC scan codes.
        {"Alt+x", "\x1bx", {Scan(0x2d, Alt)}},
        {"Alt+c", "\x1b" "c", {Scan(0x2e, Alt)}},
        {"Alt+e", "\x1b" "e", {Scan(0x12, Alt)}},
        {"Alt+f", "\x1b" "f", {Scan(0x21, Alt)}},
        {"Alt+a", "\x1b" "a", {Scan(0x1e, Alt)}},
        {"Alt+z", "\x1bz", {Scan(0x2c, Alt)}},
        {"Alt+Shift+X", "\x1bX", {Scan(0x2d, Alt | Shift)}},
        {"Alt+1", "\x1b" "1", {Scan(0x78, Alt)}},
        {"Alt+0", "\x1b" "0", {Scan(0x81, Alt)}},
        {"Alt+Enter", "\x1b\r", {Scan(0x1c, Alt)}},
        {"Ctrl+Alt+x", "\x1b\x18", {Scan(0x2d, Alt | Ctrl)}},
        {"Alt+space keeps the character", "\x1b ", {Key(' ', Alt)}},
        // The keypad in application mode; with Alt its digits are the keypad keys.
        {"keypad 5", "\x1bOu", {Pad('5')}},
        {"keypad Enter", "\x1bOM", {Pad(13)}},
        {"Alt+keypad 6", "\x1b\x1bOv", {Pad(0, 0x4d, Alt)}},
        {"Alt+keypad 0 modifier form", "\x1bO3p", {Pad(0, 0x52, Alt)}},
        // Mouse: SGR presses with their cell; releases, motion and the wheel give nothing.
        {"left click", "\x1b[<0;10;5M", {Click(1, 5, 10)}},
        {"right click", "\x1b[<2;80;25M", {Click(2, 25, 80)}},
        {"middle click with Ctrl", "\x1b[<17;3;4M", {Click(4, 4, 3, Ctrl)}},
        {"release", "\x1b[<0;10;5m", {}},
        {"motion", "\x1b[<32;10;5M", {}},
        {"wheel", "\x1b[<64;10;5M", {}},
        {"a report outside the cells", "\x1b[<0;0;5M", {}},
        {"old mouse report", "\x1b[M !%", {Click(1, 5, 1)}},
        // Unknown sequences are swallowed, the keys around them kept.
        {"unknown CSI", "a\x1b[99;99;99zb", {Key('a'), Key('b')}},
        {"unknown CSI with intermediate", "\x1b[>1;2 q", {}},
        {"modifier out of range", "\x1b[1;999P" "c", {Key('c')}},
        {"unknown SS3", "\x1bOzq", {Key('q')}},
        {"focus report", "\x1b[I", {}},
        {"long unknown sequence", "\x1b[" + std::string(100, '1') + "Ab", {Key('b')}},
        // Answers to queries (of another program, come late) are swallowed whole.
        {"colour answer ended by BEL", "\x1b]11;rgb:0000/0000/0000\aq", {Key('q')}},
        {"colour answer ended by ESC \\", "\x1b]11;rgb:ffff/ffff/ffff\x1b\\q", {Key('q')}},
        {"device control answer", "a\x1bP1$r0m\x1b\\b", {Key('a'), Key('b')}},
        {"application program command", "\x1b_Gi=1;OK\x1b\\", {}},
        // The same openings as Alt keys, when what follows cannot belong to a string.
        {"Alt+] then Enter", "\x1b]\r", {Scan(0x1b, Alt), Key(13)}},
        {"Alt+Shift+P repeated", "\x1bP\x1bP", {Scan(0x19, Alt | Shift), Scan(0x19, Alt | Shift)}},
        // UTF-8 into code page 850.
        {"a accented letter", "\xc3\xa9", {Key(0x82)}},
        {"the euro sign", "\xe2\x82\xac", {Key(213)}},
        {"outside the code page", "\xe2\x98\x83x", {Refused(), Key('x')}},
        {"a stray continuation byte", "\x80x", {Refused(), Key('x')}},
        {"a lead byte cut by ASCII", "\xc3x", {Refused(), Key('x')}},
        {"Alt with a letter outside ASCII", "\x1b\xc3\xa7", {Key(0x87, Alt)}},
    };
    // Every case runs under the default xterm-256color keys with a fresh state.
    for (const Case& c : cases) {
        EXPECT_EQ(Decode(c.bytes), c.expected) << c.name;
    }
}

// One family of terminals: each case's bytes under a terminal type and the events they give.
struct FamilyCase {
    const char* name;
    const char* type;
    std::string bytes;
    std::vector<Seen> expected;
};

// Each case is decoded under its own terminal type, and a failure names both the case and the
// type.
void ExpectFamily(const std::vector<FamilyCase>& cases) {
    for (const FamilyCase& c : cases) {
        EXPECT_EQ(Decode(c.bytes, c.type), c.expected) << c.name << " under " << c.type;
    }
}

// The same type strings reach KeysOf from many cases, so each loads only once.
constexpr const char* Rxvt = "rxvt-unicode-256color";
constexpr const char* Xterm = "xterm-256color";
constexpr const char* Linux = "linux";

// The rxvt cases expect the final byte to carry the modifiers: ~ plain, ^ Ctrl, $ Shift, @
// Ctrl+Shift, and lower-case arrow finals for Shift or Ctrl.
TEST(TerminalInputTest, RxvtEncodings) {
    ExpectFamily({
        {"Shift+Up", Rxvt, "\x1b[a", {Scan(0x48, Shift)}},
        {"Shift+Left", Rxvt, "\x1b[d", {Scan(0x4b, Shift)}},
        {"Ctrl+Up", Rxvt, "\x1bOa", {Scan(0x48, Ctrl)}},
        {"Ctrl+Left", Rxvt, "\x1bOd", {Scan(0x4b, Ctrl)}},
        {"Ctrl+Right", Rxvt, "\x1bOc", {Scan(0x4d, Ctrl)}},
        {"Home", Rxvt, "\x1b[7~", {Scan(0x47)}},
        {"End", Rxvt, "\x1b[8~", {Scan(0x4f)}},
        {"Ctrl+Insert", Rxvt, "\x1b[2^", {Scan(0x52, Ctrl)}},
        {"Ctrl+Home", Rxvt, "\x1b[7^", {Scan(0x47, Ctrl)}},
        {"Shift+Home", Rxvt, "\x1b[7$", {Scan(0x47, Shift)}},
        {"Shift+End", Rxvt, "\x1b[8$", {Scan(0x4f, Shift)}},
        {"Ctrl+Shift+Delete", Rxvt, "\x1b[3@", {Scan(0x53, Ctrl | Shift)}},
        {"Ctrl+F1", Rxvt, "\x1b[11^", {Scan(0x3b, Ctrl)}},
        {"Ctrl+F12", Rxvt, "\x1b[24^", {Scan(0x86, Ctrl)}},
        {"Ctrl+Shift+F12", Rxvt, "\x1b[24@", {Scan(0x86, Ctrl | Shift)}},
        {"F11, which is Shift+F1 as well", Rxvt, "\x1b[23~", {Scan(0x85)}},
        {"Shift+F3", Rxvt, "\x1b[25~", {Scan(0x3d, Shift)}},
        {"Shift+F10", Rxvt, "\x1b[34~", {Scan(0x44, Shift)}},
        {"Ctrl+Shift+F3", Rxvt, "\x1b[25^", {Scan(0x3d, Ctrl | Shift)}},
        {"Shift+F11", Rxvt, "\x1b[23$", {Scan(0x85, Shift)}},
        {"Shift+F12", Rxvt, "\x1b[24$", {Scan(0x86, Shift)}},
        {"Alt+F1", Rxvt, "\x1b\x1b[11~", {Scan(0x3b, Alt)}},
        {"Alt+Shift+Up", Rxvt, "\x1b\x1b[a", {Scan(0x48, Alt | Shift)}},
        {"keys after a Shift key", Rxvt, "\x1b[7$x", {Scan(0x47, Shift), Key('x')}},
    });
}

// A bare "\x1bOD" under xterm is expected as Ctrl+Left, as PuTTY sends it; with an explicit
// modifier such as "\x1bO2C" that modifier replaces the implied Ctrl.
TEST(TerminalInputTest, Ss3WithModifiersAndPuttyCtrlArrows) {
    ExpectFamily({
        {"Shift+F1", Xterm, "\x1bO1;2P", {Scan(0x3b, Shift)}},
        {"Ctrl+F4", Xterm, "\x1bO1;5S", {Scan(0x3e, Ctrl)}},
        {"Alt+F2", Xterm, "\x1bO3Q", {Scan(0x3c, Alt)}},
        {"Ctrl+Up", Xterm, "\x1bO5A", {Scan(0x48, Ctrl)}},
        {"Shift+Right: the modifier replaces the implied Ctrl", Xterm, "\x1bO2C", {Scan(0x4d, Shift)}},
        {"Ctrl+Home", Xterm, "\x1bO5H", {Scan(0x47, Ctrl)}},
        {"no stray characters after it", Xterm, "\x1bO1;2Pab", {Scan(0x3b, Shift), Key('a'), Key('b')}},
        {"PuTTY Ctrl+Left", Xterm, "\x1bOD", {Scan(0x4b, Ctrl)}},
        {"PuTTY Ctrl+Right", Xterm, "\x1bOC", {Scan(0x4d, Ctrl)}},
        {"PuTTY Ctrl+Up", Xterm, "\x1bOA", {Scan(0x48, Ctrl)}},
        {"PuTTY F1", "putty", "\x1b[11~", {Scan(0x3b)}},
        {"PuTTY Home", "putty", "\x1b[1~", {Scan(0x47)}},
        {"PuTTY End", "putty", "\x1b[4~", {Scan(0x4f)}},
        {"an unknown final byte", Xterm, "\x1bO1;2zq", {Key('q')}},
    });
}

// The same "\x1b[E" or "\x1b[G" means keypad centre depending on type; the NumLock-on digit
// arrives as a plain character, not a keypad key.
TEST(TerminalInputTest, KeypadAndParameterlessFunctionKeys) {
    ExpectFamily({
        // The numeric keypad: NumLock off sends the editing keys, on the digits.
        {"keypad Home with NumLock off", Xterm, "\x1b[H", {Scan(0x47)}},
        {"keypad centre xterm", Xterm, "\x1b[E", {Scan(0x4c)}},
        {"keypad centre Linux console", Linux, "\x1b[G", {Scan(0x4c)}},
        {"keypad Home on the Linux console", Linux, "\x1b[1~", {Scan(0x47)}},
        {"keypad 7 with NumLock on", Xterm, "7", {Key('7')}},
        {"application keypad 7", Xterm, "\x1bOw", {Pad('7')}},
        {"Alt with application keypad 7", Xterm, "\x1bO3w", {Pad(0, 0x47, Alt)}},
        // Without parameters: F1, F2, F3, F4 of the progressive keyboard protocol.
        {"F1", Xterm, "\x1b[P", {Scan(0x3b)}},
        {"F2", Xterm, "\x1b[Q", {Scan(0x3c)}},
        {"F3", Xterm, "\x1b[13~", {Scan(0x3d)}},
        {"F4", Xterm, "\x1b[S", {Scan(0x3e)}},
        // The Linux console.
        {"Linux F1", Linux, "\x1b[[A", {Scan(0x3b)}},
        {"Linux F5", Linux, "\x1b[[E", {Scan(0x3f)}},
        {"Linux Shift+F3", Linux, "\x1b[25~", {Scan(0x3d, Shift)}},
    });
}

// The modifier number is 1 plus the flag bits (1 Shift, 2 Alt, 4 Ctrl), so 7 = 1 + 2 + 4 expects
// Alt|Ctrl; the last number is the Unicode code point, and 9731 has no place in the code page, so
// the case expects Refused.
TEST(TerminalInputTest, ModifyOtherKeys) {
    ExpectFamily({
        {"Alt+x", Xterm, "\x1b[27;3;120~", {Scan(0x2d, Alt)}},
        {"Alt+Shift+X", Xterm, "\x1b[27;4;88~", {Scan(0x2d, Alt | Shift)}},
        {"Ctrl+a", Xterm, "\x1b[27;5;97~", {Key(1, Ctrl)}},
        {"Ctrl+Alt+x", Xterm, "\x1b[27;7;120~", {Scan(0x2d, Alt | Ctrl)}},
        {"Shift+Tab", Xterm, "\x1b[27;2;9~", {Scan(0x0f, Shift)}},
        {"Ctrl+Enter", Xterm, "\x1b[27;5;13~", {Key(13, Ctrl)}},
        {"Alt+Enter", Xterm, "\x1b[27;3;13~", {Scan(0x1c, Alt)}},
        {"Shift+Enter", Xterm, "\x1b[27;2;13~", {Key(13, Shift)}},
        {"Ctrl+Backspace", Xterm, "\x1b[27;5;127~", {Key(8, Ctrl)}},
        {"Alt+e acute", Xterm, "\x1b[27;3;233~", {Key(0x82, Alt)}},
        {"Ctrl+space", Xterm, "\x1b[27;5;32~", {Scan(0x03, Ctrl)}},
        {"the CSI u form", Xterm, "\x1b[120;3u", {Scan(0x2d, Alt)}},
        {"a character outside the code page", Xterm, "\x1b[27;3;9731~", {Refused()}},
    });
}

// Kitty-style reports: the modifier field is 1 plus the bits, so 67 is 1 + 2 + 64, Alt plus Caps
// Lock, and the expected Scan(0x2d, Alt) shows Caps Lock dropped. After a colon, 2 is a repeat and
// 3 a release; releases expect NoKey. Ctrl+Left released keeps Ctrl, but when Alt itself is let
// go, as at the end of the decimal-entry case, NoKey() carries no modifiers although its report
// still says 3. The "?0u" answer expects no event.
TEST(TerminalInputTest, ProgressiveKeyboardProtocol) {
    ExpectFamily({
        {"Esc without a timeout", Xterm, "\x1b[27u", {Key(27)}},
        {"Enter", Xterm, "\x1b[13u", {Key(13)}},
        {"Tab", Xterm, "\x1b[9u", {Key(9)}},
        {"Shift+Tab", Xterm, "\x1b[9;2u", {Scan(0x0f, Shift)}},
        {"Backspace", Xterm, "\x1b[127u", {Key(8)}},
        {"a letter with its text", Xterm, "\x1b[97;1;97u", {Key('a')}},
        {"Shift+a by its text", Xterm, "\x1b[97;2;65u", {Key('A')}},
        {"Shift+a by its shifted key", Xterm, "\x1b[97:65;2u", {Key('A')}},
        {"an accented letter", Xterm, "\x1b[233;1;233u", {Key(0x82)}},
        {"the euro sign", Xterm, "\x1b[8364;1;8364u", {Key(213)}},
        {"Ctrl+a", Xterm, "\x1b[97;5u", {Key(1, Ctrl)}},
        {"Alt+x", Xterm, "\x1b[120;3u", {Scan(0x2d, Alt)}},
        {"Caps Lock is no modifier", Xterm, "\x1b[120;67u", {Scan(0x2d, Alt)}},
        {"Ctrl+Left", Xterm, "\x1b[1;5D", {Scan(0x4b, Ctrl)}},
        {"Ctrl+Left repeated", Xterm, "\x1b[1;5:2D", {Scan(0x4b, Ctrl)}},
        {"Ctrl+Left released", Xterm, "\x1b[1;5:3D", {NoKey(Ctrl)}},
        {"Ctrl+Insert", Xterm, "\x1b[2;5~", {Scan(0x52, Ctrl)}},
        {"a letter released", Xterm, "\x1b[97;1:3u", {NoKey()}},
        {"keypad 0", Xterm, "\x1b[57399u", {Pad('0')}},
        {"keypad Enter", Xterm, "\x1b[57414u", {Pad(13)}},
        {"keypad Left", Xterm, "\x1b[57417u", {Pad(0, 0x4b)}},
        {"keypad Begin", Xterm, "\x1b[57427u", {Pad(0, 0x4c)}},
        {"Alt+keypad 6", Xterm, "\x1b[57405;3u", {Pad(0, 0x4d, Alt)}},
        {"Alt+keypad Right", Xterm, "\x1b[57418;3u", {Pad(0, 0x4d, Alt)}},
        // Decimal entry: Alt pressed, 6 and 5 typed and let go, Alt let go.
        {"Alt with keypad digits", Xterm, "\x1b[57443;3u\x1b[57405;3u\x1b[57405;3:3u\x1b[57404;3u\x1b[57443;3:3u",
         {NoKey(Alt), Pad(0, 0x4d, Alt), NoKey(Alt), Pad(0, 0x4c, Alt), NoKey()}},
        {"right Alt let go", Xterm, "\x1b[57449;3:3u", {NoKey()}},
        {"Ctrl pressed", Xterm, "\x1b[57442;5u", {NoKey(Ctrl)}},
        {"F13 is no key of the PC", Xterm, "\x1b[57376u", {NoKey()}},
        {"the answer to the flags query", Xterm, "\x1b[?0u", {}},
    });
}

// The fields are virtual key;scan code;character;key down;control key state;repeat count, ended by
// '_'. In the state word 16 is Shift, 8 left Ctrl, 2 left Alt, 1 right Alt, 32 NumLock and 256 an
// enhanced key. So 9, right Alt plus left Ctrl, is AltGr and expects the plain character with no
// modifiers; 264 = 256 + 8 expects Ctrl+Left on the arrow keys, while the same scan code without
// 256 counts as the keypad.
TEST(TerminalInputTest, Win32InputMode) {
    ExpectFamily({
        {"a letter", Xterm, "\x1b[65;30;97;1;0;1_", {Key('a')}},
        {"its release", Xterm, "\x1b[65;30;97;0;0;1_", {NoKey()}},
        {"Shift+A", Xterm, "\x1b[65;30;65;1;16;1_", {Key('A')}},
        {"Ctrl+A", Xterm, "\x1b[65;30;1;1;8;1_", {Key(1, Ctrl)}},
        {"Alt+X", Xterm, "\x1b[88;45;120;1;2;1_", {Scan(0x2d, Alt)}},
        {"AltGr+2 types @", Xterm, "\x1b[50;3;64;1;9;1_", {Key('@')}},
        {"AltGr+E types the euro sign", Xterm, "\x1b[69;18;8364;1;9;1_", {Key(213)}},
        {"Esc", Xterm, "\x1b[27;1;27;1;0;1_", {Key(27)}},
        {"Enter", Xterm, "\x1b[13;28;13;1;0;1_", {Key(13)}},
        {"Backspace", Xterm, "\x1b[8;14;8;1;0;1_", {Key(8)}},
        {"Shift+Tab", Xterm, "\x1b[9;15;9;1;16;1_", {Scan(0x0f, Shift)}},
        {"F1", Xterm, "\x1b[112;59;0;1;0;1_", {Scan(0x3b)}},
        {"Shift+F1", Xterm, "\x1b[112;59;0;1;16;1_", {Scan(0x3b, Shift)}},
        {"F11", Xterm, "\x1b[122;87;0;1;0;1_", {Scan(0x85)}},
        {"Ctrl+Left on the arrow keys", Xterm, "\x1b[37;75;0;1;264;1_", {Scan(0x4b, Ctrl)}},
        {"keypad Home with NumLock off", Xterm, "\x1b[36;71;0;1;0;1_", {Pad(0, 0x47)}},
        {"keypad 7 with NumLock on", Xterm, "\x1b[103;71;55;1;32;1_", {Pad('7')}},
        {"keypad point", Xterm, "\x1b[110;83;46;1;32;1_", {Pad('.')}},
        {"Alt+keypad 6", Xterm, "\x1b[102;77;0;1;34;1_", {Pad(0, 0x4d, Alt)}},
        {"Alt pressed", Xterm, "\x1b[18;56;0;1;2;1_", {NoKey(Alt)}},
        {"Alt let go, with the character Windows made", Xterm, "\x1b[18;56;65;0;2;1_", {NoKey()}},
        {"a character outside the code page", Xterm, "\x1b[0;0;9731;1;0;1_", {Refused()}},
        {"the answer about the mode", Xterm, "\x1b[?9001;2$y", {}},
    });
}

// The same bytes decode differently by type: "\x1b[M" is SCO F1 under putty-sco but opens an old
// mouse report under xterm.
TEST(TerminalInputTest, TheTerminalTypeDecidesWhereTerminalsDisagree) {
    ExpectFamily({
        {"Esc Tab is Shift+Tab on the Linux console", Linux, "\x1b\t", {Scan(0x0f, Shift)}},
        {"and Alt+Tab elsewhere", Xterm, "\x1b\t", {Scan(0xa5, Alt)}},
        {"SCO F1, from the built-in tables", "putty-sco", "\x1b[M", {Scan(0x3b)}},
        {"SCO F12", "putty-sco", "\x1b[X", {Scan(0x86)}},
        {"and an old mouse report elsewhere", Xterm, "\x1b[M !%", {Click(1, 5, 1)}},
        {"rxvt's own Shift+Delete from its entry", Rxvt, "\x1b[3$", {Scan(0x53, Shift)}},
    });
}

// Each case uses a fresh state with no terminal key rows set, so only the decoder's built-in
// handling applies; dropped counts one per sequence discarded whole. A mouse release is a known
// report ignored on purpose and Alt+[ is a key after the timeout, so neither counts.
TEST(TerminalInputTest, UnknownAndCutShortSequencesAreDroppedWholeAndCounted) {
    struct DropCase {
        const char* name;
        std::string bytes;
        std::vector<Seen> expected;
        long dropped;
    };
    const std::vector<DropCase> cases = {
        {"unknown control sequence", "a\x1b[99;99;99zb", {Key('a'), Key('b')}, 1},
        {"unknown SS3 with modifiers", "\x1bO1;5zq", {Key('q')}, 1},
        {"SS3 with too many numbers", "\x1bO1;2;3;" + std::string(40, '4') + "Pq", {Key('q')}, 1},
        {"cut short", "\x1bO1;2", {}, 1},
        {"cut short after parameters", "\x1b[1;5", {}, 1},
        {"broken by a control byte", "\x1b[12\x01", {Key(1, Ctrl)}, 1},
        {"a known sequence", "\x1b[1;5D", {Scan(0x4b, Ctrl)}, 0},
        {"a mouse release", "\x1b[<0;10;5m", {}, 0},
        {"Alt+[ alone", "\x1b[", {Scan(0x1a, Alt)}, 0},
    };
    for (const DropCase& c : cases) {
        TerminalInputState state;
        std::vector<Seen> seen;
        FeedTerminalInput(state, c.bytes, 0);
        TakeAll(state, 0, seen);
        TakeAll(state, EscapeTimeoutMs, seen);
        EXPECT_EQ(seen, c.expected) << c.name;
        EXPECT_EQ(state.dropped, c.dropped) << c.name;
    }
}

TEST(TerminalInputTest, EachEventKeepsTheBytesItCameFrom) {
    TerminalInputState state;
    ConsoleEvent event;
    FeedTerminalInput(state, "\x1b\x1b[A" "\xc3\xa9" "\x1b[99z" "x", 0);
    // The unknown "\x1b[99z" yields no event, so the third event is "x", and its bytes must not be
    // merged into the bytes of the sequence before it.
    for (const std::string expected : {"\x1b\x1b[A", "\xc3\xa9", "x"}) {
        ASSERT_EQ(TakeTerminalEvent(state, 0, event), TerminalInputResult::Event);
        EXPECT_EQ(state.lastBytes, expected);
    }
}

TEST(TerminalInputTest, AnswersToTheProtocolQueriesAreNoted) {
    TerminalInputState state;
    ConsoleEvent event;
    // An answer of 0 to the win32 mode query, a key-flags answer of 1, a version string in a
    // device control string and a device attributes answer; all are to be swallowed without events
    // or drops.
    FeedTerminalInput(state, "\x1b[?9001;0$y\x1b[?1u\x1bP>|XTerm(390)\x1b\\\x1b[?62;22c", 0);
    EXPECT_EQ(TakeTerminalEvent(state, 0, event), TerminalInputResult::Nothing);
    EXPECT_EQ(state.keyFlagsAnswer, 1);
    EXPECT_EQ(state.win32ModeAnswer, 0);
    EXPECT_EQ(state.versionAnswer, "XTerm(390)");
    EXPECT_EQ(state.dropped, 0);
}

// Times are in milliseconds on an injected clock, so the test needs no sleeping.
TEST(TerminalInputTest, LoneEscWaitsForTheTimeout) {
    TerminalInputState state;
    ConsoleEvent event;
    FeedTerminalInput(state, "\x1b", 1000);
    EXPECT_EQ(TakeTerminalEvent(state, 1000, event), TerminalInputResult::Nothing);
    // Fed at 1000 and asked at 1010, the remaining wait is the timeout less the 10 ms already
    // passed.
    EXPECT_EQ(TerminalInputWaitMs(state, 1010), EscapeTimeoutMs - 10);
    EXPECT_EQ(TakeTerminalEvent(state, 1000 + EscapeTimeoutMs - 1, event), TerminalInputResult::Nothing);
    // The deadline is inclusive: one millisecond before it gives Nothing, at exactly fed time plus
    // EscapeTimeoutMs the Esc comes out.
    ASSERT_EQ(TakeTerminalEvent(state, 1000 + EscapeTimeoutMs, event), TerminalInputResult::Event);
    EXPECT_EQ(Describe(event), Key(27));
    EXPECT_EQ(TerminalInputWaitMs(state, 2000), -1);
}

// Each prefix resolves only once the timeout passes: two Esc bytes are two Esc keys, while Esc
// before a whole sequence makes it an Alt key; a cut-short character expects Refused, and
// cut-short sequences and strings give nothing.
TEST(TerminalInputTest, TimedOutPrefixes) {
    const std::vector<Case> cases = {
        {"two Esc keys", "\x1b\x1b", {Key(27), Key(27)}},
        {"Alt with Up through Esc", "\x1b\x1b[A", {Scan(0x48, Alt)}},
        {"Alt+[ alone", "\x1b[", {Scan(0x1a, Alt)}},
        {"Alt+Shift+O alone", "\x1bO", {Scan(0x18, Alt | Shift)}},
        {"Alt+] alone", "\x1b]", {Scan(0x1b, Alt)}},
        {"a control string never ended", "\x1b]11;rgb", {}},
        {"a sequence cut short", "\x1b[1;5", {}},
        {"a mouse report cut short", "\x1b[<0;10", {}},
        {"a character cut short", "\xe2\x82", {Refused()}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decode(c.bytes), c.expected) << c.name;
    }
}

TEST(TerminalInputTest, SequenceSplitAcrossReadsIsJoined) {
    const std::string bytes = "\x1b[1;5P\x1b[<0;10;5M\xe2\x82\xac";
    const std::vector<Seen> whole = {Scan(0x3b, Ctrl), Click(1, 5, 10), Key(213)};
    // Every cut from 1 to size-1, so each part is non-empty and every byte boundary is tried,
    // including inside the UTF-8 character and the mouse report.
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        TerminalInputState state;
        std::vector<Seen> seen;
        FeedTerminalInput(state, bytes.substr(0, cut), 0);
        // The first part is drained at 10 and the rest fed at 20; a prefix cut mid-way must wait
        // for the rest rather than come out early or be dropped, or the events would not equal
        // whole.
        TakeAll(state, 10, seen);
        FeedTerminalInput(state, bytes.substr(cut), 20);
        TakeAll(state, 20, seen);
        EXPECT_EQ(seen, whole) << "cut at " << cut;
    }
}

// Inside bracketed paste, escape sequences are text: "\x1b[A" expects '[' and 'A' with the Esc
// dropped like other control bytes. CR LF counts as one Enter, a lone LF as one too.
TEST(TerminalInputTest, PasteArrivesAsTypedCharacters) {
    const std::vector<Case> cases = {
        {"text", "\x1b[200~ab\x1b[201~", {Key('a'), Key('b')}},
        {"escape sequences inside are not keys", "\x1b[200~a\x1b[Ab\x1b[201~", {Key('a'), Key('['), Key('A'), Key('b')}},
        {"line ends as Enter, CR LF once", "\x1b[200~a\r\nb\nc\x1b[201~",
         {Key('a'), Key(13), Key('b'), Key(13), Key('c')}},
        {"control bytes dropped, Tab kept", "\x1b[200~a\x01\tb\x1b[201~", {Key('a'), Key(9), Key('b')}},
        {"UTF-8 and refused characters", "\x1b[200~\xc3\xa0\xe2\x98\x83\x1b[201~", {Key(0x85), Refused()}},
        {"keys after the paste", "\x1b[200~a\x1b[201~\x1b[A", {Key('a'), Scan(0x48)}},
        {"an unclosed paste ends at a lone Esc", "\x1b[200~a\x1b", {Key('a'), Key(27)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decode(c.bytes), c.expected) << c.name;
    }
}

TEST(TerminalInputTest, FloodOfKeysIsDecodedInOrder) {
    std::string bytes;
    // Even i add Down and odd i add 'x', giving 5000 of each; the first event must be Down and the
    // last 'x'.
    for (int i = 0; i < 10000; ++i) bytes += i % 2 ? "x" : "\x1b[B";
    const std::vector<Seen> seen = Decode(bytes);
    ASSERT_EQ(seen.size(), 10000u);
    EXPECT_EQ(seen.front(), Scan(0x50));
    EXPECT_EQ(seen.back(), Key('x'));
}

}  // namespace
}  // namespace korvidan
