// shell.cpp: gh_spawnvpe, _spawnvpe and _spawnve (shell.h): the session around a child
// program, the descriptors it gets, and the swap file written while it runs.
//
// The order of gh_spawnvpe is the session's: first everything that must be taken while the
// session is whole (the screen copy, the directory, the start time, which descriptors the
// child gets), then the line drained and closed and the console stepped aside; the child;
// then the console and the line back, the time settled, and the screen, the directory and an
// empty input put back. Nothing of the session runs while the child does (no kernel, no
// line, no status line): the caller receives nothing and what they type waits in the system
// until it is dropped afterwards.
#include "sysop/shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>

#include "core/session_link.h"
#include "core/session_state.h"
#include "core/shell_state.h"
#include "gatehouse.h"
#include "platform/child.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/event_loop.h"
#include "screen/cursor_store.h"
#include "screen/phys.h"
#include "serial/com.h"
#include "serial/line.h"
#include "sysop/swap.h"
#include "terminal/input.h"

namespace {

using gh::platform::ChildStdio;

constexpr uint16_t kDrainTicks = 192;  // about 10.5 seconds for the caller's output to leave
constexpr std::size_t kDirBytes = PATH_MAX;
constexpr uint8_t kChildAttrib = 0x07;
constexpr int kDiscardRounds = 64;      // receive rings' worth of typing dropped at most

// While gh_spawnvpe runs: its copy of the screen (what the swap file holds of the screen; the
// page itself has been cleared for the child) and the descriptors it chose for the child
// before the line closed and the console stepped aside.
const uint8_t *held_screen = nullptr;
std::optional<ChildStdio> held_stdio;

bool same_file(int a, int b) {
    struct stat sa {}, sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino && sa.st_rdev == sb.st_rdev;
}

// True when fd is (a copy of) a descriptor of the caller's line.
bool is_callers_line(int fd) {
    const gh::serial::Line *line = gh::serial::line();
    if (!line) return false;
    for (int l : {line->poll_fd(), line->write_fd()})
        if (l >= 0 && (l == fd || same_file(l, fd))) return true;
    return false;
}

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

// The sysop's terminal for all three; without one the door's own descriptors, except the
// caller's line, for which the child gets /dev/null.
ChildStdio child_stdio() {
    ChildStdio stdio;
    if (int term = gh::sysop::sysop_terminal(); term >= 0) {
        stdio.fd = {term, term, term};
        return stdio;
    }
    for (int fd = 0; fd < 3; ++fd)
        stdio.fd[fd] = is_open(fd) && !is_callers_line(fd) ? fd : -1;
    return stdio;
}

// What the door holds for the caller while a child runs, written to the swap file.
class SwapOut final : public gh::platform::ChildSetup {
public:
    int start() override {
        const auto &c = gh_control;
        if (c.gh_swapping_disable) return 0;
        // Expanded memory would come first; there is none, and with SwappingNoEMS it is not
        // even looked for.
        if (!c.gh_swapping_noems) (void)gh::sysop::ems_present();
        struct Piece {
            const void *data;
            std::size_t size;
        };
        const Piece pieces[] = {
            {held_screen ? held_screen : phys_buffer, PHYS_PAGE_BYTES},
            {input_buffer, input_buffer ? _in_buf_size : 0u},
            {input_remote, input_remote ? _in_buf_size : 0u},
            {rx_queue, rx_queue ? rx_queue_size : 0u},
            {tx_queue, tx_queue ? tx_queue_size : 0u},
        };
        uint64_t bytes = 0;
        for (const Piece &p : pieces) bytes += p.size;
        if (int err = file_.create(c.gh_swapping_path, bytes)) return err;
        for (const Piece &p : pieces) {
            if (p.size == 0 || file_.write(p.data, p.size)) continue;
            int err = errno ? errno : EIO;
            file_.remove();
            return err;
        }
        file_.close();
        return 0;
    }
    void finish() override { file_.remove(); }

private:
    gh::sysop::SwapFile file_;
};

gh::platform::SpawnRequest request_for(SwapOut &swap) {
    gh::platform::SpawnRequest request;
    request.stdio = held_stdio ? *held_stdio : child_stdio();
    request.setup = &swap;
    return request;
}

int16_t error_code(int err) {
    switch (err) {
    case ENOMEM: return GH_ERR_MEMORY;
    case EINVAL:
    case E2BIG: return GH_ERR_PARAM;
    default: return GH_ERR_FILE;  // the program or the swap file could not be found or made
    }
}

// Everything the caller typed while the child ran: the system may hold more than one receive
// ring's worth, so the line is looked at again until it has nothing more.
void drop_typed_input() {
    if (gh_control.baud != 0) {
        for (int round = 0; round < kDiscardRounds; ++round) {
            _com_clear_inbound();
            gh::platform::poll_events();
            if (!_com_inbound()) break;
        }
    }
    gh_clear_keybuffer();
}

// The time spent in the child: frozen (the kernel's next minute moves on by it) for the
// sysop's shell or when the door asks; else its whole minutes are deducted at once, and the
// kernel's next minute moves on by them, so they are not counted a second time.
void settle_time(std::time_t spent) {
    auto &c = gh_control;
    if (is_shell || c.gh_spawn_freeze_time) {
        next_minute += spent;
        return;
    }
    const std::time_t minutes = spent / 60;
    c.user_timelimit = static_cast<int16_t>(c.user_timelimit - minutes);
    next_minute += minutes * 60;
}

}  // namespace

