// test_file_display.cpp: display files: which variant opens, what the caller receives and
// the local screen shows in each local mode, page pausing and its prompt, the stop and pause
// keys, line reading, and every failure.
//
// Each test runs in a scratch directory of its own (the fixture changes into it), so display
// files are named as a door names them. The caller's keys are typed on the fake line; keys
// that must arrive in the middle of a display are typed from the kernel's gh_ker_exec hook.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "gatehouse.h"
#include "screen/phys.h"
#include "serial/com.h"
#include "session/kernel.h"
#include "support/test_session.h"
#include "terminal/file_display.h"
#include "terminal/input.h"
#include "support/failing_new.h"


namespace {

namespace fs = std::filesystem;
using gh::test::TestSession;
using gh::test::TestSessionOptions;

const std::string kPrompt = "Continue? [Y/n/=]";

// Erasing the prompt: one "\b \b" per character.
std::string prompt_erase() {
    std::string e;
    for (std::size_t i = 0; i < kPrompt.size(); ++i) e += "\b \b";
    return e;
}

// Lines "L01\r\n" ... numbered from 1.
std::string numbered_lines(int count) {
    std::string s;
    char line[16];
    for (int i = 1; i <= count; ++i) {
        std::snprintf(line, sizeof line, "L%02d\r\n", i);
        s += line;
    }
    return s;
}

int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The kernel calls this on every run: the tests use it to act in the middle of a display.
std::function<void()> kernel_hook;
void run_kernel_hook() {
    if (kernel_hook) kernel_hook();
}

class FileDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/gh_display_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        old_dir_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        kernel_hook = nullptr;
        fs::current_path(old_dir_);
        fs::remove_all(dir_);
    }

    static void write(const std::string &name, const std::string &bytes) {
        fs::create_directories(fs::path(name).parent_path().empty() ? "." : fs::path(name).parent_path());
        std::ofstream(name, std::ios::binary) << bytes;
    }
    // Lets kernel_hook act on every kernel run of the session.
    static void hook_kernel() { gh_control.gh_ker_exec = run_kernel_hook; }
    // The caller types keys during the display, on the kernel's tenth run.
    static void type_during_display(TestSession &s, std::string keys) {
        hook_kernel();
        kernel_hook = [&s, keys, runs = 0]() mutable {
            if (++runs == 10) s.type(keys);
        };
    }

    fs::path dir_;
    fs::path old_dir_;
};

// ---- Which variant opens ----

struct VariantCase {
    const char *name;
    TestSessionOptions caller;
    std::vector<const char *> files;  // written, each containing its own name
    const char *shown;                // the file whose content the caller receives
};

class Variant : public FileDisplay, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(Variant, OpensTheRichestTheCallerCanShow) {
    const VariantCase &c = GetParam();
    for (const char *f : c.files) write(f, std::string(f) + "\r\n");
    TestSession s(c.caller);
    EXPECT_TRUE(gh_send_file("TOURMAIN"));
    EXPECT_EQ(s.sent(), std::string(c.shown) + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Callers, Variant,
    ::testing::Values(
        VariantCase{"AnsiGetsAns", {}, {"TOURMAIN.ANS", "TOURMAIN.ASC"}, "TOURMAIN.ANS"},
        VariantCase{"AnsiFallsBackToAsc", {}, {"TOURMAIN.ASC"}, "TOURMAIN.ASC"},
        VariantCase{"AvatarBeforeAnsi",
                    {.avatar = true},
                    {"TOURMAIN.AVT", "TOURMAIN.ANS", "TOURMAIN.ASC"},
                    "TOURMAIN.AVT"},
        VariantCase{"AnsiCallerSkipsAvt", {}, {"TOURMAIN.AVT", "TOURMAIN.ANS"}, "TOURMAIN.ANS"},
        VariantCase{"PlainGetsAsc", {.ansi = false}, {"TOURMAIN.ANS", "TOURMAIN.ASC"},
                    "TOURMAIN.ASC"},
        VariantCase{"CaseBlindOnDisk", {}, {"tourmain.ans", "TourMain.Asc"}, "tourmain.ans"},
        VariantCase{"RipCallerWithoutRipFileGetsAns",
                    {.rip = true},
                    {"TOURMAIN.ANS"},
                    "TOURMAIN.ANS"}),
    [](const auto &info) { return info.param.name; });

TEST_F(FileDisplay, NameWithoutVariantIsNeverOpenedByItself) {
    write("TOURMAIN", "bare\r\n");
    TestSession s;
    EXPECT_FALSE(gh_send_file("TOURMAIN"));
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_FILE);
    EXPECT_EQ(s.sent(), "");
}

