// config_values.cpp: the value forms of configuration lines (numbers, hexadecimal, yes/no,
// times), which the custom drop file's lines read too. The grammar of a line and what each
// keyword does are config.cpp's.
//
// The number readers skip whatever comes before the first decimal digit and never fail: a
// value without digits reads as 0. Results wrap at their width, as the 16- and 32-bit
// members they go into do.
#include "dropfile/config_values.h"

#include <cstdint>
#include <string_view>

uint16_t _gt_val[3] = {};
uint8_t _gt_num_vals = 0;

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }
constexpr std::string_view kTimeSeparators = ":.,;";
constexpr std::string_view kTrueLetters = "1GTYgty";

// Digit value of a hexadecimal digit, or -1.
constexpr int hex_digit(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char *skip_to_digit(const char *text) {
    while (*text != '\0' && !is_digit(*text)) ++text;
    return text;
}

template <typename Unsigned>
Unsigned read_decimal(const char *&text) {
    Unsigned value = 0;
    for (; is_digit(*text); ++text)
        value = static_cast<Unsigned>(value * 10u + static_cast<unsigned>(*text - '0'));
    return value;
}

}  // namespace

uint16_t get_config_unsigned(const char *text) {
    if (text == nullptr) return 0;
    text = skip_to_digit(text);
    return read_decimal<uint16_t>(text);
}

uint32_t get_config_ulong(const char *text) {
    if (text == nullptr) return 0;
    text = skip_to_digit(text);
    return read_decimal<uint32_t>(text);
}

uint16_t get_config_hex(const char *text) {
    if (text == nullptr) return 0;
    text = skip_to_digit(text);
    uint16_t value = 0;
    for (int d; (d = hex_digit(*text)) >= 0; ++text)
        value = static_cast<uint16_t>(value * 16u + static_cast<unsigned>(d));
    return value;
}

uint8_t is_true(const char *text) {
    if (text == nullptr) return 0;
    while (is_blank(*text)) ++text;
    return *text != '\0' && kTrueLetters.find(*text) != std::string_view::npos ? 1 : 0;
}

void get_next_time(const char **text) {
    _gt_val[0] = _gt_val[1] = _gt_val[2] = 0;
    _gt_num_vals = 0;
    if (text == nullptr || *text == nullptr) return;
    const char *p = *text;
    while (is_blank(*p)) ++p;
    while (_gt_num_vals < 3 && is_digit(*p)) {
        _gt_val[_gt_num_vals++] = read_decimal<uint16_t>(p);
        if (*p != '\0' && kTimeSeparators.find(*p) != std::string_view::npos) ++p;
    }
    *text = p;
}
