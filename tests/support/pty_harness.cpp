// pty_harness.cpp: starting a program on ptys, reading them through libvterm, waiting, typing.
//
// Owns the ptys and the child process. Everything the child needs (argv, environment) is
// built before fork(), so the child only makes system calls before exec.
#include "pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <array>
#include <filesystem>
#include <map>
#include <set>

extern char **environ;

namespace gh::test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct PtySession::Pty {
    int master = -1;
    int slave = -1;  // kept open here, so the pty stays whole and its modes can be read
    std::string slave_path;
    VtScreen screen;
    bool hung_up = false;
    bool socket = false;  // master is the test's end of a stream socket, not a pty
    bool ended = false;   // a socket whose program side has closed: nothing more will come
    // Readable now: there is a master and something may still come on it.
    bool live() const { return !hung_up && !ended && master >= 0; }

    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
};

namespace {

constexpr std::array<const char *, 7> kUnsetByDefault = {"LINES", "COLUMNS", "RA", "QUICK",
                                                         "PCB",   "BBS",     "TASK"};

// This file's folder, tests/support, where the leak suppressions are.
const std::string kSupportDir = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/'));

std::string dirname_of(const std::string &path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

std::string env_or_empty(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

void set_cloexec_nonblock(int fd, bool nonblock) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (nonblock) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

milliseconds remaining(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? left : milliseconds(0);
}

// Writes everything, waiting for room in poll() when the pty (or socket) is full. A socket is
// written with MSG_NOSIGNAL: a program that closed its end makes typing fail, not the test die.
void write_all(int fd, std::string_view bytes, bool socket = false) {
    while (!bytes.empty()) {
        ssize_t n = socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                           : ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 5000) <= 0) {
                ADD_FAILURE() << "the program does not read its terminal: typing timed out";
                return;
            }
            continue;
        }
        ADD_FAILURE() << "typing failed: " << std::strerror(errno);
        return;
    }
}

}  // namespace

std::string build_path(std::string_view relative) {
    std::string build = env_or_empty("GH_BUILD");
    if (build.empty()) {
        // A test executable lives at <build>/tests/<folder>/<name>.
        char exe[4096];
        ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string path(exe, n > 0 ? static_cast<size_t>(n) : 0);
        for (int i = 0; i < 3 && !path.empty(); ++i) path = dirname_of(path);
        build = path;
    }
    return build + "/" + std::string(relative);
}

std::string fixture_path(std::string_view relative) {
    std::string fixtures = env_or_empty("GH_FIXTURES");
    if (fixtures.empty()) fixtures = dirname_of(kSupportDir) + "/fixtures";
    return fixtures + "/" + std::string(relative);
}

PtySession::PtySession(PtyOptions options)
    : setup_(options.setup), socket_fd_(options.socket_fd), caller_filter_(options.caller_filter) {
    if (options.argv.empty()) {
        error_ = "no program given";
        return;
    }
    const bool caller_on_socket = setup_ == PtySetup::socket || setup_ == PtySetup::connect_back;
    int count = setup_ == PtySetup::local || setup_ == PtySetup::remote_no_console ? 1 : 2;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    for (int i = 0; i < count; ++i) {
        auto p = std::make_unique<Pty>();
        if (i == 0 && caller_on_socket) {
            p->socket = true;
            ptys_.push_back(std::move(p));
            continue;
        }
        char name[256] = {};
        if (::openpty(&p->master, &p->slave, name, nullptr, &ws) != 0) {
            error_ = std::string("openpty: ") + std::strerror(errno);
            return;
        }
        set_cloexec_nonblock(p->master, true);
        set_cloexec_nonblock(p->slave, false);
        p->slave_path = name;
        if (i == 0 && options.caller_istrip) {
            termios tio{};
            ::tcgetattr(p->slave, &tio);
            tio.c_iflag |= ISTRIP;
            ::tcsetattr(p->slave, TCSANOW, &tio);
        }
        ptys_.push_back(std::move(p));
    }
    if (setup_ == PtySetup::socket && !open_caller_socket()) return;
    if (setup_ == PtySetup::connect_back) {
        if (!listen_for_caller()) return;
        for (std::string &arg : options.argv)
            for (auto at = arg.find("{port}"); at != std::string::npos; at = arg.find("{port}"))
                arg.replace(at, 6, std::to_string(listen_port_));
    }
    // The caller's terminal answers the program's queries, as a real one does.
    if (options.answer_queries) {
        Pty *caller = ptys_[0].get();
        caller->screen.on_reply([caller](std::string_view reply) {
            if (caller->live()) write_all(caller->master, reply, caller->socket);
        });
    }
    if (setup_ == PtySetup::own_device) line_device_ = ptys_[0]->slave_path;
    spawn(options);
    // The program's end of a socket is the program's alone: closed here, its closing is seen.
    if (setup_ == PtySetup::socket && ptys_[0]->slave >= 0) {
        ::close(ptys_[0]->slave);
        ptys_[0]->slave = -1;
    }
}

