// The work folder's mark: an advisory lock on a file in the folder, held through a
// descriptor that the programs a run starts inherit, named to them by QORRUNLOCK.
#include "config/work_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "config/run_context.h"
#include "config/translate.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/system_calls.h"

namespace korvidan {

namespace {

// The environment variable that names the inherited lock descriptor.
const char* const LockVariable = "QORRUNLOCK";

int LockFd = -1;

// The message to a second run, in Catalan for Translate.
const char* const FolderText = "La carpeta de treball";
const char* const InUseText = "ja la fa servir un altre programa de la suite";
const char* const AdviceText =
    "Cada estaci\xA2 ha de tenir la seva: doneu-li el seu propi QORTMP.";  // estació

std::string LockPath(const std::string& folder) {
    return AbsolutePath(folder + WorkFolderLockName);
}

// Whether a descriptor is open on the file at a Linux path.
bool DescriptorIsFile(int fd, const std::string& path) {
    struct stat open {};
    struct stat named {};
    return SystemCalls.FileStatus(fd, &open) == 0 &&
           SystemCalls.PathStatus(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// The lock descriptor inherited from the run that started this program, when it
// is the lock of this folder.
int InheritedLock(const std::string& path) {
    const char* value = std::getenv(LockVariable);
    if (value == nullptr || *value == '\0') return -1;
    char* end = nullptr;
    const long fd = std::strtol(value, &end, 10);
    if (*end != '\0' || fd < 0 || fd > 65535) return -1;
    return DescriptorIsFile(static_cast<int>(fd), path) ? static_cast<int>(fd) : -1;
}

// What a lock file (a Linux path) says about its holder: its first line.
std::string OwnerOf(const std::string& path) {
    const int fd = SystemCalls.Open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) return {};
    char text[80];
    const ssize_t count = SystemCalls.Read(fd, text, sizeof text);
    SystemCalls.Close(fd);
    const std::string owner(text, static_cast<size_t>(std::max<ssize_t>(count, 0)));
    return owner.substr(0, owner.find('\n'));
}

void Export(const char* name, const std::string& value) {
    if (!value.empty()) setenv(name, Cp850ToUtf8(value).c_str(), 1);
}

// The programs this run starts see its folders as this run resolved them.
void ShareFolders() {
    Export("QORTMP", RunContext.tempDir);
    Export("QORROOT", RunContext.rootDir);
    Export("QOREXE", RunContext.exeDir);
    Export("QORTERM", RunContext.terminalDir);
    setenv(LockVariable, std::to_string(LockFd).c_str(), 1);
}

}  // namespace

bool ClaimWorkFolder(std::string& problem) {
    problem.clear();
    if (LockFd >= 0) return true;
    const std::string path = LockPath(RunContext.tempDir);
    // No close-on-exec: the programs this run starts hold the lock with it.
    const int fd = SystemCalls.Open(path.c_str(), O_RDWR | O_CREAT | O_NOCTTY, 0666);
    if (fd < 0) return true;
    if (SystemCalls.Lock(fd, LOCK_EX | LOCK_NB) == 0) {
        LockFd = fd;
        const std::string owner = RunContext.programName + " " + std::to_string(getpid()) + "\n";
        SystemCalls.Truncate(fd, 0);
        SystemCalls.Write(fd, owner.data(), owner.size());
        ShareFolders();
        return true;
    }
    SystemCalls.Close(fd);
    const int inherited = InheritedLock(path);
    if (inherited >= 0) {
        LockFd = inherited;
        return true;
    }
    const std::string owner = OwnerOf(path);
    problem = Translate(FolderText) + " " + ShownPath(RunContext.tempDir) + " " +
              Translate(InUseText) + (owner.empty() ? "" : " (" + owner + ")") + ". " +
              Translate(AdviceText);
    return false;
}

bool WorkFolderInUse(const std::string& folder, std::string& owner) {
    owner.clear();
    const std::string path = LockPath(folder);
    const int fd = SystemCalls.Open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool held = SystemCalls.Lock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    SystemCalls.Close(fd);
    if (held) owner = OwnerOf(path);
    return held;
}

std::vector<std::string> WorkFolderMessages() {
    return {FolderText, InUseText, AdviceText};
}

void ReleaseWorkFolder() {
    if (LockFd >= 0) SystemCalls.Close(LockFd);
    LockFd = -1;
    unsetenv(LockVariable);
}

}  // namespace korvidan
