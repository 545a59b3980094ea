// bench_pty.cpp: starting a program on ptys, reading and typing, the waits, the fast reader.
//
// Owns the ptys and the child process. Everything the child needs (argv, environment) is
// built before fork(), so the child only makes system calls before exec.
#include "bench_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <set>

// A PtyChild opens its ptys and starts the program in its constructor; pump() then drains both
// masters and notices the exit. expect(), settle() and wait_exit() are loops around pump() and
// share out_, which keeps the caller's text but not the sysop's. read_stream() and drain_all_for()
// read the masters themselves, so a later expect() cannot find what they took. An open flag falls
// when its master reports end of file or an error, and the loops then leave that descriptor out.
// The exit status is collected once, guarded by reaped_.
extern char **environ;

namespace gh::bench {

namespace {

using std::chrono::milliseconds;

constexpr std::string_view kPagePrompt = "Continue? [Y/n/=]";
constexpr size_t kReadSize = 64 * 1024;

// Nothing clears this flag, so after one signal all later waits give up early too. The type is one
// a signal handler may write.
volatile std::sig_atomic_t g_interrupted = 0;

void note_interrupt(int) { g_interrupted = 1; }

// Without SA_RESTART, so a poll() under way returns EINTR and the wait looks at the flag.
void install_interrupt_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = note_interrupt;
        sigemptyset(&sa.sa_mask);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    });
}

// Past deadlines give 0, which makes poll() return at once; distant ones are capped at 1 << 30 ms,
// about 12 days, to fit an int. Fractions are cut off: 0.9 ms left also gives 0.
int ms_left(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

// Close-on-exec keeps these descriptors out of children started later; one holding another child's
// slave would delay the EIO that marks a closed line.
void set_cloexec_nonblock(int fd, bool nonblock) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Asked for on the masters, because read_into_out() reads until EAGAIN and would block without
    // it. The slaves stay blocking, since the child shares that setting through its copies.
    if (nonblock) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The child's environment: the benchmark's own, less what a BBS would set for another node
// or the terminal's size, plus the terminal type and a UTF-8 locale for the console.
std::vector<std::string> child_environment() {
    // TERM, LANG and LC_ALL are dropped because fresh values are appended below, and a name must
    // not appear twice.
    static const std::set<std::string> kDrop = {"LINES", "COLUMNS", "RA",   "QUICK", "PCB",
                                                "BBS",   "TASK",    "TERM", "LANG",  "LC_ALL"};
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        std::string_view entry(*e);
        // An entry without '=' is compared whole, since find() then gives npos and substr() takes
        // everything.
        if (!kDrop.count(std::string(entry.substr(0, entry.find('='))))) env.emplace_back(entry);
    }
    env.emplace_back("TERM=xterm-256color");
    env.emplace_back("LANG=C.UTF-8");
    env.emplace_back("LC_ALL=C.UTF-8");
    return env;
}

// Counts the texts in `window` (the end of one read, then the start of the next) that begin
// in the first `split` bytes and end after them: those the search of either read alone
// cannot see.
int count_across(std::string_view window, std::string_view text, size_t split) {
    int n = 0;
    // With the window "abcd" and split 2, "bc" begins at 1 and ends at 3, so it counts; "ab" ends
    // at 2 and is left to the search of the earlier read.
    for (size_t at = window.find(text); at != std::string_view::npos && at < split;
         at = window.find(text, at + 1))
        if (at + text.size() > split) ++n;
    return n;
}

int count_in(std::string_view hay, std::string_view text) {
    int n = 0;
    for (size_t at = hay.find(text); at != std::string_view::npos; at = hay.find(text, at + 1)) ++n;
    return n;
}

}  // namespace

bool interrupted() { return g_interrupted != 0; }

