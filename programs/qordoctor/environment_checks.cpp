// The doctor's checks of what surrounds the installation's files: the environment
// and its folders, the print program and print queue, the terminal.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "checks.h"
#include "config/run_context.h"
#include "config/work_folder.h"
#include "findings.h"
#include "print_queue.h"
#include "platform/console_terminfo.h"
#include "platform/env.h"
#include "platform/files.h"
#include "print/print_reader.h"

namespace korvidan {

namespace {

// Whether a folder exists, is one, and (when asked) can be written; reported when not.
bool CheckFolder(const std::string& where, const std::string& folder, bool written,
                 const std::string& why) {
    const std::string shown = where + " " + ShownPath(folder);
    // The test runs on the absolute path with trailing slashes removed, so "/srv/qor/" is tested
    // as "/srv/qor"; the loop keeps one character, so the root "/" stays "/".
    std::string path = AbsolutePath(folder);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // stat follows symbolic links, so a link to a folder passes as a folder.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        Report(shown, "the folder does not exist", why, "create it or name an existing folder");
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        Report(shown, "is not a folder", why, "name a folder");
        return false;
    }
    // Making files in a folder needs both write and search rights on it, hence W_OK with X_OK.
    if (written && access(path.c_str(), W_OK | X_OK) != 0) {
        Report(shown, "the folder cannot be written", why,
               "give the users of the suite the right to write in it");
        return false;
    }
    // The result lets CheckEnvironment skip the in-use test on a folder that failed here.
    return true;
}

// A folder variable that does not end in a separator: the programs glue file names to it.
void CheckFinalSeparator(const char* name, const std::string& value) {
    // An unset variable gives nothing to report here; a backslash is accepted as well as a slash.
    // With QORROOT=/srv/qor the message shows "/srv/qorZirp.ini".
    if (value.empty() || value.back() == '/' || value.back() == '\\') return;
    Report(name, "\"" + value + "\" does not end in /",
           "the programs put file names right after it (" + value + "Zirp.ini)", "end it with /");
}

// The file a bare program name is started from, along PATH as the shell's
// "command -v" finds it; empty when there is none.
std::string FoundOnPath(const std::string& name) {
    const char* variable = std::getenv("PATH");
    // An unset PATH reads as empty: one empty entry, searched as the current folder.
    const std::string folders = variable != nullptr ? variable : "";
    for (std::size_t start = 0;;) {
        const std::size_t end = folders.find(':', start);
        // With end at npos, substr takes the rest of the text. PATH="/bin::/usr/bin" tries
        // /bin/NAME, ./NAME, then /usr/bin/NAME.
        const std::string folder = folders.substr(start, end - start);
        const std::string file = (folder.empty() ? "." : folder) + "/" + name;
        struct stat info {};
        // Only a regular file the user may execute counts as found.
        if (stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(file.c_str(), X_OK) == 0)
            return file;
        if (end == std::string::npos) return std::string();
        start = end + 1;
    }
}

}  // namespace

void CheckEnvironment() {
    for (const char* name : {"QORROOT", "QOREXE", "QORTMP", "QORTERM"}) {
        const char* raw = std::getenv(name);
        // For QORTERM the conversion test reads TERM instead.
        const std::string system = std::strcmp(name, "QORTERM") == 0 ? "TERM" : name;
        // A value set and not empty but read as empty could not be converted; an unset or empty
        // variable is not reported here.
        if (raw != nullptr && *raw != '\0' && EnvironmentText(system).empty())
            Report(name, "is not UTF-8 text, or holds a character code page 850 cannot hold",
                   "the programs read it as unset", "give a folder name code page 850 can write");
    }
    const std::string root = EnvironmentText("QORROOT");
    const std::string exe = EnvironmentText("QOREXE");
    // The separator checks use the variables' texts; the folder checks below use RunContext's
    // folders, and only when the variable is set.
    CheckFinalSeparator("QORROOT", root);
    CheckFinalSeparator("QOREXE", exe);
    if (!root.empty())
        CheckFolder("QORROOT", RunContext.rootDir, false,
                    "the programs find neither their forms nor the rates there");
    if (!exe.empty())
        CheckFolder("QOREXE", RunContext.exeDir, false, "the print program cannot be started");

    // The work folder is checked whether or not QORTMP is set; only the label differs.
    const std::string work = EnvironmentText("QORTMP").empty() ? "work folder" : "QORTMP";
    // The in-use test runs only on a folder that exists and can be written.
    if (CheckFolder(work, RunContext.tempDir, true,
                    "the windows, lists and reports of a run cannot be saved there")) {
        std::string owner;
        // The owner is filled by WorkFolderInUse and shown in parentheses only when it is not
        // empty.
        if (WorkFolderInUse(RunContext.tempDir, owner))
            Report(work + " " + ShownPath(RunContext.tempDir),
                   "the folder is in use by a live run" + (owner.empty() ? "" : " (" + owner + ")"),
                   "two runs on one work folder write over each other's windows, lists and "
                   "reports; a second run is refused",
                   "give each station its own QORTMP");
    }
    if (!RunContext.terminalDir.empty())
        CheckFolder("terminal folder", RunContext.terminalDir, true,
                    "the calculator's tape and the clipboard file cannot be kept there");
}

