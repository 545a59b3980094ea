// test_gh_view.cpp: the gh-view tool as a sysop runs it: its two output forms, its exit
// status and its messages.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Result {
    // Stays -1 when the pipe never opened or the process did not exit normally, so it can't be
    // mistaken for an exit code.
    int status = -1;
    std::string out;
    std::string err;
};

// The fixtures folder: GH_FIXTURES, or the one beside this test's folder.
std::string fixtures()
{
    // The fallback is relative to the working directory, so without GH_FIXTURES the tests depend
    // on where they are started.
    const char *v = std::getenv("GH_FIXTURES");
    return v ? v : "../fixtures";
}

std::string slurp(const std::string &path)
{
    // A file that can't be opened reads as an empty string, so a missing golden file shows up as a
    // mismatch and not as an error of its own.
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs gh-view with args (already shell-quoted), capturing both streams.
Result run(const std::string &args)
{
    const std::string tool = GH_VIEW_PATH;
    char err_path[] = "/tmp/gh_view_errXXXXXX";
    // mkstemp creates the file and writes its name over the Xs; the descriptor is closed at once
    // because the shell reopens the file by name.
    const int fd = mkstemp(err_path);
    EXPECT_GE(fd, 0);
    close(fd);
    Result r;
    // popen's pipe carries standard output alone, so standard error goes to the file and is read
    // back after the tool ends.
    const std::string cmd = "'" + tool + "' " + args + " 2>'" + err_path + "'";
    FILE *p = popen(cmd.c_str(), "r");
    EXPECT_NE(p, nullptr);
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // Called after the read loop has reached end of file, so the tool is never cut off while still
    // writing.
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = slurp(err_path);
    std::remove(err_path);
    return r;
}

// The newline that ends the last line adds no empty entry: "a\nb\n" gives two lines, which the row
// counts below rely on.
std::vector<std::string> lines(const std::string &s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string fixture(const std::string &name) { return fixtures() + "/" + name; }

TEST(GhView, UnreadableFileExitsOneWithAMessage)
{
    const struct {
        const char *what;
        std::string path;
        const char *reason;
    } cases[] = {
        {"missing", "/nonexistent/gh-view-test.ans", "No such file or directory"},
        {"directory", fixtures(), "Is a directory"},
    };
    for (const auto &c : cases) {
        // The space after --cells separates it from the quoted path; the empty form asks for text
        // output.
        for (const char *form : {"", "--cells "}) {
            const Result r = run(std::string(form) + "'" + c.path + "'");
            EXPECT_EQ(r.status, 1) << c.what;
            EXPECT_EQ(r.out, "") << c.what;
            EXPECT_EQ(r.err, "gh-view: cannot read " + c.path + ": " + c.reason + "\n") << c.what;
        }
    }
}

TEST(GhView, WrongArgumentsShowTheUsage)
{
    for (const char *args : {"", "--cells", "--bogus x.ans", "a.ans b.ans"}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.err, "usage: gh-view [--cells] FILE\n") << args;
    }
}

TEST(GhView, CellsOfAnEmptyFileAreGreyBlanksWithTheCursorHome)
{
    char path[] = "/tmp/gh_view_emptyXXXXXX";
    close(mkstemp(path));
    const Result r = run(std::string("--cells ") + path);
    // Removed before the first assertion, so a failure leaves no file behind.
    std::remove(path);
    ASSERT_EQ(r.status, 0);
    std::string want;
    for (int row = 0; row < 25; ++row) {
        // One blank cell is 20, the space, then 07, its grey-on-black attribute.
        for (int col = 0; col < 80; ++col) want += "2007";
        want += "\n";
    }
    want += "cursor 1 1\n";
    EXPECT_EQ(r.out, want);
}

TEST(GhView, CellsFormatIsTwentyFiveRowsOfEightyHexCellsThenTheCursor)
{
    const Result r = run("--cells '" + fixture("ansi/edandd-MAINMENU.ANS") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto l = lines(r.out);
    ASSERT_EQ(l.size(), 26u);
    const std::regex cells("([0-9a-f]{4}){80}");
    for (int i = 0; i < 25; ++i) EXPECT_TRUE(std::regex_match(l[i], cells)) << "row " << i + 1;
    // The column comes first, 1 to 80, then the row, 1 to 25.
    EXPECT_TRUE(std::regex_match(l[25], std::regex("cursor ([1-9]|[1-7][0-9]|80) ([1-9]|1[0-9]|2[0-5])")));
    // "╓" (0xD6) in dark grey at column 2 of row 3: the menu's frame.
    EXPECT_EQ(l[2].substr(4, 4), "d608");
    EXPECT_EQ(r.out, slurp(fixture("golden/edandd-MAINMENU.ANS.cells")));
}

TEST(GhView, TextFormatIsTwentyFiveColouredUtf8Rows)
{
    const Result r = run(std::string("'").append(fixture("ansi/edandd-MAINMENU.ANS")).append("'"));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto l = lines(r.out);
    ASSERT_EQ(l.size(), 25u);
    // Row 3: a grey blank, then the frame corner in dark grey (bright black).
    EXPECT_EQ(l[2].rfind("\x1b[0;37;40m \x1b[0;90;40m\xE2\x95\x93", 0), 0u) << l[2];
    // Found only while no colour code falls inside the words.
    EXPECT_NE(l[2].find("Main Menu"), std::string::npos);
    for (const std::string &row : l) {
        EXPECT_EQ(row.substr(row.size() - 4), "\x1b[0m");
        // Every row holds 80 glyphs once the colour codes are taken out.
        const std::string text = std::regex_replace(row, std::regex("\x1b\\[[0-9;]*m"), "");
        std::size_t glyphs = 0;
        // UTF-8 continuation bytes have 10 as their top bits and are not counted: E2 95 93 adds
        // one glyph, for E2.
        for (unsigned char ch : text) glyphs += (ch & 0xC0) != 0x80;
        EXPECT_EQ(glyphs, 80u);
    }
}

}  // namespace
