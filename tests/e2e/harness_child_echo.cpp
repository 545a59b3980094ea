// harness_child_echo: a tiny program the harness tests run on ptys.
//
// Reports what it was given and what its terminals are, then echoes, as hex, every chunk it
// reads on standard input (in raw mode) until it reads 'q' (exit code 7) or the line hangs up
// (exit code 9). "--exit N" as the first argument exits at once with N.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void say(int fd, const std::string &s) {
    std::string line = s + "\r\n";
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
}

const char *env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "(unset)";
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--exit") == 0) return std::atoi(argv[2]);

    std::string args = "ARGS:";
    for (int i = 1; i < argc; ++i) args += std::string(" ") + argv[i];
    say(1, args);
    say(1, std::string("VAR: ") + env("GH_ECHO_VAR"));
    say(1, std::string("ENV: TERM=") + env("TERM") + " LC_ALL=" + env("LC_ALL") + " LINES=" + env("LINES"));
    char cwd[4096] = "?";
    if (!::getcwd(cwd, sizeof cwd)) std::strcpy(cwd, "?");
    say(1, std::string("CWD: ") + cwd);

    struct stat in_st {};
    ::fstat(0, &in_st);
    int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
    say(1, std::string("TTY: stdin=") + (::isatty(0) ? "1" : "0") + " ctty=" + (tty >= 0 ? "1" : "0"));
    if (tty >= 0) {
        say(tty, "CONSOLE HERE");
        ::close(tty);
    }
    say(2, "STDERR HERE");

    termios saved{};
    bool raw = ::tcgetattr(0, &saved) == 0;
    if (raw) {
        termios t = saved;
        ::cfmakeraw(&t);
        ::tcsetattr(0, TCSANOW, &t);
    }
    say(1, "READY");
    int code = 9;
    for (;;) {
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) continue;
        unsigned char buf[256];
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) break;
        std::string hex = "GOT:";
        bool quit = false;
        for (ssize_t i = 0; i < n; ++i) {
            char h[4];
            std::snprintf(h, sizeof h, " %02X", buf[i]);
            hex += h;
            quit = quit || buf[i] == 'q';
        }
        say(1, hex);
        if (quit) {
            code = 7;
            break;
        }
    }
    if (raw) ::tcsetattr(0, TCSANOW, &saved);
    return code;
}
