// web_page.cpp: the token, request targets, and the page put together from its files.
#include "web_page.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "web_assets.h"

namespace gh::console_tool::web {

// Makes the access token, checks a presented one, splits request targets, and builds the page and
// its policy. parse_target extracts the token that token_matches can compare with make_token's
// result. build_page and page_policy need the same nonce, or the browser refuses the page's own
// style and script. The functions share no state between calls.
std::string make_token() {
    uint8_t bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        // A call may deliver fewer bytes than asked, so the next one continues after those already
        // filled.
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (uint8_t b : bytes) {
        // High half first: 0x3A becomes "3a".
        token += kHex[b >> 4];
        token += kHex[b & 0x0F];
    }
    return token;
}

bool token_matches(std::string_view given, std::string_view token) {
    // An empty token matches nothing, so the result of a failed make_token cannot admit an empty
    // parameter.
    if (token.empty() || given.size() != token.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ token[i]);
    return diff == 0;
}

// The views in the result point into target's characters, which must outlive it.
Target parse_target(std::string_view target) {
    Target t;
    const std::size_t q = target.find('?');
    t.path = target.substr(0, q);
    if (q == std::string_view::npos) return t;
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view param = query.substr(0, amp);
        const std::size_t eq = param.find('=');
        if (param.substr(0, eq) == "token") {
            // "?token" and "?token=" both give a present but empty value, unlike a query without
            // the parameter.
            t.token = eq == std::string_view::npos ? std::string_view{} : param.substr(eq + 1);
            return t;
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return t;
}

std::string build_page(std::string_view nonce) {
    // One pass over the template: what is put in is never searched for placeholders.
    const std::string tables = tables_json();
    const struct {
        std::string_view name;
        std::string_view text;
    } fills[] = {
        {"@NONCE@", nonce},
        {"@STYLE@", assets::console_css},
        {"@TABLES@", tables},
        {"@SCRIPT@", assets::console_js},
    };
    const std::string_view html = assets::index_html;
    std::string page;
    page.reserve(html.size() + tables.size() + assets::console_css.size() +
                 assets::console_js.size());
    std::size_t i = 0;
    while (i < html.size()) {
        bool filled = false;
        if (html[i] == '@') {
            for (const auto &fill : fills) {
                // Near the end substr returns a shorter piece, which simply fails to match.
                if (html.substr(i, fill.name.size()) == fill.name) {
                    page += fill.text;
                    i += fill.name.size();
                    filled = true;
                    break;
                }
            }
        }
        // An '@' that starts no placeholder is copied as ordinary text.
        if (!filled) page += html[i++];
    }
    return page;
}

// The nonce goes in unescaped, so it must hold no quote or semicolon.
std::string page_policy(std::string_view nonce) {
    const std::string n(nonce);
    return "default-src 'none'; style-src 'nonce-" + n + "'; script-src 'nonce-" + n +
           "'; connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'; "
           "frame-ancestors 'none'";
}

}  // namespace gh::console_tool::web
