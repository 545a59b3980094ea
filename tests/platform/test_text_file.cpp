// test_text_file.cpp: the DOS text-mode line reader and the CR LF writer.
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/pty_harness.h"

namespace gh::platform {
namespace {

// Checks the line reader and the CR LF writer for DOS text. Reader tests run a byte string through
// read_all, which turns each line into a Piece, so the text, whether the limit cut it and whether
// a line end was reached are compared together. The file tests then use a temporary directory and
// a fixture, and read the written bytes back raw, because a text reader would hide the line ends
// under test.
struct Piece {
    std::string text;
    bool cut;
    bool ended;
    bool operator==(const Piece &) const = default;
};

// GoogleTest finds this operator through the namespace of Piece. PrintToString escapes control
// bytes, so a stray CR can be seen in a failure message.
std::ostream &operator<<(std::ostream &os, const Piece &p) {
    return os << '{' << testing::PrintToString(p.text) << (p.cut ? " cut" : "")
              << (p.ended ? " ended" : "") << '}';
}

std::vector<Piece> read_all(std::string_view bytes, size_t max_len, LongLines rest,
                            bool keep_end = false) {
    auto reader = TextReader::from_bytes(bytes);
    std::vector<Piece> out;
    while (auto line = reader.next(max_len, rest, keep_end)) {
        out.push_back({line->text, line->cut, line->ended});
        if (out.size() > 100) break;  // a reader that never ends fails below, not here
    }
    // Running out of input also ends the loop, and this tells a plain end from a read error.
    EXPECT_FALSE(reader.failed());
    return out;
}

TEST(TextReaderTest, LineEnds) {
    struct Case {
        const char *what;
        std::string bytes;
        std::vector<Piece> lines;
    };
    // Only an LF ends a line, and only the one CR right before it goes with it, so "a\r\r\n" keeps
    // its first CR. A last line without an LF is still returned, with ended false, while an empty
    // file gives no line at all.
    const Case cases[] = {
        {"CR LF", "one\r\ntwo\r\n", {{"one", false, true}, {"two", false, true}}},
        {"LF alone", "one\ntwo\n", {{"one", false, true}, {"two", false, true}}},
        {"mixed", "one\r\ntwo\nthree\r\n",
         {{"one", false, true}, {"two", false, true}, {"three", false, true}}},
        {"last line without an end", "one\r\ntwo", {{"one", false, true}, {"two", false, false}}},
        {"empty lines", "\r\n\n\r\n", {{"", false, true}, {"", false, true}, {"", false, true}}},
        {"a lone CR is a byte", "a\rb\r\n", {{"a\rb", false, true}}},
        {"CR CR LF keeps one CR", "a\r\r\n", {{"a\r", false, true}}},
        {"CR at the end of the file", "a\r", {{"a\r", false, false}}},
        {"empty file", "", {}},
        {"NUL bytes are kept", std::string("a\0b\n", 4), {{std::string("a\0b", 3), false, true}}},
    };
    for (const auto &c : cases) EXPECT_EQ(read_all(c.bytes, 80, LongLines::skip), c.lines) << c.what;
}

TEST(TextReaderTest, OverlongLines) {
    struct Case {
        const char *what;
        std::string bytes;
        LongLines rest;
        std::vector<Piece> lines;
    };
    // The limit of 4 counts text, not the line end, so the reader has to look past the fourth byte
    // before it may call a line cut. With split, "abcdefghij" comes as abcd, efgh and ij, and the
    // cut pieces are not ended. With skip, the rest is dropped up to the LF, so the cut piece
    // counts as ended unless the file stops first.
    const Case cases[] = {
        {"exactly the limit is not cut", "abcd\r\nx\n", LongLines::skip,
         {{"abcd", false, true}, {"x", false, true}}},
        {"exactly the limit at the end of the file", "abcd", LongLines::skip, {{"abcd", false, false}}},
        {"skip drops the rest", "abcdefg\r\nx\r\n", LongLines::skip,
         {{"abcd", true, true}, {"x", false, true}}},
        {"skip at the end of the file", "abcdefg", LongLines::skip, {{"abcd", true, false}}},
        {"split returns the rest", "abcdefg\r\nx\r\n", LongLines::split,
         {{"abcd", true, false}, {"efg", false, true}, {"x", false, true}}},
        {"split cuts the rest again", "abcdefghij\n", LongLines::split,
         {{"abcd", true, false}, {"efgh", true, false}, {"ij", false, true}}},
        {"split at a lone CR", "abcd\rxy\n", LongLines::split,
         {{"abcd", true, false}, {"\rxy", false, true}}},
        {"skip past a lone CR", "abcd\rxy\nz\n", LongLines::skip,
         {{"abcd", true, true}, {"z", false, true}}},
        {"split right before CR LF", "abcdefgh\r\n", LongLines::split,
         {{"abcd", true, false}, {"efgh", false, true}}},
    };
    for (const auto &c : cases) EXPECT_EQ(read_all(c.bytes, 4, c.rest), c.lines) << c.what;
}

TEST(TextReaderTest, KeepLineEndAsTextModeDoes) {
    // The kept end is a single LF even where the file has CR LF. It comes on top of the limit, so
    // a line cut at 4 bytes can be 5 long.
    EXPECT_EQ(read_all("a\r\nb", 80, LongLines::skip, true),
              (std::vector<Piece>{{"a\n", false, true}, {"b", false, false}}));
    // A cut line that was skipped to its end keeps the end; a split piece has none.
    EXPECT_EQ(read_all("abcdef\r\n", 4, LongLines::skip, true),
              (std::vector<Piece>{{"abcd\n", true, true}}));
    EXPECT_EQ(read_all("abcdef\r\n", 4, LongLines::split, true),
              (std::vector<Piece>{{"abcd", true, false}, {"ef\n", false, true}}));
}

TEST(TextReaderTest, ZeroLimitStillEndsEveryLine) {
    // A cut needs text that was dropped: the empty second line fits a limit of 0 and is not cut,
    // while "cd" is cut and, at the end of the file, not ended.
    EXPECT_EQ(read_all("ab\n\ncd", 0, LongLines::skip),
              (std::vector<Piece>{{"", true, true}, {"", false, true}, {"", true, false}}));
    // Splitting into empty pieces would never end; a split piece takes at least one byte.
    EXPECT_EQ(read_all("ab\n", 0, LongLines::split),
              (std::vector<Piece>{{"a", true, false}, {"b", false, true}}));
}

TEST(TextReaderTest, MovedReaderKeepsReading) {
    // Short input sits in a string's inline buffer; the reader must survive being moved.
    auto reader = TextReader::from_bytes("a\nb\n");
    std::optional<TextReader> held(std::move(reader));
    auto first = held->next(80);
    // The first move comes before any reading and this one after a line, so the read position has
    // to travel with the buffer; otherwise "a" would come again or "b" be lost.
    std::optional<TextReader> moved(std::move(*held));
    auto second = moved->next(80);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->text, "a");
    EXPECT_EQ(second->text, "b");
    EXPECT_FALSE(moved->next(80));
}

// Gives each writer test a directory of its own, so append starts from a file that does not exist
// yet.
class TextFileTest : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/gh_text_file_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const char *name) const { return dir_ + "/" + name; }

    std::string dir_;
};

