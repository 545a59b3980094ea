// bench_throughput.cpp: how fast the Tourguide door sends a long display file to a remote
// caller who reads as fast as the line allows.
//
// Measured: the real door (build/door/tour) with TOUR1.ANS and TOUR1.ASC of its scratch
// directory replaced by 1 MiB (1048576 bytes) of display text, the shipped TOUR1.ANS's (and
// TOUR1.ASC's) lines over and over, ending in a marker line. The caller's DOOR.SYS gives a
// screen length of 65535 lines, more than the file has, so the door need not pause; a
// "Continue? [Y/n/=]" that comes all the same is answered with '=' (non-stop) and counted
// (prompts). The timed span runs from typing '1' at the menu to the arrival of the marker on
// the caller's pty, read by one loop of poll() and read() of 64 KiB into a discard buffer.
// Two cases: no console (headless), and the sysop's console as the controlling terminal on a
// second pty, drained by the same loop.
//
// Baseline: cat of the same 1 MiB file on the same kind of pty (raw, as the door sets its
// line; the same set-up; the same reader loop), timed from exec to the marker's arrival.
//
// Goal: the door takes at most 1.25 times as long as cat (at least 0.8 of its speed), in
// both cases. Each figure is the median of GH_BENCH_RUNS runs (5 by default), door and cat
// taking turns; every run starts a new door.
//
// A third case measures an attached console that never reads: headless doors with a watcher
// connected to their console socket (its receive buffer made small, nothing ever read)
// against headless doors without one, taking turns. Goal: at most 1.10 times as long.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "bench_pty.h"
#include "bench_tour.h"

