// tty_rescue.cpp: the crash handlers that give the sysop's terminal back.
//
// Everything the handler touches is static storage filled before arming, so the handler
// needs no allocation and no lock.
#include "platform/tty_rescue.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace gh::platform {
namespace {

constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct RescueState {
    volatile sig_atomic_t armed = 0;
    int fd = -1;
    termios modes{};
    std::array<char, kRescueResetMax> reset{};
    std::size_t reset_len = 0;
    std::array<struct sigaction, kFatalSignals.size()> previous{};
};
RescueState state;

void restore_previous() {
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
        ::sigaction(kFatalSignals[i], &state.previous[i], nullptr);
}

void on_fatal_signal(int sig, siginfo_t *info, void *) {
    if (state.armed) {
        state.armed = 0;
        ::tcsetattr(state.fd, TCSANOW, &state.modes);
        if (state.reset_len > 0) {
            ssize_t ignored = ::write(state.fd, state.reset.data(), state.reset_len);
            (void)ignored;
        }
    }
    restore_previous();
    // A fault from the faulting instruction recurs on return and reaches the previous
    // handler with its true context; a signal sent by someone is sent again.
    if (sig == SIGABRT || info == nullptr || info->si_code <= 0) ::raise(sig);
}

}  // namespace

void tty_rescue_arm(int fd, const termios &modes, std::string_view reset) {
    if (state.armed) tty_rescue_disarm();
    state.fd = fd;
    state.modes = modes;
    state.reset_len = std::min(reset.size(), state.reset.size());
    std::memcpy(state.reset.data(), reset.data(), state.reset_len);
    struct sigaction sa {};
    sa.sa_sigaction = on_fatal_signal;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
        ::sigaction(kFatalSignals[i], &sa, &state.previous[i]);
    state.armed = 1;
}

void tty_rescue_disarm() {
    if (!state.armed) return;
    state.armed = 0;
    restore_previous();
}

}  // namespace gh::platform