TEST_F(TextFileTest, ReadsARealDropFile) {
    auto reader = TextReader::open(gh::test::fixture_path("dropfiles/real-spaceace-mixedeol-DOOR.SYS"));
    ASSERT_TRUE(reader);
    auto first = reader->next(254);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "COM0:");
    // The first line has been read above, so the count begins at 1.
    int lines = 1;
    while (auto line = reader->next(254)) {
        // The fixture mixes both kinds of line end, and a CR left in the text would mean that a CR
        // LF was taken for a bare LF.
        EXPECT_EQ(line->text.find('\r'), std::string::npos) << "line " << lines + 1;
        ++lines;
    }
    EXPECT_EQ(lines, 55);
}

TEST_F(TextFileTest, OpenFailsForAMissingFile) {
    EXPECT_FALSE(TextReader::open(path("nothing.txt")));
    // Opening for writing does not create missing parent directories.
    EXPECT_FALSE(TextWriter::open(path("no/such/dir/file.txt")));
}

TEST_F(TextFileTest, WriterEndsLinesInCrLf) {
    auto w = TextWriter::open(path("out.txt"));
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->line("first"));
    EXPECT_TRUE(w->write("38400\nG\n"));
    EXPECT_TRUE(w->write("kept\r\n"));  // an LF already after a CR is not doubled
    EXPECT_TRUE(w->write("split\r"));
    // The writer has to remember the last byte of the previous call. Looking at this call alone,
    // it would put a second CR before the LF.
    EXPECT_TRUE(w->write("\nend"));      // ... also when the CR came in the write before
    // The file is read only after close, since until then some bytes may still sit in the stream's
    // buffer.
    EXPECT_TRUE(w->close());
    EXPECT_EQ(read_file(path("out.txt")), "first\r\n38400\r\nG\r\nkept\r\nsplit\r\nend");
}

TEST_F(TextFileTest, AppendKeepsWhatWasThere) {
    for (const char *text : {"one", "two"}) {
        auto w = TextWriter::open(path("log.txt"), TextWriter::Mode::append);
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->line(text));
        EXPECT_TRUE(w->close());
    }
    EXPECT_EQ(read_file(path("log.txt")), "one\r\ntwo\r\n");
}

TEST_F(TextFileTest, WriteFailureIsReported) {
    // This Linux device opens normally and refuses each write as if the disk were full, so the
    // failure appears only once data leaves the buffer.
    auto w = TextWriter::open("/dev/full");
    ASSERT_TRUE(w);
    w->line(std::string(64 * 1024, 'x'));  // more than stdio buffers, so the write reaches the device
    // The result of the write above is not checked, because close must report a failure whichever
    // call ran into it.
    EXPECT_FALSE(w->close());
}

TEST(TextConversionTest, ToDosText) {
    // Each bare LF gains a CR, also the second of two in a row, while an existing CR LF passes
    // unchanged.
    EXPECT_EQ(to_dos_text("a\nb\r\nc\n\n"), "a\r\nb\r\nc\r\n\r\n");
    EXPECT_EQ(to_dos_text(""), "");
}

}  // namespace
}  // namespace gh::platform