// Failures end up in error() with pid_ still -1, so a caller checks started() before using the
// object.
PtyChild::PtyChild(const ChildOptions &options) {
    install_interrupt_handlers();
    if (options.argv.empty()) {
        error_ = "no program given";
        return;
    }
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int caller_slave = -1, sysop_slave = -1;
    if (::openpty(&caller_, &caller_slave, nullptr, nullptr, &ws) != 0) {
        error_ = std::string("openpty: ") + std::strerror(errno);
        // The destructor closes any descriptor that is not negative, so a failed openpty() must
        // leave -1 here.
        caller_ = -1;
        return;
    }
    caller_open_ = true;
    if (options.setup == Setup::remote) {
        if (::openpty(&sysop_, &sysop_slave, nullptr, nullptr, &ws) != 0) {
            error_ = std::string("openpty: ") + std::strerror(errno);
            sysop_ = -1;
            ::close(caller_slave);
            return;
        }
        sysop_open_ = true;
        set_cloexec_nonblock(sysop_, true);
        set_cloexec_nonblock(sysop_slave, false);
    }
    set_cloexec_nonblock(caller_, true);
    set_cloexec_nonblock(caller_slave, false);
    // The mode belongs to the pty, not to this descriptor, so setting it before the fork means the
    // program finds a raw line from its first read.
    if (options.raw_line) {
        termios tio{};
        if (::tcgetattr(caller_slave, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(caller_slave, TCSANOW, &tio);
        }
    }
    spawn(options, caller_slave, sysop_slave);
    // The child holds the slaves now; a master reads EIO once the child has closed them all.
    ::close(caller_slave);
    if (sysop_slave >= 0) ::close(sysop_slave);
}

PtyChild::~PtyChild() {
    // Killing comes before closing the masters, so that the child ends by SIGKILL and not by the
    // hang-up that a closed master causes.
    kill_now();
    if (pidfd_ >= 0) ::close(pidfd_);
    if (caller_ >= 0) ::close(caller_);
    if (sysop_ >= 0) ::close(sysop_);
}

void PtyChild::spawn(const ChildOptions &options, int caller_slave, int sysop_slave) {
    std::vector<std::string> env = child_environment();
    std::vector<std::string> args = options.argv;
    // These pointers refer to the strings in env and args, which must not be changed or destroyed
    // before execve() has used them.
    std::vector<char *> envp, argv;
    for (auto &s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    for (auto &s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    const char *cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
    const Setup setup = options.setup;

    int exec_pipe[2];  // reports a failed exec; closes unread when exec succeeds
    if (::pipe2(exec_pipe, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    const pid_t parent = ::getpid();
    // Taken after the argument and environment lists are built, so their cost stays out of timings
    // from start_time().
    start_ = Clock::now();
    pid_t pid = ::fork();
    if (pid < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        ::close(exec_pipe[0]);
        ::close(exec_pipe[1]);
        return;
    }
    if (pid == 0) {
        // The child goes with the benchmark, however the benchmark ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the benchmark died between fork() and prctl(), no death signal would come any more; a
        // changed parent pid shows that case.
        if (::getppid() != parent) ::_exit(127);
        ::setsid();
        // The dup2() copies do not inherit close-on-exec, so the program keeps 0, 1 and 2 while
        // the original slave descriptors close at exec. For remote, stderr goes to the sysop's
        // pty.
        int in = caller_slave, out = caller_slave, err = caller_slave, ctty = -1;
        switch (setup) {
        case Setup::local: ctty = caller_slave; break;
        case Setup::remote: ctty = err = sysop_slave; break;
        case Setup::headless: break;
        }
        // Works only after setsid(): a process must lead its session and have no controlling
        // terminal yet to take one.
        if (ctty >= 0) ::ioctl(ctty, TIOCSCTTY, 0);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // A blocked signal mask and ignored signals both survive exec, so they are reset here to
        // give the program the same start whatever the benchmark inherited.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCHLD})
            ::signal(sig, SIG_DFL);
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        int e = 0;
        // The directory changes before exec, so a relative argv[0] is looked up from cwd, not from
        // the benchmark's directory.
        if (cwd && ::chdir(cwd) != 0) e = errno;
        if (!e) {
            ::execve(argv[0], argv.data(), envp.data());
            e = errno;
        }
        ssize_t ignored = ::write(exec_pipe[1], &e, sizeof e);
        (void)ignored;
        ::_exit(127);
    }
    ::close(exec_pipe[1]);
    int e = 0;
    ssize_t n;
    // Blocks until exec settles the matter: success closes the child's write end and gives 0
    // bytes, failure delivers an errno. The parent's own write end has to be closed first, or end
    // of file would not come.
    while ((n = ::read(exec_pipe[0], &e, sizeof e)) < 0 && errno == EINTR) {}
    ::close(exec_pipe[0]);
    pid_ = pid;
    // The failed child is reaped here, and pid_ goes back to -1 so that started() is false.
    if (n == sizeof e) {
        error_ = "cannot start " + options.argv[0] + ": " + std::strerror(e);
        kill_now();
        pid_ = -1;
        return;
    }
    // The descriptor turns readable when the child ends, which lets pump() wait for output and
    // exit in one poll(). Where the call fails it stays -1 and the waits fall back to short
    // slices.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// False can also mean that part of the bytes was already written.
bool PtyChild::type(std::string_view bytes, bool sysop) {
    int fd = sysop ? sysop_ : caller_;
    if (fd < 0 || !(sysop ? sysop_open_ : caller_open_)) return false;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            // A pty may accept less than was offered; the rest goes out in the next round.
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR && !interrupted()) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            // Waits for room on a full line. A timeout, or a signal during the poll, falls through
            // to the false return.
            if (::poll(&p, 1, ms_left(deadline)) > 0) continue;
        }
        return false;
    }
    return true;
}

// Reads everything waiting on fd; keep: appended to out_, else thrown away. False when
// nothing came. EIO or end of file: the program side has closed, the pty is done.
bool PtyChild::read_into_out(int fd, bool keep) {
    bool got = false;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            if (keep) out_.append(buf, static_cast<size_t>(n));
            got = true;
            continue;
        }
        if (n < 0 && errno == EINTR && !interrupted()) continue;
        // Data and the close can be met in one call: the flag falls while got is still true, so
        // callers must look at both.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            if (fd == caller_) caller_open_ = false;
            if (fd == sysop_) sysop_open_ = false;
        }
        return got;
    }
}

