// The form-definition file reader: a header, the form blocks, the browse count and
// the browse records, read item by item, checked, and kept in the FormSet.
#include "forms/form_set.h"

#include <algorithm>

#include "config/run_context.h"
#include "config/translate.h"
#include "text/text.h"
#include "platform/files.h"
#include "screen/colour.h"

namespace korvidan {

// Filled by LoadFormSetFromBytes and emptied again whenever a load meets a fault.
FormSetRecord FormSet;

namespace {

// Holds the message of the last failed load; it is empty after a load that succeeds.
std::string Problem;

// Faults of a file, as Catalan texts for Translate.
const char* const CutShort = "el fitxer s'acaba a mig registre";
// Each text is passed through Translate only when a message is built.
const char* const OutOfRange = "un nombre surt del marge de -32768 a 32767";
const char* const NoForms = "el fitxer no defineix cap formulari";
const char* const Negative = "un recompte o una mida no pot ser negatiu";
const char* const TooManyFields =
    "el formulari t\x82 m\x82s camps que el m\x85xim del fitxer";  // té més màxim
const char* const NoSuchForm = "remet a un formulari que no existeix";
const char* const NoSuchBrowse = "remet a una llista que no existeix";
const char* const WindowOffScreen = "la finestra surt de la pantalla";
const char* const FieldOffScreen = "el camp surt de la pantalla";
const char* const ChainLoops = "la cadena de formularis torna a un formulari anterior";
const char* const DataAfterEnd = "hi ha dades despr\x82s d'un recompte de llistes 0";  // després
const char* const Unreadable = "no es pot llegir el fitxer de formularis";
const char* const Line = "l\xA1nia";  // línia

// Reads the items of the file in sequence and remembers the first fault met.
struct Reader {
    // This is a reference, so the caller's bytes must outlive the Reader.
    const std::string& bytes;
    size_t end;  // the data end at the first byte 26 (^Z)
    size_t pos = 0;
    // A file that ends in the middle of a record is reported at the line where that record began.
    size_t recordStart = 0;
    bool failed = false;
    // Fail keeps only the first fault, and every later read returns 0 or an empty text, so the
    // rest of a block is read harmlessly.
    size_t faultAt = 0;
    const char* fault = nullptr;

    bool AtEnd() const { return pos >= end; }

    void Fail(size_t at, const char* what) {
        if (failed) return;
        failed = true;
        faultAt = at;
        fault = what;
    }

    // The position after the line end (CR, and an LF right after it) that follows p.
    size_t AfterLine(size_t p) const {
        while (p < end && bytes[p] != '\r') ++p;
        // Both CR and CR LF end a line: in "12\r\n3", AfterLine(0) gives 4. A lone LF does not end
        // a line here.
        if (p < end) ++p;
        if (p < end && bytes[p] == '\n') ++p;
        return p;
    }

    // Comment lines (first non-blank character an apostrophe) before a record.
    void SkipComments() {
        // Lines whose first non-blank character is an apostrophe are skipped; a blank line is not,
        // and ends the skipping.
        while (pos < end) {
            size_t p = pos;
            while (p < end && bytes[p] == ' ') ++p;
            if (p >= end || bytes[p] != '\'') return;
            pos = AfterLine(p);
        }
    }

