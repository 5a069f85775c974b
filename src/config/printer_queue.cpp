// Printer devices mapped onto print queues through the terminal's ZirpTerm.ini.
#include "config/printer_queue.h"

#include "config/ini_file.h"
#include "config/run_context.h"
#include "text/text.h"

namespace korvidan {

std::string PrinterQueueFor(const std::string& device) {
    std::string name = UpperCaseText(TrimBlanks(device));
    if (!name.empty() && name.back() == ':') name.pop_back();
    if (name != "LPT1" && name != "LPT2" && name != "LPT3") return std::string();
    return TrimBlanks(ReadIniValue(TerminalIniFile(), "Impressores", name));
}

}  // namespace korvidan