bool PtyChild::pump(int timeout_ms) {
    bool got = false;
    // The |= form makes both lines get drained, where || would skip the second after a hit. Data
    // found here returns at once and leaves the exit check to a later call.
    if (caller_open_) got |= read_into_out(caller_, true);
    if (sysop_open_) got |= read_into_out(sysop_, false);
    if (got) return true;
    std::array<pollfd, 3> fds{};
    nfds_t n = 0;
    if (caller_open_) fds[n++] = {caller_, POLLIN, 0};
    if (sysop_open_) fds[n++] = {sysop_, POLLIN, 0};
    // Left out once reaped, because a pidfd stays readable after the exit and would turn each
    // later poll() into a busy loop.
    if (pid_ > 0 && !reaped_ && pidfd_ >= 0) fds[n++] = {pidfd_, POLLIN, 0};
    // Without a pidfd (old kernels) and with the ptys closed, the exit is looked for every 20 ms.
    if (n == 0) ::poll(nullptr, 0, std::min(timeout_ms, 20));
    else if (::poll(fds.data(), n, timeout_ms) <= 0 && pidfd_ >= 0) return false;
    if (caller_open_) got |= read_into_out(caller_, true);
    if (sysop_open_) got |= read_into_out(sysop_, false);
    // Without a pidfd this is reached even after a poll() that timed out, as nothing else would
    // show the exit.
    if (pid_ > 0 && !reaped_) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            exit_status_ = status;
        }
    }
    return got;
}

