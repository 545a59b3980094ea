// bench_tour.cpp: the door's scratch directory, its start to the menu, the idle fleet, the
// benchmarks' paths and settings.
#include "bench_tour.h"

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>

namespace gh::bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Prepares a scratch directory for each door, starts the door in it on a pty and steps it through
// its opening screens by waiting for known prompt texts. The door, the display files and the
// console tool are looked up in the environment first, then at a compiled-in path, then relative
// to the running executable. A TourDir has to be ok before a door is started from it, since the
// door's working directory and console socket both lie inside. The failures checked for come back
// as text in an error string, and callers test for them before the next step.
constexpr auto kScreenWait = 10s;

// TOUR.CFG: no paging hours, and no inactivity cut-off within any idle period measured.
constexpr std::string_view kConfig = "SysopName Bench Sysop\r\nInactivityTimeout 32000\r\n";

// The 52 lines of a DOOR.SYS for a remote ANSI caller on COM1 at 38400 bps with 999
// minutes left; line 21, the screen length, is the caller's.
std::string door_sys(int screen_length) {
    // DOOR.SYS gives each line its meaning by position, so an entry added or dropped shifts all
    // that follow. One too few still compiles and leaves the last line empty.
    std::array<std::string, 52> lines = {
        "COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y",
        "Y", "John Smith", "Springfield, IL", "217-555-0142", "217-555-0142", "SECRET", "30", "42",
        "03/14/24", "59940", "999", "GR", "24", "N", "A", "0",
        "12/31/25", "17", "Z", "3", "12", "0", "10240", "07/04/70",
        "C:\\SBBS\\NODE1\\", "C:\\SBBS\\DATA\\", "Jane Doe", "Smitty", "00:00", "Y", "N", "Y",
        "7", "0", "06/01/24", "14:30", "21:05", "999", "0", "250",
        "1480", "", "0", "5",
    };
    lines[20] = std::to_string(screen_length);
    std::string text;
    for (const std::string &line : lines) text += line + "\r\n";
    return text;
}

std::string exe_dir() {
    char exe[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. On
    // failure the path is empty and the result is ".".
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, n > 0 ? static_cast<size_t>(n) : 0);
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

std::string tour_program() {
    if (const char *p = std::getenv("GH_TOUR")) return p;
#ifdef GH_TOUR_PATH
    return GH_TOUR_PATH;
#else
    return exe_dir() + "/../door/tour";
#endif
}

fs::path door_files_dir() {
    if (const char *p = std::getenv("GH_DOOR_FILES")) return p;
#ifdef GH_DOOR_FILES_DIR
    return GH_DOOR_FILES_DIR;
#else
    // Two levels up, because the benchmarks run from the bench folder inside the build folder:
    // build/bench/../../door is door in the source tree.
    return exe_dir() + "/../../door";
#endif
}

std::string console_tool_program() {
    if (const char *p = std::getenv("GH_CONSOLE")) return p;
#ifdef GH_CONSOLE_PATH
    return GH_CONSOLE_PATH;
#else
    return exe_dir() + "/../tools/gh-console";
#endif
}

std::string bench_program(std::string_view name) { return exe_dir() + "/" + std::string(name); }

int env_int(const char *name, int fallback) {
    const char *text = std::getenv(name);
    if (!text || !*text) return fallback;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    // The whole text must be a number: "20" gives 20, while "20x", "0" and "-3" give the fallback.
    // The upper bound keeps the cast to int in range and also rejects the value strtol returns on
    // overflow.
    return *end == '\0' && v > 0 && v < (1L << 30) ? static_cast<int>(v) : fallback;
}

std::chrono::seconds idle_duration() { return std::chrono::seconds(env_int("GH_BENCH_IDLE_SECONDS", 30)); }

TourDir::TourDir(const TourDirOptions &options) : local_(options.local) {
    char tmpl[] = "/tmp/gh-bench-tour-XXXXXX";
    // mkdtemp fills in the X's in place, so the template is a writable array. On failure dir_
    // stays empty, which tells the destructor to remove nothing.
    if (!::mkdtemp(tmpl)) {
        error_ = "mkdtemp failed";
        return;
    }
    dir_ = tmpl;
    std::error_code ec;
    int copied = 0;
    for (const auto &entry : fs::directory_iterator(door_files_dir(), ec)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".ANS" && ext != ".ASC") continue;
        if (!fs::copy_file(entry.path(), dir_ / entry.path().filename(), ec)) break;
        ++copied;
    }
    // The count catches a source directory that can be read but holds no display files, where ec
    // reports no error.
    if (ec || copied == 0) {
        error_ = "cannot copy the display files from " + door_files_dir().string();
        return;
    }
    std::string config(kConfig);
    if (local_) config += "LocalMode\r\n";
    if (!write("TOUR.CFG", config) || (!local_ && !write("DOOR.SYS", door_sys(options.screen_length))))
        error_ = "cannot write the configuration in " + dir_.string();
}

