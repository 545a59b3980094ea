// failing_new.cpp: replacement array new/delete with a one-shot nothrow failure.
#include "support/failing_new.h"

#include <cstdlib>
#include <new>

namespace {
// One request costs one allocation: the nothrow form clears this as it fails, while the throwing
// form leaves it set.
bool fail_next = false;
}

namespace gh::test {
void fail_next_nothrow_array_new() { fail_next = true; }
bool nothrow_array_new_failure_pending() { return fail_next; }
}  // namespace gh::test

void *operator new[](std::size_t n) {
    // malloc(0) may return null, which would be taken for exhaustion here, so an empty array asks
    // for one byte.
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept {
    if (fail_next) {
        fail_next = false;
        return nullptr;
    }
    return std::malloc(n ? n : 1);
}
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
