// event_loop.cpp: the registered event sources and the one poll() that waits on all of them.
//
// A wait gathers, from every source, the descriptors to watch and the earliest deadline, and
// blocks for at most the time until that deadline (or the wait's own end). Sources are few
// (line, console, signals, session timers, presenter), so they are kept in a small array and
// asked afresh on every wait: what a source wants changes from one wait to the next (the line
// watches for room only while output is queued).
#include "platform/event_loop.h"

#include <algorithm>
#include <array>

#include "platform/clock.h"

namespace gh::platform {
namespace {

constexpr int kMaxSources = 16;
constexpr int kMaxFds = kMaxSources * kMaxSourceFds;

std::array<EventSource *, kMaxSources> sources{};
int source_count = 0;
EventCounts counts;
uint64_t last_poll_ms = 0;

struct Gathered {
    std::array<pollfd, kMaxFds> fds{};
    std::array<int, kMaxSources> first{};  // each source's first entry in fds
    std::array<int, kMaxSources> n{};      // and how many it gave
    nfds_t total = 0;
};

void gather(Gathered &g) {
    g.total = 0;
    for (int i = 0; i < source_count; ++i) {
        std::array<pollfd, kMaxSourceFds> mine{};
        int n = std::clamp(sources[i]->watch(mine.data()), 0, kMaxSourceFds);
        g.first[i] = static_cast<int>(g.total);
        g.n[i] = n;
        for (int k = 0; k < n; ++k) g.fds[g.total++] = {mine[k].fd, mine[k].events, 0};
    }
}

// Hands every source its entries and whether its deadline (as read before the poll) has come.
void dispatch(Gathered &g, const std::array<uint64_t, kMaxSources> &deadlines) {
    uint64_t now = clock().milliseconds();
    // A source may remove itself (or another) while dispatched: walk a copy.
    auto snapshot = sources;
    int count = source_count;
    for (int i = 0; i < count; ++i) {
        EventSource *s = snapshot[i];
        if (std::find(sources.begin(), sources.begin() + source_count, s) ==
            sources.begin() + source_count)
            continue;
        bool due = deadlines[i] != kNoDeadline && deadlines[i] <= now;
        bool any = false;
        for (int k = 0; k < g.n[i]; ++k) any |= g.fds[g.first[i] + k].revents != 0;
        if (any || due) s->dispatch(g.fds.data() + g.first[i], g.n[i], due);
    }
}

}  // namespace

void add_event_source(EventSource *source) {
    if (!source || source_count == kMaxSources) return;
    if (std::find(sources.begin(), sources.begin() + source_count, source) !=
        sources.begin() + source_count)
        return;
    sources[source_count++] = source;
}

void remove_event_source(EventSource *source) {
    auto end = sources.begin() + source_count;
    auto it = std::find(sources.begin(), end, source);
    if (it == end) return;
    std::copy(it + 1, end, it);
    sources[--source_count] = nullptr;
}

bool wait_events(uint64_t until) {
    Clock &clk = clock();
    bool pending = false;
    for (int i = 0; i < source_count; ++i) pending |= sources[i]->prepare();

    std::array<uint64_t, kMaxSources> deadlines{};
    uint64_t earliest = until;
    for (int i = 0; i < source_count; ++i) {
        pending |= sources[i]->pending();
        deadlines[i] = sources[i]->deadline();
        earliest = std::min(earliest, deadlines[i]);
    }
    Gathered g;
    gather(g);

    int timeout = -1;
    uint64_t now = clk.milliseconds();
    if (pending || earliest <= now) {
        timeout = 0;
    } else if (earliest != kNoDeadline) {
        timeout = static_cast<int>(std::min<uint64_t>(earliest - now, INT32_MAX));
    }
    if (timeout != 0) ++counts.waits;
    ++counts.polls;
    last_poll_ms = now;
    int ready = clk.poll(g.fds.data(), g.total, timeout);
    // EINTR: a signal the kit acts on arrived; its pipe is readable on the next poll, and the
    // waiter's own loop looks at once.
    if (ready < 0) return true;
    dispatch(g, deadlines);
    if (ready > 0 || pending) return true;
    uint64_t after = clk.milliseconds();
    for (int i = 0; i < source_count; ++i)
        if (deadlines[i] != kNoDeadline && deadlines[i] <= after) return true;
    return until == kNoDeadline || after < until;
}

void poll_events() {
    std::array<uint64_t, kMaxSources> deadlines{};
    for (int i = 0; i < source_count; ++i) deadlines[i] = sources[i]->deadline();
    Gathered g;
    gather(g);
    ++counts.polls;
    last_poll_ms = clock().milliseconds();
    if (clock().poll(g.fds.data(), g.total, 0) < 0) return;
    dispatch(g, deadlines);
}

void poll_events_now_and_then(uint64_t now) {
    if (now - last_poll_ms < kEventPollIntervalMs && now >= last_poll_ms) return;
    poll_events();
}

EventCounts event_counts() { return counts; }

}  // namespace gh::platform

void giveup_slice() { gh::platform::wait_events(); }
