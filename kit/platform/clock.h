// clock.h: the kit's two time bases behind one seam.
//
// Calendar seconds (what time() gives) drive inactivity, minute deduction, the status refresh
// and the log's time stamps. BIOS ticks, a 32-bit count at 18.2 per second taken from the
// monotonic clock, drive short waits and throttling. Every part of the kit reads time through
// gh::platform::clock(), so tests install a FakeClock and advance it instead of sleeping.
#pragma once

#include <cstdint>
#include <ctime>

namespace gh::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since the epoch, as time() gives them.
    virtual std::time_t seconds() = 0;
    // BIOS timer ticks: milliseconds of the monotonic clock * 182 / 10000.
    virtual uint32_t ticks() = 0;
    // Milliseconds of the monotonic clock, for intervals finer than a tick (the presenter's
    // redraw pacing). A clock without a finer source derives them from its ticks.
    virtual uint64_t milliseconds() { return static_cast<uint64_t>(ticks()) * 10000 / 182; }
};

// The clock in use: the real one unless a test installed another.
Clock &clock();
// Installs a clock (not owned); nullptr puts the real clock back.
void set_clock(Clock *c);

// Local broken-down time of the clock's current second (localtime_r).
std::tm local_time();

// A clock that stands still until a test moves it. Ticks follow the seconds (18.2 a second)
// unless set on their own.
class FakeClock : public Clock {
public:
    explicit FakeClock(std::time_t start = 1766361600 /* 2025-12-22 00:00:00 UTC */)
        : now_(start) {}
    std::time_t seconds() override { return now_; }
    uint32_t ticks() override { return ticks_; }
    void advance(std::time_t secs) {
        now_ += secs;
        ticks_ += static_cast<uint32_t>(secs * 182 / 10);
    }
    void advance_ticks(uint32_t t) { ticks_ += t; }
    void set(std::time_t now) { now_ = now; }

private:
    std::time_t now_;
    uint32_t ticks_ = 0;
};

}  // namespace gh::platform