// socket: the pair, the test's end non-blocking; the program's end is inherited at socket_fd.
bool PtySession::open_caller_socket() {
    if (socket_fd_ < 3) {
        error_ = "socket_fd must be 3 or more";
        return false;
    }
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        error_ = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    set_cloexec_nonblock(sv[0], true);
    ptys_[0]->master = sv[0];
    ptys_[0]->slave = sv[1];
    return true;
}

// connect_back: a listener on 127.0.0.1 at an ephemeral port.
bool PtySession::listen_for_caller() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        error_ = std::string("listen: ") + std::strerror(errno);
        return false;
    }
    listen_port_ = ntohs(a.sin_port);
    return true;
}

// Takes the program's connection when it has come (the first one only).
void PtySession::accept_caller() {
    if (listener_ < 0) return;
    int c = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0) return;
    ptys_[0]->master = c;
    ::close(listener_);
    listener_ = -1;
}

bool PtySession::connected() {
    accept_caller();
    return !ptys_.empty() && ptys_[0]->master >= 0;
}

bool PtySession::caller_closed() {
    drain_all();
    return !ptys_.empty() && ptys_[0]->ended;
}

// What a wait polls: every terminal that may still send, the listener, the stderr pipe.
std::vector<pollfd> PtySession::watched() {
    std::vector<pollfd> fds;
    for (auto &p : ptys_)
        if (p->live()) fds.push_back({p->master, POLLIN, 0});
    if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
    return fds;
}

PtySession::~PtySession() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    if (pidfd_ >= 0) ::close(pidfd_);
    if (stderr_fd_ >= 0) ::close(stderr_fd_);
    if (listener_ >= 0) ::close(listener_);
    if (!runtime_dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtime_dir_, ignored);
    }
}

