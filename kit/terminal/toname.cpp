// toname.cpp: name case for callers' and sysops' names read from drop and configuration
// files: lower case, then upper case for the first character and each one after a space.
// Names are code page 437 text, so the code page's accented letters with both cases (Ü and ü,
// Ä and ä, ...) change case too; a letter the code page has in one case only keeps it.
#include <array>
#include <cstring>
#include <utility>

#include "gatehouse.h"

namespace {

// Upper and lower case of the code page's accented letters.
constexpr std::array<std::pair<unsigned char, unsigned char>, 8> kAccentedPairs = {{
    {0x80, 0x87},  // Ç ç
    {0x9A, 0x81},  // Ü ü
    {0x90, 0x82},  // É é
    {0x8E, 0x84},  // Ä ä
    {0x8F, 0x86},  // Å å
    {0x92, 0x91},  // Æ æ
    {0x99, 0x94},  // Ö ö
    {0xA5, 0xA4},  // Ñ ñ
}};

constexpr std::array<unsigned char, 256> case_table(bool to_upper) {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = static_cast<unsigned char>(b);
    for (int b = 'A'; b <= 'Z'; ++b) {
        if (to_upper) t[b + 32] = static_cast<unsigned char>(b);
        else t[b] = static_cast<unsigned char>(b + 32);
    }
    for (const auto &[up, low] : kAccentedPairs) {
        if (to_upper) t[low] = up;
        else t[up] = low;
    }
    return t;
}

constexpr std::array<unsigned char, 256> kLower = case_table(false);
constexpr std::array<unsigned char, 256> kUpper = case_table(true);

char lower(char c) { return static_cast<char>(kLower[static_cast<unsigned char>(c)]); }
char upper(char c) { return static_cast<char>(kUpper[static_cast<unsigned char>(c)]); }

}  // namespace

void toname(char *name) {
    if (!name || !*name) return;
    for (char *p = name; *p; ++p) *p = lower(*p);
    name[0] = upper(name[0]);
    size_t len = std::strlen(name);
    if (name[len - 1] == '\n') name[len - 1] = '\0';
    for (char *p = name; *p; ++p)
        if (*p == ' ' && p[1]) p[1] = upper(p[1]);
}
