// bench_figures.cpp: /proc figures of a process; median and ratio.
#include "bench_figures.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace gh::bench {

namespace {

// The value of a "Name:   value kB" line of a /proc status-like file; nullopt when absent.
std::optional<long long> field_of(const std::string &path, const std::string &name) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string line;
    // The colon and the match at column 0 keep similar names apart: "voluntary_ctxt_switches:"
    // does not match the line that begins with "nonvoluntary_ctxt_switches:".
    const std::string key = name + ":";
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        std::istringstream value(line.substr(key.size()));
        long long v = 0;
        // Extraction skips the blanks and stops after the digits, so a trailing "kB" is left
        // unread.
        if (value >> v) return v;
        return std::nullopt;
    }
    return std::nullopt;
}

// One clock tick in seconds: the unit of utime and stime.
double clock_tick_seconds() {
    // At 100 ticks a second this is 0.01 s; the static asks sysconf once.
    static const double tick = 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return tick;
}

}  // namespace

std::optional<CpuSample> cpu_sample(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc + "/stat");
    std::string text;
    if (!stat || !std::getline(stat, text)) return std::nullopt;
    // The name in parentheses may hold blanks; the fields after it are counted from 3.
    auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string skip;
    // Skips the eleven fields 3 to 13, which leaves utime (14) and stime (15) next in the stream.
    for (int field = 3; field <= 13; ++field) fields >> skip;
    unsigned long long utime = 0, stime = 0;
    if (!(fields >> utime >> stime)) return std::nullopt;
    CpuSample s;
    s.cpu_s = static_cast<double>(utime + stime) * clock_tick_seconds();
    std::error_code ec;
    bool have_run = true;
    for (const auto &task : std::filesystem::directory_iterator(proc + "/task", ec)) {
        const std::string status = task.path().string() + "/status";
        auto vol = field_of(status, "voluntary_ctxt_switches");
        auto invol = field_of(status, "nonvoluntary_ctxt_switches");
        // A thread that ends during the walk has no readable status and adds no switches.
        if (vol && invol) s.switches += *vol + *invol;
        // schedstat: run time (ns), wait time (ns), time slices.
        std::ifstream sched(task.path() / "schedstat");
        unsigned long long run_ns = 0;
        if (sched >> run_ns) s.run_s += static_cast<double>(run_ns) / 1e9;
        else have_run = false;
    }
    // Set when the task directory cannot be opened, for instance because the process ended after
    // its stat was read.
    if (ec) return std::nullopt;
    // One thread without schedstat is enough to drop the whole sum, since a partial one would read
    // too low.
    if (!have_run) s.run_s = s.cpu_s;
    return s;
}

std::optional<CpuSample> cpu_sample(const std::vector<pid_t> &pids) {
    CpuSample sum;
    for (pid_t pid : pids) {
        auto s = cpu_sample(pid);
        // A partial sum would pass for a cheaper group, so one unreadable process voids it; an
        // empty list gives zeros.
        if (!s) return std::nullopt;
        sum.run_s += s->run_s;
        sum.cpu_s += s->cpu_s;
        sum.switches += s->switches;
    }
    return sum;
}

std::optional<MemorySample> memory_sample(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    auto hwm = field_of(proc + "/status", "VmHWM");
    auto clean = field_of(proc + "/smaps_rollup", "Private_Clean");
    auto dirty = field_of(proc + "/smaps_rollup", "Private_Dirty");
    if (!hwm || !clean || !dirty) return std::nullopt;
    return MemorySample{*hwm, *clean + *dirty};
}

std::optional<MemorySample> memory_sample(const std::vector<pid_t> &pids) {
    MemorySample sum;
    for (pid_t pid : pids) {
        auto s = memory_sample(pid);
        if (!s) return std::nullopt;
        // The peaks may fall at different moments and include shared pages, so the sum can exceed
        // what the group ever held at once.
        sum.hwm_kb += s->hwm_kb;
        sum.private_kb += s->private_kb;
    }
    return sum;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    // Sorts the by-value copy, so the caller's order stays. {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// All three share one unit, and a floor above zero rules out division by zero: door 0.25, base 0,
// floor 0.5 gives 0.5.
double ratio(double door, double base, double floor) { return door / std::max(base, floor); }

}  // namespace gh::bench