namespace gh::sysop {

const char *shell_program() {
    for (const char *name : {"COMSPEC", "SHELL"})
        if (const char *value = std::getenv(name); value && *value) return value;
    return "/bin/sh";
}

int sysop_terminal() {
    int fd = gh::platform::console().poll_fd();
    return fd >= 0 && ::isatty(fd) ? fd : -1;
}

}  // namespace gh::sysop

int16_t _spawnve(int16_t mode, const char *path, char *const argv[], char *const envp[]) {
    SwapOut swap;
    return gh::platform::spawn_ve(mode, path, argv, envp, request_for(swap));
}

int16_t _spawnvpe(int16_t mode, const char *path, char *const argv[], char *const envp[]) {
    SwapOut swap;
    return gh::platform::spawn_vpe(mode, path, argv, envp, request_for(swap));
}

int16_t gh_spawnvpe(int16_t mode, const char *path, char *const argv[], char *const envp[]) {
    gh::core::ensure_session();
    std::unique_ptr<uint8_t[]> screen(new (std::nothrow) uint8_t[PHYS_PAGE_BYTES]);
    std::unique_ptr<char[]> dir(screen ? new (std::nothrow) char[kDirBytes] : nullptr);
    if (!screen || !dir) {
        gh_control.gh_error = GH_ERR_MEMORY;
        errno = ENOMEM;
        return -1;
    }

    store_cursor();
    phys_window(1, 1, PHYS_COLS, PHYS_ROWS);
    phys_gettext(1, 1, PHYS_COLS, PHYS_ROWS, screen.get());
    phys_setattrib(kChildAttrib);
    if (gh_control.gh_clear_on_exit)
        phys_clrscr();
    else
        phys_gotoxy(1, 1);

    const bool have_dir = ::getcwd(dir.get(), kDirBytes) != nullptr;
    auto &clk = gh::platform::clock();
    const std::time_t start = clk.seconds();
    const ChildStdio stdio = child_stdio();

    _waitdrain(kDrainTicks);
    _com_close();
    auto &console = gh::platform::console();
    console.suspend();

    held_screen = screen.get();
    held_stdio = stdio;
    const int16_t result = _spawnvpe(mode, path, argv, envp);
    const int error = errno;
    held_screen = nullptr;
    held_stdio.reset();

    console.resume();
    _com_ini();
    const std::time_t now = clk.seconds();
    settle_time(now > start ? now - start : 0);
    last_activity = now;

    phys_puttext(1, 1, PHYS_COLS, PHYS_ROWS, screen.get());
    restore_cursor();
    // Back in the directory first: dropping the input runs the kernel, which may end the
    // session (a caller who hung up meanwhile), and the session end works in it.
    if (have_dir && ::chdir(dir.get()) != 0) {
        // The directory went away while the child ran: the door stays where it is.
    }
    drop_typed_input();
    phys_present(true);

    if (result == -1) {
        gh_control.gh_error = error_code(error);
        errno = error;
    }
    return result;
}
