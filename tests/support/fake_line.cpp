// fake_line.cpp: the test double of the caller's line (see fake_line.h).
#include "support/fake_line.h"

#include <algorithm>

namespace gh::test {

long FakeLine::read(uint8_t *buf, size_t n) {
    // A hang-up outranks queued typing, which stays unread; an empty queue on a live line gives 0,
    // not -1.
    if (hung_up_) return -1;
    size_t count = std::min(n, input_.size());
    std::copy_n(input_.begin(), count, buf);
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(count));
    return static_cast<long>(count);
}

long FakeLine::write(const uint8_t *buf, size_t n) {
    ++write_calls_;
    // A hang-up made inside the hook already fails this same call.
    if (on_write_) on_write_(*this);
    if (hung_up_) return -1;
    // With a limit of 4 and n of 10, only the first 4 bytes are recorded and 4 is returned.
    size_t count = std::min(n, write_limit_);
    sent_.append(reinterpret_cast<const char *>(buf), count);
    return static_cast<long>(count);
}

void FakeLine::set_dtr(bool raise) {
    // Counts calls, not changes: raising DTR twice adds two.
    if (raise)
        ++dtr_raises_;
    else
        ++dtr_drops_;
    dtr_ = raise;
}

}  // namespace gh::test