void PtySession::spawn(const PtyOptions &options) {
    // Environment: inherited, less the defaults and what the test removes, plus ours.
    std::set<std::string> drop(kUnsetByDefault.begin(), kUnsetByDefault.end());
    drop.insert(options.unset_env.begin(), options.unset_env.end());
    std::vector<std::pair<std::string, std::string>> add = {
        {"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
    // Sanitizer builds: known leaks of the libraries are not the program's.
    if (!std::getenv("LSAN_OPTIONS"))
        add.emplace_back("LSAN_OPTIONS",
                         "suppressions=" + kSupportDir + "/lsan.supp:print_suppressions=0");
    if (setup_ == PtySetup::own_device) add.emplace_back(options.line_device_env, line_device_);
    char runtime[] = "/tmp/gh-run-XXXXXX";
    if (::mkdtemp(runtime)) {
        runtime_dir_ = runtime;
        add.emplace_back("XDG_RUNTIME_DIR", runtime_dir_);
    }
    add.insert(add.end(), options.env.begin(), options.env.end());
    for (auto &[k, v] : add) drop.insert(k);
    std::vector<std::string> env_strings;
    for (char **e = environ; *e; ++e) {
        std::string_view entry(*e);
        if (!drop.count(std::string(entry.substr(0, entry.find('='))))) env_strings.emplace_back(entry);
    }
    std::map<std::string, std::string> last;  // a later addition of a name wins
    for (auto &[k, v] : add) last[k] = v;
    for (auto &[k, v] : last) env_strings.push_back(k + "=" + v);
    std::vector<char *> envp, argv;
    for (auto &s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = options.argv;
    for (auto &s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    int err_pipe[2] = {-1, -1};
    if (options.capture_stderr && ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    int exec_pipe[2];  // reports a failed exec; closes unread when exec succeeds
    if (::pipe2(exec_pipe, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    const int line = ptys_[0]->slave;
    const int sysop = ptys_.size() > 1 ? ptys_[1]->slave : -1;
    const char *cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
    const int devnull = setup_ == PtySetup::socket ? ::open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
    const int socket_fd = socket_fd_;

    pid_t pid = ::fork();
    if (pid < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        ::close(exec_pipe[0]);
        ::close(exec_pipe[1]);
        return;
    }
    if (pid == 0) {
        ::setsid();
        int in = line, out = line, err = line, ctty = -1;
        switch (setup_) {
        case PtySetup::local:
            ctty = line;
            break;
        case PtySetup::remote:
            ctty = err = sysop;
            break;
        case PtySetup::remote_no_console:
            break;
        case PtySetup::own_device:
        case PtySetup::connect_back:
            ctty = in = out = err = sysop;
            break;
        case PtySetup::socket:
            in = out = devnull;
            ctty = err = sysop;
            break;
        }
        if (options.capture_stderr) err = err_pipe[1];
        if (ctty >= 0) ::ioctl(ctty, TIOCSCTTY, 0);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        int report = exec_pipe[1];
        if (setup_ == PtySetup::socket) {
            // Out of the way of socket_fd first, then the program's end of the line there.
            report = ::fcntl(exec_pipe[1], F_DUPFD_CLOEXEC, 100);
            if (line == socket_fd)
                ::fcntl(line, F_SETFD, 0);
            else
                ::dup2(line, socket_fd);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCHLD})
            ::signal(sig, SIG_DFL);
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        int e = 0;
        if (cwd && ::chdir(cwd) != 0) e = errno;
        if (!e) {
            ::execve(argv[0], argv.data(), envp.data());
            e = errno;
        }
        ssize_t ignored = ::write(report, &e, sizeof e);
        (void)ignored;
        ::_exit(127);
    }
    ::close(exec_pipe[1]);
    if (devnull >= 0) ::close(devnull);
    if (options.capture_stderr) {
        ::close(err_pipe[1]);
        stderr_fd_ = err_pipe[0];
        set_cloexec_nonblock(stderr_fd_, true);
    }
    int e = 0;
    ssize_t n;
    while ((n = ::read(exec_pipe[0], &e, sizeof e)) < 0 && errno == EINTR) {}
    ::close(exec_pipe[0]);
    pid_ = pid;
    if (n == sizeof e) {
        error_ = "cannot start " + options.argv[0] + ": " + std::strerror(e);
        reap(true);
        pid_ = -1;
        return;
    }
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // The own device's slave is the program's to open; ours stays open only to keep it whole.
}

PtySession::Pty *PtySession::pty_of(Term t) {
    if (ptys_.empty()) return nullptr;
    if (t == Term::caller) return ptys_[0].get();
    switch (setup_) {
    case PtySetup::local:
        return ptys_[0].get();
    case PtySetup::remote_no_console:
        return nullptr;
    default:
        return ptys_.size() > 1 ? ptys_[1].get() : nullptr;
    }
}

// Reads everything waiting on every pty and the stderr pipe. True when something arrived.
bool PtySession::drain_all() {
    bool got = false;
    char buf[8192];
    accept_caller();
    for (auto &p : ptys_) {
        if (!p->live()) continue;
        for (;;) {
            ssize_t n = ::read(p->master, buf, sizeof buf);
            if (n > 0) {
                const std::string_view received(buf, static_cast<size_t>(n));
                if (p->socket && caller_filter_) {
                    std::string reply;
                    p->screen.feed(caller_filter_(received, reply));
                    if (!reply.empty()) write_all(p->master, reply, true);
                } else {
                    p->screen.feed(received);
                }
                got = true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // A socket's end of stream: the program closed its side (or shut it down).
            if (p->socket && (n == 0 || (n < 0 && errno != EAGAIN))) p->ended = true;
            break;  // EAGAIN: nothing more now; EIO: no slave open just now
        }
    }
    if (stderr_fd_ >= 0) {
        for (;;) {
            ssize_t n = ::read(stderr_fd_, buf, sizeof buf);
            if (n > 0) {
                stderr_.append(buf, static_cast<size_t>(n));
                got = true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) {
                ::close(stderr_fd_);
                stderr_fd_ = -1;
            }
            break;
        }
    }
    return got;
}

void PtySession::reap(bool block) {
    if (pid_ <= 0 || status_) return;
    int st = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &st, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {}
    if (r != pid_) return;
    ExitStatus s;
    s.exited = WIFEXITED(st);
    s.code = s.exited ? WEXITSTATUS(st) : -1;
    s.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    status_ = s;
}

void PtySession::pump(milliseconds timeout) {
    if (drain_all()) return;
    std::vector<pollfd> fds = watched();
    if (stderr_fd_ >= 0) fds.push_back({stderr_fd_, POLLIN, 0});
    bool watch_exit = pid_ > 0 && !status_;
    if (watch_exit && pidfd_ >= 0) fds.push_back({pidfd_, POLLIN, 0});
    // Without a pidfd (old kernels) the exit is looked for at least every 20 ms.
    int wait_ms = static_cast<int>(timeout.count());
    if (watch_exit && pidfd_ < 0) wait_ms = std::min(wait_ms, 20);
    int r = ::poll(fds.data(), fds.size(), wait_ms);
    if (r < 0 && errno != EINTR) ADD_FAILURE() << "poll: " << std::strerror(errno);
    drain_all();
    if (watch_exit) reap(false);
}

VtScreen &PtySession::screen(Term t) {
    drain_all();
    Pty *p = pty_of(t);
    if (!p) {
        ADD_FAILURE() << "this set-up has no sysop's terminal";
        static VtScreen none;
        return none;
    }
    return p->screen;
}

const std::string &PtySession::raw(Term t) { return screen(t).raw(); }

const std::string &PtySession::stderr_text() {
    drain_all();
    return stderr_;
}

void PtySession::type(Term t, std::string_view bytes) {
    Pty *p = pty_of(t);
    if (p && p->master < 0 && !p->hung_up) connected();
    if (!p || p->hung_up || p->master < 0) {
        ADD_FAILURE() << "cannot type on a terminal that is not there";
        return;
    }
    write_all(p->master, bytes, p->socket);
}

void PtySession::press(Term t, Key key, bool shift, bool ctrl, bool alt) {
    drain_all();  // the key's encoding follows the modes the program has set
    type(t, screen(t).key_bytes(key, shift, ctrl, alt));
}

void PtySession::press_f(Term t, int n) {
    drain_all();
    type(t, screen(t).function_key_bytes(n));
}

void PtySession::press_alt(Term t, char32_t ch) { type(t, screen(t).alt_bytes(ch)); }

// One redraw reaches the pty in several reads (a terminal library flushes a full frame in
// pieces), so a wait can succeed between two of them. Reading on until the output has been
// quiet for a moment takes in the rest of that redraw. Bounded, so a program that never stops
// writing does not hold the test.
void PtySession::settle() {
    constexpr auto kQuiet = milliseconds(40);
    const auto cap = Clock::now() + milliseconds(400);
    while (Clock::now() < cap) {
        if (drain_all()) continue;
        std::vector<pollfd> fds = watched();
        if (fds.empty()) return;
        int r = ::poll(fds.data(), fds.size(), static_cast<int>(kQuiet.count()));
        if (r < 0 && errno == EINTR) continue;
        // Quiet, or readable with nothing to read (a pty whose program side has closed).
        if (r <= 0 || !drain_all()) return;
    }
}

testing::AssertionResult PtySession::wait_until(const std::function<bool()> &done,
                                                std::string_view what, milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        drain_all();
        if (done()) {
            settle();
            return testing::AssertionSuccess();
        }
        if (status_) {
            drain_all();
            if (done()) return testing::AssertionSuccess();
            return testing::AssertionFailure()
                   << "the program ended (" << (status_->exited ? "exit code " : "signal ")
                   << (status_->exited ? status_->code : status_->signal) << ") before " << what
                   << "\n" << dump();
        }
        auto left = remaining(deadline);
        if (left.count() == 0)
            return testing::AssertionFailure() << "timed out after " << timeout.count()
                                               << " ms waiting for " << what << "\n" << dump();
        pump(left);
    }
}

testing::AssertionResult PtySession::wait_for_text(Term t, std::string_view text,
                                                   milliseconds timeout, int row) {
    Pty *p = pty_of(t);
    if (!p) return testing::AssertionFailure() << "this set-up has no sysop's terminal";
    std::string what = "\"";
    what.append(text).append("\"");
    what.append(row >= 0 ? " on row " + std::to_string(row) : std::string(" on the screen"));
    return wait_until(
        [&] {
            if (row >= 0) return p->screen.row_text(row).find(text) != std::string::npos;
            return p->screen.text().find(text) != std::string::npos;
        },
        what, timeout);
}

testing::AssertionResult PtySession::wait_for_raw(Term t, std::string_view bytes, milliseconds timeout) {
    Pty *p = pty_of(t);
    if (!p) return testing::AssertionFailure() << "this set-up has no sysop's terminal";
    return wait_until([&] { return p->screen.raw().find(bytes) != std::string::npos; },
                      "the bytes " + testing::PrintToString(std::string(bytes)), timeout);
}

std::optional<ExitStatus> PtySession::wait_end(milliseconds timeout) {
    if (pid_ <= 0) {
        ADD_FAILURE() << "no program was started: " << error_;
        return std::nullopt;
    }
    auto deadline = Clock::now() + timeout;
    while (!status_) {
        auto left = remaining(deadline);
        if (left.count() == 0) {
            drain_all();
            std::string screens = dump();
            ::kill(pid_, SIGKILL);
            reap(true);
            ADD_FAILURE() << "the program did not end within " << timeout.count()
                          << " ms and was killed\n" << screens;
            return std::nullopt;
        }
        pump(left);
    }
    drain_all();
    return status_;
}

int PtySession::wait_exit(milliseconds timeout) {
    auto s = wait_end(timeout);
    if (!s) return -1;
    if (!s->exited) {
        ADD_FAILURE() << "the program was killed by signal " << s->signal << " (" << strsignal(s->signal)
                      << ")\n" << dump();
        return -1;
    }
    return s->code;
}

bool PtySession::running() {
    if (pid_ <= 0) return false;
    reap(false);
    return !status_;
}

void PtySession::hang_up(Term t) {
    Pty *p = pty_of(t);
    if (!p || p->hung_up) return;
    drain_all();
    if (p->master >= 0) ::close(p->master);
    p->master = -1;
    p->hung_up = true;
}

std::optional<termios> PtySession::modes(Term t) {
    Pty *p = pty_of(t);
    termios tio{};
    if (!p || ::tcgetattr(p->slave, &tio) != 0) return std::nullopt;
    return tio;
}

std::string PtySession::dump() {
    std::string out;
    auto show = [&](const char *name, Pty *p) {
        out += std::string("---- ") + name + " (cursor " + std::to_string(p->screen.cursor_row()) +
               "," + std::to_string(p->screen.cursor_col()) + ") ----\n";
        for (int r = 0; r < p->screen.rows(); ++r) {
            std::string line = p->screen.row_text(r);
            char num[16];
            std::snprintf(num, sizeof num, "%2d|", r);
            out += num + line + "\n";
        }
    };
    if (setup_ == PtySetup::local) {
        show("terminal", ptys_[0].get());
    } else {
        show("caller", ptys_[0].get());
        if (ptys_.size() > 1) show("sysop", ptys_[1].get());
    }
    if (!stderr_.empty()) out += "---- stderr ----\n" + stderr_ + "\n";
    return out;
}

}  // namespace gh::test
