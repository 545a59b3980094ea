// bench_interpreter: the local emulation interpreter's throughput on the fixture art, beside
// libvterm's parser and screen on the same bytes.
//
// Every file is cut into pieces as the file display reads it (at most 255 bytes, ending after
// a line feed, each cut at its first NUL); both sides get exactly those bytes. The interpreter
// draws on a fresh 80x25 page per pass, libvterm on a reset 80x25 screen. The custom main
// prints both rates in MB/s and their ratio after Google Benchmark's own table.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "screen/phys.h"
#include "terminal/display_lines.h"
#include "terminal/interpreter.h"
#include "terminal/interpreter_state.h"

namespace {

struct Corpus {
    std::vector<std::string> pieces;  // each what emulate_string would be given
    std::size_t bytes = 0;
    int files = 0;
};

const Corpus &corpus()
{
    static const Corpus c = [] {
        Corpus out;
        const char *env = std::getenv("GH_FIXTURES");
        const std::filesystem::path dir = std::filesystem::path(env ? env : GH_FIXTURES_DIR) / "ansi";
        std::vector<std::filesystem::path> files;
        for (const auto &e : std::filesystem::directory_iterator(dir))
            if (e.is_regular_file() && e.path().extension() != ".md") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        char line[gh::terminal::kDisplayLineMax + 1];
        for (const auto &path : files) {
            std::unique_ptr<std::FILE, int (*)(std::FILE *)> f(std::fopen(path.c_str(), "rb"), std::fclose);
            if (!f) continue;
            ++out.files;
            gh::terminal::DisplayLineReader lines(f.get());
            while (lines.next(line) > 0) {
                out.pieces.emplace_back(line);
                out.bytes += out.pieces.back().size();
            }
        }
        return out;
    }();
    return c;
}

void BM_Interpreter(benchmark::State &state)
{
    const Corpus &c = corpus();
    for (auto _ : state) {
        phys_init();
        gh::terminal::emulator_reset_all();
        for (const std::string &p : c.pieces) emulate_string(p.c_str(), 0);
        benchmark::DoNotOptimize(phys_buffer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}
BENCHMARK(BM_Interpreter)->Name("interpreter");

void BM_Libvterm(benchmark::State &state)
{
    const Corpus &c = corpus();
    VTerm *vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 0);  // the art is CP437 bytes, not UTF-8
    VTermScreen *screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    for (auto _ : state) {
        vterm_screen_reset(screen, 1);
        for (const std::string &p : c.pieces) vterm_input_write(vt, p.data(), p.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
    vterm_free(vt);
}
BENCHMARK(BM_Libvterm)->Name("libvterm");

// Keeps each run's rate so that main can print the comparison.
class RateReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so a log or a pipe gets plain text.
    RateReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_None) {}
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            const auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end() && r.run_type == Run::RT_Iteration)
                rates[r.benchmark_name()] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const Corpus &c = corpus();
    std::printf("fixture art: %d files, %zu bytes in %zu pieces\n", c.files, c.bytes, c.pieces.size());
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto mine = reporter.rates.find("interpreter");
    const auto theirs = reporter.rates.find("libvterm");
    if (mine == reporter.rates.end() || theirs == reporter.rates.end()) return 0;
    constexpr double kMB = 1e6;
    std::printf("\ninterpreter %.1f MB/s, libvterm %.1f MB/s, interpreter/libvterm %.2f\n",
                mine->second / kMB, theirs->second / kMB, mine->second / theirs->second);
    return 0;
}