    // A number item: up to a comma, blank or CR (TAB and LF dropped), then blanks,
    // TABs and LFs skipped and one comma or one line end consumed.
    int16_t Number() {
        if (failed) return 0;
        while (pos < end && bytes[pos] == ' ') ++pos;
        if (pos >= end) {
            Fail(recordStart, CutShort);
            return 0;
        }
        const size_t start = pos;
        std::string item;
        for (; pos < end; ++pos) {
            const char c = bytes[pos];
            // Example: in "3 4" the item is "3", the blanks are skipped and nothing more is
            // consumed, so the next Number reads 4. In "7\r\n" the CR LF is consumed with the
            // item.
            if (c == ',' || c == ' ' || c == '\r') break;
            if (c != '\t' && c != '\n') item += c;
        }
        while (pos < end && (bytes[pos] == ' ' || bytes[pos] == '\t' || bytes[pos] == '\n')) ++pos;
        if (pos < end && bytes[pos] == ',') {
            ++pos;
        } else if (pos < end && bytes[pos] == '\r') {
            pos = AfterLine(pos);
        }
        const double value = TextToNumber(item);
        // A value outside the int16_t range is reported at the start of its item.
        if (!FitsInt16(value)) Fail(start, OutOfRange);
        return RoundToInt16(value);
    }

    // A number that must not be negative.
    int16_t Count() {
        const size_t start = pos;
        const int16_t value = Number();
        // The fault points at the item itself, not at the record.
        if (value < 0) Fail(start, Negative);
        return value;
    }

    // A text item: the rest of the current line; its line end is consumed.
    std::string Text() {
        if (failed) return {};
        if (pos >= end) {
            Fail(recordStart, CutShort);
            return {};
        }
        // The item is the rest of the line with its blanks kept as they stand; at the data end it
        // is reported as cut short.
        const size_t start = pos;
        size_t stop = start;
        while (stop < end && bytes[stop] != '\r') ++stop;
        pos = AfterLine(stop);
        return bytes.substr(start, stop - start);
    }

