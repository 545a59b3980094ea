// bench_output.cpp: the output primitives and the serial rings on their own: how fast bytes,
// colours and formatted text pass through to a line that takes everything at once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "gatehouse.h"
#include "platform/clock.h"
#include "screen/phys.h"
#include "serial/com.h"
#include "serial/line.h"
#include "session/defaults.h"
#include "session/kernel.h"
#include "core/session_state.h"
#include "support/sink_line.h"
#include "terminal/input.h"

namespace {

// All the benchmarks share one session, so whatever output state one of them leaves behind is
// where the next begins. The clock sits at namespace scope because start_session() hands its
// address to set_clock(), and it must outlive the runs.
gh::platform::FakeClock frozen;

// A remote ANSI session on the sink line, with time standing still.
void start_session() {
    static bool started = false;
    // The library may call a benchmark function several times while it settles the iteration
    // count; the flag keeps the set-up to the first call.
    if (started) return;
    started = true;
    gh::platform::set_clock(&frozen);
    // The order matters: clear, then the defaults, then the settings of this session, which would
    // be overwritten if they came earlier.
    std::memset(&gh_control, 0, sizeof gh_control);
    apply_control_defaults();
    gh_control.baud = 38400;
    gh_control.user_ansi = TRUE;
    gh_control.gh_status_on = FALSE;
    gh_control.user_timelimit = 60;
    inited = TRUE;
    _starting = FALSE;
    input_ring_alloc();
    gh::serial::set_line(std::make_unique<gh::test::SinkLine>());
    _com_ini();
    phys_init();
    phys_window(1, 1, 80, 23);
    kernel_start(frozen.seconds());
}

void BM_DispBlock(benchmark::State &state) {
    start_session();
    std::string block(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state)
        gh_disp(block.data(), static_cast<uint16_t>(block.size()), static_cast<char>(state.range(1)));
    // Counts the characters handed in, not what reaches the line.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DispBlock)->Args({80, 0})->Args({4096, 0})->Args({4096, 1});

void BM_Putch(benchmark::State &state) {
    start_session();
    for (auto _ : state) gh_putch('p');
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Putch);

void BM_SetAttribAnsi(benchmark::State &state) {
    start_session();
    int16_t colours[] = {0x07, 0x1F, 0x0C, 0x8E};
    size_t i = 0;
    // The mask needs an array length that is a power of two: i = 5 picks index 1, 0x1F.
    // Neighbouring entries differ, also from last to first, so no call repeats the colour before
    // it.
    for (auto _ : state) gh_set_attrib(colours[i++ & 3]);
}
BENCHMARK(BM_SetAttribAnsi);

void BM_PrintfWithCodes(benchmark::State &state) {
    start_session();
    for (auto _ : state)
        gh_printf("`bright yellow`%s @\x0Bhas@\x07 %d minutes left\n\r", "John Smith", 42);
}
BENCHMARK(BM_PrintfWithCodes);

}  // namespace

BENCHMARK_MAIN();
