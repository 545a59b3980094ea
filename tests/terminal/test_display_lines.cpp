// test_display_lines.cpp: the display-file line reader, which reads a file in blocks and cuts
// lines out of them: pieces of at most 255 bytes ending after a line feed, lines that cross a
// block boundary, files without a last line feed, empty files, carriage returns, NULs, short
// reads and read errors. Each case is checked against the pieces written out by hand and
// against the byte-at-a-time reference reader; generated inputs and the fixture art against
// the reference alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/display_line_reference.h"
#include "terminal/display_lines.h"

namespace {

namespace fs = std::filesystem;
using gh::terminal::DisplayLineReader;
using gh::terminal::kDisplayBlockSize;
using gh::terminal::kDisplayLineMax;
using gh::test::DisplayPiece;
using Pieces = std::vector<DisplayPiece>;

constexpr std::size_t B = kDisplayBlockSize;

DisplayPiece piece(const std::string &bytes) { return {bytes.size(), bytes}; }

// n bytes of complete lines of at most 64 bytes (the last one shorter), so that what follows
// starts a line at offset n exactly; and the pieces they are read as.
struct Filler {
    std::string bytes;
    Pieces pieces;
};
Filler filler(std::size_t n) {
    Filler f;
    while (f.bytes.size() < n) {
        const std::size_t len = std::min<std::size_t>(64, n - f.bytes.size());
        const std::string line = std::string(len - 1, static_cast<char>('a' + f.pieces.size() % 26)) + "\n";
        f.bytes += line;
        f.pieces.push_back(piece(line));
    }
    return f;
}

struct LineCase {
    const char *name;
    std::size_t filler;  // bytes of filler lines before body
    std::string body;
    Pieces want;         // the pieces of body
};

std::string xs(std::size_t n, char c = 'x') { return std::string(n, c); }

std::vector<LineCase> line_cases() {
    using namespace std::string_literals;
    return {
        {"EmptyFile", 0, "", {}},
        {"LineFeedsEndPieces", 0, "one\r\ntwo\n\nend\n",
         {piece("one\r\n"), piece("two\n"), piece("\n"), piece("end\n")}},
        {"NoFinalLineFeed", 0, "one\r\ntwo", {piece("one\r\n"), piece("two")}},
        {"OnlyALineFeed", 0, "\n", {piece("\n")}},
        {"CarriageReturnsDoNotEndAPiece", 0, "a\rb\rc\r", {piece("a\rb\rc\r")}},
        {"CarriageReturnOnlyLinesSplitAt255", 0, [] {
             std::string s;
             for (int i = 0; i < 150; ++i) s += "x\r";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 150; ++i) s += "x\r";
             return Pieces{piece(s.substr(0, 255)), piece(s.substr(255))};
         }()},
        {"NulsAreKeptAndCounted", 0, "ab\0cd\r\n\0\n\0"s,
         {piece("ab\0cd\r\n"s), piece("\0\n"s), piece("\0"s)}},
        {"LongLineSplitAt255", 0, xs(598) + "\r\n",
         {piece(xs(255)), piece(xs(255)), piece(xs(88) + "\r\n")}},
        {"LineFeedAsThe256thByteIsAPieceOfItsOwn", 0, xs(255) + "\nA\n",
         {piece(xs(255)), piece("\n"), piece("A\n")}},
        {"LineFeedAsThe255thByteEndsThePiece", 0, xs(254) + "\nA",
         {piece(xs(254) + "\n"), piece("A")}},
        {"LineStartsNearTheEndOfABlock", B - 3, "abcdef\r\nnext\n",
         {piece("abcdef\r\n"), piece("next\n")}},
        {"LineFeedIsTheLastByteOfABlock", B - 5, "abcd\nnext\n", {piece("abcd\n"), piece("next\n")}},
        {"LineFeedIsTheFirstByteOfTheNextBlock", B - 4, "abcd\nnext\n",
         {piece("abcd\n"), piece("next\n")}},
        {"LineStartsAtABlock", B, "abcd\n", {piece("abcd\n")}},
        {"LongLineAcrossABlockBoundary", B - 100, xs(600) + "\n",
         {piece(xs(255)), piece(xs(255)), piece(xs(90) + "\n")}},
        {"CutAt255EndsExactlyAtABlock", B - 255, xs(300, 'y') + "\n",
         {piece(xs(255, 'y')), piece(xs(45, 'y') + "\n")}},
        {"NulsAcrossABlockBoundary", B - 2, "\0\0\0\n"s, {piece("\0\0\0\n"s)}},
        {"LastLineWithoutLineFeedInTheNextBlock", B - 1, "tail", {piece("tail")}},
        {"FileEndsExactlyAtABlock", B - 4, "end\n", {piece("end\n")}},
        {"ManyBlocksOfOneLongLine", 0, xs(3 * B + 7), [] {
             Pieces p(3 * B / 255, piece(xs(255)));
             p.push_back(piece(xs(3 * B + 7 - p.size() * 255)));
             return p;
         }()},
    };
}