TEST_F(FileDisplay, DotAnywhereOpensTheNameUnchanged) {
    // The '.' is only in the directory part: no variant search, the bare file is shown.
    write("sub/MENU", "bare\r\n");
    write("sub/MENU.ANS", "ansi\r\n");
    TestSession s;
    EXPECT_TRUE(gh_send_file("./sub/MENU"));
    EXPECT_EQ(s.sent(), "bare\r\n");
    gh_control.gh_error = 0;
    EXPECT_FALSE(gh_send_file("./sub/OTHER"));
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_FILE);
}

TEST_F(FileDisplay, NameWithExtensionIsFoundCaseBlind) {
    write("Bulletin.Ans", "b\r\n");
    TestSession s;
    EXPECT_TRUE(gh_send_file("BULLETIN.ANS"));
    EXPECT_EQ(s.sent(), "b\r\n");
}

// ---- Failures ----

TEST_F(FileDisplay, FailuresSetTheirErrorAndSendNothing) {
    TestSession s;
    struct Case {
        const char *what;
        const char *name;
        int16_t error;
    };
    const std::string too_long(gh::terminal::kDisplayNameMax + 1, 'A');
    const Case cases[] = {{"null name", nullptr, GH_ERR_PARAM},
                          {"missing file with extension", "NONE.ANS", GH_ERR_FILE},
                          {"no variant", "NONE", GH_ERR_FILE},
                          {"name too long for an extension", too_long.c_str(), GH_ERR_PARAM}};
    for (const Case &c : cases) {
        gh_control.gh_error = 0;
        EXPECT_FALSE(gh_send_file(c.name)) << c.what;
        EXPECT_EQ(+gh_control.gh_error, c.error) << c.what;
    }
    EXPECT_EQ(s.sent(), "");
}

TEST_F(FileDisplay, LongestNameThatFitsIsStillSearched) {
    const std::string name(gh::terminal::kDisplayNameMax, 'B');
    TestSession s;
    EXPECT_FALSE(gh_send_file(name.c_str()));
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_FILE);  // looked for, not refused
}

// ---- What is sent and shown ----

TEST_F(FileDisplay, BytesReachTheCallerUnchangedAndTheLocalScreenIsInterpreted) {
    const std::string art = "\x1b[1;33mHi\x1b[0m there\r\n\xDA\xC4\xBF\r\n";
    write("ART.ANS", art);
    TestSession s;
    EXPECT_TRUE(gh_send_file("ART"));
    EXPECT_EQ(s.sent(), art);
    EXPECT_EQ(TestSession::screen_row(1).substr(0, 8), "Hi there");
    EXPECT_EQ(TestSession::attr_at(1, 1), 0x0E);
    EXPECT_EQ(TestSession::attr_at(1, 4), 0x07);
    EXPECT_EQ(TestSession::screen_row(2).substr(0, 3), "\xDA\xC4\xBF");
}

TEST_F(FileDisplay, EmptyFileSendsNothingAndSucceeds) {
    write("EMPTY.ASC", "");
    TestSession s;
    EXPECT_TRUE(gh_send_file("EMPTY"));
    EXPECT_EQ(s.sent(), "");
}

TEST_F(FileDisplay, BytesAfterANulAreNeitherShownNorSent) {
    write("NUL.ASC", std::string("ab\0cd\r\nef\r\n", 11));
    TestSession s;
    EXPECT_TRUE(gh_send_file("NUL"));
    EXPECT_EQ(s.sent(), "abef\r\n");
}

TEST_F(FileDisplay, LocalSessionShowsTheFileWithoutALine) {
    write("MENU.ASC", "local\r\n");
    TestSession s({.baud = 0});
    EXPECT_TRUE(gh_send_file("MENU"));
    EXPECT_EQ(TestSession::screen_row(1).substr(0, 5), "local");
}

