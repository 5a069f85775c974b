// qorkeys on a pseudo-terminal of each terminal type: the bytes each family of
// terminals sends are written to it, and its log must name the key each stands
// for, with nothing for unknown sequences and key releases.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace korvidan {
namespace {

// One key written to the terminal and the log line it must give.
struct Typed {
    std::string bytes;
    std::string line;  // code, name and bytes as the log has them
};

class QorkeysOnAPseudoTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        program = std::string(KORVIDAN_BINARY_DIR) + "/bin/qorkeys";
        if (!test::FileExists(program)) GTEST_SKIP() << "qorkeys is not built";
    }

    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        const std::string text = test::ReadFileBytes(scratch / "keys.log");
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }

    // Reads what the program shows for up to 5 ms, so that it never blocks on a full terminal.
    static void Drain(int master) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 5) > 0) {
            char buffer[4096];
            if (read(master, buffer, sizeof buffer) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Waits until the log has a number of lines; false after five seconds.
    bool WaitForLines(int master, size_t count) const {
        for (int waited = 0; waited < 5000; waited += 5) {
            if (LogLines().size() >= count) return true;
            Drain(master);
        }
        return false;
    }

    // Runs qorkeys --log under a terminal type, types each key after the one before
    // has been logged, ends it with Esc twice, and returns the lines of the keys typed.
    std::vector<std::string> Run(const char* type, const std::vector<Typed>& keys) {
        int master = -1;
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        const pid_t child = forkpty(&master, nullptr, nullptr, &size);
        if (child == 0) {
            setenv("TERM", type, 1);
            const std::string log = scratch / "keys.log";
            execl(program.c_str(), "qorkeys", "--log", log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        EXPECT_GT(child, 0);
        std::vector<std::string> seen;
        size_t count = LogLines().size();
        const size_t first = count;
        for (const Typed& key : keys) {
            EXPECT_EQ(write(master, key.bytes.data(), key.bytes.size()), static_cast<ssize_t>(key.bytes.size()));
            if (!WaitForLines(master, ++count)) {
                ADD_FAILURE() << type << ": nothing logged for " << key.line;
                break;
            }
        }
        for (int esc = 0; esc < 2; ++esc) {
            EXPECT_EQ(write(master, "\x1b", 1), 1);
            WaitForLines(master, ++count);
        }
        int status = 0;
        pid_t ended = 0;
        for (int waited = 0; waited < 5000 && (ended = waitpid(child, &status, WNOHANG)) == 0; waited += 5) {
            Drain(master);
        }
        if (ended == 0) {
            ADD_FAILURE() << type << ": qorkeys did not end with Esc twice";
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        close(master);
        const std::vector<std::string> lines = LogLines();
        for (size_t i = first; i < lines.size() && i < first + keys.size(); ++i) seen.push_back(lines[i]);
        return seen;
    }

    void Expect(const char* type, const std::vector<Typed>& keys) {
        std::vector<std::string> expected;
        for (const Typed& key : keys) expected.push_back(key.line);
        EXPECT_EQ(Run(type, keys), expected) << type;
    }

    std::string program;
    test::ScratchDir scratch;
};

TEST_F(QorkeysOnAPseudoTerminal, RxvtUnicode) {
    Expect("rxvt-unicode-256color", {
        {"\x1b[11^", "5e00\tCtrl+F1\t1b 5b 31 31 5e"},
        {"\x1b[25~", "5600\tShift+F3\t1b 5b 32 35 7e"},
        {"\x1b[23$", "8700\tShift+F11\t1b 5b 32 33 24"},
        {"\x1b" "Od", "7300\tCtrl+Left\t1b 4f 64"},
        {"\x1b[7^", "7700\tCtrl+Home\t1b 5b 37 5e"},
        {"\x1b[8~", "4f00\tEnd\t1b 5b 38 7e"},
        {"\x1b[d", "4b00\tLeft\t1b 5b 64"},
        {"\x1b\x1b[11~", "6800\tAlt+F1\t1b 1b 5b 31 31 7e"},
    });
}

TEST_F(QorkeysOnAPseudoTerminal, LinuxConsole) {
    Expect("linux", {
        {"\x1b[[A", "3b00\tF1\t1b 5b 5b 41"},
        {"\x1b[[E", "3f00\tF5\t1b 5b 5b 45"},
        {"\x1b\t", "f00\tShift+Tab\t1b 09"},
        {"\x1b[25~", "5600\tShift+F3\t1b 5b 32 35 7e"},
        {"\x1b[1~", "4700\tHome\t1b 5b 31 7e"},
        {"\x1b[G", "4c00\tCentre\t1b 5b 47"},
        {"\x1b[99z" "x", "78\tx\t78"},
    });
}

TEST_F(QorkeysOnAPseudoTerminal, XtermAndTheKeyboardProtocols) {
    Expect("xterm-256color", {
        {"\x1b[1;5D", "7300\tCtrl+Left\t1b 5b 31 3b 35 44"},
        {"\x1bO1;2P", "5400\tShift+F1\t1b 4f 31 3b 32 50"},
        {"\x1bOD", "7300\tCtrl+Left\t1b 4f 44"},
        {"\x1b[P", "3b00\tF1\t1b 5b 50"},
        {"\x1b[24;3~", "8c00\tAlt+F12\t1b 5b 32 34 3b 33 7e"},
        {"\x1b[27;3;120~", "2d00\tAlt+X\t1b 5b 32 37 3b 33 3b 31 32 30 7e"},
        {"\x1b[27;2;9~", "f00\tShift+Tab\t1b 5b 32 37 3b 32 3b 39 7e"},
        {"\x1b[97;5u", "1\tCtrl+A\t1b 5b 39 37 3b 35 75"},
        {"\x1b[57417u", "4b00\tLeft\t1b 5b 35 37 34 31 37 75"},
        {"\x1b[65;30;97;1;0;1_\x1b[65;30;97;0;0;1_", "61\ta\t1b 5b 36 35 3b 33 30 3b 39 37 3b 31 3b 30 3b 31 5f"},
        {"\x1b[112;59;0;1;16;1_", "5400\tShift+F1\t1b 5b 31 31 32 3b 35 39 3b 30 3b 31 3b 31 36 3b 31 5f"},
        // Decimal entry: Alt held, keypad 6 and 5, Alt let go gives A (65).
        {"\x1b[57443;3u\x1b[57405;3u\x1b[57405;3:3u\x1b[57404;3u\x1b[57404;3:3u\x1b[57443;1:3u",
         "41\tA\t1b 5b 35 37 34 34 33 3b 31 3a 33 75"},
        // The same from win32-input-mode: Alt down, keypad 6 and 5 down and up, Alt up.
        {"\x1b[18;56;0;1;2;1_\x1b[102;77;0;1;34;1_\x1b[102;77;0;0;34;1_\x1b[101;76;0;1;34;1_"
         "\x1b[101;76;0;0;34;1_\x1b[18;56;65;0;32;1_",
         "41\tA\t1b 5b 31 38 3b 35 36 3b 36 35 3b 30 3b 33 32 3b 31 5f"},
        {"\x1b[99;99z\x1bO1;5zq", "71\tq\t71"},
        {"\xc3\xa9", "82\t\xc3\xa9\tc3 a9"},
    });
}

}  // namespace
}  // namespace korvidan
