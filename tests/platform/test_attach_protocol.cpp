// test_attach_protocol.cpp: the attached console's messages written and read back, the reader
// cutting a stream fed in pieces, and malformed payloads refused without touching the screen.
#include <gtest/gtest.h>

#include <string>

#include "platform/attach_protocol.h"

namespace gh::platform::attach {
namespace {

// Checks the attach messages from both ends. The put_ functions append messages to a string, a
// Reader cuts that string back into types and payloads, and the read_ and apply_ functions turn
// payloads into values or a Screen. page_of supplies the page images, a character in the even
// bytes and attribute 0x07 in the odd ones, and messages_of runs a whole stream through one
// Reader. Bad headers are tried on the Reader, bad payloads directly on the decoding functions.
std::array<uint8_t, kPageBytes> page_of(uint8_t fill) {
    std::array<uint8_t, kPageBytes> cells{};
    for (std::size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = fill;
        cells[i + 1] = 0x07;
    }
    return cells;
}

// Every message of a stream, as (type, payload).
std::vector<std::pair<Type, std::string>> messages_of(const std::string &stream) {
    Reader reader;
    reader.feed(stream.data(), stream.size());
    std::vector<std::pair<Type, std::string>> out;
    while (auto m = reader.next()) out.emplace_back(m->type, std::string(m->payload));
    // A well-formed stream must leave the reader unfailed and empty, so a wrong length or a
    // partial message at the end shows up here for each test that uses this helper.
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(reader.buffered(), 0u);
    return out;
}

TEST(AttachProtocol, HeaderIsTypeReservedAndLittleEndianLength) {
    std::string out;
    put_key(out, 0x2E00);
    // The explicit length is needed because the literal contains NULs. Type 0x81, reserved 0,
    // length 2 as 02 00, then the key 0x2E00 low byte first as 00 2E.
    EXPECT_EQ(out, std::string("\x81\x00\x02\x00\x00\x2E", 6));
    out.clear();
    put_detach(out);
    EXPECT_EQ(out, std::string("\x82\x00\x00\x00", 4));
    out.clear();
    put_page(out, page_of(' ').data(), {});
    ASSERT_EQ(out.size(), kHeaderBytes + 3 + kPageBytes);
    // The length counts the payload without the header: three cursor bytes and the page. For a
    // page of 4000 bytes that is 4003, or 0x0FA3, written as A3 0F.
    EXPECT_EQ(static_cast<uint8_t>(out[2]), (3 + kPageBytes) & 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(out[3]), (3 + kPageBytes) >> 8);
}

TEST(AttachProtocol, HelloStatusAndKeyComeBackAsWritten) {
    Hello h;
    // The top bit is set in both the node and the pid, so a decoder that sign-extends or narrows
    // them gives a different number.
    h.node = 65535;
    h.pid = 0xDEADBEEF;
    h.since = -5;  // before 1970: signed
    h.program = "Tourguide";
    h.caller = "Jane Doe";
    h.hint = std::string(300, 'x');  // cut to 255
    Status s{true, 3, kChatActive | kLocal, -2, 65000};
    // The three messages share one stream, so a wrong length in the hello, whose hint gets
    // shortened, would misplace the status and the key behind it as well.
    std::string stream;
    put_hello(stream, h);
    put_status(stream, s);
    put_key(stream, 0x011B);
    auto got = messages_of(stream);
    ASSERT_EQ(got.size(), 3u);
    auto hello = read_hello(got[0].second);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->version, kVersion);
    EXPECT_EQ(hello->node, 65535);
    EXPECT_EQ(hello->pid, 0xDEADBEEFu);
    EXPECT_EQ(hello->since, -5);
    EXPECT_EQ(hello->program, "Tourguide");
    EXPECT_EQ(hello->caller, "Jane Doe");
    EXPECT_EQ(hello->hint, std::string(255, 'x'));
    // A refused payload gives an empty optional, which compares unequal to the status, so no
    // separate check is needed.
    EXPECT_EQ(read_status(got[1].second), s);
    EXPECT_EQ(read_key(got[2].second), 0x011B);
}

TEST(AttachProtocol, ChangedRowsCarryOnlyWhatChanged) {
    auto before = page_of(' ');
    auto now = before;
    // One byte changes in row 3 and one in row 24, where offset 158 is the character byte of
    // column 79.
    now[3 * kRowBytes] = 'A';
    now[24 * kRowBytes + 158] = 'Z';
    std::string out;
    ASSERT_TRUE(put_changed_rows(out, now.data(), before.data(), {5, 6, true}, {5, 6, true}));
    // A single changed byte sends its whole row: after the three cursor bytes come two records,
    // each a row number and kRowBytes of cells.
    EXPECT_EQ(out.size(), kHeaderBytes + 3 + 2 * (1 + kRowBytes));

    Screen screen;
    // The receiving screen has to hold the same earlier image, because the message says nothing
    // about the rows that stayed the same.
    screen.cells = before;
    auto got = messages_of(out);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, Type::rows);
    ASSERT_TRUE(apply_rows(got[0].second, screen));
    EXPECT_EQ(screen.cells, now);
    EXPECT_EQ(screen.cursor, (Cursor{5, 6, true}));

