// The confirmation and print run of the program.
#include "app/confirm_print.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/tax_report.h"
#include "config/run_context.h"
#include "config/translate.h"
#include "config/work_folder.h"
#include "forms/form_engine.h"
#include "forms/form_set.h"
#include "keyboard/keyboard.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "print/print_file.h"
#include "screen/colour.h"
#include "screen/help_viewer.h"
#include "screen/notice.h"
#include "screen/window_stack.h"
#include "text/text.h"

namespace korvidan {

namespace {

// The run's messages, in Catalan for Translate.
const char* const CannotCreate = "No es pot crear el fitxer d'impressi\xA2";    // impressió
const char* const CannotWrite = "No es pot escriure el fitxer d'impressi\xA2";  // impressió
const char* const DiskFull = "no queda espai al disc";
const char* const WriteFailed = "error d'escriptura";
const char* const CannotStart = "No es pot iniciar el programa d'impressi\xA2";  // impressió
const char* const ProgramFailed = "El programa d'impressi\xA2 ha fallat";        // impressió
const char* const StoppedBySignal = "l'ha aturat el senyal";
const char* const EndedWithStatus = "ha acabat amb l'estat";
const char* const EndUnknown = "no se sap com ha acabat";

// Shows a message in a notice on a clear screen until a key is pressed.
void ShowUntilKey(std::string message) {
    SetColourMode("n");
    ConsoleClear();
    const int16_t depth = WindowStack.depth;
    ShowNotice(12, message);
    int16_t key = 0;
    WaitKey(key);
    if (WindowStack.depth > depth) CloseWindow();
}

// What went wrong with the print program: its exit status or the signal that ended
// it, and the last line it wrote to its error output.
std::string PrintProgramFailure(const ProgramEnd& end) {
    std::string text = Translate(ProgramFailed) + ": ";
    if (end.signal != 0) {
        const char* name = sigabbrev_np(end.signal);
        text += Translate(StoppedBySignal) + " " + std::to_string(end.signal) +
                (name != nullptr ? std::string(" (SIG") + name + ")" : std::string());
    } else if (end.exitCode > 0) {
        text += Translate(EndedWithStatus) + " " + std::to_string(end.exitCode);
    } else {
        text += Translate(EndUnknown);
    }
    if (!end.lastErrorLine.empty()) {
        const std::string line = TrimBlanks(end.lastErrorLine);
        text += ". " + (line.size() > 300 ? line.substr(0, 300) + "..." : line);
    }
    return text;
}

}  // namespace

std::vector<std::string> ProgramTexts() {
    std::vector<std::string> texts = {CannotCreate,    CannotWrite,     DiskFull,
                                      WriteFailed,     CannotStart,     ProgramFailed,
                                      StoppedBySignal, EndedWithStatus, EndUnknown};
    for (const auto& more :
         {ReportTexts(), FormSetMessages(), WorkFolderMessages(), HelpViewerMessages()})
        texts.insert(texts.end(), more.begin(), more.end());
    return texts;
}

void ConfirmAndPrint() {
    // A form that was not loaded is never run: the user is told why instead.
    if (!FormSetProblem().empty()) {
        ShowUntilKey(FormSetProblem());
        return;
    }
    SetColourMode("n");
    ConsoleClear();
    std::string& answer = FieldAt(1, 1).value;
    answer.assign(answer.size(), ' ');
    int16_t formNo = 1;
    int16_t exitAtTop = 0;
    int16_t exitAtBottom = 0;
    int16_t key = 0;
    RunForm(formNo, exitAtTop, exitAtBottom, key);
    if (FieldAt(1, 1).value != "S") return;

    OpenPrintFile(RunContext.outputDevice);
    // Without a print file of this run the print program would print an old report.
    if (!PrintFileIsOpen()) {
        ShowUntilKey(Translate(CannotCreate) + " " + ShownPath(PrintFilePath()));
        return;
    }
    PrintTaxRateTable();
    ClosePrintFile();
    // An incomplete report (a full disk) is never printed: it is removed, freeing
    // what it took, and the user is told.
    if (const int error = PrintFileWriteError(); error != 0) {
        DeleteFile(PrintFilePath());
        ShowUntilKey(Translate(CannotWrite) + " " + ShownPath(PrintFilePath()) + ": " +
                     Translate(error == ENOSPC || error == EDQUOT ? DiskFull : WriteFailed));
        return;
    }
    const std::string program = RunContext.exeDir + "QORPRINT";
    ProgramEnd end;
    if (!RunProgram(program, {}, end, true)) {
        ShowUntilKey(Translate(CannotStart) + " " + ShownPath(program));
        return;
    }
    // A print program that crashed or failed says so here, where the redraw that
    // follows cannot wipe it.
    if (end.exitCode != 0) ShowUntilKey(PrintProgramFailure(end));
}

}  // namespace korvidan
