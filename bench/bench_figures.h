// bench_figures.h: what the whole-process benchmarks measure of a process, from /proc, and
// how they put a door's figure beside its baseline's.
//
// Owns the reading of /proc/PID/stat and /proc/PID/task/*/schedstat (processor time),
// /proc/PID/task/*/status (context switches), /proc/PID/status (VmHWM) and
// /proc/PID/smaps_rollup (private memory), and the median and ratio of figures. Starting
// the processes is bench_pty.h's.
#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace gh::bench {

// Processor time and wake-ups of a process so far.
struct CpuSample {
    // Time on the processor, summed over the threads' /proc/PID/task/TID/schedstat (in
    // nanoseconds there). The accounting behind utime and stime samples at clock ticks, so
    // a process that wakes often for a few microseconds shows little or nothing there:
    // this is the figure the ratios use. Without schedstat it is cpu_s.
    double run_s = 0;
    double cpu_s = 0;        // utime + stime of /proc/PID/stat, in seconds (clock ticks)
    long long switches = 0;  // voluntary + involuntary context switches, summed over threads
};
std::optional<CpuSample> cpu_sample(pid_t pid);
// The sum over several processes; nullopt when any of them cannot be read.
std::optional<CpuSample> cpu_sample(const std::vector<pid_t> &pids);

// Memory of a process now, in KiB.
struct MemorySample {
    long long hwm_kb = 0;      // VmHWM: peak resident set
    long long private_kb = 0;  // Private_Clean + Private_Dirty: pages no other process maps
};
std::optional<MemorySample> memory_sample(pid_t pid);
std::optional<MemorySample> memory_sample(const std::vector<pid_t> &pids);  // summed

// The median of a set of figures (the mean of the middle two for an even count); 0 if empty.
double median(std::vector<double> values);

// door / base, with base raised to `floor` first. A blocked reader measures no processor
// time and no wake-up at all, so the idle benchmarks raise it to the floors below, set at
// their goals: an idle ratio of 1 or less means the door is within that noise of it.
double ratio(double door, double base, double floor);

// The idle floors, per process: 0.005% of one core (0.05 ms of processor time a second; 100
// doors at it make the 0.5% of a core aimed at) and one wake-up a second.
inline constexpr double kIdleCoreShareFloor = 0.00005;
inline constexpr double kIdleWakeupsFloor = 1.0;

}  // namespace gh::bench
