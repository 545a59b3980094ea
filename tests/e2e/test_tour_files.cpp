// test_tour_files.cpp: the door's display files and sample TOUR.CFG as they ship in door/.
//
// Every screen exists as .ANS and .ASC with CR LF line ends; the plain form is plain ASCII and
// says what the ANSI form says; each screen fits the caller's 80x23 screen without a page
// prompt or a wrapped line (the BBS list alone is long enough to page); and the sample
// configuration explains every keyword the reader knows.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gatehouse.h"
#include "screen/phys.h"
#include "session/defaults.h"
#include "support/pty_harness.h"
#include "support/test_session.h"

namespace {

namespace fs = std::filesystem;
using gh::test::TestSession;

const std::vector<std::string> kScreens = {"TOURMAIN", "TOUR1", "TOUR2", "TOUR3", "TOUR4",
                                           "TOUR5",    "TOUR6", "TOUR7", "TOUR8", "TOUR9",
                                           "TOUR0",    "BBSLIST"};

const std::string kPrompt = "Continue? [Y/n/=]";

int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

fs::path door_dir() {
    if (const char *src = std::getenv("GH_SOURCE")) return fs::path(src) / "door";
    return fs::path(gh::test::fixture_path("x")).parent_path().parent_path().parent_path() /
           "door";
}

std::string read_bytes(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The file's lines without their CR LF; fails the test on a line end of another kind.
std::vector<std::string> crlf_lines(const std::string &name, const std::string &bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n') continue;
        EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << name << ": bare line feed in line "
                                                   << lines.size() + 1;
        lines.push_back(bytes.substr(start, i - 1 - start));
        start = i + 1;
    }
    EXPECT_EQ(start, bytes.size()) << name << ": the last line has no line end";
    return lines;
}

// Letters and digits only: what both forms of a screen must say alike.
std::string words_of(const std::string &text) {
    std::string w;
    for (unsigned char c : text)
        if (std::isalnum(c)) w += static_cast<char>(c);
    return w;
}

class TourFiles : public ::testing::TestWithParam<std::string> {};

TEST_P(TourFiles, BothFormsExistWithCrLfAndThePlainOneIsAscii) {
    const std::string base = GetParam();
    const std::string ans = read_bytes(door_dir() / (base + ".ANS"));
    const std::string asc = read_bytes(door_dir() / (base + ".ASC"));
    ASSERT_FALSE(ans.empty()) << base << ".ANS";
    ASSERT_FALSE(asc.empty()) << base << ".ASC";
    const auto ans_lines = crlf_lines(base + ".ANS", ans);
    const auto asc_lines = crlf_lines(base + ".ASC", asc);
    EXPECT_EQ(ans_lines.size(), asc_lines.size());
    for (unsigned char c : asc)
        ASSERT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F)) << base << ".ASC: " << +c;
    // No byte of the ANSI form is a control character other than ESC, CR and LF, so neither
    // the interpreter nor a terminal takes one as AVATAR code, bell or form feed.
    for (unsigned char c : ans)
        ASSERT_TRUE(c >= 0x20 || c == 0x1B || c == '\r' || c == '\n') << base << ".ANS: " << +c;
}

TEST_P(TourFiles, FitTheCallersScreenAndSayWhatThePlainFormSays) {
    const std::string base = GetParam();
    const auto asc_lines = crlf_lines(base + ".ASC", read_bytes(door_dir() / (base + ".ASC")));
    const fs::path old = fs::current_path();
    fs::current_path(door_dir());
    {
        TestSession s;
        gh_control.gh_page_pausing = FALSE;
        for (std::size_t i = 0; i < asc_lines.size(); ++i) {
            // One line at a time on a fresh screen, to see that it stays on its row.
            phys_clrscr();
            std::ifstream f(door_dir() / (base + ".ANS"), std::ios::binary);
            std::string line;
            for (std::size_t n = 0; n <= i; ++n) std::getline(f, line);
            line += "\n";
            for (char c : line) gh_emulate(c);
            // A line of 80 columns would wrap and leave an empty row under it.
            phys_text_info info{};
            phys_gettextinfo(&info);
            EXPECT_EQ(info.cury, 2) << base << " line " << i + 1 << " wraps";
            EXPECT_EQ(words_of(TestSession::screen_row(1)), words_of(asc_lines[i]))
                << base << " line " << i + 1;
        }
    }
    fs::current_path(old);
}

TEST_P(TourFiles, PageOnlyWhenMeantTo) {
    const std::string base = GetParam();
    const fs::path old = fs::current_path();
    fs::current_path(door_dir());
    for (bool ansi : {true, false}) {
        TestSession s({.ansi = ansi});
        s.type("=");
        EXPECT_TRUE(gh_send_file(base.c_str()));
        // TOUR2 explains the prompt, so it is counted rather than looked for.
        const std::string file = read_bytes(door_dir() / (base + (ansi ? ".ANS" : ".ASC")));
        const bool paged = count_of(s.sent(), kPrompt) > count_of(file, kPrompt);
        EXPECT_EQ(paged, base == "BBSLIST") << base << (ansi ? ".ANS" : ".ASC");
    }
    fs::current_path(old);
}

INSTANTIATE_TEST_SUITE_P(Door, TourFiles, ::testing::ValuesIn(kScreens),
                         [](const auto &info) { return info.param; });

TEST(TourConfig, SampleExplainsEveryKeyword) {
    const std::string cfg = read_bytes(door_dir() / "TOUR.CFG");
    ASSERT_FALSE(cfg.empty());
    gh_control_record saved = gh_control;
    std::memset(&gh_control, 0, sizeof gh_control);
    apply_table_defaults();
    for (int i = 0; i < GH_CFG_KEYWORDS; ++i) {
        const std::string keyword = gh_control.gh_cfg_text[i];
        ASSERT_FALSE(keyword.empty());
        // As a setting or as a commented-out one, at the start of a line.
        const bool set = cfg.find("\n" + keyword + " ") != std::string::npos ||
                         cfg.find("\n" + keyword + "\n") != std::string::npos;
        const bool shown = cfg.find("\n; " + keyword + " ") != std::string::npos ||
                           cfg.find("\n; " + keyword + "\n") != std::string::npos;
        EXPECT_TRUE(set || shown) << keyword;
    }
    gh_control = saved;
}

}  // namespace
