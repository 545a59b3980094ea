// test_web_page.cpp: the browser view's token, request targets and page, without a server.
#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"
#include "web_assets.h"
#include "web_page.h"

namespace web = gh::console_tool::web;

TEST(Token, Is128RandomBitsInHex) {
    const std::string a = web::make_token();
    const std::string b = web::make_token();
    // Each hex digit holds four bits, so 128 bits take 32 digits.
    ASSERT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    // Two random tokens would agree by chance once in 2^128 runs, so a failure here means the
    // token is not random.
    EXPECT_NE(a, b);
}

TEST(Token, MatchesOnlyItself) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    // The near misses of full length differ at either end, so a comparison that skips the first or
    // last digit fails here.
    const struct {
        std::string given;
        bool matches;
    } cases[] = {
        {token, true},
        {"", false},
        {token.substr(0, 31), false},             // a prefix
        {token + "0", false},                     // one more
        {"0123456789abcdef0123456789abcdee", false},  // the last digit
        {"1123456789abcdef0123456789abcdef", false},  // the first digit
        {"0123456789ABCDEF0123456789ABCDEF", false},  // another case
    };
    for (const auto &c : cases) EXPECT_EQ(web::token_matches(c.given, token), c.matches) << c.given;
    // The two strings are equal, so a plain comparison would say yes; an empty expected token has
    // to be refused on its own account.
    EXPECT_FALSE(web::token_matches("", "")) << "no token, no entry";
}

TEST(Target, PathAndFirstTokenParameter) {
    // The first token parameter wins, its name must match whole, and its value runs from the first
    // '=', so "a=b" survives. A token without a value is present but empty, which differs from
    // nullptr.
    const struct {
        const char *target;
        const char *path;
        const char *token;  // nullptr: none
    } cases[] = {
        {"/", "/", nullptr},
        {"/?token=abc", "/", "abc"},
        {"/ws?token=abc", "/ws", "abc"},
        {"/ws?x=1&token=abc&y=2", "/ws", "abc"},
        {"/?token=abc&token=def", "/", "abc"},
        {"/?token=", "/", ""},
        {"/?token", "/", ""},
        {"/?tokens=abc&xtoken=def", "/", nullptr},
        {"/?", "/", nullptr},
        {"/?&&token=abc", "/", "abc"},
        {"/page?token=a=b", "/page", "a=b"},
    };
    for (const auto &c : cases) {
        const web::Target t = web::parse_target(c.target);
        EXPECT_EQ(t.path, c.path) << c.target;
        // Checked before the value is read below, since an empty optional must not be
        // dereferenced.
        ASSERT_EQ(t.token.has_value(), c.token != nullptr) << c.target;
        if (c.token) {
            EXPECT_EQ(*t.token, c.token) << c.target;
        }
    }
}

TEST(Page, HoldsItsFilesAndTheTablesWithTheNonce) {
    // A fixed nonce lets the expected tags be written out literally.
    const std::string page = web::build_page("n0nce");
    for (const char *placeholder : {"@NONCE@", "@STYLE@", "@TABLES@", "@SCRIPT@"})
        EXPECT_EQ(page.find(placeholder), std::string::npos) << placeholder;
    EXPECT_NE(page.find("<style nonce=\"n0nce\">"), std::string::npos);
    EXPECT_NE(page.find("<script nonce=\"n0nce\">"), std::string::npos);
    // The style and script must appear unchanged, so together with the check above neither may
    // contain a placeholder's text.
    EXPECT_NE(page.find(web::assets::console_css), std::string::npos);
    EXPECT_NE(page.find(web::assets::console_js), std::string::npos);
    EXPECT_NE(page.find(web::tables_json()), std::string::npos);
    // The policy must name the same nonce as the script tag, or the browser refuses to run the
    // script.
    EXPECT_NE(web::page_policy("n0nce").find("script-src 'nonce-n0nce'"), std::string::npos);
}

TEST(Page, TablesAreTheKits) {
    const std::string json = web::tables_json();
    // The glyphs in byte order, from the kit's table.
    std::string glyphs = "\"glyphs\":[";
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; ++b) {
        if (b) glyphs += ',';
        // Code points are compared as decimal numbers, with no spaces around the commas, so the
        // spacing of the JSON matters too.
        glyphs += std::to_string(static_cast<uint32_t>(gh::platform::cp437_to_unicode(static_cast<uint8_t>(b))));
    }
    glyphs += "]";
    EXPECT_NE(json.find(glyphs), std::string::npos);
    // A few keys of each table: a letter, Alt-C, F1 and Shift-F1, the cursor keys.
    for (const char *member : {"\"97\":7777", "\"c\":11776", "\"F1\":15104", "\"S-F1\":21504",
                               "\"F10\":17408", "\"ArrowUp\":18432", "\"Enter\":7181", "\"Escape\":283"})
        EXPECT_NE(json.find(member), std::string::npos) << member;
}
