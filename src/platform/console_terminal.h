// The console's back-end for a real terminal: the 80 x 25 screen buffer mirrored
// at the terminal's top-left through its terminfo entry (only changed cells are
// sent, when the program waits for input or starts a child; 24 of the rows on a
// terminal one row short), input decoded from what the terminal sends, and the
// terminal given back as the user had it on every way out (exit, and every signal
// that ends or stops the process, a child that has the terminal included).
#pragma once

namespace korvidan {

// Makes the process's terminal the console. False, with a message on stderr, when
// there is none or TERM is "dumb"; a TERM the terminfo database does not know is
// taken as xterm-256color.
bool UseTerminalConsole();
// The same on a terminal device open for reading and writing (a pseudo-terminal in
// tests and benchmarks) of the type given (nullptr: from TERM); the fd stays the caller's.
bool UseTerminalConsoleOn(int fd, const char* terminalType);
// The child process that has the terminal while the console is suspended (0 when
// none): a signal that stops or ends this process stops or ends it first, so that
// the terminal comes back as the user had it after both.
void SetTerminalChild(int pid);

}  // namespace korvidan
