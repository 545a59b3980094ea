// web_page.h: what the browser view serves besides the relay: the token, the request
// targets, and the page itself.
//
// Kept apart from the server (web.cpp) so that it builds without Boost and can be tested
// on its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gh::console_tool::web {

// 128 random bits from the kernel as 32 lowercase hex digits; empty when the kernel gave
// none (then nothing may be served).
std::string make_token();

// Whether given is the token, in time that depends only on the lengths.
bool token_matches(std::string_view given, std::string_view token);

// A request target split into its path and its token parameter ("/ws?token=..."). The
// token is the value of the first "token" parameter, taken as it stands (a token is hex,
// never percent-encoded); none when the query holds no such parameter.
struct Target {
    std::string_view path;
    std::optional<std::string_view> token;
};
Target parse_target(std::string_view target);

// The tables the page's script reads, as JSON, made from the kit's own tables:
//   "glyphs": the Unicode code point of each of the 256 CP437 bytes;
//   "chars":  code point -> PC key code of a typed character (ASCII, the CP437 glyphs);
//   "alt":    character -> PC key code of Alt with it (letters, digits, '-', '=');
//   "keys":   browser key name -> PC key code of the named keys (cursor, editing and
//             function keys, "S-", "C-", "A-" before a name for Shift, Ctrl and Alt with it;
//             Enter, Escape, Backspace, Tab).
std::string tables_json();

// The page: index.html with the style sheet, the tables and the script put in, the style
// and script marked with nonce (the page's Content-Security-Policy admits nothing else).
std::string build_page(std::string_view nonce);

// The Content-Security-Policy of a page built with nonce.
std::string page_policy(std::string_view nonce);

}  // namespace gh::console_tool::web