class DisplayLineCase : public ::testing::TestWithParam<LineCase> {};

TEST_P(DisplayLineCase, PiecesAsWrittenAndAsTheReferenceReadsThem) {
    const LineCase &c = GetParam();
    const Filler f = filler(c.filler);
    ASSERT_EQ(f.bytes.size(), c.filler);
    const std::string bytes = f.bytes + c.body;
    Pieces want = f.pieces;
    want.insert(want.end(), c.want.begin(), c.want.end());

    Pieces reference;
    ASSERT_TRUE(gh::test::reference_pieces(bytes, reference));
    EXPECT_EQ(reference, want) << "the reference disagrees with the case as written";
    // The source handing out its bytes whole, in small and in odd pieces, must not matter.
    for (const std::size_t chunk : {gh::test::kNeverFails, std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        Pieces got;
        ASSERT_TRUE(gh::test::block_pieces(bytes, got, gh::test::kNeverFails, chunk)) << "chunk " << chunk;
        EXPECT_EQ(got, want) << "chunk " << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(FileDisplayLines, DisplayLineCase, ::testing::ValuesIn(line_cases()),
                         [](const auto &info) { return info.param.name; });

// The reader through a real file on disk, and the end that stays an end.
TEST(FileDisplayLines, EndOfTheFileIsFinal) {
    char path[] = "/tmp/gh_display_lines_XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::ofstream(path, std::ios::binary) << "one\r\ntwo";
    std::FILE *f = std::fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    {
        DisplayLineReader lines(f);
        char buf[kDisplayLineMax + 1];
        EXPECT_EQ(lines.next(buf), 5u);
        EXPECT_STREQ(buf, "one\r\n");
        EXPECT_EQ(lines.next(buf), 3u);
        EXPECT_STREQ(buf, "two");
        // Bytes added after the end was reached are not read: the display has finished.
        std::ofstream(path, std::ios::binary | std::ios::app) << "\r\nmore\r\n";
        for (int i = 0; i < 3; ++i) {
            buf[0] = 'z';
            EXPECT_EQ(lines.next(buf), 0u);
            EXPECT_EQ(buf[0], '\0');
        }
        EXPECT_FALSE(std::ferror(f));
    }
    std::fclose(f);
    std::remove(path);
}

TEST(FileDisplayLines, NoFileHasNoLines) {
    DisplayLineReader lines(nullptr);
    char buf[kDisplayLineMax + 1] = "z";
    EXPECT_EQ(lines.next(buf), 0u);
    EXPECT_EQ(buf[0], '\0');
}

// A read error ends the reading as the end of the file does: the bytes read before it still
// come out (the last of them as a piece without a line feed), then nothing more.
struct ErrorCase {
    const char *name;
    std::string bytes;
    std::size_t fail_at;
    Pieces want;
};

class DisplayLineError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(DisplayLineError, EndsTheReadingAfterTheBytesBeforeIt) {
    const ErrorCase &c = GetParam();
    Pieces reference;
    ASSERT_TRUE(gh::test::reference_pieces(c.bytes, reference, c.fail_at));
    EXPECT_EQ(reference, c.want) << "the reference disagrees with the case as written";

    gh::test::MemoryFile f = gh::test::memory_file(c.bytes, c.fail_at);
    ASSERT_TRUE(f);
    DisplayLineReader lines(f.get());
    Pieces got;
    ASSERT_TRUE(gh::test::all_display_pieces([&](char *buf) { return lines.next(buf); }, got));
    EXPECT_EQ(got, c.want);
    EXPECT_TRUE(std::ferror(f.get()));
    char buf[kDisplayLineMax + 1];
    EXPECT_EQ(lines.next(buf), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    FileDisplayLines, DisplayLineError,
    ::testing::Values(
        ErrorCase{"AtTheStart", "one\r\n", 0, {}},
        ErrorCase{"InsideALine", "one\r\ntwo\r\nthree\r\n", 7, {piece("one\r\n"), piece("tw")}},
        ErrorCase{"AfterALineFeed", "one\r\ntwo\r\n", 5, {piece("one\r\n")}},
        ErrorCase{"InTheSecondBlock", filler(B).bytes + "abc\n", B + 2,
                  [] {
                      Pieces p = filler(B).pieces;
                      p.push_back(piece("ab"));
                      return p;
                  }()}),
    [](const auto &info) { return info.param.name; });

// Generated files of up to three blocks and a bit, from all long lines to mostly line feeds,
// with carriage returns, NULs and any other byte among them.
TEST(FileDisplayLines, GeneratedFilesReadAsTheReferenceReadsThem) {
    std::mt19937 rng(20240611);
    const double line_feed_odds[] = {0.0, 1.0 / 600, 1.0 / 255, 1.0 / 60, 1.0 / 3};
    for (const double lf : line_feed_odds) {
        for (int round = 0; round < 8; ++round) {
            const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 3 * B + 300)(rng);
            std::uniform_real_distribution<double> odds(0.0, 1.0);
            std::uniform_int_distribution<int> any_byte(0, 255);
            std::string bytes(size, '\0');
            for (char &c : bytes) {
                const double r = odds(rng);
                if (r < lf) c = '\n';
                else if (r < lf + 0.05) c = '\r';
                else if (r < lf + 0.07) c = '\0';
                else c = static_cast<char>(any_byte(rng));
                if (c == '\n' && r >= lf) c = 'n';  // line feeds only at the chosen odds
            }
            const std::size_t chunk = std::uniform_int_distribution<std::size_t>(1, 2 * B)(rng);
            Pieces want, got;
            ASSERT_TRUE(gh::test::reference_pieces(bytes, want));
            ASSERT_TRUE(gh::test::block_pieces(bytes, got, gh::test::kNeverFails, chunk));
            ASSERT_EQ(got, want) << "line feed odds " << lf << ", round " << round << ", size " << size;
        }
    }
}

fs::path fixtures() {
    const char *env = std::getenv("GH_FIXTURES");
    return env ? fs::path(env) : fs::path("../fixtures");
}

std::string slurp(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The real art, each file by itself and all of it as one file of several blocks, opened
// from disk as the file display opens it.
TEST(FileDisplayLines, FixtureArtReadsAsTheReferenceReadsIt) {
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(fixtures() / "ansi"))
        if (e.is_regular_file() && e.path().extension() != ".md") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    std::string all;
    for (const fs::path &p : files) {
        const std::string bytes = slurp(p);
        all += bytes;
        Pieces want, got;
        ASSERT_TRUE(gh::test::reference_pieces(bytes, want));
        std::FILE *f = std::fopen(p.c_str(), "rb");
        ASSERT_NE(f, nullptr) << p;
        DisplayLineReader lines(f);
        EXPECT_TRUE(gh::test::all_display_pieces([&](char *buf) { return lines.next(buf); }, got));
        std::fclose(f);
        EXPECT_FALSE(want.empty()) << p;
        EXPECT_EQ(got, want) << p;
    }
    ASSERT_GT(all.size(), 2 * B);
    Pieces want, got;
    ASSERT_TRUE(gh::test::reference_pieces(all, want));
    ASSERT_TRUE(gh::test::block_pieces(all, got));
    EXPECT_EQ(got, want);
}

// The pieces a small file is read as, one call at a time.
TEST(FileDisplayLines, PiecesEndAfterALineFeedOrAt255Bytes) {
    std::string data = "one\r\ntwo\n\nthr?ee\n" + std::string(300, 'x') + "\r\nend";
    data[13] = '\0';
    gh::test::MemoryFile f = gh::test::memory_file(data);
    ASSERT_TRUE(f);
    DisplayLineReader lines(f.get());
    char line[kDisplayLineMax + 1];
    const struct {
        std::size_t bytes;
        std::string shown;
    } want[] = {
        {5, "one\r\n"}, {4, "two\n"}, {1, "\n"}, {7, "thr"},
        {255, std::string(255, 'x')}, {47, std::string(45, 'x') + "\r\n"}, {3, "end"},
    };
    for (const auto &w : want) {
        EXPECT_EQ(lines.next(line), w.bytes);
        EXPECT_EQ(std::string(line), w.shown);
    }
    EXPECT_EQ(lines.next(line), 0u);
    EXPECT_EQ(line[0], '\0');
}

}  // namespace
