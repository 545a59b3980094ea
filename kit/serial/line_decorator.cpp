// line_decorator.cpp: the pass-through operations of a decorated line and the bytes it owes
// the line under it (line_decorator.h).
#include "serial/line_decorator.h"

#include <algorithm>

#include <poll.h>

namespace gh::serial {

LineDecorator::LineDecorator(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {
    platform::add_event_source(&waiting_);
}

LineDecorator::~LineDecorator() { platform::remove_event_source(&waiting_); }

void LineDecorator::set_dtr(bool raise) {
    flush_owed();
    inner_->set_dtr(raise);
}

void LineDecorator::close() {
    flush_owed();
    platform::remove_event_source(&waiting_);
    inner_->close();
}

long LineDecorator::write_in_chunks(const uint8_t *buf, size_t n, size_t chunk) {
    size_t taken = 0;
    do {
        switch (flush_owed()) {
        case Owed::hung_up: return taken > 0 ? static_cast<long>(taken) : -1;
        case Owed::some: return static_cast<long>(taken);
        case Owed::none: break;
        }
        if (taken == n) break;  // n == 0: only what was owed
        const size_t piece = std::min(n - taken, chunk);
        const long k = write_chunk(buf + taken, piece);
        if (k < 0) return taken > 0 ? static_cast<long>(taken) : -1;
        taken += static_cast<size_t>(k);
        if (static_cast<size_t>(k) < piece) break;
    } while (taken < n);
    return static_cast<long>(taken);
}

LineDecorator::Owed LineDecorator::flush_owed() {
    if (dead_) return Owed::hung_up;
    while (!owed_.empty()) {
        long n = inner_->write(reinterpret_cast<const uint8_t *>(owed_.data()), owed_.size());
        if (n < 0) {
            dead_ = true;
            owed_.clear();
            return Owed::hung_up;
        }
        if (n == 0) return Owed::some;
        owed_.erase(0, static_cast<size_t>(n));
    }
    return Owed::none;
}

bool LineDecorator::Waiting::prepare() {
    if (!owner_.owed_.empty()) owner_.flush_owed();
    return false;
}

int LineDecorator::Waiting::watch(pollfd *fds) {
    const int fd = owner_.inner_->write_fd();
    if (owner_.owed_.empty() || owner_.dead_ || fd < 0) return 0;
    fds[0] = {fd, POLLOUT, 0};
    return 1;
}

void LineDecorator::Waiting::dispatch(const pollfd *fds, int n, bool due) {
    if (n > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
        // The line's own watcher (com.cpp) reports the hang-up; the decorator only stops
        // owing, so that the wait does not wake for this descriptor again.
        owner_.dead_ = true;
        owner_.owed_.clear();
    } else if (n > 0 && (fds[0].revents & POLLOUT)) {
        owner_.flush_owed();
    }
    if (due) owner_.on_due();
}

}  // namespace gh::serial
