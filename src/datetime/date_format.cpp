// Date texts: the user's separator and order of parts, and each language's months and connectors.
#include "datetime/date_format.h"

#include <string_view>

#include "config/run_context.h"
#include "text/text.h"
#include "config/user_settings.h"

namespace korvidan {

namespace {

// One language: connectors, month names (twelve slots of ten) and the calendar's heading.
struct LanguageTable {
    std::string_view code;  // empty for the default row, which every other code gets
    // Connector put before the month name in the long styles when the name starts with a
    // consonant; the next field is the one used when it starts with A, E, I, O or U.
    std::string_view beforeConsonant;
    std::string_view beforeVowel;
    // Connector put before the day or the year in the long styles, whenever that part follows
    // another one.
    std::string_view beforeDayOrYear;
    // Twelve names, each padded with blanks to ten characters, so month m starts at offset (m - 1)
    // * 10.
    std::string_view months;
    // The calendar heading: seven two-character columns separated by single blanks, twenty
    // characters in all.
    std::string_view weekdays;
};

// LanguageOfRun takes the first row whose code equals the run's language and otherwise the last
// row, so the default row must stay at the end.
constexpr LanguageTable Languages[] = {
    {"SPA", " de ", " de ", " de ",
     "enero     febrero   marzo     abril     mayo      junio     "
     "julio     agosto    septiembreoctubre   noviembre diciembre ",
     " L  M  X  J  V  S  D"},
    {"GLG", " de ", " de ", " do ",
     "janeiro   fevereiro mar\x87o     abril     maio      junho     "  // março
     "julho     agosto    setembro  outubro   novembro  dezembro  ",
     " L  M  X  J  V  S  D"},
    {"OCI", " de ", " d'", " deth ",
     "g\x8Ar       hereu\x8Ar   mar\x87      abriu     mai       junh      "  // gèr, hereuèr, març
     "junhsega  agost     seteme    octobre   noveme    deseme    ",
     "DL DT DC DJ DD DS DG"},
    {"", " de ", " d'", " del ",
     "gener     febrer    mar\x87      abril     maig      juny      "  // març
     "juliol    agost     setembre  octubre   novembre  desembre  ",
     "DL DT DC DJ DV DS DG"},
};

// Checked at compile time, so that MonthSlot's fixed offsets and WeekdayHeader's fixed width hold
// for every row.
constexpr bool TablesAreWellFormed() {
    for (const LanguageTable& table : Languages)
        if (table.months.size() != 120 || table.weekdays.size() != 20) return false;
    return true;
}
static_assert(TablesAreWellFormed(),
              "every language has twelve month slots of ten and a 20-character heading");

// The separator of the short styles and the order of the parts; NUL until first read.
char separator = '\0';
// Three NULs mark the order as not yet read; once read it holds letters such as "DMA" for day,
// month, year.
std::string order(3, '\0');

// Reads each setting once and keeps it until ResetDateSettings. A separator setting that is empty
// or starts with a blank gives '/', and an order setting that comes out as three blanks gives
// "DMA".
void LoadDateSettings() {
    if (separator == '\0') separator = ReadUserCharacter("DatCaracter", '/');
    if (order == std::string(3, '\0')) {
        order = FixedWidth(ReadUserSetting("DatOrdre"), 3);
        if (order == "   ") order = "DMA";
    }
}

// A language with no row of its own gets the last, default row.
const LanguageTable& LanguageOfRun() {
    for (const LanguageTable& table : Languages)
        if (table.code == RunContext.language) return table;
    return Languages[std::size(Languages) - 1];
}

// The month's ten-character slot; no name for a month outside 1 to 12.
std::string MonthSlot(const LanguageTable& table, int32_t month) {
    // A month outside 1 to 12 has an empty slot, so the name styles print nothing for it.
    if (month < 1 || month > 12) return "";
    return std::string(table.months.substr((month - 1) * 10, 10));
}

// Only the last two digits show: 7 gives "07" and 123 gives "23".
std::string TwoDigits(int32_t number) {
    return {char('0' + number / 10 % 10), char('0' + number % 10)};
}

// The number written by two digits of the unpacked date, 0 when they are missing.
int32_t DigitPair(const std::string& digits, size_t at) {
    // Near the end of a short text only one digit may remain, and it is then read alone.
    return at < digits.size() ? int32_t(TextToNumber(digits.substr(at, 2))) : 0;
}

}  // namespace

std::string FormatDate(const std::string& date, int16_t style, const std::string& fields) {
    LoadDateSettings();
    const std::string digits = UnpackDigits(date);
    std::string year = digits.substr(0, 4);
    // A year of fewer than four digits is padded with zeros on the left, so the year is always at
    // least four characters.
    year.insert(0, 4 - year.size(), '0');
    const int32_t month = DigitPair(digits, 4);
    const int32_t day = DigitPair(digits, 6);
    // A negative style gives the fixed form year-month-day and ignores the settings and fields:
    // year 2024, month 3, day 5 give "2024-03-05".
    if (style < 0) return year + "-" + TwoDigits(month) + "-" + TwoDigits(day);

    const std::string wanted = UpperCaseText(fields);
    const LanguageTable& language = LanguageOfRun();
    std::string result;
    // A date whose month and day are both zero writes no part, so the long styles return an empty
    // text and the short ones only blanks.
    if (month != 0 || day != 0) {
        // The parts come in the user's order; a letter other than D, M or A, or one missing from
        // fields, is skipped.
        for (char part : order) {
            if ((part != 'D' && part != 'M' && part != 'A') ||
                wanted.find(part) == std::string::npos)
                continue;
            std::string piece;
            // The day and the year take the day-or-year connector; the month branch replaces it.
            std::string connector(language.beforeDayOrYear);
            if (part == 'D') {
                // The day has no leading zero: 5 stays "5".
                piece = std::to_string(day);
            } else if (part == 'A') {
                piece = year;
            } else {
                const std::string slot = MonthSlot(language, month);
                const std::string name = TrimRightBlanks(slot);
                // Style 2 and above give the full name, style 1 the first three characters of the
                // slot, and style 0 the month number.
                if (style >= 2)
                    piece = name;
                else if (style == 1)
                    piece = slot.substr(0, 3);
                else
                    piece = std::to_string(month);
                // Only A, E, I, O and U count as vowels. In the default row, day 5 of month 4 of
                // 2024 in order DMA and style 2 gives "5 d'abril del 2024".
                const char initial = name.empty() ? ' ' : UpperCaseText(name.substr(0, 1))[0];
                const bool vowel =
                    std::string_view("AEIOU").find(initial) != std::string_view::npos;
                connector = vowel ? language.beforeVowel : language.beforeConsonant;
            }
            // The long styles put a connector before each part after the first; the short ones put
            // the separator there.
            if (!result.empty()) result += style >= 2 ? connector : std::string(1, separator);
            result += piece;
        }
    }
    if (style >= 2) return result;

    // The short styles have a fixed width, filled with blanks.
    const auto has = [&](char part) { return wanted.find(part) != std::string::npos; };
    // The width counts one separator per field letter after the first, four for the year, two for
    // the day and style + 2 for the month. Fields "DMA" in style 0 give 2 + 4 + 2 + 2 = 10, so
    // "5/3/2024" gets two blanks on the right.
    const int64_t width = int64_t(fields.size()) - 1 + (has('A') ? 4 : 0) + (has('D') ? 2 : 0) +
                          (has('M') ? style + 2 : 0);
    // A longer text is cut to the width; a negative width, as for empty fields, gives an empty
    // text.
    result.resize(width > 0 ? size_t(width) : 0, ' ');
    return result;
}

std::string WeekdayHeader() {
    return std::string(LanguageOfRun().weekdays);
}

// The next FormatDate reads both settings again from the installation file.
void ResetDateSettings() {
    separator = '\0';
    order.assign(3, '\0');
}

}  // namespace korvidan
