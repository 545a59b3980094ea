// bench_idle.cpp: what a door costs while it waits for a key, and how soon a key typed is
// echoed.
//
// The small test door (tests/e2e/test_door) runs a local session on an 80x25 pty, as a sysop
// would see it. BM_IdleCpu lets it wait for a key for 30 seconds and reports the processor
// time it used meanwhile, as the door's own getrusage() tells it (the door writes it to
// RUSAGE.TXT on the key 'r'). BM_EchoLatency types one key at a time and times until the door's screen update
// carrying it arrives on the pty. BM_WaitWithHungUpConsole measures giveup_slice in-process
// with a console descriptor that has hung up (it reports POLLHUP on every poll), the case
// that would turn a wait into a spin. BM_BarePollFloor is the yardstick: a loop doing
// nothing but one-tick poll() waits, the least any door that wakes every tick can cost on
// the machine at hand.
//
// The door's path: GH_TEST_DOOR in the environment, else the one built with the tests.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/event_loop.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kIdleTime = 30s;
constexpr auto kReplyWait = 5s;

std::string door_path() {
    if (const char *p = std::getenv("GH_TEST_DOOR")) return p;
#ifdef GH_TEST_DOOR_PATH
    return GH_TEST_DOOR_PATH;
#else
    return "tests/e2e/test_door";
#endif
}