TEST_F(FileDisplay, EveryFileStartsWithFreshInterpreterState) {
    // The first file ends inside an ANSI sequence; the second must not continue it.
    write("ONE.ANS", "A\x1b[");
    write("TWO.ANS", "1mX\r\n");
    TestSession s;
    EXPECT_TRUE(gh_send_file("ONE"));
    EXPECT_TRUE(gh_send_file("TWO"));
    EXPECT_EQ(TestSession::screen_row(1).substr(0, 4), "A1mX");
}

// ---- Page pausing ----

class PagePausing : public FileDisplay {};

TEST_F(PagePausing, FirstPromptAfterTwentyLinesThenEveryTwentyOne) {
    write("LONG.ASC", numbered_lines(50));
    TestSession s;
    s.type("yy");
    EXPECT_TRUE(gh_send_file("LONG"));
    const std::string sent = s.sent();
    EXPECT_EQ(count_of(sent, kPrompt), 2);
    // The prompt comes before line 21, and again before line 42.
    const auto first = sent.find(kPrompt);
    ASSERT_NE(sent.find("L20\r\n"), std::string::npos);
    EXPECT_LT(sent.find("L20\r\n"), first);
    EXPECT_GT(sent.find("L21\r\n"), first);
    const auto second = sent.find(kPrompt, first + 1);
    EXPECT_LT(sent.find("L41\r\n"), second);
    EXPECT_GT(sent.find("L42\r\n"), second);
    EXPECT_NE(sent.find("L50\r\n"), std::string::npos);
    // Each answer that goes on erases the prompt.
    EXPECT_EQ(count_of(sent, prompt_erase()), 2);
}

TEST_F(PagePausing, PromptStandsAtTheStartOfTheNextLineInItsColour) {
    write("LONG.ASC", numbered_lines(25));
    TestSession s;
    gh_control.gh_cur_attrib = 0x07;
    phys_setattrib(0x07);
    // Look at the local screen while the prompt waits for its answer.
    hook_kernel();
    std::string row_while_waiting;
    int attr_while_waiting = -1;
    kernel_hook = [&] {
        if (row_while_waiting.empty() && TestSession::screen_row(21).rfind(kPrompt, 0) == 0) {
            row_while_waiting = TestSession::screen_row(21);
            attr_while_waiting = TestSession::attr_at(21, 1);
            s.type("y");
        }
    };
    EXPECT_TRUE(gh_send_file("LONG"));
    EXPECT_EQ(row_while_waiting.substr(0, kPrompt.size()), kPrompt);
    EXPECT_EQ(attr_while_waiting, 0x0F);
    // The colour in use before the prompt is back for the rest of the file.
    EXPECT_EQ(+gh_control.gh_cur_attrib, 0x07);
    EXPECT_NE(s.sent().find("\x1b[1m" + kPrompt + "\x1b[0;37;40m"), std::string::npos);
}

TEST_F(PagePausing, AfterGoingOnTheCursorIsAtThePromptsStart) {
    write("SHORT.ASC", "only\r\n");
    TestSession s;
    gh_control.user_screen_length = 3;
    s.type("y");
    EXPECT_TRUE(gh_send_file("SHORT"));
    // Line 1 is shown after the prompt was erased from row 1.
    EXPECT_EQ(TestSession::screen_row(1).substr(0, 4), "only");
    EXPECT_EQ(TestSession::screen_row(1).substr(4, 13), std::string(13, ' '));
}

struct AnswerCase {
    const char *name;
    const char *keys;
    bool all_sent;    // the display went on to the end
    int prompts;
};

