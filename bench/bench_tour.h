// bench_tour.h: the Tourguide door set up as a BBS would start it, for the whole-process
// benchmarks, and the baseline programs beside it.
//
// Owns the door's scratch directory (the shipped display files, a TOUR.CFG, a DOOR.SYS for
// a remote caller), the way to the door's menu prompt, a fleet of idle doors with as many
// blocked readers, and the benchmarks' settings from the environment. The ptys and
// processes are bench_pty.h's.
//
// Paths: the door is $GH_TOUR, else build/door/tour beside the benchmarks; the display files
// come from $GH_DOOR_FILES, else door/ of the source tree; the baseline programs
// (bench_blocked_reader, bench_startup_writer) are beside the benchmark programs.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_pty.h"

namespace gh::bench {

std::string tour_program();
std::filesystem::path door_files_dir();
// A program built beside the running benchmark (bench/NAME in the build folder).
std::string bench_program(std::string_view name);

// An integer from the environment, or `fallback` when unset, unreadable or not positive.
int env_int(const char *name, int fallback);
// How long the idle benchmarks wait: GH_BENCH_IDLE_SECONDS, 30 by default. Keep it under
// 50 minutes: a local session has 60 and the drop file gives 999.
std::chrono::seconds idle_duration();

struct TourDirOptions {
    bool local = false;      // LocalMode in TOUR.CFG and no drop file; else a DOOR.SYS
    int screen_length = 24;  // the caller's screen length in DOOR.SYS (line 21)
};

// A scratch directory holding the door's display files, TOUR.CFG and (remote) DOOR.SYS;
// removed with everything in it when the object goes.
class TourDir {
public:
    explicit TourDir(const TourDirOptions &options = {});
    ~TourDir();
    TourDir(const TourDir &) = delete;
    TourDir &operator=(const TourDir &) = delete;

    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }
    const std::filesystem::path &path() const { return dir_; }
    bool local() const { return local_; }
    // Writes (or replaces) a file of the directory.
    bool write(const std::string &name, std::string_view bytes);

private:
    std::filesystem::path dir_;
    std::string error_;
    bool local_ = false;
};

// The gh-console tool (GH_CONSOLE, else the build's).
std::string console_tool_program();
// Where the door in `dir` offers its console (--console).
std::string console_socket(const TourDir &dir);
// The door in `dir` on the set-up (use Setup::local for a local directory).
ChildOptions tour_options(const TourDir &dir, Setup setup);
// The baseline: a program blocked in read() on its pty until the pty closes.
ChildOptions reader_options(Setup setup);

// The texts the door waits on.
inline constexpr std::string_view kWelcomePrompt = "Press [Enter] to continue";
inline constexpr std::string_view kMenuPrompt = "Your Command:";

// Waits for the welcome screen, leaves it with Enter and waits for the menu prompt. False,
// with the reason in `error`, when a screen does not come in time.
bool pass_welcome(PtyChild &door, std::string &error);
// Starts the door and takes it to the menu prompt, then lets its output settle; nullptr,
// with the reason, on failure.
std::unique_ptr<PtyChild> start_tour_at_menu(const TourDir &dir, Setup setup, std::string &error);

// `count` doors waiting at their menu, each in its own directory and on its own ptys, and
// `count` blocked readers on the same set-up. Everything is killed and removed when the
// fleet goes (the doors before their directories).
class IdleFleet {
public:
    bool start(int count, Setup setup);
    const std::string &error() const { return error_; }
    std::vector<pid_t> door_pids() const;
    std::vector<pid_t> reader_pids() const;
    std::vector<PtyChild *> children() const;  // doors and readers, for drain_all_for
    int size() const { return static_cast<int>(doors_.size()); }

private:
    std::vector<std::unique_ptr<TourDir>> dirs_;  // declared first, so destroyed last
    std::vector<std::unique_ptr<PtyChild>> doors_;
    std::vector<std::unique_ptr<PtyChild>> readers_;
    std::string error_;
};

}  // namespace gh::bench