// The test door on a pty of its own, in a scratch directory with a local-mode configuration.
class DoorOnPty {
public:
    DoorOnPty() {
        char tmpl[] = "/tmp/gh-bench-idle-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        std::ofstream(dir_ / "SESSION.CFG") << "LocalMode\r\nSysopName Bench Sysop\r\n";
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            ::setenv("TERM", "xterm-256color", 1);
            ::setenv("LANG", "C.UTF-8", 1);
            if (::chdir(dir_.c_str()) != 0) ::_exit(127);
            std::string path = door_path();
            ::execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~DoorOnPty() {
        if (pid_ > 0) {
            type("q");
            if (!wait_exit(2s)) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        if (master_ >= 0) ::close(master_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    bool started() const { return pid_ > 0 && master_ >= 0; }
    void type(std::string_view bytes) {
        ssize_t n = ::write(master_, bytes.data(), bytes.size());
        (void)n;
    }
    // Reads what the door wrote until `text` has arrived past `from` or the time is up;
    // returns where it was found.
    std::optional<size_t> wait_for(std::string_view text, size_t from,
                                   Clock::duration timeout) {
        auto deadline = Clock::now() + timeout;
        for (;;) {
            if (auto at = out_.find(text, from); at != std::string::npos) return at;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return std::nullopt;
            pump(static_cast<int>(left.count()));
        }
    }
    // Keeps reading (the door must never stall on a full pty) for the whole duration.
    void drain_for(Clock::duration d) {
        auto deadline = Clock::now() + d;
        for (auto now = Clock::now(); now < deadline; now = Clock::now())
            pump(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1);
    }
    size_t received() const { return out_.size(); }
    // Waits until `ch` arrives past `from` as a character shown, not as a byte inside an
    // escape sequence of the screen update.
    bool wait_for_shown(char ch, size_t from, Clock::duration timeout) {
        auto deadline = Clock::now() + timeout;
        size_t at = from;
        enum class Esc { none, start, csi } esc = Esc::none;
        for (;;) {
            for (; at < out_.size(); ++at) {
                auto b = static_cast<unsigned char>(out_[at]);
                switch (esc) {
                case Esc::none:
                    if (b == 0x1B) esc = Esc::start;
                    else if (b == static_cast<unsigned char>(ch)) return true;
                    break;
                case Esc::start: esc = b == '[' ? Esc::csi : Esc::none; break;
                case Esc::csi: if (b >= 0x40 && b <= 0x7E) esc = Esc::none; break;
                }
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pump(static_cast<int>(left.count()));
        }
    }
    // The door's own processor time, in microseconds, as it reports it on 'r'.
    std::optional<long long> cpu_micros() {
        fs::path report = dir_ / "RUSAGE.TXT";
        std::error_code ec;
        fs::remove(report, ec);
        type("r");
        auto deadline = Clock::now() + kReplyWait;
        while (Clock::now() < deadline) {
            long long user = 0, sys = 0;
            if (std::FILE *f = std::fopen(report.c_str(), "r")) {
                int got = std::fscanf(f, "%lld %lld", &user, &sys);
                std::fclose(f);
                if (got == 2) return user + sys;
            }
            pump(10);
        }
        return std::nullopt;
    }

private:
    void pump(int timeout_ms) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return;
        char buf[4096];
        for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;) out_.append(buf, static_cast<size_t>(n));
    }
    bool wait_exit(Clock::duration timeout) {
        auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return true;
            pump(20);
        }
        return false;
    }

    fs::path dir_;
    int master_ = -1;
    pid_t pid_ = -1;
    std::string out_;
};

void BM_IdleCpu(benchmark::State &state) {
    for (auto _ : state) {
        DoorOnPty door;
        if (!door.started() || !door.wait_for("READY", 0, kReplyWait)) {
            state.SkipWithError("the test door did not start");
            return;
        }
        door.drain_for(1s);  // start-up redraws settle
        auto before = door.cpu_micros();
        auto t0 = Clock::now();
        door.drain_for(kIdleTime);
        auto after = door.cpu_micros();
        auto wall = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!before || !after) {
            state.SkipWithError("the test door did not report its usage");
            return;
        }
        double cpu_s = static_cast<double>(*after - *before) / 1e6;
        state.SetIterationTime(wall);
        state.counters["idle_cpu_ms"] = cpu_s * 1000.0;
        state.counters["idle_cpu_percent"] = cpu_s / wall * 100.0;
    }
}
BENCHMARK(BM_IdleCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_EchoLatency(benchmark::State &state) {
    DoorOnPty door;
    if (!door.started() || !door.wait_for("READY", 0, kReplyWait)) {
        state.SkipWithError("the test door did not start");
        return;
    }
    door.drain_for(500ms);
    // Letters the door only echoes (q, r and x mean something to it).
    static constexpr char kLetters[] = "abcdefghijklmnop";
    size_t i = 0;
    double worst = 0;
    for (auto _ : state) {
        char key[2] = {kLetters[i++ % (sizeof kLetters - 1)], 0};
        size_t from = door.received();
        auto t0 = Clock::now();
        door.type(key);
        bool shown = door.wait_for_shown(key[0], from, kReplyWait);
        double took = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!shown) {
            state.SkipWithError("a key was not echoed");
            return;
        }
        worst = std::max(worst, took);
        state.SetIterationTime(took);
        door.drain_for(5ms);  // let the rest of the redraw arrive before the next key
    }
    state.counters["worst_ms"] = worst * 1000.0;
}
BENCHMARK(BM_EchoLatency)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// A console whose descriptor has hung up: every poll on it returns at once with POLLHUP.
class HungUpConsole : public gh::platform::Console {
public:
    HungUpConsole() {
        int p[2];
        if (::pipe(p) == 0) {
            fd_ = p[0];
            ::close(p[1]);
        }
    }
    ~HungUpConsole() override {
        if (fd_ >= 0) ::close(fd_);
    }
    bool present(const gh::platform::ScreenImage &, bool) override { return true; }
    int read_key() override { return -1; }
    int poll_fd() const override { return fd_; }
    void bell() override {}
    void suspend() override {}
    void resume() override {}
    void close() override {}

private:
    int fd_ = -1;
};

double cpu_seconds() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void BM_WaitWithHungUpConsole(benchmark::State &state) {
    HungUpConsole console;
    gh::platform::set_console(&console);
    double cpu0 = cpu_seconds();
    for (auto _ : state) giveup_slice();
    double cpu = cpu_seconds() - cpu0;
    gh::platform::set_console(nullptr);
    state.counters["cpu_us_per_wait"] =
        benchmark::Counter(cpu * 1e6 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_WaitWithHungUpConsole)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_BarePollFloor(benchmark::State &state) {
    for (auto _ : state) {
        double cpu0 = cpu_seconds();
        auto t0 = Clock::now();
        for (int i = 0; i < 182; ++i) ::poll(nullptr, 0, 55);  // about 10 s of ticks
        double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        double cpu = cpu_seconds() - cpu0;
        state.SetIterationTime(wall);
        state.counters["idle_cpu_ms"] = cpu * 1000.0;
        state.counters["idle_cpu_percent"] = cpu / wall * 100.0;
    }
}
BENCHMARK(BM_BarePollFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
