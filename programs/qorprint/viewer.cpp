// The screen viewer: the report's lines in rows 1 to 24, a page rule between
// pages, and a status line with the page and the keys in row 25. F5 sends the
// report to the printer (PRN), F6 saves it as a PDF document where the user says.
#include "viewer.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "config/run_context.h"
#include "config/translate.h"
#include "forms/field_editor.h"
#include "keyboard/keyboard.h"
#include "messages.h"
#include "pdf_output.h"
#include "platform/console.h"
#include "platform/console_terminal.h"
#include "platform/files.h"
#include "print_queue.h"
#include "screen/colour.h"
#include "screen/notice.h"
#include "screen/window_stack.h"
#include "text/text.h"

namespace korvidan {

namespace {

// Columns moved per Left or Right press, clamped at both ends: from left 20, Left gives 12, then
// 4, then 0.
constexpr int HorizontalStep = 8;
constexpr int16_t KeyPrint = 0x3f00;    // F5
constexpr int16_t KeySavePdf = 0x4000;  // F6

// One row of the viewer: a line of the report, or the rule that ends a page.
struct ViewLine {
    std::string text;
    bool pageRule = false;
    // A page rule takes the number of the page it closes, so the status line still shows that page
    // while the rule is the top row.
    int page = 0;  // from 1
};

// Flattens the pages and puts a rule before every page except the first. Two pages of 3 and 2
// lines give 6 rows: 3 lines on page 1, a rule on page 1, then 2 lines on page 2. An empty
// document gives no rows.
std::vector<ViewLine> ViewLines(const PrintDocument& document) {
    std::vector<ViewLine> lines;
    for (std::size_t page = 0; page < document.pages.size(); ++page) {
        if (page > 0) lines.push_back({std::string(), true, static_cast<int>(page)});
        for (const std::string& text : document.pages[page])
            lines.push_back({text, false, static_cast<int>(page) + 1});
    }
    return lines;
}

// Paints rows 1 to rows-1 from lines[top] onward and leaves rows past the end blank. Every row is
// cut at column `left` and padded to the full width, so each frame overwrites the one before it,
// and the status line goes on the last row.
void Draw(const std::vector<ViewLine>& lines, std::size_t top, std::size_t left, int pages) {
    const int16_t rows = ConsoleRows();
    const int16_t columns = ConsoleColumns();
    SetColourMode("n");
    for (int16_t row = 1; row < rows; ++row) {
        ConsoleLocate(row, 1);
        const std::size_t index = top + static_cast<std::size_t>(row - 1);
        std::string text;
        // A rule ignores `left` and always spans the whole width.
        if (index < lines.size() && lines[index].pageRule) {
            text.assign(static_cast<std::size_t>(columns), '\xC4');  // ─
        } else if (index < lines.size() && left < lines[index].text.size()) {
            text = lines[index].text.substr(left, static_cast<std::size_t>(columns));
        }
        text.resize(static_cast<std::size_t>(columns), ' ');
        ConsoleWriteText(text);
    }
    // The page of the top row is shown; an empty report shows page 0.
    const int page = lines.empty() ? 0 : lines[std::min(top, lines.size() - 1)].page;
    std::string status = std::string(1, ' ') + Translate("P\x85gina ") +  // Pàgina
                         std::to_string(page) + "/" +
                         std::to_string(pages) + "  " +
                         Translate("ReP\x85g AvP\x85g") +  // RePàg AvPàg
                         " \x18\x19 \x1B\x1A " + Translate("Inici Fi") +  // ↑↓ ←→
                         "  F5: " + Translate("imprimeix") + "  F6: PDF  Esc: " + Translate("surt");
    // Pads a short status line and cuts one wider than the screen.
    status.resize(static_cast<std::size_t>(columns), ' ');
    SetColourMode("r");
    ConsoleLocate(rows, 1);
    ConsoleWriteText(status);
}

// A message in a notice over the report, until a key is pressed.
void ShowMessage(std::string text) {
    // A single key closes the notice; the viewer loop then redraws the report.
    ShowNotice(12, text);
    int16_t key = 0;
    WaitKey(key);
    CloseWindow();
}

// Asks a question on the status line and edits the answer in a field after it;
// false when the user leaves with Esc.
bool AskOnStatusLine(const std::string& question, std::string& answer) {
    const int16_t columns = ConsoleColumns();
    const int16_t rows = ConsoleRows();
    SetColourMode("r");
    ConsoleLocate(rows, 1);
    ConsoleWriteText(FixedWidth(" " + question, columns));
    int16_t row = rows;
    // The field starts after the leading blank, the question and one more blank: a question of 14
    // characters puts it at column 17.
    int16_t column = static_cast<int16_t>(question.size() + 3);
    int16_t lineLength = 0;
    std::string text = FixedWidth(answer, static_cast<int16_t>(columns - column));
    // The cursor goes one past the last non-blank character: an 18-character path puts it at 19.
    int16_t pos = static_cast<int16_t>(TrimRightBlanks(text).size() + 1);
    int16_t key = 0;
    // Keys other than Enter and Esc that leave EditField go straight back into it.
    do {
        EditField(row, column, lineLength, text, pos, key);
    } while (key != KeyEnter && key != KeyEsc);
    // The answer is replaced even on Esc; callers use it only when this returns true.
    answer = TrimBlanks(text);
    return key == KeyEnter;
}

// Asks a yes-or-no question on the status line; true for S.
bool Confirm(const std::string& question) {
    SetColourMode("r");
    ConsoleLocate(ConsoleRows(), 1);
    ConsoleWriteText(FixedWidth(" " + question, ConsoleColumns()));
    int16_t key = 0;
    WaitKey(key);
    // Any other key, Esc included, counts as no.
    return key == 'S' || key == 's';
}

void PrintFromViewer(const PrintDocument& document) {
    std::string problem;
    // On failure SendToPrintQueue fills `problem`, and that text is what the notice shows.
    if (SendToPrintQueue("PRN", document, problem))
        ShowMessage(Translate("L'informe s'ha enviat a la impressora."));
    else
        ShowMessage(problem);
}

void SavePdfFromViewer(const PrintDocument& document) {
    // Proposed location, which the user can edit.
    std::string path = RunContext.tempDir + "informe.pdf";
    if (!AskOnStatusLine(Translate("Desa el PDF a:"), path) || path.empty()) return;
    // A path that DeviceKind does not class as Pdf gets ".pdf" added: "informe" becomes
    // "informe.pdf".
    if (DeviceKind(path) != PrintDeviceKind::Pdf) path += ".pdf";
    // Overwriting is asked about only for an existing file that is not a folder; declining writes
    // nothing.
    if (PathExists(path) && !IsDirectory(path) &&
        !Confirm(path + " " + Translate("ja existeix. El substitu\x8Bm? (S/N)")))  // substituïm
        return;
    std::string problem;
    if (WritePdf(path, document, problem))
        ShowMessage(Translate("S'ha desat el PDF a ") + path);
    else
        ShowMessage(problem);
}

}  // namespace

// Returns false only when there is no terminal. Otherwise it redraws and waits for keys until Esc,
// then clears the screen and returns true.
bool ShowReport(const PrintDocument& document) {
    if (!UseTerminalConsole()) {
        ReportProblem("No hi ha cap terminal on mostrar l'informe.", "");
        return false;
    }
    ConsoleShowCursor(false);
    const std::vector<ViewLine> lines = ViewLines(document);
    std::size_t widest = 0;
    for (const ViewLine& line : lines) widest = std::max(widest, line.text.size());
    // One row is kept for the status line.
    const std::size_t height = static_cast<std::size_t>(ConsoleRows() - 1);
    const std::size_t width = static_cast<std::size_t>(ConsoleColumns());
    // Highest top row, so the last screen stays full: 30 lines with a height of 24 give 6, and
    // fewer lines than the height give 0.
    const std::size_t lastTop = lines.size() > height ? lines.size() - height : 0;
    // Same clamp for horizontal scrolling, using the widest line.
    const std::size_t lastLeft = widest > width ? widest - width : 0;
    std::size_t top = 0;
    std::size_t left = 0;
    for (;;) {
        Draw(lines, top, left, static_cast<int>(document.pages.size()));
        int16_t key = 0;
        WaitKey(key);
        switch (key) {
            case KeyEsc:
                SetColourMode("n");
                ConsoleClear();
                return true;
            case KeyUp:
                top = top > 0 ? top - 1 : 0;
                break;
            case KeyDown:
                top = std::min(top + 1, lastTop);
                break;
            case KeyPgUp:
                // Top 30 with a height of 24 goes to 6; top 20 goes to 0.
                top = top > height ? top - height : 0;
                break;
            case KeyPgDn:
                top = std::min(top + height, lastTop);
                break;
            case KeyHome:
                top = 0;
                left = 0;
                break;
            case KeyEnd:
                // Unlike Home, End keeps the horizontal offset.
                top = lastTop;
                break;
            case KeyLeft:
                left = left > HorizontalStep ? left - HorizontalStep : 0;
                break;
            case KeyRight:
                left = std::min(left + HorizontalStep, lastLeft);
                break;
            case KeyPrint:
                PrintFromViewer(document);
                break;
            case KeySavePdf:
                SavePdfFromViewer(document);
                break;
            default:
                break;
        }
    }
}

}  // namespace korvidan
