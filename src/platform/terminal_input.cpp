// Decoding of terminal input into console events. Each family of sequences has a
// table with one row per key: literal sequences (the Linux console's function
// keys, and the keys the terminal's own description names, which win), control
// sequences by their final byte or number, SS3 sequences by their final byte,
// the progressive keyboard protocol's keypad and modifier keys, and the Windows
// virtual keys of win32-input-mode. The modifier parameter is decoded once for
// all of them. Each matcher answers "complete", "partial" (wait for more bytes)
// or "not mine"; what nobody knows is dropped whole and counted.
#include "platform/terminal_input.h"

#include <algorithm>
#include <optional>

#include "platform/codepage.h"

namespace korvidan {

namespace {

constexpr char Esc = '\x1b';

// A key a table row stands for: the PC scan code, or the character of a keypad
// key, and the modifiers the sequence implies.
struct KeyRow {
    uint8_t scanCode;
    uint8_t keypadCharacter;
    uint16_t modifiers;
};

struct LiteralRow {
    const char* sequence;
    KeyRow key;
};

// The Linux console's F1 to F5.
constexpr LiteralRow LiteralRows[] = {
    {"\x1b[[A", {0x3b, 0, 0}}, {"\x1b[[B", {0x3c, 0, 0}}, {"\x1b[[C", {0x3d, 0, 0}},
    {"\x1b[[D", {0x3e, 0, 0}}, {"\x1b[[E", {0x3f, 0, 0}},
};

// ESC [ number ~ (with ";modifier" after the number): editing and function keys.
// Shift with F3 to F10 comes as F13 to F20, as on the Linux console and in rxvt,
// whose Shift+F1 and F2 are the same bytes as F11 and F12.
struct NumberRow {
    int number;
    KeyRow key;
};
constexpr NumberRow NumberRows[] = {
    {1, {0x47, 0, 0}}, {2, {0x52, 0, 0}}, {3, {0x53, 0, 0}}, {4, {0x4f, 0, 0}},
    {5, {0x49, 0, 0}}, {6, {0x51, 0, 0}}, {7, {0x47, 0, 0}}, {8, {0x4f, 0, 0}},
    {11, {0x3b, 0, 0}}, {12, {0x3c, 0, 0}}, {13, {0x3d, 0, 0}}, {14, {0x3e, 0, 0}},
    {15, {0x3f, 0, 0}}, {17, {0x40, 0, 0}}, {18, {0x41, 0, 0}}, {19, {0x42, 0, 0}},
    {20, {0x43, 0, 0}}, {21, {0x44, 0, 0}}, {23, {0x85, 0, 0}}, {24, {0x86, 0, 0}},
    {25, {0x3d, 0, ShiftKey}}, {26, {0x3e, 0, ShiftKey}}, {28, {0x3f, 0, ShiftKey}},
    {29, {0x40, 0, ShiftKey}}, {31, {0x41, 0, ShiftKey}}, {32, {0x42, 0, ShiftKey}},
    {33, {0x43, 0, ShiftKey}}, {34, {0x44, 0, ShiftKey}},
};

// The final byte of rxvt's numbered keys tells the modifiers: ~ none, ^ Ctrl, $ Shift, @ both.
struct SuffixRow {
    char final;
    uint16_t modifiers;
};
constexpr SuffixRow SuffixRows[] = {
    {'~', 0}, {'^', LeftCtrl}, {'$', ShiftKey}, {'@', LeftCtrl | ShiftKey},
};

// ESC [ final, or ESC [ 1 ; modifier final. Lower-case arrows are rxvt's Shift+arrows;
// P, Q, S without parameters are F1, F2, F4 of the progressive keyboard protocol.
struct FinalRow {
    char final;
    KeyRow key;
};
constexpr FinalRow CsiFinalRows[] = {
    {'A', {0x48, 0, 0}}, {'B', {0x50, 0, 0}}, {'C', {0x4d, 0, 0}}, {'D', {0x4b, 0, 0}},
    {'E', {0x4c, 0, 0}}, {'G', {0x4c, 0, 0}}, {'H', {0x47, 0, 0}}, {'F', {0x4f, 0, 0}},
    {'P', {0x3b, 0, 0}}, {'Q', {0x3c, 0, 0}}, {'R', {0x3d, 0, 0}}, {'S', {0x3e, 0, 0}},
    {'Z', {0x0f, 0, ShiftKey}},
    {'a', {0x48, 0, ShiftKey}}, {'b', {0x50, 0, ShiftKey}}, {'c', {0x4d, 0, ShiftKey}}, {'d', {0x4b, 0, ShiftKey}},
};

// ESC O final, or ESC O modifier final, or ESC O 1 ; modifier final. The program never
// asks for application cursor keys, so ESC O with an arrow is Ctrl with the arrow (as
// PuTTY sends it), and so are rxvt's lower-case ones. The keypad rows are what a
// keypad in application mode sends with NumLock on.
constexpr FinalRow Ss3FinalRows[] = {
    {'A', {0x48, 0, LeftCtrl}}, {'B', {0x50, 0, LeftCtrl}}, {'C', {0x4d, 0, LeftCtrl}}, {'D', {0x4b, 0, LeftCtrl}},
    {'a', {0x48, 0, LeftCtrl}}, {'b', {0x50, 0, LeftCtrl}}, {'c', {0x4d, 0, LeftCtrl}}, {'d', {0x4b, 0, LeftCtrl}},
    {'P', {0x3b, 0, 0}}, {'Q', {0x3c, 0, 0}}, {'R', {0x3d, 0, 0}}, {'S', {0x3e, 0, 0}},
    {'H', {0x47, 0, 0}}, {'F', {0x4f, 0, 0}}, {'E', {0x4c, 0, 0}},
    {'p', {0, '0', 0}}, {'q', {0, '1', 0}}, {'r', {0, '2', 0}}, {'s', {0, '3', 0}}, {'t', {0, '4', 0}},
    {'u', {0, '5', 0}}, {'v', {0, '6', 0}}, {'w', {0, '7', 0}}, {'x', {0, '8', 0}}, {'y', {0, '9', 0}},
    {'n', {0, '.', 0}}, {'M', {0, '\r', 0}}, {'j', {0, '*', 0}}, {'k', {0, '+', 0}}, {'l', {0, ',', 0}},
    {'m', {0, '-', 0}}, {'o', {0, '/', 0}}, {'X', {0, '=', 0}},
};

// The progressive keyboard protocol's keypad, keys 57399 to 57427.
constexpr int KittyKeypadFirst = 57399;
constexpr KeyRow KittyKeypadRows[] = {
    {0, '0', 0}, {0, '1', 0}, {0, '2', 0}, {0, '3', 0}, {0, '4', 0}, {0, '5', 0}, {0, '6', 0},
    {0, '7', 0}, {0, '8', 0}, {0, '9', 0}, {0, '.', 0}, {0, '/', 0}, {0, '*', 0}, {0, '-', 0},
    {0, '+', 0}, {0, '\r', 0}, {0, '=', 0}, {0, ',', 0}, {0x4b, 0, 0}, {0x4d, 0, 0}, {0x48, 0, 0},
    {0x50, 0, 0}, {0x49, 0, 0}, {0x51, 0, 0}, {0x47, 0, 0}, {0x4f, 0, 0}, {0x52, 0, 0}, {0x53, 0, 0},
    {0x4c, 0, 0},
};
// Its modifier keys, left and right Shift, Ctrl, Alt, Super, Hyper, Meta, from 57441.
constexpr int KittyModifierFirst = 57441;
constexpr uint16_t KittyModifierKeys[12] = {ShiftKey, LeftCtrl, LeftAlt, 0, 0, LeftAlt,
                                            ShiftKey, RightCtrl, RightAlt, 0, 0, RightAlt};
// Keys of its own (locks, F13 and up, media keys) start here; below are Unicode characters.
constexpr int KittyFunctionalFirst = 57344;

// Windows virtual keys of win32-input-mode that are not characters.
struct VirtualKeyRow {
    int virtualKey;
    uint8_t scanCode;
};
constexpr VirtualKeyRow VirtualKeyRows[] = {
    {0x70, 0x3b}, {0x71, 0x3c}, {0x72, 0x3d}, {0x73, 0x3e}, {0x74, 0x3f}, {0x75, 0x40},
    {0x76, 0x41}, {0x77, 0x42}, {0x78, 0x43}, {0x79, 0x44}, {0x7a, 0x85}, {0x7b, 0x86},
    {0x21, 0x49}, {0x22, 0x51}, {0x23, 0x4f}, {0x24, 0x47}, {0x25, 0x4b}, {0x26, 0x48},
    {0x27, 0x4d}, {0x28, 0x50}, {0x2d, 0x52}, {0x2e, 0x53}, {0x0c, 0x4c},
};
// Its control-key state bits and the virtual keys of the modifiers.
constexpr int Win32RightAlt = 0x1, Win32LeftAlt = 0x2, Win32RightCtrl = 0x4, Win32LeftCtrl = 0x8,
              Win32Shift = 0x10, Win32Enhanced = 0x100;
constexpr int VirtualShift = 0x10, VirtualControl = 0x11, VirtualMenu = 0x12, VirtualTab = 0x09,
              VirtualNumpad0 = 0x60, VirtualDecimal = 0x6e;

constexpr std::string_view PasteOpening = "\x1b[200~";
constexpr std::string_view PasteClosing = "\x1b[201~";

// What a matcher made of the bytes at the front of the input.
struct Step {
    enum Kind { NotMine, Partial, Event, Refused, Swallow, PasteStart, PasteEnd };
    Kind kind = NotMine;
    std::size_t length = 0;
    ConsoleEvent event{};
    bool dropped = false;   // unknown or cut short: counted
    int keyFlags = -1;      // an answer to the keyboard-protocol query
    int win32Mode = -1;     // an answer about mode 9001
    std::string version;    // an answer to the version query
};

Step Make(Step::Kind kind, std::size_t length) {
    Step step;
    step.kind = kind;
    step.length = length;
    return step;
}

Step Dropped(std::size_t length) {
    Step step = Make(Step::Swallow, length);
    step.dropped = true;
    return step;
}

Step KeyStep(uint8_t character, uint8_t scanCode, uint16_t modifiers, std::size_t length) {
    Step step = Make(Step::Event, length);
    step.event.kind = ConsoleEvent::Key;
    step.event.character = character;
    step.event.scanCode = scanCode;
    step.event.modifiers = modifiers;
    return step;
}

// A key release or a modifier key alone: no key, but the modifier state (decimal
// entry with Alt ends when Alt is let go).
Step OtherStep(uint16_t modifiers, std::size_t length) {
    Step step = Make(Step::Event, length);
    step.event.kind = ConsoleEvent::Other;
    step.event.modifiers = modifiers;
    return step;
}

// The modifiers of a modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta or Super,
// 16 Hyper, 32 Meta, 64 Caps Lock, 128 Num Lock); Meta counts as Alt, the locks as nothing.
std::optional<uint16_t> ModifiersOf(int parameter) {
    if (parameter < 1 || parameter > 256) return std::nullopt;
    const int bits = parameter - 1;
    uint16_t modifiers = 0;
    if (bits & 1) modifiers |= ShiftKey;
    if (bits & (2 | 8 | 32)) modifiers |= LeftAlt;
    if (bits & 4) modifiers |= LeftCtrl;
    return modifiers;
}

// The PC scan codes of the letters A to Z.
constexpr uint8_t LetterScanCodes[26] = {0x1e, 0x30, 0x2e, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                         0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                         0x1f, 0x14, 0x16, 0x2f, 0x11, 0x2d, 0x15, 0x2c};

// The scan code a PC keyboard gives for Alt with an ASCII key, or 0 when it gives the character.
uint8_t AltScanCode(uint8_t character) {
    if (character >= 'a' && character <= 'z') return LetterScanCodes[character - 'a'];
    if (character >= 'A' && character <= 'Z') return LetterScanCodes[character - 'A'];
    if (character >= '1' && character <= '9') return static_cast<uint8_t>(0x78 + (character - '1'));
    switch (character) {
        case '0': return 0x81;
        case '-': return 0x82;
        case '=': return 0x83;
        case '[': return 0x1a;
        case ']': return 0x1b;
        case ';': return 0x27;
        case '\'': return 0x28;
        case '`': return 0x29;
        case '\\': return 0x2b;
        case ',': return 0x33;
        case '.': return 0x34;
        case '/': return 0x35;
        case '\r': return 0x1c;
        case '\b': return 0x0e;
        case '\t': return 0xa5;
        default: return 0;
    }
}

// The scan code of a keypad digit or point (Insert 0, End 1, ... PgUp 9, Delete .), or 0.
uint8_t KeypadScanCode(uint8_t character) {
    static constexpr uint8_t Digits[10] = {0x52, 0x4f, 0x50, 0x51, 0x4b, 0x4c, 0x4d, 0x47, 0x48, 0x49};
    if (character >= '0' && character <= '9') return Digits[character - '0'];
    return character == '.' ? 0x53 : 0;
}

// Adds the Alt key to a key event: Alt with a letter, digit or punctuation key
// gives its PC scan code instead of the character, as on a PC keyboard.
void AddAlt(ConsoleEvent& event) {
    event.modifiers |= LeftAlt;
    if (event.kind != ConsoleEvent::Key || event.character == 0) return;
    const uint8_t character = event.character;
    uint8_t scanCode = 0;
    if (event.keypad) {
        scanCode = KeypadScanCode(character);
    } else if (character >= 1 && character <= 26 && character != '\b' && character != '\t' &&
               character != '\r') {
        scanCode = LetterScanCodes[character - 1];
        event.modifiers |= LeftCtrl;
    } else {
        if (character >= 'A' && character <= 'Z') event.modifiers |= ShiftKey;
        scanCode = AltScanCode(character);
    }
    if (scanCode != 0) {
        event.character = 0;
        event.scanCode = scanCode;
    }
}

// The event of a table row with the modifiers of the sequence.
Step RowStep(const KeyRow& row, uint16_t modifiers, std::size_t length) {
    modifiers |= row.modifiers;
    if (row.keypadCharacter == 0) return KeyStep(0, row.scanCode, modifiers, length);
    Step step = KeyStep(row.keypadCharacter, 0, modifiers & ~LeftAlt, length);
    step.event.keypad = true;
    if (modifiers & LeftAlt) AddAlt(step.event);
    return step;
}

// A control byte: Ctrl with a letter gives 1 to 26; Backspace comes as DEL or BS.
Step ControlStep(uint8_t byte) {
    switch (byte) {
        case 0x00: return KeyStep(0, 0x03, LeftCtrl, 1);
        case 0x08:
        case 0x7f: return KeyStep('\b', 0, 0, 1);
        case '\t':
        case '\r': return KeyStep(byte, 0, 0, 1);
        default: return KeyStep(byte, 0, LeftCtrl, 1);
    }
}

// A Unicode character as a CP850 key; refused when the code page lacks it.
Step CharacterStep(char32_t character, std::size_t length) {
    const std::optional<uint8_t> byte = UnicodeToCp850(character);
    if (!byte || *byte == 0) return Make(Step::Refused, length);
    return KeyStep(*byte, 0, 0, length);
}

// One UTF-8 character turned into its CP850 byte; refused when the code page lacks it.
Step Utf8Step(const std::string& bytes, std::size_t pos) {
    const int length = Utf8SequenceLength(static_cast<uint8_t>(bytes[pos]));
    if (length == 0) return Make(Step::Refused, 1);
    const std::size_t available = bytes.size() - pos;
    for (std::size_t i = 1; i < std::min<std::size_t>(length, available); ++i) {
        if ((static_cast<uint8_t>(bytes[pos + i]) & 0xC0) != 0x80) return Make(Step::Refused, 1);
    }
    if (available < static_cast<std::size_t>(length)) return Make(Step::Partial, 0);
    std::size_t next = pos;
    const std::optional<char32_t> character = NextUtf8Char(bytes, next);
    if (!character) return Make(Step::Refused, 1);
    return CharacterStep(*character, static_cast<std::size_t>(length));
}

// A key that does not start with Esc.
Step PlainStep(const std::string& bytes, std::size_t pos) {
    const auto byte = static_cast<uint8_t>(bytes[pos]);
    if (byte < 0x20 || byte == 0x7f) return ControlStep(byte);
    if (byte < 0x80) return KeyStep(byte, 0, 0, 1);
    return Utf8Step(bytes, pos);
}

// A key named by its Unicode character and modifiers (the progressive keyboard
// protocol, modifyOtherKeys, win32-input-mode), as a PC keyboard gives it. The text
// the key types, when the terminal tells it, is the character unless Ctrl or Alt is held.
Step CodepointStep(char32_t code, char32_t text, uint16_t modifiers, std::size_t length) {
    const bool ctrl = (modifiers & (LeftCtrl | RightCtrl)) != 0;
    const bool alt = (modifiers & (LeftAlt | RightAlt)) != 0;
    const bool shift = (modifiers & ShiftKey) != 0;
    Step step;
    if (text >= 0x20 && !ctrl && !alt) return CharacterStep(text, length);
    if (code == '\t' && shift) return KeyStep(0, 0x0f, modifiers, length);
    if (code == 0x1b || code == '\r' || code == '\t') {
        step = KeyStep(static_cast<uint8_t>(code), 0, modifiers & ~(LeftAlt | RightAlt), length);
    } else if (code == 0x7f || code == '\b') {
        step = KeyStep('\b', 0, modifiers & ~(LeftAlt | RightAlt), length);
    } else if (ctrl && (code == ' ' || code == '@')) {
        step = KeyStep(0, 0x03, LeftCtrl, length);
    } else if (ctrl && ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'))) {
        step = KeyStep(static_cast<uint8_t>((code & 0x1f)), 0, LeftCtrl, length);
    } else {
        if (shift && code >= 'a' && code <= 'z') code -= 'a' - 'A';
        step = CharacterStep(code, length);
        if (step.kind != Step::Event) return step;
        if (ctrl) step.event.modifiers |= LeftCtrl;
    }
    if (alt) AddAlt(step.event);
    return step;
}

enum class Match { No, Partial, Complete };

// A literal sequence at the front of the input.
Match MatchLiteral(std::string_view sequence, std::string_view input) {
    if (input.size() < sequence.size()) {
        return sequence.substr(0, input.size()) == input ? Match::Partial : Match::No;
    }
    return input.substr(0, sequence.size()) == sequence ? Match::Complete : Match::No;
}

// A control sequence ESC [ taken apart: its private marker, parameters with their
// colon-separated parts (-1 where one was left out), intermediate byte and final byte.
struct ControlSequence {
    static constexpr int MaxParameters = 8;
    static constexpr int MaxParts = 4;
    char privateMarker = 0;
    char intermediate = 0;
    char final = 0;
    int count = 0;
    int values[MaxParameters][MaxParts];
    std::size_t length = 0;

