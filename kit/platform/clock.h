// clock.h: the kit's two time bases behind one seam.
//
// Calendar seconds (what time() gives) drive inactivity, minute deduction, the status refresh
// and the log's time stamps. BIOS ticks, a 32-bit count at 18.2 per second taken from the
// monotonic clock, drive short waits and throttling. Every part of the kit reads time through
// gh::platform::clock(), so tests install a FakeClock and advance it instead of sleeping.
#pragma once

#include <poll.h>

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
    // The tick count at monotonic milliseconds `ms` read from this clock a moment ago (saves
    // a second reading); a clock whose ticks run on their own gives its ticks now.
    virtual uint32_t ticks_at(uint64_t ms) { return static_cast<uint32_t>(ms * 182 / 10000); }
    // Milliseconds from now until the calendar second `second` begins (0 when it has begun):
    // how long a wait for a deadline in calendar seconds may block.
    virtual uint64_t ms_until_second(std::time_t second) = 0;
    // Milliseconds from now until the tick count reaches `tick` (0 when it has; a count that
    // would have to wrap first counts as reached).
    uint64_t ms_until_tick(uint32_t tick);
    // The one blocking call of the kit: poll() for at most timeout_ms (-1: no limit). The
    // fake clock never blocks: it polls without waiting and, when nothing is ready, moves
    // itself on by the timeout.
    virtual int poll(pollfd *fds, nfds_t n, int timeout_ms) { return ::poll(fds, n, timeout_ms); }
};

// The clock in use: the real one unless a test installed another.
Clock &clock();
// Installs a clock (not owned); nullptr puts the real clock back.
void set_clock(Clock *c);

// Local broken-down time of the clock's current second (localtime_r).
std::tm local_time();

// A clock that stands still until a test moves it. Its monotonic milliseconds drive the
// calendar seconds and the ticks (18.2 a second); ticks may also be moved on their own, and
// the calendar second set outright.
//
// A wait under this clock never sleeps: poll() looks at the descriptors without blocking and,
// when none is ready, advances the clock by the timeout, so a wait for a deadline ends exactly
// at it. A wait with no timeout and nothing ready would block for good; the clock counts it
// in stalls() and returns at once.
class FakeClock : public Clock {
public:
    explicit FakeClock(std::time_t start = 1766361600 /* 2025-12-22 00:00:00 UTC */)
        : now_(start) {}
    std::time_t seconds() override { return now_; }
    uint32_t ticks() override { return ticks_; }
    uint64_t milliseconds() override { return ms_; }
    uint32_t ticks_at(uint64_t) override { return ticks_; }
    uint64_t ms_until_second(std::time_t second) override;
    int poll(pollfd *fds, nfds_t n, int timeout_ms) override;

    void advance(std::time_t secs) { advance_ms(static_cast<uint64_t>(secs) * 1000); }
    void advance_ms(uint64_t ms);
    // Moves the ticks (and the milliseconds with them), not the calendar second.
    void advance_ticks(uint32_t t);
    void set(std::time_t now) {
        now_ = now;
        sub_ms_ = 0;
    }
    // Waits that found nothing ready and had no timeout.
    unsigned stalls() const { return stalls_; }
    // The timeout of the latest poll that found nothing ready at once (-1: none).
    int last_timeout() const { return last_timeout_; }
    // Called once, the next time a poll finds nothing ready, instead of moving the clock: a
    // test's chance to make something happen "while the door waits" (type a key, hang up).
    void on_idle(void (*fn)(void *), void *ctx) {
        idle_fn_ = fn;
        idle_ctx_ = ctx;
    }

private:
    std::time_t now_;
    uint32_t sub_ms_ = 0;  // milliseconds into the current calendar second
    uint64_t ms_ = 0;
    uint32_t ticks_ = 0;
    unsigned stalls_ = 0;
    int last_timeout_ = 0;
    void (*idle_fn_)(void *) = nullptr;
    void *idle_ctx_ = nullptr;
};

}  // namespace gh::platform
