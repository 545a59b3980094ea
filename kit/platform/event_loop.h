// event_loop.h: the kit's one wait, which blocks until something is due.
//
// Every wait of the kit (a key wait, a sender waiting for room, the output draining, a page
// ring, a door's pause) ends up in wait_events(), which blocks in a single poll() until the
// first of: a watched descriptor is ready, a source already holds what a waiter wants, the
// earliest deadline of any source passes, or the wait's own end. Nothing wakes on a fixed tick.
//
// The loop knows nothing of what it waits for. Whoever owns a descriptor or a deadline (the
// caller's line, the sysop's console, the signal pipe, the session's timers, the presenter's
// held-back redraw) registers an EventSource; before blocking the loop asks each source what
// to watch, whether it holds buffered input and when it is next due, and after the poll it
// hands each source its events. Time is the monotonic milliseconds of the clock seam, and the
// poll itself goes through the seam, so under a test's fake clock a wait never sleeps: the
// fake clock moves to the deadline instead.
#pragma once

#include <poll.h>

#include <cstdint>

namespace gh::platform {

inline constexpr uint64_t kNoDeadline = UINT64_MAX;
// Descriptors one source may watch at a time: the caller's line reads one and writes another;
// the attached consoles watch their listening socket and up to eight watchers.
inline constexpr int kMaxSourceFds = 9;

class EventSource {
public:
    virtual ~EventSource() = default;
    // Called before a wait blocks: a chance to hand over what is held back (queued output, a
    // redraw) so the wait need not wake for it. True when that moved something a waiter may
    // be waiting for (queued output left): the wait then only looks, without blocking.
    virtual bool prepare() { return false; }
    // Fills at most kMaxSourceFds entries (fd and events) to watch now; returns the count.
    virtual int watch(pollfd * /*fds*/) { return 0; }
    // True when the source already holds what a waiter may want (buffered input): a wait then
    // ends at once, without blocking.
    virtual bool pending() { return false; }
    // Monotonic milliseconds at which the source is next due; kNoDeadline when never.
    virtual uint64_t deadline() { return kNoDeadline; }
    // After a poll: the entries it gave with their revents, and whether its deadline has come.
    virtual void dispatch(const pollfd * /*fds*/, int /*n*/, bool /*due*/) {}
};

// Registers a source (not owned); registering one twice has no effect.
void add_event_source(EventSource *source);
// Removes a source; unknown sources are ignored.
void remove_event_source(EventSource *source);

// Blocks until a source is pending or has an event, a source's deadline passes, or `until`
// (monotonic milliseconds) passes. Returns true when a source ended the wait, false when it
// ended at `until`. A signal that interrupts the poll ends the wait too (true).
bool wait_events(uint64_t until = kNoDeadline);
// Polls every source once without blocking and dispatches what is ready.
void poll_events();
// poll_events(), at most once every kEventPollIntervalMs: for the kernel's runs while output
// streams without a wait, so a key or a hang-up is still seen within a few milliseconds while
// a run costs no system call.
void poll_events_now_and_then(uint64_t now_ms);
inline constexpr uint64_t kEventPollIntervalMs = 10;

// Counts kept for tests and benchmarks: blocking waits, and polls made (blocking or not).
struct EventCounts {
    uint64_t waits = 0;
    uint64_t polls = 0;
};
EventCounts event_counts();

}  // namespace gh::platform

// Gives up the processor until something is due: the kit's waits for a key, for room and for
// a page ring call it between their looks. The sysop's screen is brought up to date first
// (the presenter takes part in the wait).
void giveup_slice();
