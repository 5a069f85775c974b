// Numeric pictures: digit places filled from the right, then the places left of the number.
#include "datetime/picture.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "text/text.h"
#include "config/user_settings.h"

namespace korvidan {

namespace {

// The decimal and thousands characters of the installation; NUL until first read.
char decimalCharacter = '\0';
char thousandsCharacter = '\0';

// What the last digit place handled put in front of the number.
enum class FillKind { Zero, Blank, Star };

// kind is the filler of the last digit place handled, and empty tells whether that place got the
// filler instead of a digit. A point to its left, and a comma left of the number, then show that
// filler rather than a separator.
struct FillState {
    FillKind kind = FillKind::Zero;
    bool empty = false;
    char Character() const { return kind == FillKind::Star ? '*' : ' '; }
};

// Reads each character once and keeps it until ResetPictureCharacters. An empty setting, or one
// starting with a blank, gives an apostrophe for decimals and a full stop for thousands.
void LoadPictureCharacters() {
    if (decimalCharacter == '\0') decimalCharacter = ReadUserCharacter("DecCaracter", '\'');
    if (thousandsCharacter == '\0') thousandsCharacter = ReadUserCharacter("MilCaracter", '.');
}

// A 9 always prints a digit or 0; Z and z print blanks left of the number, and * prints stars
// there.
bool IsDigitPlace(char c) {
    return c == '9' || c == 'Z' || c == 'z' || c == '*';
}

// A sign place after the point counts with the digit places, because pass one spends a step of the
// cursor on it.
bool IsTrailingPlace(char c) {
    return IsDigitPlace(c) || c == '-' || c == '+';
}

// The number written freely, when it does not fit the picture's places.
std::string OverflowText(int64_t length, bool negative, const std::string& digits,
                         int64_t wholeDigits, int64_t decimals) {
    // The text is all '!' when even the whole digits, plus a minus for a negative number, cannot
    // fit.
    if (length < wholeDigits || (negative && length < wholeDigits + 1))
        return std::string(length, '!');
    std::string text = negative ? "-" : "";
    if (wholeDigits > 0) text += digits.substr(0, wholeDigits);
    if (decimals > 0) {
        // When there are fewer digits than decimals, they are padded with zeros on the left:
        // digits "5" with two decimals give "05".
        std::string padded =
            std::string(decimals > int64_t(digits.size()) ? decimals - digits.size() : 0, '0') +
            digits;
        text += decimalCharacter;
        text += padded.substr(padded.size() - decimals);
    }
    // A text that is too long keeps its left end and loses its last decimals; a shorter one is
    // right-aligned with blanks. Length 7, digits "12345" and two decimals give " 123'45".
    if (int64_t(text.size()) > length) return text.substr(0, length);
    return std::string(length - text.size(), ' ') + text;
}

}  // namespace

std::string WholeNumberDigits(double whole) {
    // Zero gives no digits at all, so every place of a zero value is filled by pass two.
    if (whole == 0) return "";
    char buffer[400];
    // Fixed notation with no fractional digits writes a whole double in full; a failed conversion
    // gives no digits.
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, whole, std::chars_format::fixed, 0);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

std::string FormatPicture(const std::string& picture, double value) {
    LoadPictureCharacters();
    const int64_t length = picture.size();
    std::string result = picture;

    // The point, the places after it (trailing count) and the run of decimals.
    const size_t point = picture.find('.');
    // trailing counts the digit and sign places after the point. decimals is the unbroken run of
    // digit places right after it, counted only when trailing is not zero. "ZZ9.99-" gives 3 and
    // 2.
    int64_t trailing = 0;
    int64_t decimals = 0;
    if (point != std::string::npos) {
        for (size_t at = point + 1; at < picture.size(); ++at)
            trailing += IsTrailingPlace(picture[at]);
        if (trailing > 0)
            for (size_t at = point + 1; at < picture.size() && IsDigitPlace(picture[at]); ++at)
                ++decimals;
    }
    // A sign place anywhere makes the picture signed; otherwise the minus must find a free place
    // left of the number.
    const bool signedPicture = picture.find_first_of("-+") != std::string::npos;

    // The digits of the number scaled by its decimals, rounded half to even.
    double scale = 1;
    // scale becomes 10 to the power of decimals, and the loop stops once it overflows to infinity.
    for (int64_t n = 0; n < decimals && std::isfinite(scale); ++n) scale *= 10;
    const double scaled = value == 0 ? 0 : std::fabs(value) * scale;
    // A value whose scaled form overflows, an infinite value or NaN fills every place with '!'.
    if (!std::isfinite(scaled)) return std::string(length, '!');
    const std::string digits = WholeNumberDigits(RoundHalfEven(scaled));
    const int64_t digitCount = digits.size();
    // lastSignificant is the 1-based position of the last non-zero digit, or 0 when there is none:
    // "1230" gives 3.
    const size_t lastNonZero = digits.find_last_not_of('0');
    const int64_t lastSignificant = lastNonZero == std::string::npos ? 0 : int64_t(lastNonZero) + 1;

    const bool negative = value < 0;
    bool pendingMinus = negative;
    // wholeDigits goes negative for a number smaller than its last decimal place: 0.05 with two
    // decimals gives digits "5" and -1.
    const int64_t wholeDigits = digitCount - decimals;
    // cursor is the 1-based index of the next digit from the right. It starts one step beyond the
    // digits for each trailing sign place, so each such place uses up one step; pass one stops
    // when cursor reaches 0.
    int64_t cursor = trailing + wholeDigits;
    FillState fill;

    // Pass one: the places of the number, from the right.
    int64_t at = length;
    // -12.3 in "ZZ9.99-" gives digits "1230" and cursor 5. The '-' takes the minus and step 5, the
    // places take 0, 3, the point, 2 and 1, and pass two blanks the first Z, giving " 12'30-".
    for (; at > 0 && cursor > 0; --at) {
        char& out = result[at - 1];
        // A place beyond the digits gets no digit ('\0') and prints its filler.
        const char digit = cursor <= digitCount ? digits[cursor - 1] : '\0';
        switch (picture[at - 1]) {
            case '9':
                out = digit ? digit : '0';
                --cursor;
                fill = {FillKind::Zero, false};
                break;
            case 'Z':
            case 'z':
                // A Z left of the trailing places prints a blank for a missing digit. Inside them
                // it prints digits up to the last significant one and blanks after it, so "9.ZZ"
                // shows 1.5 as "1'5 " and 1.0 as "1" and three blanks, with the point hidden
                // beside an empty place.
                if (at < length - trailing) {
                    out = digit ? digit : ' ';
                    fill = {FillKind::Blank, !digit};
                } else if (cursor <= lastSignificant || trailing == 0) {
                    out = digit ? digit : '0';
                    fill = {FillKind::Blank, !digit};
                } else {
                    out = ' ';
                    fill = {FillKind::Blank, true};
                }
                --cursor;
                break;
            case '*':
                out = digit ? digit : '*';
                --cursor;
                fill = {FillKind::Star, !digit};
                break;
            case '.':
                out = fill.empty ? fill.Character() : decimalCharacter;
                // Once the point is passed, every later place counts as left of the trailing
                // places.
                trailing = 0;
                break;
            case ',':
                out = thousandsCharacter;
                break;
            case '-':
                out = negative ? '-' : ' ';
                // A sign place takes a step of the cursor only while it is still inside the
                // trailing places.
                if (trailing > 0) --cursor;
                break;
            case '+':
                out = negative ? '-' : '+';
                if (trailing > 0) --cursor;
                break;
            // Any other character of the picture stays as written.
            default:
                break;
        }
    }
    // Digits left over mean the number is too wide. So does a negative number in an unsigned
    // picture when its digits used every place and left none for the minus.
    if (cursor > 0 || (!signedPicture && negative && at == 0))
        return OverflowText(length, negative, digits, wholeDigits, decimals);

    // Pass two: the places left of the number; an unsigned picture takes the minus in the first
    // free one.
    for (; at > 0; --at) {
        char& out = result[at - 1];
        // An unsigned picture that still owes its minus puts it into the first place able to take
        // it, next to the number: "ZZZ9" shows -5 as "  -5".
        const bool minusHere = pendingMinus && !signedPicture;
        // Trailing places that pass one did not reach are not before the trailing part, and a 9
        // there prints 0: "Z.99" shows 0.05 as " '05".
        const bool beforeTrailing = at < length - trailing;
        switch (picture[at - 1]) {
            case '9':
                // A 9 inside the trailing places never takes the minus.
                if (minusHere && beforeTrailing) {
                    out = '-';
                    pendingMinus = false;
                } else {
                    out = '0';
                }
                fill = {FillKind::Zero, false};
                break;
            case 'Z':
            case 'z':
                if (minusHere) {
                    out = '-';
                    pendingMinus = false;
                } else if (!beforeTrailing && value != 0) {
                    out = '0';
                    fill = {FillKind::Blank, false};
                } else {
                    out = ' ';
                    fill = {FillKind::Blank, true};
                }
                break;
            case '*':
                if (minusHere) {
                    out = '-';
                    pendingMinus = false;
                } else {
                    // Stars fill left of the number; inside the trailing places a star prints 0.
                    out = beforeTrailing ? '*' : '0';
                    fill = {FillKind::Star, false};
                }
                break;
            case ',':
                if (minusHere) {
                    out = '-';
                    pendingMinus = false;
                } else {
                    // A comma beside zeros shows the thousands character, and beside blanks or
                    // stars the same filler: "9,999" shows 5 as "0.005", while "Z,ZZ9" shows it as
                    // four blanks and 5.
                    out = fill.kind == FillKind::Zero ? thousandsCharacter : fill.Character();
                }
                break;
            case '.':
                out = fill.empty ? fill.Character() : decimalCharacter;
                break;
            case '-':
                out = negative ? '-' : ' ';
                break;
            case '+':
                out = negative ? '-' : '+';
                break;
            default:
                break;
        }
    }
    // A minus that found no place would turn a negative number positive: show it freely instead.
    if (pendingMinus && !signedPicture)
        return OverflowText(length, negative, digits, wholeDigits, decimals);
    return result;
}

// The next FormatPicture reads both characters again from the installation file.
void ResetPictureCharacters() {
    decimalCharacter = '\0';
    thousandsCharacter = '\0';
}

}  // namespace korvidan
