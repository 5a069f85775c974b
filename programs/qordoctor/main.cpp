// qordoctor: checks an installation of the suite the way its programs read it and
// prints one line per fault found: where, what, why it matters, how to mend it.
// Exit status 0 when nothing was found, 1 when anything would stop or mislead the
// programs, 2 for bad arguments.
#include <cstdio>
#include <cstring>

#include "checks.h"
#include "config/run_context.h"
#include "findings.h"
#include "platform/files.h"

int main(int argc, char** argv) {
    using namespace korvidan;
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::fprintf(help ? stdout : stderr,
                     "usage: qordoctor\n"
                     "Checks the installation named by QORROOT, QOREXE, QORTMP and QORTERM, as\n"
                     "korvidan started here would read it, and prints one line per finding.\n");
        return help ? 0 : 2;
    }
    LoadRunContext();
    // As in the programs: relative paths resolve in the installation folder.
    if (!RunContext.rootDir.empty()) ChangeDirectory(RunContext.rootDir);
    RunContext.programName = "KORVIDAN";
    CheckEnvironment();
    CheckIniFiles();
    CheckFormFile();
    CheckLanguageFiles();
    CheckHelpFiles();
    CheckPrinting();
    CheckDataServer();
    CheckTerminal();
    PrintFindings();
    if (Findings.empty()) std::printf("qordoctor: no findings\n");
    return Findings.empty() ? 0 : 1;
}
