// signals.cpp: the SIGHUP and SIGTERM handlers. They store the signal number and nothing
// more (plus the hang-up callback the session layer gave), so they are async-signal-safe;
// acting on the signal is the kernel's job on its next run.
#include "platform/signals.h"

#include <csignal>

namespace gh::platform {
namespace {

volatile std::sig_atomic_t first_signal = 0;
void (*volatile hangup_callback)() noexcept = nullptr;

extern "C" void on_session_signal(int sig) {
    if (first_signal == 0) first_signal = sig;
    if (sig == SIGHUP) {
        if (auto cb = hangup_callback) cb();
    }
}

void install(int sig) {
    struct sigaction sa {};
    sa.sa_handler = on_session_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking poll() returns EINTR and the kernel runs
    ::sigaction(sig, &sa, nullptr);
}

}  // namespace

void install_session_signals(void (*on_hangup)() noexcept) {
    hangup_callback = on_hangup;
    install(SIGHUP);
    install(SIGTERM);
}

bool termination_noted() noexcept { return first_signal != 0; }

int noted_signal() noexcept { return first_signal; }

void clear_noted_signals() noexcept { first_signal = 0; }

}  // namespace gh::platform