    int Value(int parameter, int part = 0, int fallback = -1) const {
        if (parameter >= count) return fallback;
        const int value = values[parameter][part];
        return value < 0 ? fallback : value;
    }
};

enum class Parse { Complete, Partial, Broken };

// Reads ESC [ ... final. rxvt ends its Shift keys with "$", which elsewhere is an
// intermediate byte: without a private marker it ends the sequence.
Parse ParseControlSequence(std::string_view input, ControlSequence& sequence) {
    constexpr std::size_t MaxLength = 256;
    for (auto& parameter : sequence.values) std::fill(std::begin(parameter), std::end(parameter), -1);
    std::size_t i = 2;
    if (i < input.size() && std::string_view("<=>?").find(input[i]) != std::string_view::npos) {
        sequence.privateMarker = input[i++];
    }
    int parameter = 0;
    int part = 0;
    bool any = false;
    for (; i < input.size() && i < MaxLength; ++i) {
        const auto byte = static_cast<uint8_t>(input[i]);
        if (byte >= '0' && byte <= '9' && sequence.intermediate == 0) {
            any = true;
            if (parameter < ControlSequence::MaxParameters && part < ControlSequence::MaxParts) {
                int& value = sequence.values[parameter][part];
                value = std::min((value < 0 ? 0 : value) * 10 + (byte - '0'), 9999999);
            }
        } else if ((byte == ';' || byte == ':') && sequence.intermediate == 0) {
            any = true;
            if (byte == ';') {
                ++parameter;
                part = 0;
            } else {
                ++part;
            }
        } else if (byte == '$' && sequence.privateMarker == 0 && sequence.intermediate == 0) {
            sequence.final = '$';
            break;
        } else if (byte >= 0x20 && byte <= 0x2f) {
            sequence.intermediate = static_cast<char>(byte);
        } else if (byte >= 0x40 && byte <= 0x7e) {
            sequence.final = static_cast<char>(byte);
            break;
        } else {
            sequence.length = i;
            return Parse::Broken;
        }
    }
    if (i >= MaxLength) {
        sequence.length = i;
        return Parse::Broken;
    }
    if (i == input.size()) return Parse::Partial;
    sequence.count = any ? std::min(parameter + 1, ControlSequence::MaxParameters) : 0;
    sequence.length = i + 1;
    return Parse::Complete;
}

// The modifier parameter at an index (absent: no modifiers) and its event type
// (second part: 1 press, 2 repeat, 3 release); false when out of range.
bool DecodeModifiers(const ControlSequence& sequence, int index, uint16_t& modifiers, bool& release) {
    const std::optional<uint16_t> decoded = ModifiersOf(sequence.Value(index, 0, 1));
    const int type = sequence.Value(index, 1, 1);
    if (!decoded || type < 1 || type > 3) return false;
    modifiers = *decoded;
    release = type == 3;
    return true;
}

Step KeyOrRelease(const KeyRow& row, uint16_t modifiers, bool release, std::size_t length) {
    return release ? OtherStep(modifiers, length) : RowStep(row, modifiers, length);
}

// ESC [ number ; modifier ~ (or rxvt's ^ $ @), and modifyOtherKeys' ESC [ 27 ; modifier ; character ~.
Step NumberedKeyStep(const ControlSequence& sequence) {
    const int number = sequence.Value(0);
    uint16_t modifiers = 0;
    bool release = false;
    if (!DecodeModifiers(sequence, 1, modifiers, release)) return Dropped(sequence.length);
    if (number == 27 && sequence.count == 3 && sequence.final == '~') {
        const int code = sequence.Value(2);
        if (code <= 0 || code >= KittyFunctionalFirst) return Dropped(sequence.length);
        return CodepointStep(static_cast<char32_t>(code), 0, modifiers, sequence.length);
    }
    if (sequence.count > 2) return Dropped(sequence.length);
    for (const SuffixRow& suffix : SuffixRows) {
        if (suffix.final != sequence.final) continue;
        for (const NumberRow& row : NumberRows) {
            if (row.number == number) return KeyOrRelease(row.key, modifiers | suffix.modifiers, release, sequence.length);
        }
    }
    return Dropped(sequence.length);
}

// ESC [ final and ESC [ 1 ; modifier final. A report of the cursor's place (another
// program's question answered late) is no key.
Step FinalKeyStep(const ControlSequence& sequence) {
    const int first = sequence.Value(0, 0, 1);
    if (sequence.final == 'R' && first > 1) return Make(Step::Swallow, sequence.length);
    uint16_t modifiers = 0;
    bool release = false;
    if (first != 1 || sequence.count > 2 || !DecodeModifiers(sequence, 1, modifiers, release)) {
        return Dropped(sequence.length);
    }
    for (const FinalRow& row : CsiFinalRows) {
        if (row.final == sequence.final) return KeyOrRelease(row.key, modifiers, release, sequence.length);
    }
    return Dropped(sequence.length);
}

// The progressive keyboard protocol (and xterm's other CSI u form): ESC [ key[:shifted]
// ; modifier[:event] ; text u. Releases and modifier keys alone give no key.
Step KittyKeyStep(const ControlSequence& sequence) {
    const int code = sequence.Value(0);
    uint16_t modifiers = 0;
    bool release = false;
    if (code <= 0 || !DecodeModifiers(sequence, 1, modifiers, release)) return Dropped(sequence.length);
    if (code >= KittyKeypadFirst && code < KittyKeypadFirst + static_cast<int>(std::size(KittyKeypadRows))) {
        Step step = KeyOrRelease(KittyKeypadRows[code - KittyKeypadFirst], modifiers, release, sequence.length);
        step.event.keypad = step.event.kind == ConsoleEvent::Key;
        return step;
    }
    if (code >= KittyModifierFirst && code < KittyModifierFirst + 12) {
        const uint16_t own = KittyModifierKeys[code - KittyModifierFirst];
        // Letting go of a modifier key leaves it out of the state, on either side.
        const uint16_t both = own & (LeftAlt | RightAlt) ? (LeftAlt | RightAlt)
                              : own & (LeftCtrl | RightCtrl) ? (LeftCtrl | RightCtrl) : own;
        return OtherStep(release ? modifiers & ~both : modifiers | own, sequence.length);
    }
    if (release || code >= KittyFunctionalFirst) return OtherStep(modifiers, sequence.length);
    const int shifted = sequence.Value(0, 1);
    const char32_t key = (modifiers & ShiftKey) && shifted > 0 ? static_cast<char32_t>(shifted) : static_cast<char32_t>(code);
    return CodepointStep(key, static_cast<char32_t>(std::max(sequence.Value(2), 0)), modifiers, sequence.length);
}

// win32-input-mode: ESC [ virtual key ; scan code ; character ; key down ; control
// keys ; repeat count _, a Windows console key event as it is.
Step Win32KeyStep(const ControlSequence& sequence) {
    const int virtualKey = sequence.Value(0, 0, 0);
    const int scanCode = sequence.Value(1, 0, 0);
    const int character = sequence.Value(2, 0, 0);
    const bool down = sequence.Value(3, 0, 0) != 0;
    const int state = sequence.Value(4, 0, 0);
    uint16_t modifiers = 0;
    if (state & Win32LeftAlt) modifiers |= LeftAlt;
    if (state & Win32RightAlt) modifiers |= RightAlt;
    if (state & Win32LeftCtrl) modifiers |= LeftCtrl;
    if (state & Win32RightCtrl) modifiers |= RightCtrl;
    if (state & Win32Shift) modifiers |= ShiftKey;
    const std::size_t length = sequence.length;
    if (!down) {
        if (virtualKey == VirtualMenu) modifiers &= ~(LeftAlt | RightAlt);
        if (virtualKey == VirtualControl) modifiers &= ~(LeftCtrl | RightCtrl);
        if (virtualKey == VirtualShift) modifiers &= ~ShiftKey;
        return OtherStep(modifiers, length);
    }
    const bool keypad = (state & Win32Enhanced) == 0 && scanCode >= 0x47 && scanCode <= 0x53 &&
                        scanCode != 0x4a && scanCode != 0x4e;
    Step step;
    if (virtualKey >= VirtualNumpad0 && virtualKey <= VirtualNumpad0 + 9) {
        step = RowStep(KeyRow{0, static_cast<uint8_t>('0' + virtualKey - VirtualNumpad0), 0}, modifiers, length);
    } else if (virtualKey == VirtualDecimal && keypad) {
        step = RowStep(KeyRow{0, '.', 0}, modifiers, length);
    } else {
        const auto row = std::find_if(std::begin(VirtualKeyRows), std::end(VirtualKeyRows),
                                      [virtualKey](const VirtualKeyRow& r) { return r.virtualKey == virtualKey; });
        if (row != std::end(VirtualKeyRows)) {
            step = RowStep(KeyRow{row->scanCode, 0, 0}, modifiers, length);
        } else if (character <= 0 || character >= 0x110000) {
            return OtherStep(modifiers, length);  // a modifier, a lock or a dead key
        } else if (character >= 0x20 && (modifiers & RightAlt) && (modifiers & LeftCtrl)) {
            return CharacterStep(static_cast<char32_t>(character), length);  // AltGr types the character
        } else {
            const auto code = virtualKey == VirtualTab ? U'\t' : static_cast<char32_t>(character);
            return CodepointStep(code, code, modifiers, length);
        }
    }
    step.event.keypad = keypad || step.event.keypad;
    return step;
}

// A complete ESC [ sequence: a key, the terminal's answer to a query, or unknown.
Step ControlSequenceStep(const ControlSequence& sequence) {
    const std::size_t length = sequence.length;
    if (sequence.privateMarker == '?') {
        Step answer = Make(Step::Swallow, length);
        if (sequence.final == 'u' && sequence.intermediate == 0) answer.keyFlags = std::max(sequence.Value(0), 0);
        if (sequence.final == 'y' && sequence.intermediate == '$' && sequence.Value(0) == 9001) {
            answer.win32Mode = std::max(sequence.Value(1), 0);
        }
        if (sequence.final == 'c' || answer.keyFlags >= 0 || answer.win32Mode >= 0) return answer;
        return Dropped(length);
    }
    if (sequence.privateMarker != 0 || sequence.intermediate != 0) return Dropped(length);
    switch (sequence.final) {
        case '~':
        case '^':
        case '$':
        case '@': return sequence.count == 0 ? Dropped(length) : NumberedKeyStep(sequence);
        case 'u': return KittyKeyStep(sequence);
        case '_': return Win32KeyStep(sequence);
        case 'I':
        case 'O': return Make(Step::Swallow, length);  // focus reports
        default: return FinalKeyStep(sequence);
    }
}

// ESC O, an optional modifier (alone or after "1;"), and a final byte.
Step Ss3Step(std::string_view input) {
    constexpr std::size_t MaxLength = 256;
    int numbers[2] = {-1, -1};
    int index = 0;
    bool tooMany = false;  // more than two numbers: no key's
    std::size_t i = 2;
    for (; i < input.size() && i < MaxLength; ++i) {
        const char byte = input[i];
        if (byte >= '0' && byte <= '9') {
            numbers[index] = std::min((numbers[index] < 0 ? 0 : numbers[index]) * 10 + (byte - '0'), 9999);
        } else if (byte == ';') {
            tooMany = tooMany || index == 1;
            index = 1;
        } else {
            break;
        }
    }
    if (i == input.size()) return Make(Step::Partial, 0);
    const auto final = static_cast<uint8_t>(input[i]);
    if (i == MaxLength || final < 0x40 || final > 0x7e) return i == 2 ? Step{} : Dropped(i);
    const std::size_t length = i + 1;
    if (tooMany) return Dropped(length);
    const int parameter = numbers[index];
    for (const FinalRow& row : Ss3FinalRows) {
        if (row.final != static_cast<char>(final)) continue;
        if (parameter < 0) return RowStep(row.key, 0, length);
        const std::optional<uint16_t> modifiers = ModifiersOf(parameter);
        if (!modifiers) return Dropped(length);
        // A modifier given replaces the one the plain sequence implies.
        KeyRow key = row.key;
        key.modifiers = 0;
        return RowStep(key, *modifiers, length);
    }
    return Dropped(length);
}

Step MouseStep(int buttonCode, int column, int row, std::size_t length) {
    // Releases, motion and the wheel carry no click, nor a report outside the cells.
    if ((buttonCode & (32 | 64 | 128)) != 0 || (buttonCode & 3) == 3 || column < 1 || row < 1) {
        return Make(Step::Swallow, length);
    }
    static constexpr int16_t Buttons[3] = {1, 4, 2};  // left, middle, right
    Step step = Make(Step::Event, length);
    step.event.kind = ConsoleEvent::Mouse;
    step.event.button = Buttons[buttonCode & 3];
    if (buttonCode & 4) step.event.modifiers |= ShiftKey;
    if (buttonCode & 8) step.event.modifiers |= LeftAlt;
    if (buttonCode & 16) step.event.modifiers |= LeftCtrl;
    step.event.row = static_cast<int16_t>(std::min(row, 32767));
    step.event.column = static_cast<int16_t>(std::min(column, 32767));
    return step;
}

// SGR mouse report: ESC [ < button ; column ; row, then M (press) or m (release).
Step SgrMouseStep(std::string_view input) {
    constexpr std::string_view Opening = "\x1b[<";
    if (input.size() < Opening.size()) {
        return Opening.substr(0, input.size()) == input ? Make(Step::Partial, 0) : Step{};
    }
    if (input.substr(0, Opening.size()) != Opening) return Step{};
    std::size_t i = Opening.size();
    int values[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        int digits = 0;
        while (i < input.size() && input[i] >= '0' && input[i] <= '9') {
            if (++digits > 5) return Step{};
            values[k] = values[k] * 10 + (input[i] - '0');
            ++i;
        }
        if (i == input.size()) return Make(Step::Partial, 0);
        if (digits == 0) return Step{};
        const char separator = input[i];
        if (k < 2 && separator != ';') return Step{};
        if (k == 2 && separator != 'M' && separator != 'm') return Step{};
        ++i;
    }
    if (input[i - 1] == 'm') return Make(Step::Swallow, i);
    return MouseStep(values[0], values[1], values[2], i);
}

// The older mouse report: ESC [ M and three bytes of 32 + button, column, row.
Step X10MouseStep(std::string_view input) {
    constexpr std::string_view Opening = "\x1b[M";
    if (input.size() < Opening.size() || input.substr(0, Opening.size()) != Opening) return Step{};
    if (input.size() < 6) return Make(Step::Partial, 0);
    const int button = (static_cast<uint8_t>(input[3]) - 32) & 0xff;
    const int column = static_cast<uint8_t>(input[4]) - 32;
    const int row = static_cast<uint8_t>(input[5]) - 32;
    return MouseStep(button, column, row, 6);
}

// Skips a control string (ESC ] P _ or ^, ended by BEL or ESC \\): a terminal's
// answer to a query, perhaps another program's that came late; the answer to the
// version query (ESC P > | name ESC \\) is kept. A byte that cannot be in one means
// the Esc was Alt with a key after all.
Step ControlString(std::string_view input) {
    for (std::size_t i = 2; i < input.size(); ++i) {
        const auto byte = static_cast<uint8_t>(input[i]);
        std::size_t length = 0;
        if (byte == '\a') length = i + 1;
        if (byte == Esc) {
            if (i + 1 == input.size()) return Make(Step::Partial, 0);
            if (input[i + 1] != '\\') return Step{};
            length = i + 2;
        }
        if (length > 0) {
            Step step = Make(Step::Swallow, length);
            if (input.substr(1, 3) == "P>|") step.version = std::string(input.substr(4, i - 4));
            return step;
        }
        if (byte < 0x20 || byte == 0x7f) return Step{};
    }
    return Make(Step::Partial, 0);
}

// An escape sequence at pos (bytes[pos] is Esc), not counting an Alt prefix.
Step SequenceStep(const TerminalInputState& state, const std::string& bytes, std::size_t pos) {
    std::string_view input(bytes);
    input.remove_prefix(pos);
    if (input.size() < 2) return Make(Step::Partial, 0);
    // Literal sequences first: the terminal's own keys, then the built-in ones. One
    // that may still come whole outweighs any shorter reading of the same bytes.
    bool partial = false;
    for (const TerminalKeyRow& row : state.terminalKeys) {
        const Match match = MatchLiteral(row.sequence, input);
        if (match == Match::Complete) return RowStep(KeyRow{row.scanCode, 0, 0}, row.modifiers, row.sequence.size());
        partial = partial || match == Match::Partial;
    }
    for (const LiteralRow& row : LiteralRows) {
        const Match match = MatchLiteral(row.sequence, input);
        if (match == Match::Complete) return RowStep(row.key, 0, std::string_view(row.sequence).size());
        partial = partial || match == Match::Partial;
    }
    const Match paste = MatchLiteral(PasteOpening, input);
    if (paste == Match::Complete) return Make(Step::PasteStart, PasteOpening.size());
    if (partial || paste == Match::Partial) return Make(Step::Partial, 0);
    for (Step (*mouse)(std::string_view) : {SgrMouseStep, X10MouseStep}) {
        const Step step = mouse(input);
        if (step.kind != Step::NotMine) return step;
    }
    if (input[1] == '[') {
        ControlSequence sequence;
        const Parse parse = ParseControlSequence(input, sequence);
        if (parse == Parse::Partial) return Make(Step::Partial, 0);
        if (parse == Parse::Broken) return Dropped(sequence.length);
        return ControlSequenceStep(sequence);
    }
    if (input[1] == 'O') return Ss3Step(input);
    if (std::string_view("]P_^").find(input[1]) != std::string_view::npos) return ControlString(input);
    return Step{};
}

// Esc: a sequence, Alt with a key (Alt sends Esc first), or the Esc key once
// nothing more arrives in time.
Step EscapeStep(const TerminalInputState& state, const std::string& bytes, std::size_t pos) {
    if (pos + 1 == bytes.size()) return Make(Step::Partial, 0);
    const Step sequence = SequenceStep(state, bytes, pos);
    if (sequence.kind != Step::NotMine) return sequence;
    if (bytes[pos + 1] == Esc) {
        Step inner = SequenceStep(state, bytes, pos + 1);
        if (inner.kind == Step::Partial) return inner;
        if (inner.kind == Step::Event || inner.kind == Step::Swallow) {
            if (inner.kind == Step::Event) AddAlt(inner.event);
            inner.length += 1;
            return inner;
        }
        return KeyStep(Esc, 0, 0, 1);
    }
    Step inner = PlainStep(bytes, pos + 1);
    if (inner.kind == Step::Partial) return inner;
    if (inner.kind == Step::Event) AddAlt(inner.event);
    inner.length += 1;
    return inner;
}

Step KeyInputStep(const TerminalInputState& state, std::size_t pos) {
    const std::string& bytes = state.pending;
    return bytes[pos] == Esc ? EscapeStep(state, bytes, pos) : PlainStep(bytes, pos);
}

// Pasted text arrives as typed characters; line ends become Enter (CR LF once),
// other control bytes and escape sequences inside the paste are dropped.
Step PastedStep(const TerminalInputState& state, std::size_t pos) {
    const std::string& bytes = state.pending;
    const auto byte = static_cast<uint8_t>(bytes[pos]);
    if (byte == Esc) {
        std::string_view input(bytes);
        input.remove_prefix(pos);
        const Match closing = MatchLiteral(PasteClosing, input);
        if (closing == Match::Complete) return Make(Step::PasteEnd, PasteClosing.size());
        if (closing == Match::Partial) return Make(Step::Partial, 0);
        return Make(Step::Swallow, 1);
    }
    if (byte == '\r' || byte == '\t') return KeyStep(byte, 0, 0, 1);
    if (byte == '\n') return state.pasteAfterCr ? Make(Step::Swallow, 1) : KeyStep('\r', 0, 0, 1);
    if (byte < 0x20 || byte == 0x7f) return Make(Step::Swallow, 1);
    if (byte < 0x80) return KeyStep(byte, 0, 0, 1);
    return Utf8Step(bytes, pos);
}

// Bytes that waited too long for the rest of their sequence.
Step TimedOutStep(TerminalInputState& state, std::size_t pos) {
    const std::string& bytes = state.pending;
    const std::size_t rest = bytes.size() - pos;
    if (bytes[pos] != Esc) return Make(Step::Refused, rest);  // a cut-short UTF-8 character
    if (rest == 1 || bytes[pos + 1] == Esc) {
        // A lone Esc is the user's key, also inside a paste that never closed.
        state.inPaste = false;
        return KeyStep(Esc, 0, 0, 1);
    }
    if (!state.inPaste && rest == 2) {
        Step inner = PlainStep(bytes, pos + 1);
        if (inner.kind == Step::Event) {
            AddAlt(inner.event);
            inner.length += 1;
            return inner;
        }
    }
    return Dropped(rest);
}

void Compact(TerminalInputState& state) {
    if (state.start >= state.pending.size()) {
        state.pending.clear();
        state.start = 0;
    } else if (state.start > 4096) {
        state.pending.erase(0, state.start);
        state.start = 0;
    }
}

// The keys of terminfo string capabilities. The cursor keys and the keypad's centre
// are left out: their strings are what the keys send in application mode, which the
// program never asks for.
struct CapabilityRow {
    const char* name;
    KeyRow key;
};
constexpr CapabilityRow CapabilityRows[] = {
    {"kf1", {0x3b, 0, 0}}, {"kf2", {0x3c, 0, 0}}, {"kf3", {0x3d, 0, 0}}, {"kf4", {0x3e, 0, 0}},
    {"kf5", {0x3f, 0, 0}}, {"kf6", {0x40, 0, 0}}, {"kf7", {0x41, 0, 0}}, {"kf8", {0x42, 0, 0}},
    {"kf9", {0x43, 0, 0}}, {"kf10", {0x44, 0, 0}}, {"kf11", {0x85, 0, 0}}, {"kf12", {0x86, 0, 0}},
    {"khome", {0x47, 0, 0}}, {"kend", {0x4f, 0, 0}}, {"kich1", {0x52, 0, 0}}, {"kdch1", {0x53, 0, 0}},
    {"kpp", {0x49, 0, 0}}, {"knp", {0x51, 0, 0}}, {"kcbt", {0x0f, 0, ShiftKey}},
    {"kHOM", {0x47, 0, ShiftKey}}, {"kEND", {0x4f, 0, ShiftKey}}, {"kIC", {0x52, 0, ShiftKey}},
    {"kDC", {0x53, 0, ShiftKey}}, {"kPRV", {0x49, 0, ShiftKey}}, {"kNXT", {0x51, 0, ShiftKey}},
    {"kLFT", {0x4b, 0, ShiftKey}}, {"kRIT", {0x4d, 0, ShiftKey}},
    {"kHOM5", {0x47, 0, LeftCtrl}}, {"kEND5", {0x4f, 0, LeftCtrl}}, {"kLFT5", {0x4b, 0, LeftCtrl}},
    {"kRIT5", {0x4d, 0, LeftCtrl}}, {"kDC5", {0x53, 0, LeftCtrl}},
};

}  // namespace

void FeedTerminalInput(TerminalInputState& state, std::string_view bytes, int64_t nowMs) {
    if (bytes.empty()) return;
    state.pending.append(bytes);
    state.lastByteMs = nowMs;
}

TerminalInputResult TakeTerminalEvent(TerminalInputState& state, int64_t nowMs, ConsoleEvent& event) {
    while (state.start < state.pending.size()) {
        const std::size_t pos = state.start;
        const char first = state.pending[pos];
        const bool pasted = state.inPaste;
        Step step = pasted ? PastedStep(state, pos) : KeyInputStep(state, pos);
        if (step.kind == Step::Partial) {
            if (nowMs - state.lastByteMs < EscapeTimeoutMs) break;
            step = TimedOutStep(state, pos);
        }
        const std::size_t length = std::max<std::size_t>(step.length, 1);
        state.start += length;
        if (pasted) state.pasteAfterCr = first == '\r';
        if (step.dropped) ++state.dropped;
        if (step.keyFlags >= 0) state.keyFlagsAnswer = step.keyFlags;
        if (step.win32Mode >= 0) state.win32ModeAnswer = step.win32Mode;
        if (!step.version.empty()) state.versionAnswer = step.version;
        switch (step.kind) {
            case Step::Event:
                event = step.event;
                state.lastBytes.assign(state.pending, pos, length);
                Compact(state);
                return TerminalInputResult::Event;
            case Step::Refused:
                state.lastBytes.assign(state.pending, pos, length);
                Compact(state);
                return TerminalInputResult::Refused;
            case Step::PasteStart:
                state.inPaste = true;
                state.pasteAfterCr = false;
                break;
            case Step::PasteEnd:
                state.inPaste = false;
                break;
            default:
                break;
        }
    }
    Compact(state);
    return TerminalInputResult::Nothing;
}

int64_t TerminalInputWaitMs(const TerminalInputState& state, int64_t nowMs) {
    if (state.start >= state.pending.size()) return -1;
    return std::max<int64_t>(0, state.lastByteMs + EscapeTimeoutMs - nowMs);
}

std::vector<TerminalKeyRow> TerminfoKeyRows(const std::function<std::string(const char*)>& lookup) {
    std::vector<TerminalKeyRow> rows;
    for (const CapabilityRow& capability : CapabilityRows) {
        const std::string sequence = lookup(capability.name);
        // Only escape sequences: single control bytes are decoded the same everywhere.
        if (sequence.size() < 2 || sequence[0] != Esc) continue;
        rows.push_back(TerminalKeyRow{sequence, capability.key.scanCode, capability.key.modifiers});
    }
    return rows;
}

std::vector<TerminalKeyRow> BuiltInKeyRows(std::string_view terminalType) {
    std::vector<TerminalKeyRow> rows;
    // The Linux console sends Shift+Tab as Esc with Tab.
    if (terminalType.substr(0, 5) == "linux") rows.push_back(TerminalKeyRow{"\x1b\t", 0x0f, ShiftKey});
    // SCO function keys: ESC [ M to ESC [ X for F1 to F12.
    if (terminalType.find("sco") != std::string_view::npos) {
        static constexpr uint8_t Scans[12] = {0x3b, 0x3c, 0x3d, 0x3e, 0x3f, 0x40, 0x41, 0x42, 0x43, 0x44, 0x85, 0x86};
        for (int key = 0; key < 12; ++key) {
            rows.push_back(TerminalKeyRow{std::string("\x1b[") + static_cast<char>('M' + key), Scans[key], 0});
        }
    }
    return rows;
}

}  // namespace korvidan