namespace {

using namespace gh::bench;
using namespace std::chrono_literals;

constexpr size_t kFileSize = 1048576;
constexpr std::string_view kMarker = "-- the end of the benchmark's display file, 5b1f9d --";
constexpr auto kRunTimeout = 120s;

// 1 MiB of the lines of `source` (each with its CR LF), a blank line padding to size, and
// the marker line in the default colour.
std::string big_display_file(const std::filesystem::path &source) {
    std::ifstream in(source, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string art = s.str();
    std::vector<std::string> lines;
    for (size_t at = 0; at < art.size();) {
        size_t end = art.find("\r\n", at);
        if (end == std::string::npos) end = art.size();
        else end += 2;
        lines.push_back(art.substr(at, end - at));
        at = end;
    }
    const std::string last = "\x1b[0m" + std::string(kMarker) + "\r\n";
    std::string text;
    if (lines.empty()) return text;
    for (size_t i = 0; text.size() + lines[i].size() + last.size() <= kFileSize;
         i = (i + 1) % lines.size())
        text += lines[i];
    size_t pad = kFileSize - text.size() - last.size();
    if (pad >= 2) text += std::string(pad - 2, ' ') + "\r\n";
    else text += std::string(pad, ' ');
    return text + last;
}

// A watcher of the door's console socket that never reads.
class SleepingWatcher {
public:
    explicit SleepingWatcher(const std::string &path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 4096;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    ~SleepingWatcher() { ::close(fd_); }
    bool connected() const { return connected_; }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// The two 1 MiB display files, made once from the shipped TOUR1.
struct BigFiles {
    std::string ans = big_display_file(door_files_dir() / "TOUR1.ANS");
    std::string asc = big_display_file(door_files_dir() / "TOUR1.ASC");
    bool ok() const { return ans.size() == kFileSize && asc.size() == kFileSize; }
};

// A scratch directory whose TOUR1 is the big file; nullptr, with the reason, when it cannot
// be written.
std::unique_ptr<TourDir> big_file_dir(const BigFiles &files, std::string &error) {
    auto dir = std::make_unique<TourDir>(TourDirOptions{.screen_length = 65535});
    if (!dir->write("TOUR1.ANS", files.ans) || !dir->write("TOUR1.ASC", files.asc)) {
        error = "cannot write the 1 MiB display file";
        return nullptr;
    }
    return dir;
}

// One door in `dir` showing the file, with or without a sleeping watcher: milliseconds from
// typing '1' to the marker, and the page prompts met; ms negative, with the reason in
// `error`, when the run failed.
struct DoorRun {
    double ms = -1;
    int prompts = 0;
};
DoorRun door_run(const TourDir &dir, Setup setup, bool watched, std::string &error) {
    auto door = start_tour_at_menu(dir, setup, error);
    if (!door) {
        error = "the door did not reach its menu: " + error;
        return {};
    }
    std::unique_ptr<SleepingWatcher> watcher;
    if (watched) {
        watcher = std::make_unique<SleepingWatcher>(console_socket(dir));
        if (!watcher->connected()) {
            error = "cannot attach to the door's console socket";
            return {};
        }
        door->settle(50ms, 1s);  // the door takes the watcher in and sends its first page
    }
    const auto t0 = Clock::now();
    if (!door->type("1")) {
        error = "cannot type at the menu";
        return {};
    }
    StreamResult r = read_stream(*door, {.marker = kMarker}, kRunTimeout);
    if (!r.ok) {
        error = "the door's file did not arrive: " + r.error;
        return {};
    }
    return {std::chrono::duration<double, std::milli>(r.end - t0).count(), r.prompts};
}

void BM_ShowOneMiB(benchmark::State &state, Setup setup) {
    const int runs = env_int("GH_BENCH_RUNS", 5);
    const BigFiles files;
    if (!files.ok()) {
        state.SkipWithError("cannot make the 1 MiB display file from the shipped TOUR1");
        return;
    }
    for (auto _ : state) {
        std::vector<double> door_ms, cat_ms;
        int prompts = 0;
        for (int run = 0; run < runs; ++run) {
            std::string error;
            auto dir = big_file_dir(files, error);
            const DoorRun door = dir ? door_run(*dir, setup, false, error) : DoorRun{};
            if (door.ms < 0) {
                state.SkipWithError(error.c_str());
                return;
            }
            door_ms.push_back(door.ms);
            prompts += door.prompts;
            ChildOptions o;
            o.argv = {"/bin/cat", (dir->path() / "TOUR1.ANS").string()};
            o.setup = setup;
            o.raw_line = true;
            PtyChild cat(o);
            if (!cat.started()) {
                state.SkipWithError(cat.error().c_str());
                return;
            }
            StreamResult r = read_stream(cat, {.marker = kMarker}, kRunTimeout);
            if (!r.ok) {
                state.SkipWithError(("cat's output did not arrive: " + r.error).c_str());
                return;
            }
            cat_ms.push_back(std::chrono::duration<double, std::milli>(r.end - cat.start_time()).count());
        }
        const double door = median(door_ms), cat = median(cat_ms);
        state.SetIterationTime(door / 1000);
        state.counters["door_ms"] = door;
        state.counters["cat_ms"] = cat;
        state.counters["ratio"] = ratio(door, cat, 1e-3);
        state.counters["prompts"] = prompts;
    }
}

void BM_ShowOneMiBToASleepingWatcher(benchmark::State &state) {
    const int runs = env_int("GH_BENCH_RUNS", 5);
    const BigFiles files;
    if (!files.ok()) {
        state.SkipWithError("cannot make the 1 MiB display file from the shipped TOUR1");
        return;
    }
    for (auto _ : state) {
        std::vector<double> alone_ms, watched_ms;
        for (int run = 0; run < runs; ++run) {
            std::string error;
            auto alone_dir = big_file_dir(files, error);
            const DoorRun alone = alone_dir ? door_run(*alone_dir, Setup::headless, false, error) : DoorRun{};
            auto watched_dir = alone.ms < 0 ? nullptr : big_file_dir(files, error);
            const DoorRun watched =
                watched_dir ? door_run(*watched_dir, Setup::headless, true, error) : DoorRun{};
            if (alone.ms < 0 || watched.ms < 0) {
                state.SkipWithError(error.c_str());
                return;
            }
            alone_ms.push_back(alone.ms);
            watched_ms.push_back(watched.ms);
        }
        const double alone = median(alone_ms), watched = median(watched_ms);
        state.SetIterationTime(watched / 1000);
        state.counters["watched_ms"] = watched;
        state.counters["alone_ms"] = alone;
        state.counters["ratio"] = ratio(watched, alone, 1e-3);
    }
}

BENCHMARK(BM_ShowOneMiBToASleepingWatcher)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_ShowOneMiB, headless, Setup::headless)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShowOneMiB, remote_console, Setup::remote)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
