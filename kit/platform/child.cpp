// child.cpp: finding, starting and waiting for a child program (child.h).
//
// The run: the door ignores SIGINT, SIGQUIT and SIGTSTP, blocks every signal across fork()
// so that none of its handlers runs in the child, and forks. The child (async-signal-safe
// calls only) puts its signals back as a fresh program expects them, takes its terminal's
// foreground or a session of its own, moves the chosen descriptors to 0, 1 and 2, marks every
// other descriptor close-on-exec and execs; an exec that fails writes its errno to a
// close-on-exec pipe the door reads, so the door tells "could not start" from "ran and
// failed". The door then waits in a blocking waitpid(): while a child runs nothing of the
// door runs, so there is nothing to poll for.
#include "platform/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

extern char **environ;

namespace gh::platform {
namespace {

constexpr int kGuardedSignals[] = {SIGINT, SIGQUIT, SIGTSTP};
constexpr int kGuardedCount = sizeof kGuardedSignals / sizeof kGuardedSignals[0];
// Descriptors looked at when close_range() is not there to mark them close-on-exec.
constexpr long kDescriptorScanMax = 65536;
constexpr int kExecFailedCode = 127;

void (*running_hook)(void *) = nullptr;
void *running_context = nullptr;

bool is_regular_file(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string_view last_component(std::string_view name) {
    auto at = name.find_last_of("/\\");
    return at == std::string_view::npos ? name : name.substr(at + 1);
}

bool has_drive_letter(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// The door's dispositions while a child runs: the guarded signals ignored; SIGCHLD the
// default, since a host that started the door with it ignored would have the child reaped
// before the door could wait for it. Both restored afterwards.
class GuardedSignals {
public:
    GuardedSignals() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (int i = 0; i < kGuardedCount; ++i) ::sigaction(kGuardedSignals[i], &ignore, &saved_[i]);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(SIGCHLD, &dfl, &saved_child_);
    }
    ~GuardedSignals() {
        for (int i = 0; i < kGuardedCount; ++i) ::sigaction(kGuardedSignals[i], &saved_[i], nullptr);
        ::sigaction(SIGCHLD, &saved_child_, nullptr);
    }
    GuardedSignals(const GuardedSignals &) = delete;
    GuardedSignals &operator=(const GuardedSignals &) = delete;

    // What the child gets for guarded signal i: ignored if the door found it ignored, else
    // the default (a handler of the door's means nothing in the child).
    bool ignored_before(int i) const { return saved_[i].sa_handler == SIG_IGN; }

private:
    struct sigaction saved_[kGuardedCount];
    struct sigaction saved_child_;
};

// A descriptor moved to 3 or above (so that it survives the moves onto 0, 1 and 2), close-on-
// exec; the original is closed. -1 stays -1.
int above_stdio(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return high;
}

// Sets the terminal's foreground process group without being stopped for it (SIGTTOU is
// sent to a background caller that neither blocks nor ignores it).
void give_foreground(int tty, pid_t group) {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &block, &old);
    ::tcsetpgrp(tty, group);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

// The terminal of the child's descriptors, when the door is in its foreground: the child is
// then given that foreground. -1 otherwise.
int foreground_terminal(const ChildStdio &stdio) {
    for (int fd : stdio.fd)
        if (fd >= 0 && ::isatty(fd) && ::tcgetpgrp(fd) == ::getpgrp()) return fd;
    return -1;
}

struct ChildPlan {
    const char *file;
    char *const *argv;
    char *const *envp;
    int source[3];     // descriptors for 0, 1, 2 (already above 2)
    int report;        // write end of the exec-failure pipe
    int tty;           // terminal whose foreground the child takes; -1: a session of its own
    bool ignore[kGuardedCount];
    long scan_max;
};

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void become_child(const ChildPlan &plan) {
    // Every handler of the door's goes back to the default before signals are let in again;
    // SIGPIPE too, which the door ignores for its line. The guarded signals are as the door
    // found them.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction cur {};
        if (::sigaction(sig, nullptr, &cur) != 0) continue;
        if (sig == SIGPIPE || (cur.sa_handler != SIG_DFL && cur.sa_handler != SIG_IGN))
            ::sigaction(sig, &dfl, nullptr);
    }
    for (int i = 0; i < kGuardedCount; ++i) {
        struct sigaction sa {};
        sa.sa_handler = plan.ignore[i] ? SIG_IGN : SIG_DFL;
        sigemptyset(&sa.sa_mask);
        ::sigaction(kGuardedSignals[i], &sa, nullptr);
    }

    if (plan.tty >= 0) {
        ::setpgid(0, 0);
        ::tcsetpgrp(plan.tty, ::getpid());  // every signal is still blocked: no SIGTTOU stop
    } else {
        ::setsid();
    }

    for (int i = 0; i < 3; ++i)
        if (::dup2(plan.source[i], i) < 0) {
            int err = errno;
            ssize_t n = ::write(plan.report, &err, sizeof err);
            (void)n;
            ::_exit(kExecFailedCode);
        }
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (long fd = 3; fd < plan.scan_max; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);

    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(plan.file, plan.argv, plan.envp);
    int err = errno;
    ssize_t n = ::write(plan.report, &err, sizeof err);
    (void)n;
    ::_exit(kExecFailedCode);
}

int16_t encode(int status) {
    if (WIFSIGNALED(status)) return static_cast<int16_t>(WTERMSIG(status) << 8);
    return static_cast<int16_t>(WEXITSTATUS(status) & 0xFF);
}

// Waits for the child to end; a stopped child is given its terminal back and continued.
int wait_for(pid_t pid, int tty) {
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WUNTRACED);
        if (r < 0) {
            if (errno == EINTR) continue;  // the session's signals are noted, not acted on here
            return -1;
        }
        if (WIFSTOPPED(status)) {
            if (tty >= 0) give_foreground(tty, pid);
            ::kill(-pid, SIGCONT);
            continue;
        }
        return status;
    }
}