bool PtyChild::expect(std::string_view text, Clock::duration timeout, char prompt_answer) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The search starts again at seen_ over all kept text, so a text split between two reads
        // is found once its rest arrives.
        if (auto at = out_.find(text, seen_); at != std::string::npos) {
            seen_ = at + text.size();
            // Prompts before the found text are passed over: a 5-byte text at 100 moves both marks
            // to 105 at least, and a later call does not answer older prompts.
            prompt_seen_ = std::max(prompt_seen_, seen_);
            return true;
        }
        if (prompt_answer != 0) {
            for (auto at = out_.find(kPagePrompt, std::max(prompt_seen_, seen_));
                 at != std::string::npos; at = out_.find(kPagePrompt, prompt_seen_)) {
                // Moved on before typing, so one prompt gets one answer however often the loop
                // comes round.
                prompt_seen_ = at + kPagePrompt.size();
                if (!type(std::string_view(&prompt_answer, 1))) return false;
            }
        }
        if (interrupted() || Clock::now() >= deadline) return false;
        bool got = pump(ms_left(deadline));
        // An ended child is not enough to give up, as its last bytes may still wait in the pty;
        // the line must have reported its end too.
        if (!got && reaped_ && !caller_open_) return out_.find(text, seen_) != std::string::npos;
    }
}

// Any arrival restarts the quiet period. With quiet 200 ms and cap 1 s, bytes at 900 ms leave only
// the last 100 ms to wait.
void PtyChild::settle(Clock::duration quiet, Clock::duration cap) {
    const auto end = Clock::now() + cap;
    const int quiet_ms = static_cast<int>(std::chrono::duration_cast<milliseconds>(quiet).count());
    while (Clock::now() < end && !interrupted())
        if (!pump(std::min(quiet_ms, ms_left(end)))) return;
}

bool PtyChild::wait_exit(Clock::duration timeout, int *exit_code) {
    const auto deadline = Clock::now() + timeout;
    // Output is drained while waiting, so a child blocked on a full pty can go on and end.
    while (pid_ > 0 && !reaped_) {
        if (interrupted() || Clock::now() >= deadline) {
            kill_now();
            return false;
        }
        // With a pidfd the exit itself wakes the poll and only the deadline limits it; without
        // one, the exit is looked for after 20 ms at most.
        pump(std::min(ms_left(deadline), pidfd_ >= 0 ? 1 << 30 : 20));
    }
    // A child ended by a signal gives -1. After a timeout the code is not written, and for a child
    // that was not started the result is false, so look at the result first.
    if (exit_code) *exit_code = WIFEXITED(exit_status_) ? WEXITSTATUS(exit_status_) : -1;
    return pid_ > 0;
}

bool PtyChild::running() {
    if (pid_ <= 0 || reaped_) return false;
    int status = 0;
    // An exit noticed here is also collected here; the status is saved so that a later wait_exit()
    // returns it at once.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        exit_status_ = status;
    }
    return !reaped_;
}

void PtyChild::kill_now() {
    // Once a child is reaped its pid may belong to another process, so no signal may be sent to
    // it.
    if (pid_ <= 0 || reaped_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // The interrupt handlers can break this wait, so it is repeated; leaving early would leave a
    // zombie.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    reaped_ = true;
    exit_status_ = status;
}

void drain_all_for(const std::vector<PtyChild *> &children, Clock::duration d) {
    const auto end = Clock::now() + d;
    std::vector<pollfd> fds;
    // Runs parallel to fds: owners[i] is the child whose pty is fds[i]. Both are rebuilt each
    // round, which drops lines that have closed.
    std::vector<PtyChild *> owners;
    char buf[16384];
    while (!interrupted()) {
        fds.clear();
        owners.clear();
        for (PtyChild *c : children) {
            for (auto [fd, open] : {std::pair{c->caller_, c->caller_open_},
                                    std::pair{c->sysop_, c->sysop_open_}}) {
                if (!open) continue;
                fds.push_back({fd, POLLIN, 0});
                owners.push_back(c);
            }
        }
        int left = ms_left(end);
        if (left == 0) return;
        if (fds.empty()) {
            ::poll(nullptr, 0, left);
            // With no pty left the remaining time is slept through, so the call still lasts for d.
            continue;
        }
        int r = ::poll(fds.data(), fds.size(), left);
        if (r <= 0) continue;  // time up (seen above) or a signal
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            PtyChild *c = owners[i];
            ssize_t n;
            while ((n = ::read(fds[i].fd, buf, sizeof buf)) > 0) {}
            // A closed line must be marked, or poll() would report its hang-up at once in each
            // round.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                if (fds[i].fd == c->caller_) c->caller_open_ = false;
                if (fds[i].fd == c->sysop_) c->sysop_open_ = false;
            }
        }
    }
}

