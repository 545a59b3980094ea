// test_charset_session.cpp: a UTF-8 caller inside a started session: the door's menu screen
// with its box drawing arrives as the characters of its art source, the caller's UTF-8
// typing reaches gh_input_str as CP437 (also from a CP437 caller's host that passes UTF-8
// through), the local screen still holds CP437, and a clear screen is sent as a modern
// terminal takes it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "gatehouse.h"
#include "serial/caller_terminal.h"
#include "serial/charset_line.h"
#include "serial/com.h"
#include "serial/host_line.h"
#include "serial/line.h"
#include "support/fake_line.h"
#include "support/test_session.h"
#include "support/vterm_screen.h"

namespace {

using gh::serial::Charset;
using gh::test::FakeLine;
using gh::test::TestSession;
using gh::test::TestSessionOptions;
using gh::test::VtScreen;

std::filesystem::path source_dir() {
    const char *src = std::getenv("GH_SOURCE");
    return src ? std::filesystem::path(src) : std::filesystem::path("../..");
}

std::string read_file(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A remote session whose line is a fake behind the character-set decorator.
class Utf8Session {
public:
    explicit Utf8Session(Charset charset, TestSessionOptions options = {})
        : session_(local(options)) {
        gh_control.baud = 38400;
        gh_control.gh_info_type = GH_INFO_DORINFO;
        auto fake = std::make_unique<FakeLine>();
        fake_ = fake.get();
        gh::serial::set_line(gh::serial::wrap_charset(std::move(fake), charset));
        _com_ini();
    }
    FakeLine &line() { return *fake_; }

private:
    static TestSessionOptions local(TestSessionOptions o) {
        o.baud = 0;
        return o;
    }
    TestSession session_;
    FakeLine *fake_ = nullptr;
};

TEST(Utf8Caller, MenuScreenArrivesAsTheCharactersOfItsArtSource) {
    Utf8Session s(Charset::utf8);
    const std::filesystem::path door = source_dir() / "door";
    gh_control.gh_page_pausing = FALSE;
    const std::string name = (door / "TOURMAIN.ANS").string();
    ASSERT_TRUE(gh_send_file(name.c_str())) << name;

    // The bytes are UTF-8 that a UTF-8 terminal draws as the source's lines.
    VtScreen screen;
    screen.feed(s.line().sent());
    std::istringstream art(read_file(door / "art" / "TOURMAIN.txt"));
    const std::regex tag(R"(\{[0-9A-Fa-f]{2}\})");
    std::string line;
    int row = 0;
    while (std::getline(art, line)) {
        std::string text = std::regex_replace(line, tag, "");
        text.erase(text.find_last_not_of(' ') + 1);
        EXPECT_EQ(screen.row_text(row), text) << "row " << row;
        ++row;
    }
    ASSERT_GT(row, 10);
    EXPECT_EQ(screen.row_text(0).substr(0, 9), "╔══");
    // The local screen keeps the code page's bytes.
    EXPECT_EQ(TestSession::char_at(1, 1), 0xC9);
    EXPECT_EQ(TestSession::char_at(1, 2), 0xCD);
}

TEST(Utf8Caller, BoxDrawingAndLettersLeaveAsUnicode) {
    Utf8Session s(Charset::utf8);
    gh_disp_str("\xDA\xC4\xC4\xB7 \xD4\xCD\xBC \x81\x84\x94\xE1\r\n");
    EXPECT_EQ(s.line().sent(), "┌──╖ ╘═╝ üäöß\r\n");
    EXPECT_EQ(TestSession::char_at(1, 1), 0xDA);
}

TEST(Utf8Caller, TypedUtf8ReachesInputStrAsCp437) {
    const struct {
        Charset charset;
        const char *typed;
        const char *result;
    } cases[] = {
        {Charset::utf8, "Ren\xC3\xA9\r", "Ren\x82"},
        {Charset::cp437, "Gr\xC3\xBC\xC3\x9F" "e\r", "Gr\x81\xE1" "e"},
        {Charset::cp437, "Ren\x82\r", "Ren\x82"},
    };
    for (const auto &c : cases) {
        Utf8Session s(c.charset);
        s.line().type(c.typed);
        char buffer[40];
        gh_input_str(buffer, 20, ' ', 0xFF);
        EXPECT_STREQ(buffer, c.result);
    }
}

TEST(Utf8Caller, TypedCharacterEchoesBackAsUtf8) {
    Utf8Session s(Charset::utf8);
    s.line().type("\xC3\xA9\r");
    char buffer[8];
    gh_input_str(buffer, 5, ' ', 0xFF);
    EXPECT_EQ(s.line().sent(), "\xC3\xA9\n\r");
}

TEST(Utf8Caller, ClearScreenIsHomeAndEraseForUtf8AndFormFeedOtherwise) {
    {
        Utf8Session s(Charset::utf8);
        gh_control.gh_cur_attrib = 0x07;
        gh_clr_scr();
        EXPECT_EQ(s.line().sent().substr(0, 7), "\x1B[H\x1B[2J");
        EXPECT_EQ(s.line().sent().find('\x0C'), std::string::npos);
    }
    {
        Utf8Session s(Charset::cp437);
        gh_control.gh_cur_attrib = 0x07;
        gh_clr_scr();
        EXPECT_EQ(s.line().sent().substr(0, 1), "\x0C");
    }
    TestSession plain;
    gh_clr_scr();
    EXPECT_EQ(plain.sent().substr(0, 1), "\x0C");
}

// On a socket: a lead byte of its own (a CP437 caller's ├, or the start of a UTF-8 character
// whose rest never comes) is given up after its time and reaches the door by the wait alone,
// with nothing more typed.
TEST(Utf8CallerSocket, HeldLeadByteReachesTheDoorOnTime) {
    struct Sockets {
        int sv[2] = {-1, -1};
        ~Sockets() {
            ::close(sv[0]);
            ::close(sv[1]);
        }
    } sockets;
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets.sv), 0);
    TestSession s({.baud = 0});
    gh_control.baud = 38400;
    gh_control.gh_info_type = GH_INFO_DORINFO;
    gh::serial::set_line(gh::serial::wrap_charset(
        gh::serial::open_host_line(sockets.sv[0], sockets.sv[0]), Charset::cp437));
    _com_ini();
    ASSERT_EQ(::write(sockets.sv[1], "\xC3", 1), 1);
    const uint64_t start = s.clock().milliseconds();
    EXPECT_EQ(static_cast<uint8_t>(gh_get_key(TRUE)), 0xC3);
    EXPECT_EQ(s.clock().milliseconds(), start + gh::serial::kHeldSequenceMs);
    // A whole character typed next arrives at once.
    ASSERT_EQ(::write(sockets.sv[1], "\xC3\xA9", 2), 2);
    EXPECT_EQ(static_cast<uint8_t>(gh_get_key(TRUE)), 0x82);
    EXPECT_EQ(s.clock().milliseconds(), start + gh::serial::kHeldSequenceMs);
}

}  // namespace
