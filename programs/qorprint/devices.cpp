// The printer and file devices, with their problems shown to the user.
#include "devices.h"

#include "messages.h"
#include "output_file.h"
#include "print_queue.h"

namespace korvidan {

bool PrintOnPrinter(const PrintDocument& document) {
    std::string problem;
    // SendToPrintQueue fills problem with translated text naming the queue, so it is shown as it
    // is.
    if (SendToPrintQueue(document.device, document, problem)) return true;
    ReportText(problem);
    return false;
}

bool PrintToFile(const std::string& path, const PrintDocument& document) {
    // The document becomes text before the file opens, so the callback only copies bytes.
    const std::string text = DocumentText(document);
    std::string problem;
    if (WriteOutputFile(
            path,
            [&](std::FILE* file) {
                // A short write leaves problem empty, so WriteOutputFile builds the message from
                // errno.
                return std::fwrite(text.data(), 1, text.size(), file) == text.size();
            },
            problem))
        return true;
    ReportText(problem);
    return false;
}

}  // namespace korvidan