void CheckPrinting() {
    // With QOREXE unset and exeDir empty, program is the bare "QORPRINT".
    const std::string program = RunContext.exeDir + "QORPRINT";
    const bool bare = program.find_first_of("\\/:") == std::string::npos;
    std::string found;
    // A name with a separator is used as it is. A bare name is taken from the current folder when
    // a file (not a folder) is there, otherwise from PATH, as a shell would start it.
    if (!bare || (PathExists(program) && !IsDirectory(program))) {
        found = AbsolutePath(program);
    } else {
        found = FoundOnPath("QORPRINT");
    }
    struct stat info {};
    // An empty found means neither the current folder nor PATH had it.
    if (found.empty() || stat(found.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        Report("QORPRINT " + ShownPath(program), "the print program is not there",
               "korvidan cannot print its report",
               "set QOREXE to the folder of qorprint, installed as QORPRINT");
        return;
    }
    // Kept apart from the existence test so the finding says which of the two is wrong.
    if (access(found.c_str(), X_OK) != 0) {
        Report("QORPRINT " + ShownPath(program), "the print program is not executable",
               "korvidan cannot print its report", "chmod +x it");
        return;
    }
    const std::string device = RunContext.outputDevice;
    // The queue is looked up only when the output device is a printer.
    if (DeviceKind(device) != PrintDeviceKind::Printer) return;
    std::string queue;
    // queue receives the queue's name, shown when the print system does not know it.
    const QueueState state = LookUpPrintQueue(device, queue);
    const std::string where = "ZirpTerm.ini [Sistema] Sortida=" + device;
    // Ready reports nothing; each other state gives one finding.
    switch (state) {
        case QueueState::Ready:
            break;
        case QueueState::SchedulerDown:
            Report(where, "the print system (CUPS) is not running", "the report cannot be printed",
                   "start it (systemctl start cups) or set CUPS_SERVER to the print server");
            break;
        case QueueState::NoDefaultQueue:
            Report(where, "the print system has no default queue", "the report cannot be printed",
                   "set a default queue (lpadmin -d QUEUE) or name the queue in [Impressores]");
            break;
        case QueueState::NoSuchQueue:
            Report(where, "the print system does not know the queue " + queue,
                   "the report cannot be printed",
                   "create the queue (lpadmin) or name another one in [Impressores]");
            break;
    }
}

void CheckTerminal() {
    const char* type = std::getenv("TERM");
    TerminalCapabilities capabilities;
    // When TERM is unset, empty or "dumb", terminfo is not consulted.
    if (type == nullptr || *type == '\0' || std::strcmp(type, "dumb") == 0) {
        Report("TERM", type == nullptr || *type == '\0' ? "is not set" : "is \"dumb\"",
               "the programs need a full-screen terminal and refuse to start",
               "run them in a terminal such as xterm, with TERM set by it");
    } else if (!LoadTerminalCapabilities(type, STDOUT_FILENO, capabilities)) {
        Report("TERM=" + std::string(type), "the terminfo database does not know this terminal",
               "the programs take it for xterm-256color, and keys or colours may come out wrong",
               "install its terminfo entry (ncurses-term) or set TERM=xterm-256color");
    } else {
        // Only whether loading succeeded matters here, so the capabilities are freed at once.
        FreeTerminalCapabilities();
    }
    // The controlling terminal is opened rather than standard output, so the size is measured even
    // when output is redirected; O_NOCTTY keeps the doctor from taking it as its own.
    const int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;  // no terminal to measure
    struct winsize size {};
    // A width of 0 means the size is unknown and is not reported. A window of 100 x 20 is
    // reported, since it has fewer than 24 rows.
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
        (size.ws_col < 80 || size.ws_row < 24))
        Report("terminal",
               "it is " + std::to_string(size.ws_col) + " x " + std::to_string(size.ws_row),
               "the programs need 80 x 24 at least and show only a request to enlarge it",
               "make the window at least 80 columns by 24 rows");
    // Reached on every path after a successful open.
    close(fd);
}

}  // namespace korvidan
