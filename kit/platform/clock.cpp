// clock.cpp: the real clock, the fake clock of the tests and the switch between them.
#include "platform/clock.h"

#include <chrono>

namespace gh::platform {
namespace {

class RealClock : public Clock {
public:
    std::time_t seconds() override { return std::time(nullptr); }
    uint32_t ticks() override { return static_cast<uint32_t>(milliseconds() * 182 / 10000); }
    uint64_t milliseconds() override {
        using namespace std::chrono;
        return static_cast<uint64_t>(
            duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    uint64_t ms_until_second(std::time_t second) override {
        // The calendar's own milliseconds, so a wait for "the next minute" ends as time()
        // turns to it, not up to a second early or late.
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        int64_t now_ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
        int64_t at_ms = static_cast<int64_t>(second) * 1000;
        return at_ms > now_ms ? static_cast<uint64_t>(at_ms - now_ms) : 0;
    }
};

RealClock real_clock;
Clock *current = &real_clock;

}  // namespace

Clock &clock() { return *current; }

void set_clock(Clock *c) { current = c ? c : &real_clock; }

std::tm local_time() {
    std::time_t now = current->seconds();
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}

uint64_t Clock::ms_until_tick(uint32_t tick) {
    uint32_t now = ticks();
    // A tick that lies more than half the count's range ahead is one already passed (the
    // count restarted, or the caller asked for the past).
    uint32_t ahead = tick - now;
    if (ahead == 0 || ahead > UINT32_MAX / 2) return 0;
    // Ticks are milliseconds * 182 / 10000: tick t begins at ceil(t * 10000 / 182) ms.
    return (static_cast<uint64_t>(ahead) * 10000 + 181) / 182;
}

uint64_t FakeClock::ms_until_second(std::time_t second) {
    if (second <= now_) return 0;
    return static_cast<uint64_t>(second - now_) * 1000 - sub_ms_;
}

void FakeClock::advance_ms(uint64_t ms) {
    uint64_t before = ms_ * 182 / 10000;
    ms_ += ms;
    ticks_ += static_cast<uint32_t>(ms_ * 182 / 10000 - before);
    uint64_t calendar = sub_ms_ + ms;
    now_ += static_cast<std::time_t>(calendar / 1000);
    sub_ms_ = static_cast<uint32_t>(calendar % 1000);
}

void FakeClock::advance_ticks(uint32_t t) {
    ticks_ += t;
    ms_ += (static_cast<uint64_t>(t) * 10000 + 181) / 182;
}

int FakeClock::poll(pollfd *fds, nfds_t n, int timeout_ms) {
    int ready = n ? ::poll(fds, n, 0) : 0;
    if (ready != 0 || timeout_ms == 0) return ready;
    last_timeout_ = timeout_ms;
    if (auto fn = idle_fn_) {
        idle_fn_ = nullptr;  // once: the test re-arms it if it wants more
        fn(idle_ctx_);
        // What the test did may have made a descriptor ready, or queued a key somewhere the
        // loop looks for itself: return without moving time, and let the loop look again.
        return n ? ::poll(fds, n, 0) : 0;
    }
    if (timeout_ms < 0) {
        ++stalls_;
        return 0;
    }
    advance_ms(static_cast<uint64_t>(timeout_ms));
    return 0;
}

}  // namespace gh::platform