TourDir::~TourDir() {
    if (dir_.empty()) return;
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

bool TourDir::write(const std::string &name, std::string_view bytes) {
    std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing first brings out write errors that would otherwise appear only when the stream
    // closes. A failed open gives false here too.
    return static_cast<bool>(out.flush());
}

std::string console_socket(const TourDir &dir) { return (dir.path() / "console.sock").string(); }

ChildOptions tour_options(const TourDir &dir, Setup setup) {
    ChildOptions o;
    // Each door offers its console in its own directory, as each node of a BBS has its own.
    o.argv = {tour_program(), "--console=" + console_socket(dir)};
    // The door names TOUR.CFG and its display files without a path, so it has to run inside its
    // directory.
    o.cwd = dir.path().string();
    o.setup = setup;
    return o;
}

ChildOptions reader_options(Setup setup) {
    ChildOptions o;
    o.argv = {bench_program("bench_blocked_reader")};
    o.setup = setup;
    o.raw_line = true;
    return o;
}

// Enter may be typed as soon as the prompt is there: the door empties its key buffer before
// it draws the welcome screen, not after.
bool pass_welcome(PtyChild &door, std::string &error) {
    if (!door.expect(kWelcomePrompt, kScreenWait)) {
        error = "the welcome screen did not come";
        return false;
    }
    // Carriage return is needed: the door's wait for Enter drops every other key, line feed
    // included.
    if (!door.type("\r") || !door.expect(kMenuPrompt, kScreenWait)) {
        error = "the menu did not come";
        return false;
    }
    return true;
}

std::unique_ptr<PtyChild> start_tour_at_menu(const TourDir &dir, Setup setup, std::string &error) {
    if (!dir.ok()) {
        error = dir.error();
        return nullptr;
    }
    auto door = std::make_unique<PtyChild>(tour_options(dir, setup));
    if (!door->started()) {
        error = door->error();
        return nullptr;
    }
    if (!pass_welcome(*door, error)) return nullptr;
    // The door still changes colour after printing the prompt, so late bytes are taken in here and
    // do not count towards the caller's measurement.
    door->settle(100ms, 2s);
    return door;
}

// All doors are started first and then taken to the menu one by one: the later ones have
// drawn their welcome screen meanwhile.
bool IdleFleet::start(int count, Setup setup) {
    for (int i = 0; i < count; ++i) {
        // The directory has to match the set-up: a local one gets LocalMode and no drop file.
        dirs_.push_back(std::make_unique<TourDir>(TourDirOptions{.local = setup == Setup::local}));
        if (!dirs_.back()->ok()) {
            error_ = dirs_.back()->error();
            return false;
        }
        doors_.push_back(std::make_unique<PtyChild>(tour_options(*dirs_.back(), setup)));
        if (!doors_.back()->started()) {
            error_ = doors_.back()->error();
            return false;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (!pass_welcome(*doors_[static_cast<size_t>(i)], error_)) {
            // Numbered from one: a failure at i = 2 reads "door 3: the menu did not come".
            error_ = "door " + std::to_string(i + 1) + ": " + error_;
            return false;
        }
    }
    for (int i = 0; i < count; ++i) {
        readers_.push_back(std::make_unique<PtyChild>(reader_options(setup)));
        if (!readers_.back()->started()) {
            error_ = readers_.back()->error();
            return false;
        }
    }
    return true;
}

std::vector<pid_t> IdleFleet::door_pids() const {
    std::vector<pid_t> pids;
    for (const auto &d : doors_) pids.push_back(d->pid());
    return pids;
}

std::vector<pid_t> IdleFleet::reader_pids() const {
    std::vector<pid_t> pids;
    for (const auto &r : readers_) pids.push_back(r->pid());
    return pids;
}

// The pointers are borrowed and hold only while the fleet lives. Doors come first: with a count of
// 2, entries 0 and 1 are doors, 2 and 3 readers.
std::vector<PtyChild *> IdleFleet::children() const {
    std::vector<PtyChild *> all;
    for (const auto &d : doors_) all.push_back(d.get());
    for (const auto &r : readers_) all.push_back(r.get());
    return all;
}

}  // namespace gh::bench
