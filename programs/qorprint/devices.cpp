// The printer and file devices, with their problems shown to the user.
#include "devices.h"

#include "messages.h"
#include "platform/files.h"
#include "print_queue.h"

namespace korvidan {

bool PrintOnPrinter(const PrintDocument& document) {
    std::string problem;
    if (SendToPrintQueue(document.device, document, problem)) return true;
    ReportText(problem);
    return false;
}

bool PrintToFile(const std::string& path, const PrintDocument& document) {
    if (WriteWholeFile(path, DocumentText(document))) return true;
    ReportProblem("No es pot escriure el fitxer de sortida ", ShownPath(path));
    return false;
}

}  // namespace korvidan
