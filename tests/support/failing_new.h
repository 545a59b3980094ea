// failing_new.h: makes the next new (std::nothrow) T[] fail, to reach the out-of-memory paths
// of kit code that takes its buffers that way.
//
// Linking this in replaces the global array new and delete of the whole test program (all
// forms, so that every new[] and delete[] pair matches); it is linked only into programs
// that call fail_next_nothrow_array_new().
#pragma once

namespace gh::test {

// The next nothrow array new returns nullptr; the ones after it allocate again.
void fail_next_nothrow_array_new();
// True while the failure is still waiting for its allocation.
bool nothrow_array_new_failure_pending();

}  // namespace gh::test
