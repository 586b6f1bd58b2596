#include "process/TerminalInput.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool StdinIsTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

bool ReadInputLine(const std::string& prompt, bool secret, std::string& line)
{
    line.clear();
    const bool terminal = StdinIsTerminal();
    termios saved{};
    bool echoOff = false;
    if (terminal) {
        if (!prompt.empty())
            (void)!write(STDERR_FILENO, prompt.data(), prompt.size());
        if (secret && tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
            echoOff = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    // One byte at a time, so nothing past the line is taken from the input.
    bool any = false;
    for (;;) {
        char c;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        any = true;
        if (c == '\n')
            break;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (echoOff) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        (void)!write(STDERR_FILENO, "\n", 1);
    }
    return any;
}

} // namespace platform
