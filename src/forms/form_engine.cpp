// The form engine: one form of the FormSet run field by field with the field
// editor, its navigation keys, the mouse, help on F1, browse lists on F4, the
// three hooks and continuation forms.
#include "forms/form_engine.h"

#include <cstdlib>

#include "config/run_context.h"
#include "text/text.h"
#include "forms/field_editor.h"
#include "forms/form_set.h"
#include "keyboard/keyboard.h"
#include "platform/console.h"
#include "screen/colour.h"
#include "screen/help_viewer.h"
#include "screen/window_stack.h"

namespace korvidan {

namespace {

// Accepts every edit: the text is padded or cut to the field width by FixedWidth, stored and
// redrawn, and the key is left as it came. A nonzero return from AcceptFieldHook makes FieldLoop
// beep and edit the same field again with the refused text.
int16_t DefaultAcceptField(int16_t formNo, const std::string& text, int16_t& fieldNo, int16_t&) {
    FieldDef& field = FieldAt(formNo, fieldNo);
    field.value = FixedWidth(text, field.width);
    DrawFieldValue(formNo, fieldNo);
    return 0;
}

// Returning 0 lets RunForm leave its loop after one pass of the fields; a nonzero value from
// AfterFormHook runs the field loop again from the first enterable field.
int16_t DefaultAfterForm(int16_t, int16_t) {
    return 0;
}

// Leaving browse and field untouched sends BrowseFromField down its same-field path, so a pick
// moves on by KeyDown or KeyEnter.
void DefaultAfterBrowse(int16_t&, int16_t, int16_t&) {}

// The keys with which a continuation form ends its parent as well.
bool EndsParentToo(int16_t key) {
    // Checked on the key a continuation form returned with. These keys end the parent's field
    // loop, and on the resume path of RunForm they also skip the parent's own fields. Any other
    // key, such as the KeyEsc that KeyUp becomes, leaves the parent on the field it was at.
    return key == KeyPgUp || key == KeyPgDn || key == KeyEnd || key == KeyCtrlB ||
           key == KeyEnter || key == KeyDown || key == KeyUp;
}

int16_t ValueColumn(const FieldDef& field) {
    // The value starts right after the label: a label of 6 characters at column 10 puts the value
    // at column 16.
    return static_cast<int16_t>(field.column + static_cast<int16_t>(field.label.size()));
}

// The lowest and the highest enterable field; first > last when there is none.
void EnterableRange(int16_t formNo, int16_t& first, int16_t& last) {
    // first starts at count + 1, so a form with no enterable field leaves first > last and
    // FieldLoop never enters its loop. Example: with fields 1 and 4 display-only and 2 and 3
    // enterable, first is 2 and last is 3.
    const int16_t count = FormAt(formNo).fieldCount;
    first = static_cast<int16_t>(count + 1);
    last = 0;
    for (int16_t j = 1; j <= count; ++j) {
        if (FieldAt(formNo, j).flags & DisplayOnly) continue;
        if (first > count) first = j;
        last = j;
    }
}

// Where a form's window-relative positions start: its own window, else the current one.
struct Origin {
    int16_t row = 0;
    int16_t column = 0;
};

Origin FormOrigin(int16_t formNo) {
    const WindowRect& own = FormAt(formNo).window;
    // Only a nonzero top marks a form with its own window. Without one, the top-left of the open
    // window is used, or 0,0 when the stack is empty.
    if (own.top != 0) return {own.top, own.left};
    if (WindowStack.depth > 0) return {WindowStack.top, WindowStack.left};
    return {};
}

// A form can run when it exists and every field lies on the screen where it is drawn.
bool FormCanRun(int16_t formNo) {
    // RunForm answers a refusal here with a beep and KeyEsc, before any window is opened or
    // anything is drawn.
    if (formNo < 1 || formNo > FormSet.formCount) return false;
    const Origin origin = FormOrigin(formNo);
    for (int16_t j = 1; j <= FormAt(formNo).fieldCount; ++j) {
        if (!FieldFitsScreen(FieldAt(formNo, j), origin.row, origin.column)) return false;
    }
    return true;
}

// The enterable field under a mouse key (-(column * 100 + row)), 0 for none.
int16_t FieldHit(int16_t formNo, int16_t key, Origin origin) {
    // Example: key -1205 gives code 1205, so row 5 and column 12, both then made relative to the
    // form's origin.
    const int32_t code = -int32_t{key};
    const int32_t row = code % 100 - origin.row;
    const int32_t column = code / 100 - origin.column;
    for (int16_t j = 1; j <= FormAt(formNo).fieldCount; ++j) {
        const FieldDef& field = FieldAt(formNo, j);
        if (field.flags & DisplayOnly) continue;
        // A field with a line length spans width / lineLength lines (width 40, lineLength 20: 2
        // lines of 20). A click counts from the label's column through the value's line and its
        // trail.
        const int32_t lines = field.lineLength > 0 ? field.width / field.lineLength : 1;
        const int32_t lineWidth = field.lineLength > 0 ? field.lineLength : field.width;
        if (field.row <= row && row < field.row + lines && field.column <= column &&
            column < int32_t{ValueColumn(field)} + lineWidth + field.trailWidth) {
            return j;
        }
    }
    return 0;
}

// The copies of a field the engine works on while the field is active.
struct ActiveField {
    // Taken once per visit in FieldLoop, so a hook that changes the field's definition during the
    // edit does not change this visit.
    int16_t row;
    int16_t valueColumn;
    int16_t width;
    int16_t lineLength;
    int16_t trailWidth;
    int16_t flags;
    int16_t browseNo;
    std::string choices;
};

// Runs the browse list of field j after F4; returns the refusal status (0 none).
int16_t BrowseFromField(int16_t formNo, int16_t browseNo, int16_t& j, int16_t& key) {
    // key is cleared first, so with no browse list or with a refusal Navigate receives 0 and the
    // same field is edited again.
    key = 0;
    if (browseNo <= 0 || !BrowseListHandler) return 0;
    int16_t browse = browseNo;
    for (;;) {
        int16_t status = 0;
        // A nonzero status from the handler is passed up as a refusal, which makes FieldLoop beep
        // and re-edit the field.
        BrowseListHandler(browse, status);
        if (status != 0) return status;
        const int16_t keptField = j;
        const int16_t keptBrowse = browse;
        // The hook may change both the browse number and the field; a browse number set to 0
        // reopens the same list.
        AfterBrowseHook(browse, formNo, j);
        if (browse == 0) {
            browse = keptBrowse;
            continue;
        }
        const FormDef& form = FormAt(formNo);
        // When the hook kept the field, the cursor moves on: KeyEnter on the form's last field
        // when no continuation follows, so Navigate steps past last and the form ends, otherwise
        // KeyDown. Note that the test uses fieldCount, not the last enterable field.
        if (j == keptField) {
            key = (j == form.fieldCount && form.nextForm == 0) ? KeyEnter : KeyDown;
        } else if (j < form.fieldCount && (FieldAt(formNo, j).flags & DisplayOnly)) {
            key = KeyDown;
        }
        return 0;
    }
}

// One edit of an enterable field and what its ending key asks for; returns the
// refusal (0 accepted). text is the edit text, kept for a refused edit.
int16_t EditOnce(int16_t formNo, int16_t& j, const ActiveField& active, std::string& text,
                 int16_t& key) {
    // The field's choice list is handed to the editor before each edit.
    SetChoiceList(active.choices);
    int16_t row = active.row;
    int16_t column = active.valueColumn;
    int16_t lineLength = active.lineLength;
    // Positions count from 1; with CursorAtEnd the text "AB   " starts the cursor at 3.
    int16_t pos =
        (active.flags & CursorAtEnd) ? static_cast<int16_t>(TrimRightBlanks(text).size() + 1) : 1;
    EditField(row, column, lineLength, text, pos, key);
    // The form, the field and the edited text are published here before any hook runs; RunForm
    // clears the record when the form ends.
    CurrentField = {formNo, j, text};

    // Help is shown only for a non-blank menu name. key is set to 0 so Navigate stays and the same
    // field is edited again.
    if (key == KeyF1) {
        const std::string topic = TrimRightBlanks(RunContext.menuName);
        if (!topic.empty()) ShowHelp(topic);
        key = 0;
        return 0;
    }
    if (key == KeyF4) return BrowseFromField(formNo, active.browseNo, j, key);

    // The edited text is rewritten with blanks over the trail, except for a masked field, whose
    // value is never shown.
    if (active.trailWidth > 0 && !(active.flags & Masked)) {
        LocateInWindow(active.row, active.valueColumn);
        ConsoleWriteText(text);
        ConsoleWriteBlanks(active.trailWidth);
    }
    // Esc redraws the stored value, dropping the edit without calling AcceptFieldHook.
    if (key == KeyEsc) {
        DrawFieldValue(formNo, j);
        return 0;
    }
    // On a field that starts blank or masked, an edit left all blank keeps the stored value
    // instead of clearing it.
    if (IsAllChar(text, ' ') && (active.flags & (StartsBlank | Masked)))
        text = FieldAt(formNo, j).value;
    return AcceptFieldHook(formNo, text, j, key);
}

// Moves j by the key that ended field j; true when the key leaves the form.
bool Navigate(int16_t formNo, bool direct, int16_t& exitAtTop, int16_t& exitAtBottom, int16_t first,
              int16_t last, int16_t& j, int16_t& key) {
    switch (key) {
        // PgUp at the first enterable field with exitAtTop set leaves the form and records it in
        // ResumeForm, so a later RunForm of its chain descends straight back into it. Elsewhere
        // PgUp jumps to the first field and clears ResumeForm.
        case KeyPgUp:
            if (j == first && exitAtTop != 0) {
                ResumeForm = formNo;
                return true;
            }
            j = first;
            ResumeForm = 0;
            return false;
        case KeyPgDn:
            if (j == last && exitAtBottom != 0) {
                ResumeForm = formNo;
                return true;
            }
            j = last;
            ResumeForm = 0;
            return false;
        case KeyEnd:
        case KeyCtrlB:
            return true;
        // Esc at the first enterable field leaves the form; on any other field it returns to the
        // first.
        case KeyEsc:
            if (j == first) return true;
            j = first;
            return false;
        case KeyEnter:
        case KeyDown:
        case KeyF2: {
            const int16_t next = FormAt(formNo).nextForm;
            // Enter or Down on the last enterable field, or F2 on any field, runs the
            // continuation. Its number is made negative so that it runs as not direct, and it
            // shares the exit flags and the key.
            if ((j == last || key == KeyF2) && next != 0) {
                int16_t continuation = static_cast<int16_t>(-next);
                RunForm(continuation, exitAtTop, exitAtBottom, key);
                return EndsParentToo(key);
            }
            // Enter always advances: on the last field j becomes last + 1 and FieldLoop ends. Down
            // on the last field, or F2 with no continuation, stays put.
            if (key == KeyEnter || (key == KeyDown && j < last)) ++j;
            return false;
        }
        case KeyUp:
            if (j > first) {
                --j;
                return false;
            }
            // Up on the first field: a direct form stays, while a continuation leaves with KeyEsc,
            // which does not end its parent.
            if (direct) return false;
            key = KeyEsc;
            return true;
        case 0:
            return false;
        default:
            // Any other positive key ends the form and is left in key for the caller. A negative
            // key is a click, which moves to the field hit, if any.
            if (key > 0) return true;
            if (const int16_t hit = FieldHit(formNo, key, FormOrigin(formNo)); hit != 0) j = hit;
            return false;
    }
}

// The field loop of a form, from its first enterable field until a key leaves it.
void FieldLoop(int16_t formNo, bool direct, int16_t& exitAtTop, int16_t& exitAtBottom,
               int16_t& key) {
    int16_t first = 0;
    int16_t last = 0;
    // The range is computed again after each edit, because a hook may change the flags of fields.
    EnterableRange(formNo, first, last);
    int16_t j = first;
    // The loop ends once j leaves the enterable range, for example through KeyEnter on the last
    // field.
    while (first <= j && j <= last) {
        const FieldDef& field = FieldAt(formNo, j);
        const ActiveField active{field.row,        ValueColumn(field), field.width,
                                 field.lineLength, field.trailWidth,   field.flags,
                                 field.browseNo,   field.choices};
        // The form's key list with ",3b00" appended is installed for each visit and undone by the
        // "-" call after the edit. A masked field also gets the "h" setting, which is dropped with
        // "v".
        SetKeyMap("+ea", FormAt(formNo).keyList + ",3b00");
        std::string text;
        // Fields that start blank or masked begin as width blanks; the others begin from the
        // stored value.
        if (active.flags & (StartsBlank | Masked)) {
            text.assign(static_cast<size_t>(active.width), ' ');
            if (active.flags & Masked) SetKeyMap("h", "");
        } else {
            text = field.value;
        }
        const bool enterable = !(active.flags & DisplayOnly);
        if (active.trailWidth > 0 && enterable) {
            LocateInWindow(active.row, static_cast<int16_t>(active.valueColumn + active.width));
            ConsoleWriteBlanks(active.trailWidth);
        }
        const int16_t arrivedAt = j;
        // A display-only field gets no edit, so Navigate acts on the key that ended the previous
        // field, and a Down or Up carries past it.
        if (enterable) {
            for (;;) {
                // A refused edit beeps and is edited again with the refused text kept.
                const int16_t refused = EditOnce(formNo, j, active, text, key);
                EnterableRange(formNo, first, last);
                if (refused == 0) break;
                ConsoleBeep();
            }
        }
        if (active.flags & Masked) SetKeyMap("v", "");
        SetKeyMap("-", "");
        if (Navigate(formNo, direct, exitAtTop, exitAtBottom, first, last, j, key)) break;
        // A display-only field is always passed over, even by a key that moves nowhere.
        if (!enterable && j == arrivedAt) ++j;
    }
}

}  // namespace

// 0 means none; otherwise it holds the form that PgUp or PgDn left at its edge.
int16_t ResumeForm = 0;
CurrentFieldRecord CurrentField;
// The hooks can be replaced by the program; ResetFormEngine restores these defaults but leaves
// BrowseListHandler as it is.
std::function<int16_t(int16_t, const std::string&, int16_t&, int16_t&)> AcceptFieldHook =
    DefaultAcceptField;
std::function<int16_t(int16_t, int16_t)> AfterFormHook = DefaultAfterForm;
std::function<void(int16_t&, int16_t, int16_t&)> AfterBrowseHook = DefaultAfterBrowse;
// This is empty by default, and then F4 does nothing.
std::function<void(int16_t&, int16_t&)> BrowseListHandler;

void DrawForm(int16_t formNo) {
    SetColourMode("rh");
    const std::string& title = RunContext.menuTitle;
    // Example: a title of 10 characters starts at column 41 - 5 = 36; a title too long for that
    // starts at column 1.
    const int16_t titleColumn = RoundToInt16(41.0 - static_cast<double>(title.size()) / 2.0);
    ConsoleLocate(1, titleColumn < 1 ? int16_t{1} : titleColumn);
    ConsoleWriteText(title);
    const int16_t count = FormAt(formNo).fieldCount;
    SetColourMode("n");
    // The title is placed on absolute row 1, while labels and values are placed relative to the
    // window. All labels are drawn in one colour mode, then all values in another.
    for (int16_t j = 1; j <= count; ++j) {
        const FieldDef& field = FieldAt(formNo, j);
        LocateInWindow(field.row, field.column);
        ConsoleWriteText(field.label);
    }
    SetColourMode("h");
    for (int16_t j = 1; j <= count; ++j) DrawFieldValue(formNo, j);
}

void DrawFieldValue(int16_t formNo, int16_t fieldNo) {
    const FieldDef& field = FieldAt(formNo, fieldNo);
    const int16_t valueColumn = ValueColumn(field);
    LocateInWindow(field.row, valueColumn);
    // A masked value is never written; only the cursor is placed.
    if (field.flags & Masked) return;
    if (field.lineLength <= 0) {
        ConsoleWriteText(field.value);
        return;
    }
    const size_t lineLength = static_cast<size_t>(field.lineLength);
    // The value is split across lines: a 50-character value with lineLength 20 is drawn as 20, 20
    // and 10 characters on three rows.
    for (size_t at = 0, line = 0; at < field.value.size(); at += lineLength, ++line) {
        LocateInWindow(static_cast<int16_t>(field.row + static_cast<int16_t>(line)), valueColumn);
        ConsoleWriteText(field.value.substr(at, lineLength));
    }
}

void RunForm(int16_t& formNo, int16_t& exitAtTop, int16_t& exitAtBottom, int16_t& key) {
    // A negative number marks a continuation that runs as not direct; the caller's formNo is
    // rewritten to the positive number.
    const bool direct = formNo >= 0;
    const int16_t f = static_cast<int16_t>(std::abs(int32_t{formNo}));
    formNo = f;
    // A form that does not exist, or would draw off the screen, is refused.
    if (!FormCanRun(f)) {
        ConsoleBeep();
        key = KeyEsc;
        return;
    }
    const WindowRect window = FormAt(f).window;
    const int16_t depthBefore = WindowStack.depth;
    if (window.top != 0) {
        SetColourMode("+n");
        OpenWindow(window.top, window.left, window.bottom, window.right);
        DrawWindowFrame(2);
        SetColourMode("-");
    }
    // The window is closed only when the depth actually grew, so a form without its own window
    // never closes its caller's window.
    const bool openedWindow = WindowStack.depth > depthBefore;
    DrawForm(f);

    int16_t first = 0;
    int16_t last = 0;
    EnterableRange(f, first, last);
    // A form with no enterable field skips the resume path and its fields, but AfterFormHook still
    // runs.
    bool runFields = first <= last;
    if (runFields) {
        // Descend at once into the continuation where an earlier run of this chain was left.
        int16_t reached = f;
        // The chain is walked from f toward ResumeForm, bounded by formCount steps. Example: with
        // chain 3→5→7 and ResumeForm 7, reached goes 5, then 7. A ResumeForm that is not on the
        // chain is cleared.
        for (int16_t steps = 0; reached != ResumeForm && ResumeForm > 0 &&
                                FormAt(reached).nextForm != 0 && steps < FormSet.formCount;
             ++steps) {
            reached = FormAt(reached).nextForm;
        }
        if (reached != ResumeForm) ResumeForm = 0;
        const int16_t next = FormAt(f).nextForm;
        // The walk goes on one level at a time through the recursive RunForm. When ResumeForm is f
        // itself, it is only cleared, and f runs from its first field.
        if (ResumeForm > 0 && ResumeForm != f && next != 0) {
            int16_t continuation = static_cast<int16_t>(-next);
            RunForm(continuation, exitAtTop, exitAtBottom, key);
            // When the continuation ended with a key that also ends its parent, this form skips
            // its fields but still calls AfterFormHook.
            if (EndsParentToo(key)) runFields = false;
        } else {
            ResumeForm = 0;
        }
    }
    for (;;) {
        if (runFields) FieldLoop(f, direct, exitAtTop, exitAtBottom, key);
        // A nonzero answer from AfterFormHook runs the fields again, even after the resume path
        // skipped them.
        if (AfterFormHook(f, key) == 0) break;
        runFields = true;
    }
    if (openedWindow) CloseWindow();
    CurrentField = {};
}

void ResetFormEngine() {
    ResumeForm = 0;
    CurrentField = {};
    AcceptFieldHook = DefaultAcceptField;
    AfterFormHook = DefaultAfterForm;
    AfterBrowseHook = DefaultAfterBrowse;
}

}  // namespace korvidan