    // The line (from 1) that holds a position; lines end in CR.
    long LineOf(size_t at) const {
        return 1 + std::count(bytes.begin(), bytes.begin() + static_cast<long>(std::min(at, end)),
                              '\r');
    }
};

std::string Describe(const std::string& path, long line, const char* what) {
    // Both the "line" word and the fault text are translated when the message is built.
    return path + ", " + Translate(Line) + " " + std::to_string(line) + ": " + Translate(what);
}

// The window of a form (top 0 allowed: none) or of a browse list lies on the screen.
bool WindowOnScreen(const WindowRect& w, bool noneAllowed) {
    // Forms may have top 0 for no window, while browse lists must have one. A window with top 5
    // and bottom 3 fails.
    if (noneAllowed && w.top == 0) return true;
    return w.top >= 1 && w.top <= w.bottom && w.bottom <= ScreenRows() && w.left >= 1 &&
           w.left <= w.right && w.right <= ScreenColumns();
}

// The length of the longest description of a choice list ("|value,description"...).
int32_t LongestDescription(const std::string& choices) {
    // Example: "|A,Apple|B,Banana" gives 6, the length of "Banana". Text before the first bar and
    // entries without a comma are not counted.
    int32_t longest = 0;
    size_t bar = choices.find('|');
    while (bar != std::string::npos) {
        const size_t next = choices.find('|', bar + 1);
        const size_t stop = next == std::string::npos ? choices.size() : next;
        const size_t comma = choices.find(',', bar + 1);
        if (comma != std::string::npos && comma < stop) {
            longest = std::max<int32_t>(longest, static_cast<int32_t>(stop - comma - 1));
        }
        bar = next;
    }
    return longest;
}

bool InRange(int16_t number, int16_t count) {
    // 0 is accepted because it means none.
    return number >= 0 && number <= count;
}

// Reads one form block into form f and checks what can be checked at once.
void ReadFormBlock(Reader& r, FormDef& form, std::vector<std::pair<int16_t, size_t>>& browseRefs,
                   size_t& nextFormAt) {
    form.keyList = r.Text();
    const size_t countAt = r.pos;
    form.fieldCount = r.Count();
    // Keeping counts within maxFields keeps every field within the numbers that FieldAt accepts.
    if (form.fieldCount > FormSet.maxFields) r.Fail(countAt, TooManyFields);
    // This position is recorded so that a chain loop, found only after the whole file is read, can
    // be reported at this form's next-form item.
    nextFormAt = r.pos;
    form.nextForm = r.Number();
    if (!r.failed && !InRange(form.nextForm, FormSet.formCount)) r.Fail(nextFormAt, NoSuchForm);
    const size_t windowAt = r.pos;
    form.window.top = r.Number();
    form.window.left = r.Number();
    form.window.bottom = r.Number();
    form.window.right = r.Number();
    if (!r.failed && !WindowOnScreen(form.window, true)) r.Fail(windowAt, WindowOffScreen);
    // After a fault nothing is sized, so a bad count is never used to resize the fields.
    if (r.failed) return;
    form.fields.resize(static_cast<size_t>(form.fieldCount));
    for (FieldDef& field : form.fields) {
        const size_t fieldAt = r.pos;
        field.row = r.Number();
        field.column = r.Number();
        field.label = r.Text();
        field.width = r.Count();
        field.lineLength = r.Count();
        field.trailWidth = r.Count();
        field.flags = r.Number();
        field.kindCode = r.Number();
        const size_t browseAt = r.pos;
        field.browseNo = r.Number();
        field.choices = r.Text();
        if (r.failed) return;
        // Browse numbers are checked after the file's browse count is known; the position of each
        // is kept for the message.
        if (field.browseNo != 0) browseRefs.emplace_back(field.browseNo, browseAt);
        // Each value starts as width blanks.
        field.value.assign(static_cast<size_t>(field.width), ' ');
        // The label is translated before the fit check, because its length moves the value column.
        field.label = Translate(field.label);
        field.choices = Translate(field.choices);
        // Fields are checked against the form's own window origin, or against 0,0 when the form
        // has none.
        if (!FieldFitsScreen(field, form.window.top, form.window.top == 0 ? 0 : form.window.left)) {
            r.Fail(fieldAt, FieldOffScreen);
            return;
        }
    }
}

// The first form whose continuation chain comes back to a form already on it.
int16_t FormClosingLoop() {
    // chainOf[f]: the form whose chain first reached f (0 not reached yet).
    std::vector<int16_t> chainOf(static_cast<size_t>(FormSet.formCount) + 1, 0);
    // Each start marks the forms its chain reaches and stops at 0 or at a form already marked by
    // an earlier start, whose chain has been checked. A next form marked by the same start closes
    // a loop. Example: for 1→2→3→2, start 1 marks 1, 2 and 3, and 3 is returned.
    for (int16_t start = 1; start <= FormSet.formCount; ++start) {
        int16_t f = start;
        while (f != 0 && chainOf[static_cast<size_t>(f)] == 0) {
            chainOf[static_cast<size_t>(f)] = start;
            const int16_t next = FormAt(f).nextForm;
            if (next != 0 && chainOf[static_cast<size_t>(next)] == start) return f;
            f = next;
        }
    }
    return 0;
}

// These are returned for numbers out of range and blanked again on each such call, so writes to
// them are lost.
FormDef BlankForm;
FieldDef BlankField;
BrowseDef BlankBrowse;

}  // namespace

void LoadFormSetFromBytes(const std::string& bytes, const std::string& path) {
    // The set is reset first, so a failed load never leaves a mixture of old and new forms.
    ResetFormSet();
    // The data ends at the first ^Z, or at the end of the bytes when there is none.
    const size_t dataEnd = std::min(bytes.find('\x1A'), bytes.size());
    Reader r{bytes, dataEnd};
    // Records come in this order: header, form blocks, browse count, browse records. Comment lines
    // are skipped before each record.
    enum { Header, Forms, BrowseCount, Browses, AfterLastBrowse, Done } state = Header;
    std::vector<std::pair<int16_t, size_t>> browseRefs;
    std::vector<size_t> nextFormAt;
    int16_t formNo = 0;
    int16_t browseNo = 0;

    // The loop stops when it reaches Done, meets a fault, or reaches the end of the data.
    while (state != Done && !r.failed) {
        r.SkipComments();
        if (r.AtEnd()) break;
        r.recordStart = r.pos;
        switch (state) {
            case Header: {
                const size_t countAt = r.pos;
                FormSet.formCount = r.Count();
                FormSet.maxFields = r.Count();
                if (r.failed) break;
                // A form count of 0 fails, but the sizing below still runs harmlessly.
                if (FormSet.formCount == 0) r.Fail(countAt, NoForms);
                FormSet.forms.resize(static_cast<size_t>(FormSet.formCount));
                nextFormAt.assign(static_cast<size_t>(FormSet.formCount), 0);
                state = Forms;
                break;
            }
            case Forms:
                ++formNo;
                ReadFormBlock(r, FormSet.forms[static_cast<size_t>(formNo - 1)], browseRefs,
                              nextFormAt[static_cast<size_t>(formNo - 1)]);
                if (formNo == FormSet.formCount) state = BrowseCount;
                break;
            case BrowseCount:
                FormSet.browseCount = r.Count();
                if (r.failed) break;
                FormSet.browses.resize(static_cast<size_t>(FormSet.browseCount));
                // With a browse count of 0, any non-comment data that follows is reported as a
                // fault.
                state = FormSet.browseCount == 0 ? AfterLastBrowse : Browses;
                break;
            case Browses: {
                // browseNo counts from 0 here and reaches browseCount after the last record.
                BrowseDef& browse = FormSet.browses[static_cast<size_t>(browseNo++)];
                browse.fileNo = r.Number();
                browse.keyNo = r.Number();
                const size_t windowAt = r.pos;
                browse.window.top = r.Number();
                browse.window.left = r.Number();
                browse.window.bottom = r.Number();
                browse.window.right = r.Number();
                if (!r.failed && !WindowOnScreen(browse.window, false))
                    r.Fail(windowAt, WindowOffScreen);
                const size_t filterAt = r.pos;
                browse.filterForm = r.Number();
                if (!r.failed && !InRange(browse.filterForm, FormSet.formCount))
                    r.Fail(filterAt, NoSuchForm);
                browse.heading = r.Text();
                const size_t nextAt = r.pos;
                browse.nextBrowse = r.Number();
                // 0 means no next list; other values must name one of the file's lists.
                if (!r.failed && !InRange(browse.nextBrowse, FormSet.browseCount)) {
                    r.Fail(nextAt, NoSuchBrowse);
                }
                // The heading is translated only when the record was read without a fault.
                if (!r.failed) browse.heading = Translate(browse.heading);
                if (browseNo == FormSet.browseCount) state = Done;
                break;
            }
            case AfterLastBrowse:
                // A browse count of 0 ends the file; whatever follows would be misread.
                r.Fail(r.pos, DataAfterEnd);
                break;
            case Done:
                break;
        }
    }

    if (!r.failed && state == Header) r.Fail(0, NoForms);
    // Fewer forms or browse lists than the file declares: cut short.
    if (!r.failed && (state == Forms || state == Browses)) r.Fail(r.end, CutShort);
    // A browse number that is negative or above the browse count is reported at its own item; only
    // the first such number is kept.
    for (const auto& [number, at] : browseRefs) {
        if (r.failed) break;
        if (!InRange(number, FormSet.browseCount)) r.Fail(at, NoSuchBrowse);
    }
    if (!r.failed) {
        // The loop is checked last, once every next-form number is known to be in range.
        const int16_t looping = FormClosingLoop();
        if (looping != 0) r.Fail(nextFormAt[static_cast<size_t>(looping - 1)], ChainLoops);
    }
    if (r.failed) {
        // The message is built before the reset, because ResetFormSet clears Problem; it is stored
        // afterwards.
        const std::string problem = Describe(path, r.LineOf(r.faultAt), r.fault);
        ResetFormSet();
        Problem = problem;
    }
}

void LoadFormSet() {
    const std::string path = RunContext.rootDir + "FORMS\\" + RunContext.programName + ".QFM";
    std::string bytes;
    // Messages name the file as the system opens it.
    if (!ReadWholeFile(path, bytes)) {
        ResetFormSet();
        Problem = ShownPath(path) + ": " + Translate(Unreadable);
        return;
    }
    LoadFormSetFromBytes(bytes, ShownPath(path));
}

std::vector<std::string> FormSetMessages() {
    // These are all 13 texts that this reader can produce, with the "line" word first.
    return {Line,          CutShort,     OutOfRange,   NoForms,         Negative,
            TooManyFields, NoSuchForm,   NoSuchBrowse, WindowOffScreen, FieldOffScreen,
            ChainLoops,    DataAfterEnd, Unreadable};
}

const std::string& FormSetProblem() {
    return Problem;
}

// An out-of-range form number yields a freshly blanked shared form, not a fault.
FormDef& FormAt(int16_t formNo) {
    if (formNo >= 1 && formNo <= FormSet.formCount)
        return FormSet.forms[static_cast<size_t>(formNo - 1)];
    BlankForm = FormDef{};
    return BlankForm;
}

FieldDef& FieldAt(int16_t formNo, int16_t fieldNo) {
    // Field numbers up to maxFields are accepted even beyond fieldCount. The deque then grows with
    // default fields, so with fieldCount 3, FieldAt(f, 5) grows it to 5 while fieldCount stays 3.
    if (formNo >= 1 && formNo <= FormSet.formCount && fieldNo >= 1 &&
        fieldNo <= FormSet.maxFields) {
        std::deque<FieldDef>& fields = FormSet.forms[static_cast<size_t>(formNo - 1)].fields;
        if (fields.size() < static_cast<size_t>(fieldNo))
            fields.resize(static_cast<size_t>(fieldNo));
        return fields[static_cast<size_t>(fieldNo - 1)];
    }
    BlankField = FieldDef{};
    return BlankField;
}

BrowseDef& BrowseAt(int16_t browseNo) {
    if (browseNo >= 1 && browseNo <= FormSet.browseCount) {
        return FormSet.browses[static_cast<size_t>(browseNo - 1)];
    }
    BlankBrowse = BrowseDef{};
    return BlankBrowse;
}

bool FieldFitsScreen(const FieldDef& field, int16_t rowOffset, int16_t columnOffset) {
    // Example: a field at row 2, column 5 with label "Name: ", width 30 and lineLength 10 has its
    // value at column 11, spans 3 lines to column 20, and covers rows 2 to 4.
    const int32_t row = int32_t{field.row} + rowOffset;
    const int32_t column = int32_t{field.column} + columnOffset;
    const int32_t valueColumn = column + static_cast<int32_t>(field.label.size());
    const int32_t lineWidth = field.lineLength > 0 ? field.lineLength : field.width;
    const int32_t lines =
        field.lineLength > 0
            ? std::max<int32_t>(1, (field.width + field.lineLength - 1) / field.lineLength)
            : 1;
    int32_t lastColumn = valueColumn + lineWidth - 1;
    if (field.trailWidth > 0)
        lastColumn = std::max(lastColumn, valueColumn + field.width + field.trailWidth - 1);
    int32_t firstColumn = column;
    // A choice list widens the area to one column left of the value and to the value column plus
    // the longest description.
    if (!field.choices.empty()) {
        firstColumn = std::min(firstColumn, valueColumn - 1);
        lastColumn = std::max(lastColumn, valueColumn + LongestDescription(field.choices));
    }
    // The label's own column must also fit, even when every other column lies further left.
    return row >= 1 && row + lines - 1 <= ScreenRows() && firstColumn >= 1 &&
           std::max(lastColumn, column) <= ScreenColumns();
}

void ResetFormSet() {
    // Both the forms and the problem text are cleared.
    FormSet = FormSetRecord{};
    Problem.clear();
}

}  // namespace korvidan
