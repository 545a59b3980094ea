// harness_child_console: draws a known page through the ncurses presenter and reports the
// sysop's keys, for the harness tests.
//
// Argument 1 is the console mode (local, host_line, own_device); "crash" as argument 2 aborts
// once the page is shown. The page: row 0 "Gatehouse harness" bright white on blue; row 2 a
// CP437 box corner, line and corner and a yellow smiling face (0x01); row 3 "blink" flashing
// bright red; rows 4-7 all 256 CP437 bytes, 64 a row; row 10 "KEYS:" and the hex code of
// every key read; the cursor at row 12, column 20. 'q' ends (exit code 3); 's' steps aside
// as for a shell, writes "IN SHELL" and waits for one byte on the terminal before coming back.
// Whatever arrives on the caller's line (host_line) is reported there as "LINE: <hex>".
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"

using namespace gh::platform;

namespace {

std::array<uint8_t, kConsoleRows * kConsoleCols * 2> page;

void put(int row, int col, uint8_t ch, uint8_t attr) {
    size_t at = static_cast<size_t>((row * kConsoleCols + col) * 2);
    page[at] = ch;
    page[at + 1] = attr;
}

void put_text(int row, int col, const char *s, uint8_t attr) {
    for (; *s && col < kConsoleCols; ++s, ++col) put(row, col, static_cast<uint8_t>(*s), attr);
}

void say(int fd, const std::string &s) {
    std::string line = s + "\r\n";
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
}

bool same_modes(const termios &a, const termios &b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    std::string mode_name = argc > 1 ? argv[1] : "local";
    bool crash = argc > 2 && std::strcmp(argv[2], "crash") == 0;
    ConsoleMode mode = mode_name == "host_line"    ? ConsoleMode::host_line
                       : mode_name == "own_device" ? ConsoleMode::own_device
                                                   : ConsoleMode::local;
    // The sysop's terminal as this program sees it, to show the modes come back unchanged.
    int sysop_fd = mode == ConsoleMode::host_line ? ::open("/dev/tty", O_RDWR | O_NOCTTY) : 1;
    termios before{};
    bool have_modes = sysop_fd >= 0 && ::tcgetattr(sysop_fd, &before) == 0;
    if (sysop_fd >= 0) say(sysop_fd, "BEFORE THE CONSOLE");

    bool presenting = console_open(mode);
    if (!presenting || mode == ConsoleMode::host_line)
        say(1, presenting ? "CONSOLE: presenter" : "CONSOLE: headless");

    for (size_t i = 0; i < page.size(); i += 2) {
        page[i] = ' ';
        page[i + 1] = 0x07;
    }
    put_text(0, 0, "Gatehouse harness", 0x1F);
    put(2, 5, 0xC9, 0x07);
    put(2, 6, 0xCD, 0x07);
    put(2, 7, 0xBB, 0x07);
    put(2, 9, 0x01, 0x0E);
    put_text(3, 5, "blink", 0x8C);
    for (int b = 0; b < 256; ++b) put(4 + b / 64, b % 64, static_cast<uint8_t>(b), 0x07);
    put_text(10, 0, "KEYS:", 0x07);
    int key_col = 6;
    ScreenImage image{page.data(), 20, 12, true};
    console().present(image, true);
    if (crash) std::abort();

    bool host_line = mode == ConsoleMode::host_line;
    // The caller's line in raw mode, as the kit's line driver keeps it: every byte at once.
    termios line_modes{};
    if ((host_line || !presenting) && ::tcgetattr(0, &line_modes) == 0) {
        termios t = line_modes;
        ::cfmakeraw(&t);
        ::tcsetattr(0, TCSANOW, &t);
    }
    for (;;) {
        console().present(image, true);  // before blocking, as the kit's waits do
        pollfd fds[2];
        nfds_t n = 0;
        if (console().poll_fd() >= 0) fds[n++] = {console().poll_fd(), POLLIN, 0};
        if (host_line || !presenting) fds[n++] = {0, POLLIN, 0};
        if (::poll(fds, n, 55) < 0) continue;
        // What the kit's wait tells the console: its terminal is readable.
        if (n > 0 && fds[0].fd == console().poll_fd() && fds[0].revents) console().note_readable();
        if (host_line || !presenting) {
            for (nfds_t i = 0; i < n; ++i) {
                if (fds[i].fd != 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
                unsigned char buf[64];
                ssize_t got = ::read(0, buf, sizeof buf);
                if (got <= 0) return 9;
                std::string hex = "LINE:";
                for (ssize_t j = 0; j < got; ++j) {
                    char h[4];
                    std::snprintf(h, sizeof h, " %02X", buf[j]);
                    hex += h;
                }
                say(1, hex);
                if (!presenting && std::memchr(buf, 'q', static_cast<size_t>(got))) return 3;
            }
        }
        for (int key; (key = console().read_key()) >= 0;) {
            char code[16];
            std::snprintf(code, sizeof code, "%04X", key);
            if (key_col + 5 <= kConsoleCols) put_text(10, key_col, code, 0x07);
            key_col += 5;
            console().present(image, false);
            if ((key & 0xFF) == 'q') {
                console_close();
                termios after{};
                bool restored = have_modes && ::tcgetattr(sysop_fd, &after) == 0 && same_modes(before, after);
                say(sysop_fd, std::string("AFTER THE CONSOLE restored=") + (restored ? "1" : "0"));
                return 3;
            }
            if ((key & 0xFF) == 's') {
                console().suspend();
                say(sysop_fd, "IN SHELL");
                pollfd p{sysop_fd, POLLIN, 0};
                if (::poll(&p, 1, 10000) > 0) {
                    char c;
                    ssize_t ignored = ::read(sysop_fd, &c, 1);
                    (void)ignored;
                }
                console().resume();
            }
        }
    }
}