// Closes the descriptors a run opened for itself.
struct RunDescriptors {
    int null_fd = -1;
    int pipe_read = -1;
    int pipe_write = -1;
    int source[3] = {-1, -1, -1};
    ~RunDescriptors() {
        for (int fd : {null_fd, pipe_read, pipe_write})
            if (fd >= 0) ::close(fd);
        for (int fd : source)
            if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool has_directory_part(std::string_view name) {
    return name.find_first_of("/\\") != std::string_view::npos || has_drive_letter(name);
}

std::optional<std::string> find_program(std::string_view name) {
    const std::string file = normalise_path(name);
    if (file.empty()) return std::nullopt;
    if (last_component(file).find('.') != std::string_view::npos) {
        if (is_regular_file(file)) return file;
        return std::nullopt;
    }
    // Linux programs have no extension: the name as it stands comes last.
    for (const char *ext : {".com", ".exe", ""}) {
        std::string candidate = file + ext;
        if (is_regular_file(candidate)) return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> path_candidates(std::string_view name, std::string_view path_value) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path_value.size()) {
        std::size_t end = path_value.find(':', start);
        if (end == std::string_view::npos) end = path_value.size();
        std::string_view entry = path_value.substr(start, end - start);
        start = end + 1;
        if (entry.empty() || entry.size() > kPathEntryMax) continue;
        std::string dir = normalise_path(entry);
        out.push_back(join_path(dir, name));
    }
    return out;
}

std::size_t environment_block_size(char *const envp[]) {
    char *const *env = envp ? envp : environ;
    std::size_t bytes = 1;  // the closing NUL
    for (; env && *env; ++env) bytes += std::strlen(*env) + 1;
    return bytes;
}

std::size_t command_tail_size(char *const argv[]) {
    if (!argv || !argv[0]) return 0;
    std::size_t bytes = 0;
    for (char *const *arg = argv + 1; *arg; ++arg) bytes += std::strlen(*arg) + 1;
    return bytes;
}

int16_t run_program(const std::string &file, char *const argv[], char *const envp[],
                    const ChildStdio &stdio, int *error) {
    auto fail = [&](int err) -> int16_t {
        *error = err;
        return -1;
    };
    RunDescriptors fds;
    fds.null_fd = above_stdio(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (fds.null_fd < 0) return fail(errno);
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(errno);
    fds.pipe_read = above_stdio(pipe_fds[0]);
    fds.pipe_write = above_stdio(pipe_fds[1]);
    if (fds.pipe_read < 0 || fds.pipe_write < 0) return fail(EMFILE);
    for (int i = 0; i < 3; ++i) {
        // Copies above 2, so that moving one onto 0, 1 or 2 cannot overwrite another's source.
        int from = stdio.fd[i] >= 0 ? stdio.fd[i] : fds.null_fd;
        fds.source[i] = ::fcntl(from, F_DUPFD_CLOEXEC, 3);
        if (fds.source[i] < 0) return fail(errno);
    }

    ChildPlan plan{};
    plan.file = file.c_str();
    plan.argv = argv;
    plan.envp = envp;
    for (int i = 0; i < 3; ++i) plan.source[i] = fds.source[i];
    plan.report = fds.pipe_write;
    plan.tty = foreground_terminal(stdio);
    long open_max = ::sysconf(_SC_OPEN_MAX);
    plan.scan_max = open_max > 0 ? std::min(open_max, kDescriptorScanMax) : kDescriptorScanMax;

    GuardedSignals guarded;
    for (int i = 0; i < kGuardedCount; ++i) plan.ignore[i] = guarded.ignored_before(i);

    sigset_t all, old;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &old);
    pid_t pid = ::fork();
    if (pid == 0) become_child(plan);
    int fork_error = errno;
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) return fail(fork_error);

    // The same moves as the child's, so that neither waits for the other.
    if (plan.tty >= 0) {
        ::setpgid(pid, pid);
        give_foreground(plan.tty, pid);
    }
    ::close(fds.pipe_write);
    fds.pipe_write = -1;

    int exec_error = 0;
    ssize_t got;
    do {
        got = ::read(fds.pipe_read, &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    const bool started = got != static_cast<ssize_t>(sizeof exec_error);

    if (started && running_hook) running_hook(running_context);
    int status = wait_for(pid, plan.tty);
    int wait_error = errno;
    if (plan.tty >= 0) give_foreground(plan.tty, ::getpgrp());

    if (!started) return fail(exec_error);
    if (status < 0) return fail(wait_error);
    return encode(status);
}

int16_t spawn_ve(int16_t mode, const char *path, char *const argv[], char *const envp[],
                 const SpawnRequest &request) {
    if (mode != 0) {
        errno = EINVAL;
        return -1;
    }
    auto file = path ? find_program(path) : std::nullopt;
    if (!file) {
        errno = ENOENT;
        return -1;
    }
    if (environment_block_size(envp) > kChildEnvironmentMax ||
        command_tail_size(argv) > kCommandTailMax) {
        errno = E2BIG;
        return -1;
    }

    // Without a list the child still gets its own name as argv[0].
    char *own_name[] = {const_cast<char *>(path), nullptr};
    char *const *args = argv && argv[0] ? argv : own_name;
    char *const *env = envp ? envp : environ;

    if (request.setup) {
        if (int err = request.setup->start()) {
            errno = err;
            return -1;
        }
    }
    int error = 0;
    int16_t result = run_program(*file, args, env, request.stdio, &error);
    if (request.setup) request.setup->finish();
    errno = result == -1 ? error : 0;
    return result;
}

int16_t spawn_vpe(int16_t mode, const char *path, char *const argv[], char *const envp[],
                  const SpawnRequest &request) {
    int16_t result = spawn_ve(mode, path, argv, envp, request);
    if (result != -1 || errno != ENOENT || !path || has_directory_part(path)) return result;
    const char *path_value = std::getenv("PATH");
    if (!path_value) return result;
    for (const std::string &candidate : path_candidates(path, path_value)) {
        result = spawn_ve(mode, candidate.c_str(), argv, envp, request);
        if (result != -1 || errno != ENOENT) return result;
    }
    errno = ENOENT;
    return -1;
}

void set_child_running_hook(void (*hook)(void *), void *context) {
    running_hook = hook;
    running_context = context;
}

}  // namespace gh::platform
