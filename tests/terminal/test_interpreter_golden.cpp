// test_interpreter_golden.cpp: the real ANSI and ASCII art of tests/fixtures/ansi drawn by the
// interpreter, read line by line as the file display reads it, compared cell for cell with
// the golden dumps in tests/fixtures/golden (the "gh-view --cells" form, checked by eye).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "screen/page_dump.h"
#include "screen/phys.h"
#include "terminal/display_lines.h"
#include "terminal/interpreter.h"
#include "terminal/interpreter_state.h"

namespace fs = std::filesystem;

namespace {

fs::path fixtures()
{
    const char *env = std::getenv("GH_FIXTURES");
    return env ? fs::path(env) : fs::path("../fixtures");
}

std::vector<std::string> art_files()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(fixtures() / "ansi", ec))
        if (e.is_regular_file() && e.path().extension() != ".md") names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Draws the file as the file display does for an interpreted file, on a fresh screen.
std::string render(const fs::path &p)
{
    phys_init();
    gh::terminal::emulator_reset_all();
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> f(std::fopen(p.c_str(), "rb"), std::fclose);
    if (!f) return "";
    gh::terminal::DisplayLineReader lines(f.get());
    char line[gh::terminal::kDisplayLineMax + 1];
    while (lines.next(line) > 0) emulate_string(line, 0);
    return gh::screen::dump_cells();
}

class GoldenArt : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenArt, MatchesItsGoldenCellDump)
{
    const fs::path golden = fixtures() / "golden" / (GetParam() + ".cells");
    ASSERT_TRUE(fs::exists(golden)) << "no golden dump " << golden;
    const std::string want = slurp(golden);
    const std::string got = render(fixtures() / "ansi" / GetParam());
    if (got == want) return;
    std::istringstream a(got), b(want);
    std::string la, lb;
    for (int row = 1; std::getline(a, la) && std::getline(b, lb); ++row)
        ASSERT_EQ(la, lb) << "first difference in row " << row;
    FAIL() << "the dumps differ in length";
}

// Drawing the same file in pieces of one byte gives the same screen: the interpreter keeps
// its place across the cut the file display makes every 255 bytes and at every line feed.
TEST_P(GoldenArt, SameScreenWhenFedOneByteAtATime)
{
    const std::string whole = render(fixtures() / "ansi" / GetParam());
    phys_init();
    gh::terminal::emulator_reset_all();
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> f(
        std::fopen((fixtures() / "ansi" / GetParam()).c_str(), "rb"), std::fclose);
    ASSERT_TRUE(f);
    gh::terminal::DisplayLineReader lines(f.get());
    char line[gh::terminal::kDisplayLineMax + 1];
    while (lines.next(line) > 0)
        for (const char *p = line; *p; ++p) emulate_string(std::string(1, *p).c_str(), 0);
    EXPECT_EQ(gh::screen::dump_cells(), whole);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenArt, ::testing::ValuesIn(art_files()), [](const auto &info) {
    std::string n = info.param;
    std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return n;
});

TEST(GoldenArt, EveryGoldenDumpHasItsArt)
{
    const auto art = art_files();
    ASSERT_FALSE(art.empty()) << "no art found in " << fixtures() / "ansi";
    for (const auto &e : fs::directory_iterator(fixtures() / "golden")) {
        const std::string name = e.path().stem();
        EXPECT_TRUE(std::find(art.begin(), art.end(), name) != art.end()) << e.path();
    }
}

}  // namespace
