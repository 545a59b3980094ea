// bench_memory.cpp: how much memory the Tourguide door takes, for one visit and for a board
// full of waiting callers.
//
// Measured, from /proc: the peak resident set (VmHWM of /proc/PID/status) and the private,
// unshared memory (Private_Clean + Private_Dirty of /proc/PID/smaps_rollup).
//   BM_MemoryVisit: one remote door (build/door/tour), headless or with the sysop's console
//     on a second pty, through a whole visit: the welcome screen, the menu, information
//     screens 1, 2 and 3, the BBS list (paged at the caller's 24 lines, each page prompt
//     answered), and 'q'. Both figures are read while the closing window stands on the
//     screen, just before the door ends; then the door must end with errorlevel 0.
//   BM_MemoryIdleMany: 100 remote headless doors (GH_BENCH_DOORS changes the count) waiting
//     at their menu, each on its own pty and in its own scratch directory: the sums and the
//     figures per door.
//
// Baseline: bench_blocked_reader, a C program blocked in read() on a pty of the same set-up,
// one beside the visiting door (read at the same moment), as many as the idle doors.
//
// Goal: private memory under 1 MiB per door. Ratios are door / baseline, per process.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_figures.h"
#include "bench_pty.h"
#include "bench_tour.h"

namespace {

using namespace gh::bench;
using namespace std::chrono_literals;

constexpr auto kScreenWait = 10s;

// The closing window's second line (the welcome screen has it too, but long before).
constexpr std::string_view kClosingWindow = "The Tourguide Door";

void report(benchmark::State &state, const MemorySample &door, const MemorySample &base,
            double count) {
    state.counters["door_hwm_kb"] = static_cast<double>(door.hwm_kb) / count;
    state.counters["base_hwm_kb"] = static_cast<double>(base.hwm_kb) / count;
    state.counters["hwm_ratio"] = ratio(static_cast<double>(door.hwm_kb), static_cast<double>(base.hwm_kb), 1);
    state.counters["door_private_kb"] = static_cast<double>(door.private_kb) / count;
    state.counters["base_private_kb"] = static_cast<double>(base.private_kb) / count;
    state.counters["private_ratio"] =
        ratio(static_cast<double>(door.private_kb), static_cast<double>(base.private_kb), 1);
}

void BM_MemoryVisit(benchmark::State &state, Setup setup) {
    for (auto _ : state) {
        const auto t0 = Clock::now();
        TourDir dir;
        std::string error;
        auto door = start_tour_at_menu(dir, setup, error);
        if (!door) {
            state.SkipWithError(("the door did not reach its menu: " + error).c_str());
            return;
        }
        PtyChild reader(reader_options(setup));
        if (!reader.started()) {
            state.SkipWithError(reader.error().c_str());
            return;
        }
        for (const char *key : {"1", "2", "3", "l"}) {
            if (!door->type(key) || !door->expect(kWelcomePrompt, kScreenWait, 'y') ||
                !door->type("\r") || !door->expect(kMenuPrompt, kScreenWait)) {
                state.SkipWithError((std::string("the visit stopped at the key ") + key).c_str());
                return;
            }
        }
        if (!door->type("q") || !door->expect(kClosingWindow, kScreenWait)) {
            state.SkipWithError("the closing window did not come");
            return;
        }
        auto door_mem = memory_sample(door->pid());
        auto base_mem = memory_sample(reader.pid());
        int code = -1;
        if (!door->wait_exit(kScreenWait, &code) || code != 0) {
            state.SkipWithError("the door did not end with errorlevel 0 after 'q'");
            return;
        }
        if (!door_mem || !base_mem) {
            state.SkipWithError("cannot read /proc of the door or the reader");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        report(state, *door_mem, *base_mem, 1);
    }
}

void BM_MemoryIdleMany(benchmark::State &state) {
    const int count = env_int("GH_BENCH_DOORS", 100);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        IdleFleet fleet;
        if (!fleet.start(count, Setup::headless)) {
            state.SkipWithError(("the doors did not all reach their menu: " + fleet.error()).c_str());
            return;
        }
        drain_all_for(fleet.children(), 1s);
        auto door_mem = memory_sample(fleet.door_pids());
        auto base_mem = memory_sample(fleet.reader_pids());
        if (!door_mem || !base_mem) {
            state.SkipWithError("cannot read /proc of the doors or the readers");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        report(state, *door_mem, *base_mem, count);  // per door
        state.counters["doors"] = count;
        state.counters["door_hwm_mib_sum"] = static_cast<double>(door_mem->hwm_kb) / 1024;
        state.counters["base_hwm_mib_sum"] = static_cast<double>(base_mem->hwm_kb) / 1024;
        state.counters["door_private_mib_sum"] = static_cast<double>(door_mem->private_kb) / 1024;
        state.counters["base_private_mib_sum"] = static_cast<double>(base_mem->private_kb) / 1024;
    }
}

BENCHMARK_CAPTURE(BM_MemoryVisit, headless, Setup::headless)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_MemoryVisit, remote_console, Setup::remote)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_MemoryIdleMany)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
