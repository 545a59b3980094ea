// bench_idle_tour.cpp: what the Tourguide door costs while it waits at its menu prompt.
//
// Measured: the real door (build/door/tour) taken to its menu and left there for the idle
// period (GH_BENCH_IDLE_SECONDS, 30 by default), in three set-ups: a local session
// (LocalMode, the pty is the sysop's console), a remote caller with the sysop's console as
// the controlling terminal on a second pty, and a remote caller with no console (headless).
// Figures over the period, from /proc, read before and after it: processor time, both as
// utime + stime of /proc/PID/stat (stat_cpu_ms) and as the run time of every thread in
// /proc/PID/task/*/schedstat (cpu_ms; nanoseconds, where utime and stime sample clock ticks
// and miss most short wake-ups), and wake-ups per second (voluntary + involuntary context
// switches of every thread, from /proc/PID/task/*/status).
//
// Baseline: bench_blocked_reader, a program blocked in read() on a pty of the same set-up,
// started beside the door and measured over the same period.
//
// A fourth case: the headless door with gh-console attached to its console socket (on a pty
// of its own), the door and the tool both measured beside the blocked reader.
//
// Goal: at most 1 wake-up per second on average, and processor time within noise of the
// blocked reader. A blocked reader measures neither processor time nor wake-ups, so the
// ratios divide by its figure raised to a floor set at the goal (bench_figures.h): 0.05 ms
// of processor time per second (0.005% of one core) and one wake-up per second. Both
// ratios at most 1: goal met.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "bench_figures.h"
#include "bench_pty.h"
#include "bench_tour.h"

namespace {

using namespace gh::bench;
using namespace std::chrono_literals;

void BM_IdleAtMenu(benchmark::State &state, Setup setup) {
    const auto idle = idle_duration();
    for (auto _ : state) {
        TourDir dir(TourDirOptions{.local = setup == Setup::local});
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
        const std::vector<PtyChild *> both = {door.get(), &reader};
        drain_all_for(both, 1s);  // the console's first redraws and the reader's start are over

        auto door0 = cpu_sample(door->pid());
        auto base0 = cpu_sample(reader.pid());
        const auto t0 = Clock::now();
        drain_all_for(both, idle);
        auto door1 = cpu_sample(door->pid());
        auto base1 = cpu_sample(reader.pid());
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        if (interrupted()) {
            state.SkipWithError("interrupted");
            return;
        }
        if (!door->running() || !reader.running()) {
            state.SkipWithError("the door or the reader ended during the idle period");
            return;
        }
        if (!door0 || !door1 || !base0 || !base1) {
            state.SkipWithError("cannot read /proc of the door or the reader");
            return;
        }
        const double door_cpu = door1->run_s - door0->run_s;
        const double base_cpu = base1->run_s - base0->run_s;
        const double door_wakes = static_cast<double>(door1->switches - door0->switches) / wall;
        const double base_wakes = static_cast<double>(base1->switches - base0->switches) / wall;

        state.SetIterationTime(wall);
        state.counters["door_cpu_ms"] = door_cpu * 1000;
        state.counters["base_cpu_ms"] = base_cpu * 1000;
        state.counters["cpu_ratio"] = ratio(door_cpu, base_cpu, kIdleCoreShareFloor * wall);
        state.counters["door_stat_cpu_ms"] = (door1->cpu_s - door0->cpu_s) * 1000;
        state.counters["base_stat_cpu_ms"] = (base1->cpu_s - base0->cpu_s) * 1000;
        state.counters["door_wakeups_per_s"] = door_wakes;
        state.counters["base_wakeups_per_s"] = base_wakes;
        state.counters["wakeup_ratio"] = ratio(door_wakes, base_wakes, kIdleWakeupsFloor);
    }
}

// The headless door watched by gh-console: both wait without waking.
void BM_IdleAtMenuWatched(benchmark::State &state) {
    const auto idle = idle_duration();
    for (auto _ : state) {
        TourDir dir;
        std::string error;
        auto door = start_tour_at_menu(dir, Setup::headless, error);
        if (!door) {
            state.SkipWithError(("the door did not reach its menu: " + error).c_str());
            return;
        }
        ChildOptions tool_options;
        tool_options.argv = {console_tool_program(), console_socket(dir)};
        PtyChild tool(tool_options);
        PtyChild reader(reader_options(Setup::headless));
        if (!tool.started() || !reader.started()) {
            state.SkipWithError((tool.error() + reader.error()).c_str());
            return;
        }
        if (!tool.expect("Your Command:", 10s)) {
            state.SkipWithError("gh-console did not show the door's menu");
            return;
        }
        const std::vector<PtyChild *> all = {door.get(), &tool, &reader};
        drain_all_for(all, 1s);

        auto door0 = cpu_sample(door->pid());
        auto tool0 = cpu_sample(tool.pid());
        auto base0 = cpu_sample(reader.pid());
        const auto t0 = Clock::now();
        drain_all_for(all, idle);
        auto door1 = cpu_sample(door->pid());
        auto tool1 = cpu_sample(tool.pid());
        auto base1 = cpu_sample(reader.pid());
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        if (interrupted() || !door->running() || !tool.running() || !reader.running() ||
            !door0 || !door1 || !tool0 || !tool1 || !base0 || !base1) {
            state.SkipWithError("a program ended during the idle period, or /proc could not be read");
            return;
        }
        const double door_wakes = static_cast<double>(door1->switches - door0->switches) / wall;
        const double tool_wakes = static_cast<double>(tool1->switches - tool0->switches) / wall;
        const double base_wakes = static_cast<double>(base1->switches - base0->switches) / wall;
        state.SetIterationTime(wall);
        state.counters["door_cpu_ms"] = (door1->run_s - door0->run_s) * 1000;
        state.counters["tool_cpu_ms"] = (tool1->run_s - tool0->run_s) * 1000;
        state.counters["base_cpu_ms"] = (base1->run_s - base0->run_s) * 1000;
        state.counters["door_wakeups_per_s"] = door_wakes;
        state.counters["tool_wakeups_per_s"] = tool_wakes;
        state.counters["base_wakeups_per_s"] = base_wakes;
        state.counters["wakeup_ratio"] =
            ratio(std::max(door_wakes, tool_wakes), base_wakes, kIdleWakeupsFloor);
    }
}

BENCHMARK_CAPTURE(BM_IdleAtMenu, local, Setup::local)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleAtMenu, remote_console, Setup::remote)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleAtMenu, remote_headless, Setup::headless)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleAtMenuWatched)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
