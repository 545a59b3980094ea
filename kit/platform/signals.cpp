// signals.cpp: the SIGHUP, SIGTERM and SIGWINCH handlers and the pipe that wakes the kit's
// wait. The handlers store the signal and write one byte to a non-blocking pipe, both
// async-signal-safe; the pipe's read end is watched by the event loop, so a signal that
// arrives between a waiter's last look and its poll() still ends that poll: there is no
// window in which it could be missed. Acting on the signal is the kernel's job on its next
// run (or, for SIGWINCH, the presenter's on its next key read).
#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/event_loop.h"

namespace gh::platform {
namespace {

volatile std::sig_atomic_t first_signal = 0;
volatile std::sig_atomic_t resize_flag = 0;
void (*volatile hangup_callback)() noexcept = nullptr;
int wake_pipe[2] = {-1, -1};
struct sigaction previous_winch {};

void wake() noexcept {
    if (wake_pipe[1] < 0) return;
    int saved = errno;
    const char byte = 1;
    ssize_t n = ::write(wake_pipe[1], &byte, 1);  // a full pipe already wakes the loop
    (void)n;
    errno = saved;
}

extern "C" void on_session_signal(int sig) {
    if (first_signal == 0) first_signal = sig;
    if (sig == SIGHUP) {
        if (auto cb = hangup_callback) cb();
    }
    wake();
}

extern "C" void on_resize_signal(int sig, siginfo_t *info, void *uctx) {
    resize_flag = 1;
    // The handler that was there first (the presenter's library's, which turns the signal into
    // a resize key) still runs.
    if (previous_winch.sa_flags & SA_SIGINFO) {
        if (previous_winch.sa_sigaction) previous_winch.sa_sigaction(sig, info, uctx);
    } else if (previous_winch.sa_handler != SIG_DFL && previous_winch.sa_handler != SIG_IGN &&
               previous_winch.sa_handler != nullptr) {
        previous_winch.sa_handler(sig);
    }
    wake();
}

// The pipe's read end in the event loop: readable after a signal; emptied when dispatched.
class SignalSource final : public EventSource {
public:
    int watch(pollfd *fds) override {
        if (wake_pipe[0] < 0) return 0;
        fds[0] = {wake_pipe[0], POLLIN, 0};
        return 1;
    }
    void dispatch(const pollfd *fds, int n, bool) override {
        if (n < 1 || !(fds[0].revents & POLLIN)) return;
        char buf[64];
        while (::read(wake_pipe[0], buf, sizeof buf) > 0) {
        }
    }
};

SignalSource signal_source;

void open_wake_pipe() {
    if (wake_pipe[0] >= 0) return;
    if (::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        wake_pipe[0] = wake_pipe[1] = -1;
        return;  // without it a signal still interrupts a blocking poll with EINTR
    }
    add_event_source(&signal_source);
}

void install(int sig) {
    struct sigaction sa {};
    sa.sa_handler = on_session_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking call returns EINTR as well
    ::sigaction(sig, &sa, nullptr);
}

}  // namespace

void install_session_signals(void (*on_hangup)() noexcept) {
    hangup_callback = on_hangup;
    open_wake_pipe();
    install(SIGHUP);
    install(SIGTERM);
}

void install_resize_signal() {
    open_wake_pipe();
    struct sigaction current {};
    ::sigaction(SIGWINCH, nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == on_resize_signal) return;
    struct sigaction sa {};
    sa.sa_sigaction = on_resize_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;
    ::sigaction(SIGWINCH, &sa, &previous_winch);
}

bool termination_noted() noexcept { return first_signal != 0; }

int noted_signal() noexcept { return first_signal; }

void clear_noted_signals() noexcept { first_signal = 0; }

bool take_resize() noexcept {
    if (!resize_flag) return false;
    resize_flag = 0;
    return true;
}

}  // namespace gh::platform