class PromptAnswer : public FileDisplay, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(PromptAnswer, GoesOnOrStops) {
    const AnswerCase &c = GetParam();
    write("LONG.ASC", numbered_lines(45));
    TestSession s;
    // Each key is typed while the prompt waits (a stop key typed earlier would stop the
    // listing before any prompt).
    hook_kernel();
    const std::string keys = c.keys;
    std::size_t next = 0;
    kernel_hook = [&] {
        phys_text_info info{};
        phys_gettextinfo(&info);
        const bool waiting = TestSession::screen_row(info.cury).rfind(kPrompt, 0) == 0;
        if (waiting && next < keys.size() && s.line()->pending_input() == 0 && b_head == b_tail)
            s.type(keys.substr(next++, 1));
    };
    EXPECT_TRUE(gh_send_file("LONG"));
    const std::string sent = s.sent();
    EXPECT_EQ(count_of(sent, kPrompt), c.prompts);
    EXPECT_EQ(sent.find("L21\r\n") != std::string::npos, c.all_sent);
    EXPECT_EQ(sent.find("L45\r\n") != std::string::npos, c.all_sent);
    EXPECT_NE(sent.find("L20\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PromptAnswer,
    ::testing::Values(AnswerCase{"Yes", "yy", true, 2}, AnswerCase{"UpperYes", "YY", true, 2},
                      AnswerCase{"Enter", "\r\r", true, 2},
                      AnswerCase{"NonStop", "=", true, 1},
                      AnswerCase{"OtherKeysIgnored", "x!\x1b" "yy", true, 2},
                      AnswerCase{"No", "n", false, 1}, AnswerCase{"UpperNo", "N", false, 1},
                      AnswerCase{"S", "s", false, 1}, AnswerCase{"UpperS", "S", false, 1},
                      AnswerCase{"CtrlC", "\x03", false, 1}, AnswerCase{"CtrlK", "\x0b", false, 1},
                      AnswerCase{"CtrlX", "\x18", false, 1}),
    [](const auto &info) { return info.param.name; });

TEST_F(PagePausing, StopAtThePromptDiscardsOutputNotYetSent) {
    write("LONG.ASC", numbered_lines(30));
    TestSession s;
    // The line takes nothing: the first screenful waits in the transmit ring.
    s.line()->set_write_limit(0);
    s.type("n");
    EXPECT_TRUE(gh_send_file("LONG"));
    s.line()->set_write_limit(gh::test::FakeLine::UNLIMITED);
    while (_com_outbound()) {
    }
    EXPECT_EQ(s.sent().find("L01"), std::string::npos);
    EXPECT_EQ(s.sent(), prompt_erase());
}

TEST_F(PagePausing, ShortScreenPromptsBeforeEveryLine) {
    write("THREE.ASC", numbered_lines(3));
    TestSession s;
    gh_control.user_screen_length = 3;
    s.type("yyy");
    EXPECT_TRUE(gh_send_file("THREE"));
    const std::string sent = s.sent();
    EXPECT_EQ(count_of(sent, kPrompt), 3);
    EXPECT_LT(sent.find(kPrompt), sent.find("L01"));
}

TEST_F(PagePausing, NonStopLastsForOneFileOnly) {
    write("LONG.ASC", numbered_lines(25));
    TestSession s;
    s.type("=y");
    EXPECT_TRUE(gh_send_file("LONG"));
    EXPECT_EQ(count_of(s.sent(), kPrompt), 1);
    s.clear_sent();
    EXPECT_TRUE(gh_send_file("LONG"));
    EXPECT_EQ(count_of(s.sent(), kPrompt), 1);
}

TEST_F(PagePausing, OffMeansNoPrompt) {
    write("LONG.ASC", numbered_lines(50));
    TestSession s;
    gh_control.gh_page_pausing = FALSE;
    EXPECT_TRUE(gh_send_file("LONG"));
    EXPECT_EQ(count_of(s.sent(), kPrompt), 0);
    EXPECT_NE(s.sent().find("L50"), std::string::npos);
}

TEST_F(PagePausing, LongLinesCountOnlyThePieceThatEndsThem) {
    // A 600-byte line is read as 255 + 255 + 92 bytes; only the last piece ends in a line
    // feed. With 5 lines to a screen the prompt comes before the third counted line.
    const std::string long_line = std::string(598, 'x') + "\r\n";
    write("WIDE.ASC", long_line + "L02\r\nL03\r\n");
    TestSession s;
    gh_control.user_screen_length = 5;
    s.type("y");
    EXPECT_TRUE(gh_send_file("WIDE"));
    const std::string sent = s.sent();
    EXPECT_EQ(sent.substr(0, long_line.size() + 5), long_line + "L02\r\n");
    EXPECT_EQ(count_of(sent, kPrompt), 1);
    EXPECT_GT(sent.find(kPrompt), long_line.size() + 5);
    EXPECT_LT(sent.find(kPrompt), sent.find("L03\r\n"));
}

// Line n as numbered_lines writes it.
std::string numbered_line(int n) {
    char line[16];
    std::snprintf(line, sizeof line, "L%02d\r\n", n);
    return line;
}

// How often the prompt stands in sent between the end of line a and the start of line b.
int prompts_between(const std::string &sent, int a, int b) {
    const auto end_of_a = sent.find(numbered_line(a));
    const auto start_of_b = sent.find(numbered_line(b));
    if (end_of_a == std::string::npos || start_of_b == std::string::npos) return -1;
    const auto from = end_of_a + numbered_line(a).size();
    if (start_of_b < from) return -1;
    return count_of(sent.substr(from, start_of_b - from), kPrompt);
}

// Counting from 2, the first prompt comes before line length - 2 (after length - 3 lines) and
// the next one length - 2 lines later, for any screen length the record can hold, also past
// what a signed 8-bit count reaches.
class ScreenLength : public FileDisplay, public ::testing::WithParamInterface<int> {};

TEST_P(ScreenLength, PromptComesAfterTheRightNumberOfLines) {
    const int length = GetParam();
    const int last = 2 * length - 4;  // the line before which the second prompt comes
    write("LONG.ASC", numbered_lines(last));
    TestSession s;
    gh_control.user_screen_length = static_cast<uint16_t>(length);
    // Every prompt is answered while it waits, however many there are.
    hook_kernel();
    kernel_hook = [&] {
        phys_text_info info{};
        phys_gettextinfo(&info);
        const bool waiting = TestSession::screen_row(info.cury).rfind(kPrompt, 0) == 0;
        if (waiting && s.line()->pending_input() == 0 && b_head == b_tail) s.type("y");
    };
    EXPECT_TRUE(gh_send_file("LONG"));
    const std::string sent = s.sent();
    EXPECT_EQ(count_of(sent, kPrompt), 2);
    EXPECT_EQ(prompts_between(sent, 1, length - 3), 0);
    EXPECT_EQ(prompts_between(sent, length - 3, length - 2), 1);
    EXPECT_EQ(prompts_between(sent, length - 2, last - 1), 0);
    EXPECT_EQ(prompts_between(sent, last - 1, last), 1);
    EXPECT_EQ(sent.substr(sent.size() - numbered_line(last).size()), numbered_line(last));
}

INSTANTIATE_TEST_SUITE_P(FileDisplayScreenLengths, ScreenLength,
                         ::testing::Values(24, 127, 128, 200, 255, 1000, 65535),
                         [](const auto &info) { return "Lines" + std::to_string(info.param); });

TEST_F(PagePausing, PlainCallerSeesThePromptWithoutColour) {
    write("LONG.ASC", numbered_lines(25));
    TestSession s({.ansi = false});
    s.type("y");
    EXPECT_TRUE(gh_send_file("LONG"));
    EXPECT_EQ(count_of(s.sent(), kPrompt), 1);
    EXPECT_EQ(s.sent().find('\x1b'), std::string::npos);
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_NOGRAPH);
}

TEST_F(PagePausing, PromptTextAndKeysComeFromTheRecord) {
    write("LONG.ASC", numbered_lines(25));
    TestSession s;
    char prompt[] = "More (J/N)?";
    gh_control.gh_continue = prompt;
    gh_control.gh_continue_yes = 'j';
    s.type("yJ");  // 'y' is no longer an answer
    EXPECT_TRUE(gh_send_file("LONG"));
    EXPECT_EQ(count_of(s.sent(), prompt), 1);
    EXPECT_NE(s.sent().find("L25"), std::string::npos);
}

// ---- Stop and pause keys ----

struct StopCase {
    const char *name;
    const char *key;
};

class StopKey : public FileDisplay, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopKey, EndsALongFileEarly) {
    write("LONG.ASC", numbered_lines(200));
    TestSession s;
    gh_control.gh_page_pausing = FALSE;
    type_during_display(s, GetParam().key);
    EXPECT_TRUE(gh_send_file("LONG"));
    EXPECT_NE(s.sent().find("L01"), std::string::npos);
    EXPECT_EQ(s.sent().find("L200"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Keys, StopKey,
                         ::testing::Values(StopCase{"LowerS", "s"}, StopCase{"UpperS", "S"},
                                           StopCase{"CtrlC", "\x03"}, StopCase{"CtrlK", "\x0b"},
                                           StopCase{"CtrlX", "\x18"}),
                         [](const auto &info) { return info.param.name; });

TEST_F(FileDisplay, StopKeyIsIgnoredWhenStoppingIsOff) {
    write("LONG.ASC", numbered_lines(100));
    TestSession s;
    gh_control.gh_page_pausing = FALSE;
    gh_control.gh_list_stop = FALSE;
    type_during_display(s, "s");
    EXPECT_TRUE(gh_send_file("LONG"));
    EXPECT_NE(s.sent().find("L100"), std::string::npos);
    EXPECT_EQ(_last_control_key, 0);  // forgotten, so it cannot stop a later file
}

TEST_F(FileDisplay, StopKeyTypedBetweenFilesDoesNotStopTheNext) {
    write("MENU.ASC", numbered_lines(5));
    TestSession s;
    s.type("s");
    gh_kernel();  // the kernel takes the key before the file starts
    ASSERT_EQ(_last_control_key, 's');
    EXPECT_TRUE(gh_send_file("MENU"));
    EXPECT_NE(s.sent().find("L05"), std::string::npos);
}

TEST_F(FileDisplay, StopKeyDiscardsOutputNotYetSent) {
    write("LONG.ASC", numbered_lines(100));
    TestSession s;
    gh_control.gh_page_pausing = FALSE;
    s.line()->set_write_limit(0);
    type_during_display(s, "s");
    EXPECT_TRUE(gh_send_file("LONG"));
    s.line()->set_write_limit(gh::test::FakeLine::UNLIMITED);
    while (_com_outbound()) {
    }
    EXPECT_EQ(s.sent(), "");
}

TEST_F(FileDisplay, PauseKeyHoldsTheListingUntilAnyKey) {
    write("LONG.ASC", numbered_lines(100));
    TestSession s;
    gh_control.gh_page_pausing = FALSE;
    hook_kernel();
    int runs = 0;
    int runs_paused = 0;
    std::size_t sent_when_paused = 0;
    bool resumed = false;
    kernel_hook = [&] {
        if (++runs == 10) s.type("p");
        // While the pause waits, nothing more goes out; a few kernel runs later a key ends it.
        if (_last_control_key == 'p' && !resumed && s.line()->pending_input() == 0 &&
            b_head == b_tail) {
            if (runs_paused++ == 0) sent_when_paused = s.sent().size();
            if (runs_paused == 5) {
                EXPECT_EQ(s.sent().size(), sent_when_paused);
                s.type("x");
                resumed = true;
            }
        }
    };
    EXPECT_TRUE(gh_send_file("LONG"));
    EXPECT_TRUE(resumed);
    EXPECT_NE(s.sent().find("L100"), std::string::npos);
    EXPECT_EQ(b_head, b_tail);  // the key that ended the pause was consumed
}

TEST_F(FileDisplay, PauseKeyIsIgnoredWhenPausingIsOff) {
    write("LONG.ASC", numbered_lines(60));
    TestSession s;
    gh_control.gh_page_pausing = FALSE;
    gh_control.gh_list_pause = FALSE;
    type_during_display(s, "p");
    EXPECT_TRUE(gh_send_file("LONG"));
    EXPECT_NE(s.sent().find("L60"), std::string::npos);
    EXPECT_EQ(_last_control_key, 0);
}

// ---- RIP files ----

TEST_F(FileDisplay, RipWithCompanionSendsRipAndShowsTheCompanionLocally) {
    write("MENU.RIP", "!|1\r\n!|2\r\n!|3\r\n!|4\r\n");
    write("MENU.ANS", "\x1b[1;31mred\r\nplain\r\n");
    TestSession s({.rip = true});
    gh_control.user_screen_length = 3;  // no prompt for RIP files, however short the screen
    EXPECT_TRUE(gh_send_file("MENU"));
    EXPECT_EQ(s.sent(), "!|1\r\n!|2\r\n!|3\r\n!|4\r\n");
    EXPECT_EQ(TestSession::screen_row(1).substr(0, 3), "red");
    EXPECT_EQ(TestSession::attr_at(1, 1), 0x0C);
    EXPECT_EQ(TestSession::screen_row(2).substr(0, 5), "plain");
    EXPECT_EQ(TestSession::screen_row(3).substr(0, 3), "   ");
}

TEST_F(FileDisplay, LongerCompanionIsShownToTheEnd) {
    write("MENU.RIP", "!|1\r\n");
    write("MENU.ASC", "one\r\ntwo\r\nthree\r\n");
    TestSession s({.ansi = false, .rip = true});
    EXPECT_TRUE(gh_send_file("MENU"));
    EXPECT_EQ(s.sent(), "!|1\r\n");
    EXPECT_EQ(TestSession::screen_row(3).substr(0, 5), "three");
}

TEST_F(FileDisplay, RipWithoutCompanionShowsTheNoticeWindowUntilSent) {
    write("MENU.RIP", "!|rip\r\n");
    TestSession s({.rip = true});
    hook_kernel();
    std::string top_row, text_row;
    bool cursor_hidden = false;
    kernel_hook = [&] {
        if (!text_row.empty()) return;
        top_row = TestSession::screen_row(10);
        text_row = TestSession::screen_row(12);
        cursor_hidden = !phys_curon;
    };
    for (int r = 1; r <= 23; ++r) {
        phys_gotoxy(1, static_cast<uint8_t>(r));
        phys_cputs("behind the window");
    }
    const std::string row12_before = TestSession::screen_row(12);
    EXPECT_TRUE(gh_send_file("MENU"));
    EXPECT_EQ(s.sent(), "!|rip\r\n");
    // Width 23 (the name is short), so columns 29-52: the title centred in the top edge and
    // the name centred on row 12.
    EXPECT_EQ(top_row.substr(28, 24), "\xD6\xC4\xB4 Sending RIP File \xC3\xC4\xB7");
    EXPECT_EQ(text_row.substr(36, 8), "MENU.RIP");
    EXPECT_TRUE(cursor_hidden);
    // Afterwards the screen is as it was and the cursor shows again.
    EXPECT_EQ(TestSession::screen_row(12), row12_before);
    EXPECT_TRUE(phys_curon);
}

TEST_F(FileDisplay, NoticeWindowWaitsForTheRipFileToLeaveTheLine) {
    std::string rip;
    for (int i = 0; i < 40; ++i) rip += "!|L0000000000\r\n";
    write("MENU.RIP", rip);
    TestSession s({.rip = true});
    s.line()->set_write_limit(64);
    EXPECT_TRUE(gh_send_file("MENU"));
    EXPECT_EQ(s.sent(), rip);  // all of it left before the call returned
}

// Descriptors open in this process.
int open_descriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST_F(FileDisplay, NoticeWindowWithoutMemoryClosesTheFileAndFails) {
    write("MENU.RIP", "!|rip\r\n");
    TestSession s({.rip = true});
    const int descriptors = open_descriptors();
    gh_control.gh_error = 0;
    gh::test::fail_next_nothrow_array_new();
    EXPECT_FALSE(gh_send_file("MENU"));
    EXPECT_FALSE(gh::test::nothrow_array_new_failure_pending());  // the save block was asked for
    EXPECT_EQ(+gh_control.gh_error, 0);
    EXPECT_EQ(s.sent(), "");
    EXPECT_TRUE(phys_curon);
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(FileDisplay, RipNamedWithItsExtensionGetsTheNoticeAndNoPausing) {
    write("MENU.RIP", numbered_lines(30));
    TestSession s({.ansi = false});
    EXPECT_TRUE(gh_send_file("menu.rip"));
    EXPECT_EQ(count_of(s.sent(), kPrompt), 0);
    EXPECT_NE(s.sent().find("L30"), std::string::npos);
}

TEST_F(FileDisplay, LongRipNameIsShortenedInTheNotice) {
    // 76 characters of directory and name, then ".RIP": 80 in all.
    const std::string dir = std::string(40, 'd');
    const std::string base = dir + "/" + std::string(35, 'n');
    write(base + ".RIP", "!|x\r\n");
    TestSession s({.rip = true});
    hook_kernel();
    std::string row12;
    kernel_hook = [&] {
        if (row12.empty()) row12 = TestSession::screen_row(12);
    };
    EXPECT_TRUE(gh_send_file(base.c_str()));
    std::string upper = base + ".RIP";
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string shown = "..." + upper.substr(upper.size() - 73);
    // 76 characters from column 40 - 75 / 2 = 3.
    EXPECT_EQ(row12.substr(2, 76), shown);
}

}  // namespace
