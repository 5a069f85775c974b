// The doctor's checks of the installation's own files: the INI files, the form
// file, the language files and the help files.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "app/confirm_print.h"
#include "app/tax_report.h"
#include "checks.h"
#include "config/ini_file.h"
#include "config/run_context.h"
#include "config/translate.h"
#include "findings.h"
#include "forms/form_set.h"
#include "platform/files.h"
#include "screen/help_viewer.h"
#include "text/text.h"

namespace korvidan {

namespace {

const char* const Languages[] = {"CAT", "SPA", "GLG", "OCI"};

// Whether a text is a number as the programs read it: digits with an optional sign
// and decimal point, and nothing after them.
bool PlainNumber(const std::string& text) {
    size_t at = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    bool digits = false;
    bool point = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

// The number a text reads as, written shortly.
std::string NumberRead(const std::string& text) {
    char shown[64];
    std::snprintf(shown, sizeof shown, "%.15g", TextToNumber(text));
    return shown;
}

// An INI file: present, and with CR LF line ends. False when it cannot be read as one.
bool CheckIniFile(const std::string& path, const std::string& whenMissing) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        Report(ShownPath(path), "the file is missing", whenMissing,
               "copy it from an installation that works, or from install/demo");
        return false;
    }
    for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
        if (at > 0 && bytes[at - 1] == '\r') continue;
        Report(ShownPath(path), "its lines end in LF alone, without CR",
               "a lone LF does not end a line: the file reads as one line and every value falls "
               "back to its default (as all rates 0,00 %)",
               "convert it to CR LF line ends (unix2dos)");
        return false;
    }
    return true;
}

// A number of an INI file that reads differently than it looks (21,5 read as 21).
void CheckNumber(const std::string& path, const std::string& section, const std::string& key) {
    const std::string value = TrimBlanks(ReadIniValue(path, section, key));
    if (value.empty() || PlainNumber(value)) return;
    Report(ShownPath(path) + " [" + section + "] " + key,
           "\"" + value + "\" reads as " + NumberRead(value),
           "only a point separates decimals and reading stops at anything else, so the "
           "programs use " +
               NumberRead(value),
           "write the number with a point and nothing after it, as 21.5");
}

void CheckLanguage(const std::string& path, const std::string& section) {
    const std::string value = TrimRightBlanks(ReadIniValue(path, section, "Idioma"));
    if (value.empty()) return;
    const std::string code = value.substr(0, 3);
    if (std::find(std::begin(Languages), std::end(Languages), code) != std::end(Languages) &&
        value.size() == 3)
        return;
    Report(ShownPath(path) + " [" + section + "] Idioma",
           "\"" + value + "\" is no language of the suite",
           "the programs show their texts in Catalan", "write CAT, SPA, GLG or OCI, in capitals");
}

// The Catalan texts of the program: its own and its form file's.
std::set<std::string> ProgramCatalanTexts() {
    const std::vector<std::string> own = ProgramTexts();
    std::set<std::string> texts(own.begin(), own.end());
    for (int16_t form = 1; form <= FormSet.formCount; ++form)
        for (const FieldDef& field : FormAt(form).fields) {
            texts.insert(field.label);
            texts.insert(field.choices);
        }
    for (int16_t browse = 1; browse <= FormSet.browseCount; ++browse)
        texts.insert(BrowseAt(browse).heading);
    return texts;
}

// A language file's records: four lines each, the first a Catalan text of the
// program (when its texts are known); the first that is not is named, since a
// line missing or added before it shifts every text after it.
void CheckLanguageFile(const std::string& path, const std::set<std::string>* known) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        const std::string language = TrimRightBlanks(RunContext.language);
        if (language != "CAT" &&
            std::find(std::begin(Languages), std::end(Languages), language) != std::end(Languages))
            Report(ShownPath(path), "the language file is missing",
                   "the texts are shown in Catalan", "copy it from install/demo/LOCALE");
        return;
    }
    const std::string shift =
        "a line missing or added before it moves every text after it "
        "into the wrong language";
    const std::string mend =
        "each record is four lines: the Catalan text, then Galician, Occitan and Spanish";
    for (const LanguageRecord& record : ReadLanguageRecords(bytes)) {
        const std::string where = ShownPath(path) + ", line " + std::to_string(record.line);
        if (known != nullptr && known->count(record.key) == 0) {
            Report(where, "\"" + record.key + "\" is not a Catalan text of the program", shift,
                   mend);
            return;
        }
        if (record.fieldCount < 4) {
            Report(
                where,
                "the last record has " + std::to_string(record.fieldCount) + " of its four lines",
                shift, mend);
            return;
        }
    }
}

void CheckHelpFile(const std::string& topic, const std::string& use) {
    File file;
    const std::string path = HelpFilePath(topic);
    if (file.Open(path, FileRead)) return;
    Report(ShownPath(path), "the help file is missing", "F1 " + use + " shows only its name",
           "copy it from install/demo/AJUDA");
}

}  // namespace

void CheckIniFiles() {
    CheckIniFile(MenuIniFile(), "no title over the forms, no help topic for F1");
    if (CheckIniFile(TerminalIniFile(),
                     "default colours, the report on the screen, the language of Zirp.ini")) {
        CheckLanguage(TerminalIniFile(), "Sistema");
        const std::string date = TrimBlanks(ReadIniValue(TerminalIniFile(), "Sistema", "Data"));
        if (!date.empty() &&
            (date.size() != 8 || date.find_first_not_of("0123456789") != std::string::npos))
            Report(ShownPath(TerminalIniFile()) + " [Sistema] Data",
                   "\"" + date + "\" is no date YYYYMMDD",
                   "the calendar starts on a date read from its digits",
                   "write the date as 20260315");
    }
    if (CheckIniFile(InstallationIniFile(), "no organisation name and every rate 0,00 %")) {
        CheckLanguage(InstallationIniFile(), "Usuari");
        for (const ReportRate& rate : ReportRates())
            CheckNumber(InstallationIniFile(), rate.section, rate.key);
    }
}

void CheckFormFile() {
    // Read in Catalan: the check must not create a language file.
    const std::string language = RunContext.language;
    RunContext.language = "CAT";
    LoadFormSet();
    RunContext.language = language;
    if (!FormSetProblem().empty())
        Report("form file", FormSetProblem(), "korvidan shows this instead of its form",
               "copy FORMS/KORVIDAN.QFM from install/demo, or mend the line named");
}

void CheckLanguageFiles() {
    const std::set<std::string> known = ProgramCatalanTexts();
    CheckLanguageFile(LanguageFileOf("KORVIDAN"), FormSetProblem().empty() ? &known : nullptr);
    CheckLanguageFile(LanguageFileOf("QORPRINT"), nullptr);
}

void CheckHelpFiles() {
    const std::string topic = TrimRightBlanks(RunContext.menuName);
    if (!topic.empty()) CheckHelpFile(topic, "on the form");
    CheckHelpFile(GeneralHelpTopic(), "in the help viewer");
}

}  // namespace korvidan
