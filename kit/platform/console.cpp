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

#include "core/kernel_state.h"
#include "platform/console_curses.h"
#include "platform/event_loop.h"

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

// The console in use, in the kit's wait.
// Only the kernel takes the console's keys: while a run is in progress (a door's callback
// waits inside it) they are left where they are, neither watched nor counted as pending, or
// the wait would wake for them again and again.
class ConsoleSource final : public EventSource {
public:
    int watch(pollfd *fds) override {
        if (kernal_active) return 0;
        int fd = current->poll_fd();
        if (fd < 0 || fd == hung_up_fd_) return 0;
        fds[0] = {fd, POLLIN, 0};
        return 1;
    }
    bool pending() override { return !kernal_active && current->input_pending(); }
    uint64_t deadline() override { return current->input_due_ms(); }
    void dispatch(const pollfd *fds, int n, bool due) override {
        if (due) current->note_readable();
        if (n < 1 || fds[0].revents == 0) return;
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) hung_up_fd_ = fds[0].fd;
        current->note_readable();
    }
    void forget_hang_up() { hung_up_fd_ = -1; }
    bool hung_up() const { return hung_up_fd_ >= 0 && hung_up_fd_ == current->poll_fd(); }

private:
    int hung_up_fd_ = -1;
};

ConsoleSource console_source;

// Registered when the console is first asked for, so the wait watches whatever console is
// in use without anyone having to register it.
Console &in_use() {
    static const bool registered = (add_event_source(&console_source), true);
    (void)registered;
    return *current;
}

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

Console &console() { return in_use(); }

bool console_hung_up() { return console_source.hung_up(); }

void set_console(Console *c) {
    in_use();
    current = c ? c : &headless;
    console_source.forget_hang_up();
}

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
    in_use();
    current = opened.get();
    console_source.forget_hang_up();
    return true;
}

void console_close() {
    if (!opened) return;
    if (current == opened.get()) current = &headless;
    opened->close();
    opened.reset();
}

}  // namespace gh::platform
