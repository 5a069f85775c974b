// Starting a child program with an argument vector and waiting for it, with the
// terminal handed over meanwhile.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/console_terminal.h"
#include "platform/files.h"
#include "platform/system_calls.h"

extern char** environ;

namespace korvidan {

namespace {

// The file to start: a path with a separator is mapped; a bare name is taken from
// the current directory when it is there, and otherwise left for the PATH search.
std::string ProgramFile(const std::string& program) {
    if (program.find_first_of("\\/:") != std::string::npos) return MapPath(program);
    if (PathExists(program) && !IsDirectory(program)) return "./" + MapPath(program);
    return Cp850ToUtf8(program);
}

// A line of the child's output (UTF-8) as a CP850 text; what the code page cannot
// hold shows as "?".
std::string Cp850Line(const std::string& line) {
    std::string text;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const auto character = NextUtf8Char(line, pos);
        int code = -1;
        if (const auto byte = character ? UnicodeToCp850(*character) : std::nullopt) code = *byte;
        text.push_back(code >= 32 ? static_cast<char>(code) : '?');
    }
    return text;
}

// While the child runs, this process ignores the terminal's interrupt and quit
// keys (meant for the child), as a shell does.
class IgnoreTerminalSignals {
public:
    IgnoreTerminalSignals() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &savedInterrupt_);
        sigaction(SIGQUIT, &ignore, &savedQuit_);
    }
    ~IgnoreTerminalSignals() {
        sigaction(SIGINT, &savedInterrupt_, nullptr);
        sigaction(SIGQUIT, &savedQuit_, nullptr);
    }
    IgnoreTerminalSignals(const IgnoreTerminalSignals&) = delete;
    IgnoreTerminalSignals& operator=(const IgnoreTerminalSignals&) = delete;

private:
    struct sigaction savedInterrupt_ {};
    struct sigaction savedQuit_ {};
};

// Starts the child as the one that has the terminal, with signals held back
// until it is known as such, so that none that ends or stops this process misses it.
int SpawnTerminalChild(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                       const posix_spawnattr_t* attributes, char* const argv[]) {
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    const int result = SystemCalls.Spawn(pid, file, actions, attributes, argv, environ);
    if (result == 0) SetTerminalChild(*pid);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

// Waits for the child as WaitPid does. When the child stops on its own (a stop
// sent to it alone), this process stops with it, so that the shell sees the job
// stopped and gets the terminal back, and both go on together; the wait goes on.
// A child continued already (the whole job was stopped, as by Ctrl+Z, and has
// been brought back) is only waited for further.
pid_t WaitForTerminalChild(pid_t pid, int* status, int options) {
    for (;;) {
        const pid_t waited = SystemCalls.WaitPid(pid, status, options | WUNTRACED);
        if (waited != pid || !WIFSTOPPED(*status)) return waited;
        siginfo_t continued{};
        if (waitid(P_PID, static_cast<id_t>(pid), &continued, WCONTINUED | WNOHANG | WNOWAIT) == 0 &&
            continued.si_pid == pid) {
            continue;
        }
        SetTerminalChild(0);
        raise(SIGTSTP);
        SetTerminalChild(pid);
        kill(pid, SIGCONT);
    }
}

// What a child writes to its error output, passed on to this process's error output
// as it comes, with the last line that held anything kept.
class ErrorTail {
  public:
    explicit ErrorTail(int fd) : fd_(fd) {}
    // Passes on what is there to read; false once the writing ends are all closed.
    bool Pump() {
        char buffer[4096];
        const ssize_t count = ::read(fd_, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        if (count <= 0) return false;
        for (ssize_t done = 0; done < count;) {
            const ssize_t put =
                ::write(STDERR_FILENO, buffer + done, static_cast<size_t>(count - done));
            if (put <= 0 && errno != EINTR) break;
            if (put > 0) done += put;
        }
        for (ssize_t i = 0; i < count; ++i) {
            const char c = buffer[i];
            if (c == '\n' || c == '\r') {
                if (!current_.empty()) last_ = current_;
                current_.clear();
            } else if (current_.size() < 1000) {
                current_.push_back(c);
            }
        }
        return true;
    }
    std::string LastLine() const { return current_.empty() ? last_ : current_; }

  private:
    int fd_;
    std::string current_;
    std::string last_;
};

// Waits for the child, passing its error output on meanwhile when errorFd is a pipe
// from it. Once the child has ended, what is still in the pipe is read without
// waiting for a grandchild that may hold it open.
pid_t WaitForChild(pid_t pid, int& status, int errorFd, std::string& lastErrorLine) {
    if (errorFd < 0) {
        pid_t waited;
        do waited = WaitForTerminalChild(pid, &status, 0);
        while (waited < 0 && errno == EINTR);
        return waited;
    }
    ErrorTail tail(errorFd);
    bool open = true;
    pid_t waited = 0;
    for (;;) {
        if (open) {
            struct pollfd ready {
                errorFd, POLLIN, 0
            };
            if (::poll(&ready, 1, 100) > 0) open = tail.Pump();
        }
        do waited = WaitForTerminalChild(pid, &status, open ? WNOHANG : 0);
        while (waited < 0 && errno == EINTR);
        if (waited != 0) break;
    }
    fcntl(errorFd, F_SETFL, fcntl(errorFd, F_GETFL) | O_NONBLOCK);
    while (open) {
        struct pollfd ready {
            errorFd, POLLIN, 0
        };
        open = ::poll(&ready, 1, 0) > 0 && tail.Pump();
    }
    lastErrorLine = Cp850Line(tail.LastLine());
    return waited;
}

}  // namespace

bool RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                int& exitStatus) {
    ProgramEnd end;
    const bool started = RunProgram(program, arguments, end, false);
    if (started) exitStatus = end.exitStatus;
    return started;
}

bool RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                ProgramEnd& end, bool watchErrors) {
    const std::string file = ProgramFile(program);
    if (file.empty()) return false;
    std::vector<std::string> texts;
    texts.reserve(arguments.size() + 1);
    texts.push_back(Cp850ToUtf8(program));
    for (const std::string& argument : arguments) texts.push_back(Cp850ToUtf8(argument));
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with every signal at its default and none blocked, whatever
    // this process ignores or blocks.
    sigset_t defaults, empty;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // The child's error output comes through a pipe, so that its last line can be
    // told when it fails; everything is passed on to the terminal as it comes.
    int errorPipe[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (watchErrors && pipe2(errorPipe, O_CLOEXEC) == 0)
        posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);

    bool started = false;
    end = ProgramEnd{};
    ConsoleSuspend();
    {
        IgnoreTerminalSignals ignore;
        pid_t pid = 0;
        const int spawned =
            SpawnTerminalChild(&pid, file.c_str(), &actions, &attributes, argv.data());
        if (errorPipe[1] >= 0) ::close(errorPipe[1]);
        if (spawned == 0) {
            int status = 0;
            const pid_t waited = WaitForChild(pid, status, errorPipe[0], end.lastErrorLine);
            SetTerminalChild(0);
            started = true;
            if (waited == pid && WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
            if (waited == pid && WIFSIGNALED(status)) end.signal = WTERMSIG(status);
            end.exitStatus = end.signal != 0 ? 128 + end.signal : end.exitCode;
        }
    }
    ConsoleResume();
    if (errorPipe[0] >= 0) ::close(errorPipe[0]);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return started;
}

}  // namespace korvidan