    // Nothing changed: no message. Only the cursor: a message without rows.
    out.clear();
    EXPECT_FALSE(put_changed_rows(out, now.data(), now.data(), {1, 1, true}, {1, 1, true}));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(put_changed_rows(out, now.data(), now.data(), {1, 1, false}, {1, 1, true}));
    EXPECT_EQ(out.size(), kHeaderBytes + 3);
}

TEST(AttachProtocol, ReaderCutsAStreamFedByteByByte) {
    std::string stream;
    put_bell(stream);
    put_notice(stream, "hello there");
    put_page(stream, page_of('#').data(), {79, 24, false});
    put_bye(stream, "the caller hung up");
    Reader reader;
    std::vector<Type> types;
    Screen screen;
    for (char ch : stream) {
        // One byte at a time puts a break at every position of header and payload, so next() must
        // give nothing until a message is complete.
        reader.feed(&ch, 1);
        while (auto m = reader.next()) {
            types.push_back(m->type);
            if (m->type == Type::page) {
                EXPECT_TRUE(apply_page(m->payload, screen));
            }
            if (m->type == Type::bye) {
                EXPECT_EQ(m->payload, "the caller hung up");
            }
        }
    }
    EXPECT_EQ(types, (std::vector<Type>{Type::bell, Type::notice, Type::page, Type::bye}));
    EXPECT_EQ(screen.cells, page_of('#'));
    EXPECT_EQ(screen.cursor, (Cursor{79, 24, false}));
}

TEST(AttachProtocol, ReaderRefusesAMessageOverItsLimitOrAReservedByte) {
    // The first header announces 0x41, or 65 bytes, one over the limit of 64, and is refused
    // before any payload arrives. The second is a complete key message apart from its reserved
    // byte of 1.
    for (const std::string &bad : {std::string("\x81\x00\x41\x00", 4), std::string("\x81\x01\x02\x00\x00\x00", 6)}) {
        Reader reader(64);
        reader.feed(bad.data(), bad.size());
        EXPECT_FALSE(reader.next());
        EXPECT_TRUE(reader.failed());
        std::string good;
        put_detach(good);
        reader.feed(good.data(), good.size());
        EXPECT_FALSE(reader.next()) << "a failed reader stays failed";
    }
}

TEST(AttachProtocol, MalformedPayloadsAreRefusedAndChangeNothing) {
    Screen screen;
    screen.cells = page_of('.');
    const auto kept = screen.cells;
    std::string row(1 + kRowBytes, 'r');
    // The cursor cases sit just past the edge: column 0x50 is 80 where 79 is the last, and row
    // 0x19 is 25 where 24 is the last. The row records take their cells from row.substr(1) and put
    // their own row number in front.
    const struct {
        const char *what;
        std::string payload;
    } rows_cases[] = {
        {"empty", ""},
        {"cursor column off the page", std::string("\x50\x00\x01", 3)},
        {"cursor row off the page", std::string("\x00\x19\x01", 3)},
        {"visible not 0 or 1", std::string("\x00\x00\x02", 3)},
        {"row 25", std::string("\x00\x00\x01", 3) + char(25) + row.substr(1)},
        {"rows out of order", std::string("\x00\x00\x01", 3) + char(4) + row.substr(1) + char(3) + row.substr(1)},
        {"a row cut short", std::string("\x00\x00\x01", 3) + char(2) + row.substr(1, 100)},
    };
    for (const auto &c : rows_cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(apply_rows(c.payload, screen));
        // In the out-of-order case row 4 is good by itself, so applying rows while still reading
        // them would have changed the screen before row 3 was refused.
        EXPECT_EQ(screen.cells, kept);
    }
    // A page payload has one exact size, so a byte too few and a byte too many are both refused.
    EXPECT_FALSE(apply_page(std::string("\x00\x00\x01", 3) + std::string(kPageBytes - 1, 'x'), screen));
    EXPECT_FALSE(apply_page(std::string("\x00\x00\x01", 3) + std::string(kPageBytes + 1, 'x'), screen));
    EXPECT_EQ(screen.cells, kept);
    EXPECT_FALSE(read_key("\x01"));
    EXPECT_FALSE(read_key(std::string("\x01\x02\x03", 3)));
    EXPECT_FALSE(read_status(std::string("\x02\x00\x00\x00\x00\x00\x00", 7)));  // shown 2
    EXPECT_FALSE(read_status(std::string("\x01\x09\x00\x00\x00\x00\x00", 7)));  // page 9
    EXPECT_FALSE(read_hello(std::string("\x01\x00\x01\x00", 4)));
}

}  // namespace
}  // namespace gh::platform::attach
