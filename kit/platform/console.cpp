// console.cpp: the headless console, the switch between consoles, and the choice of the
// sysop's terminal.
//
// The caller's line must never become the local keyboard (the sysop's keys hang up and open
// a shell), so every choice compares devices and, when it cannot be sure, stays headless.
// Drawing and key translation are the presenter's (console_curses.cpp).
#include "platform/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "platform/console_curses.h"

namespace gh::platform {
namespace {

class HeadlessConsole : public Console {
public:
    bool present(const ScreenImage &, bool) override { return true; }
    int read_key() override { return -1; }
    int poll_fd() const override { return -1; }
    void bell() override {}
    void suspend() override {}
    void resume() override {}
    void close() override {}
};

HeadlessConsole headless;
Console *current = &headless;
std::unique_ptr<Console> opened;  // the console console_open made, if any

// Gives the terminal back at program exit when the session end did not. Constructed before
// main, so it runs after every exit handler the session registers.
struct CloseAtExit {
    ~CloseAtExit() { console_close(); }
} close_at_exit;

// The device number of a descriptor that is a terminal (a character device).
std::optional<dev_t> char_device(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
    return st.st_rdev;
}

// The device of the controlling terminal, from /proc/self/stat (field 7, tty_nr). Opening
// /dev/tty does not tell: fstat on it reports /dev/tty itself.
std::optional<dev_t> controlling_terminal() {
    std::ifstream in("/proc/self/stat");
    std::string stat;
    if (!std::getline(in, stat)) return std::nullopt;
    // The command name in field 2 may hold spaces; the fields after it follow its ')'.
    auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(close_paren + 1));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0, tty_nr = 0;
    if (!(rest >> state >> ppid >> pgrp >> session >> tty_nr) || tty_nr == 0) return std::nullopt;
    auto nr = static_cast<unsigned long>(tty_nr);
    unsigned major_nr = (nr >> 8) & 0xFFF;
    unsigned minor_nr = (nr & 0xFF) | ((nr >> 12) & 0xFFF00);
    return makedev(major_nr, minor_nr);
}

bool same_device(std::optional<dev_t> a, int fd) {
    auto b = char_device(fd);
    return a && b && *a == *b;
}

// The terminal on standard input and output, unless it is the caller's line.
std::unique_ptr<Console> open_stdio(int caller_fd) {
    auto in = char_device(STDIN_FILENO);
    if (!in || same_device(in, caller_fd) || same_device(char_device(STDOUT_FILENO), caller_fd))
        return nullptr;
    return open_curses_console(STDIN_FILENO, STDOUT_FILENO);
}

// The controlling terminal, unless it is the caller's line (standard input and output, or
// caller_fd).
std::unique_ptr<Console> open_controlling(int caller_fd) {
    auto tty = controlling_terminal();
    if (!tty || same_device(tty, STDIN_FILENO) || same_device(tty, STDOUT_FILENO) ||
        same_device(tty, caller_fd))
        return nullptr;
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return open_curses_console(fd, fd, /*owns_fds=*/true);
}

}  // namespace

Console &console() { return *current; }

void set_console(Console *c) { current = c ? c : &headless; }

bool console_open(ConsoleMode mode, int caller_fd) {
    console_close();
    switch (mode) {
    case ConsoleMode::local:
    case ConsoleMode::own_device:
        opened = open_stdio(caller_fd);
        break;
    case ConsoleMode::host_line:
        opened = open_controlling(caller_fd);
        break;
    }
    if (!opened) return false;
    current = opened.get();
    return true;
}

void console_close() {
    if (!opened) return;
    if (current == opened.get()) current = &headless;
    opened->close();
    opened.reset();
}

}  // namespace gh::platform
