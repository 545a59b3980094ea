// bench_startup.cpp: how soon a remote caller sees the Tourguide door's welcome screen.
//
// Measured: exec of the real door (build/door/tour) for a remote caller without a console
// (headless, DOOR.SYS in its scratch directory) to the arrival of the last byte of what it
// sends before it waits for the first key. That much is found once, before the timed runs:
// the door is started and its output taken in until it has been quiet for 500 ms; the timed
// runs then wait for that many bytes on the caller's pty.
//
// Baseline: bench_startup_writer, a small C program that writes the same captured bytes to
// its standard output and then waits in read(), on the same kind of pty (raw, as the door
// sets its line; headless), timed the same way from exec to the last byte.
//
// Goal: the door takes at most 1.5 times as long as the writer. Each figure is the median of
// GH_BENCH_RUNS runs (20 by default), door and writer taking turns.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_figures.h"
#include "bench_pty.h"
#include "bench_tour.h"

namespace {

using namespace gh::bench;
using namespace std::chrono_literals;

constexpr auto kRunTimeout = 10s;

double ms_since(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void BM_StartToWelcome(benchmark::State &state) {
    const int runs = env_int("GH_BENCH_RUNS", 20);
    for (auto _ : state) {
        TourDir dir;
        if (!dir.ok()) {
            state.SkipWithError(dir.error().c_str());
            return;
        }
        std::string welcome;
        {
            PtyChild door(tour_options(dir, Setup::headless));
            if (!door.started()) {
                state.SkipWithError(door.error().c_str());
                return;
            }
            door.settle(500ms, kRunTimeout);
            welcome = door.output();
        }
        if (welcome.find(kWelcomePrompt) == std::string::npos) {
            state.SkipWithError("the door did not show its welcome screen");
            return;
        }
        const std::string welcome_file = (dir.path() / "WELCOME.OUT").string();
        if (!dir.write("WELCOME.OUT", welcome)) {
            state.SkipWithError("cannot write the captured welcome screen");
            return;
        }

        std::vector<double> door_ms, writer_ms;
        ChildOptions writer_options;
        writer_options.argv = {bench_program("bench_startup_writer"), welcome_file};
        writer_options.setup = Setup::headless;
        writer_options.raw_line = true;
        // One timed run: exec to the arrival of the welcome screen's last byte, in ms.
        auto timed = [&](const ChildOptions &options, std::string &error) -> double {
            PtyChild child(options);
            if (!child.started()) {
                error = child.error();
                return -1;
            }
            StreamResult r = read_stream(child, {.bytes = welcome.size()}, kRunTimeout);
            if (!r.ok) {
                error = r.error;
                return -1;
            }
            return ms_since(child.start_time(), r.end);
        };
        const ChildOptions door_options = tour_options(dir, Setup::headless);
        for (int run = 0; run < runs; ++run) {
            std::string error;
            const double door = timed(door_options, error);
            const double writer = door < 0 ? -1 : timed(writer_options, error);
            if (door < 0 || writer < 0) {
                state.SkipWithError(("the welcome screen did not arrive: " + error).c_str());
                return;
            }
            door_ms.push_back(door);
            writer_ms.push_back(writer);
        }
        const double door = median(door_ms), writer = median(writer_ms);
        state.SetIterationTime(door / 1000);
        state.counters["door_ms"] = door;
        state.counters["writer_ms"] = writer;
        state.counters["ratio"] = ratio(door, writer, 1e-3);
        state.counters["bytes"] = static_cast<double>(welcome.size());
    }
}
BENCHMARK(BM_StartToWelcome)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
