// bench_idle_many.cpp: what a board full of waiting callers costs: 100 remote Tourguide
// doors idle at their menu at once.
//
// Measured: 100 real doors (build/door/tour; GH_BENCH_DOORS changes the count), each on its
// own caller's pty without a console (headless) and in its own scratch directory with its
// own DOOR.SYS, all taken to the menu prompt and left there for the idle period
// (GH_BENCH_IDLE_SECONDS, 30 by default). Figures over the period, from /proc, summed over
// the doors: processor time as a share of one core (percent), from the threads' run time in
// /proc/PID/task/*/schedstat (core_percent) and from utime + stime of /proc/PID/stat
// (stat_core_percent, clock ticks: short wake-ups mostly go uncounted there), and wake-ups
// per second (voluntary + involuntary context switches).
//
// Baseline: as many copies of bench_blocked_reader, each blocked in read() on a pty of its
// own, started beside the doors and measured over the same period.
//
// Goal: the 100 doors together under 0.5% of one core (door_core_percent). Blocked readers
// measure neither processor time nor wake-ups, so the ratios divide by their figure raised
// to a floor set at the goal (bench_figures.h): 0.005% of one core and one wake-up per
// second for each process. core_ratio at most 1: goal met.
//
// Every door and reader is killed and reaped, and every scratch directory removed, when the
// benchmark ends, also when it fails half-way (IdleFleet owns them).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_figures.h"
#include "bench_pty.h"
#include "bench_tour.h"

namespace {

using namespace gh::bench;
using namespace std::chrono_literals;

void BM_IdleManyDoors(benchmark::State &state) {
    const int count = env_int("GH_BENCH_DOORS", 100);
    const auto idle = idle_duration();
    for (auto _ : state) {
        IdleFleet fleet;
        const auto started = Clock::now();
        if (!fleet.start(count, Setup::headless)) {
            state.SkipWithError(("the doors did not all reach their menu: " + fleet.error()).c_str());
            return;
        }
        const double start_s = std::chrono::duration<double>(Clock::now() - started).count();
        const auto children = fleet.children();
        drain_all_for(children, 1s);

        auto door0 = cpu_sample(fleet.door_pids());
        auto base0 = cpu_sample(fleet.reader_pids());
        const auto t0 = Clock::now();
        drain_all_for(children, idle);
        auto door1 = cpu_sample(fleet.door_pids());
        auto base1 = cpu_sample(fleet.reader_pids());
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        if (interrupted()) {
            state.SkipWithError("interrupted");
            return;
        }
        for (PtyChild *c : children) {
            if (!c->running()) {
                state.SkipWithError("a door or a reader ended during the idle period");
                return;
            }
        }
        if (!door0 || !door1 || !base0 || !base1) {
            state.SkipWithError("cannot read /proc of the doors or the readers");
            return;
        }
        const double door_share = (door1->run_s - door0->run_s) / wall * 100;
        const double base_share = (base1->run_s - base0->run_s) / wall * 100;
        const double door_wakes = static_cast<double>(door1->switches - door0->switches) / wall;
        const double base_wakes = static_cast<double>(base1->switches - base0->switches) / wall;

        state.SetIterationTime(wall);
        state.counters["doors"] = count;
        state.counters["start_s"] = start_s;
        state.counters["door_core_percent"] = door_share;
        state.counters["base_core_percent"] = base_share;
        state.counters["core_ratio"] = ratio(door_share, base_share, kIdleCoreShareFloor * 100 * count);
        state.counters["door_stat_core_percent"] = (door1->cpu_s - door0->cpu_s) / wall * 100;
        state.counters["base_stat_core_percent"] = (base1->cpu_s - base0->cpu_s) / wall * 100;
        state.counters["door_wakeups_per_s"] = door_wakes;
        state.counters["base_wakeups_per_s"] = base_wakes;
        state.counters["wakeup_ratio"] = ratio(door_wakes, base_wakes, kIdleWakeupsFloor * count);
    }
}
BENCHMARK(BM_IdleManyDoors)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
