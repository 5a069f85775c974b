// Another station on the same machine for the record tests: a child process that runs
// a body of its own, reading commands from the parent and writing answers back, and
// that is killed when the test lets go of it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>

namespace korvidan::test {

class Station {
  public:
    // body(in, out) runs in the child, which then ends.
    explicit Station(const std::function<void(int in, int out)>& body) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) abort();
        pid_ = fork();
        if (pid_ < 0) abort();
        if (pid_ == 0) {
            close(toChild[1]);
            close(fromChild[0]);
            body(toChild[0], fromChild[1]);
            _exit(0);
        }
        close(toChild[0]);
        close(fromChild[1]);
        to_ = toChild[1];
        from_ = fromChild[0];
    }
    ~Station() {
        close(to_);
        close(from_);
        Kill();
    }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Sends a command letter and gives the status it is answered with (-1 when none).
    int16_t Ask(char command) {
        if (write(to_, &command, 1) != 1) return -1;
        int16_t status = -1;
        return Receive(status) ? status : -1;
    }
    // Reads one value the child wrote with Send.
    template <typename T>
    bool Receive(T& value) {
        return read(from_, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
    }
    template <typename T>
    static void Send(int out, const T& value) {
        if (write(out, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) _exit(1);
    }
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    // Waits for the child to end by itself; its exit code, or -1 when it was killed.
    int Join() {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

}  // namespace korvidan::test