// The fast reader loop, see the header.
StreamResult read_stream(PtyChild &child, const StreamGoal &goal, Clock::duration timeout) {
    // One buffer serves all calls, so two threads must not run this function at the same time.
    static std::array<char, kReadSize> discard;
    StreamResult res;
    // A text of n bytes that crosses a read boundary has at most n - 1 bytes before it. The
    // 17-byte page prompt makes this at least 16, also with an empty marker; a 20-byte marker
    // makes it 19.
    const size_t keep = std::max(goal.marker.size(), kPagePrompt.size()) - 1;
    std::string tail;    // the last `keep` bytes read from the caller's line
    std::string window;  // tail and the head of a new read, for texts across two reads
    const auto deadline = Clock::now() + timeout;
    bool done = false;
    while (!done) {
        if (interrupted()) {
            res.error = "interrupted";
            return res;
        }
        std::array<pollfd, 2> fds{};
        nfds_t n = 0;
        if (child.caller_open_) fds[n++] = {child.caller_, POLLIN, 0};
        if (child.sysop_open_) fds[n++] = {child.sysop_, POLLIN, 0};
        // Only the caller's line can bring the goal, so its end is a failure, while reading goes
        // on after the sysop's console closes.
        if (!child.caller_open_) {
            res.error = "the program closed the caller's line first";
            return res;
        }
        int r = ::poll(fds.data(), n, ms_left(deadline));
        // Goes back to the interrupted() test at the top, which tells a stop signal from a
        // harmless one.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            res.error = std::string("poll: ") + std::strerror(errno);
            return res;
        }
        if (r == 0) {
            res.error = "timed out";
            return res;
        }
        for (nfds_t i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            ssize_t got = ::read(fds[i].fd, discard.data(), discard.size());
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (got <= 0) {
                if (fds[i].fd == child.caller_) child.caller_open_ = false;
                else child.sysop_open_ = false;
                continue;
            }
            const size_t len = static_cast<size_t>(got);
            if (fds[i].fd != child.caller_) {
                res.sysop_bytes += len;
                continue;
            }
            res.caller_bytes += len;
            std::string_view chunk(discard.data(), len);
            // Built before tail is replaced below; tail.size() is then the split that
            // count_across() needs to leave out texts already counted.
            window.assign(tail);
            window.append(chunk.substr(0, std::min(len, keep)));
            const int prompts =
                count_across(window, kPagePrompt, tail.size()) + count_in(chunk, kPagePrompt);
            // Prompts are answered before the goal is tested, so one that arrives in the same read
            // as the marker still gets its '='.
            for (int p = 0; p < prompts; ++p) {
                if (!child.type("=")) {
                    res.error = "could not answer a page prompt";
                    return res;
                }
            }
            res.prompts += prompts;
            if (!goal.marker.empty()) {
                done = count_across(window, goal.marker, tail.size()) > 0 ||
                       chunk.find(goal.marker) != std::string_view::npos;
            } else {
                // Whole reads are counted, so caller_bytes can end above the goal.
                done = res.caller_bytes >= goal.bytes;
            }
            if (done) {
                res.end = Clock::now();
                // The caller's pty is first in fds, so console bytes ready in this same round stay
                // unread and uncounted.
                break;
            }
            if (len >= keep) {
                tail.assign(chunk.substr(len - keep));
            } else {
                tail.append(chunk);
                // Short reads add up until the tail is full: with keep 16, a full tail and 5 new
                // bytes make 21, and the oldest 5 go. A text spread over many small reads is found
                // this way.
                if (tail.size() > keep) tail.erase(0, tail.size() - keep);
            }
        }
    }
    res.ok = true;
    return res;
}

}  // namespace gh::bench
