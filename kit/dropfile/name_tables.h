// name_tables.h: the control record's tables of names (configuration keywords, custom-file
// line types, colour words): entries of 32 characters and a NUL, filled one by one and only
// where empty, so that a name the door put there first stays. The tables themselves are their
// readers' (the configuration reader's keywords and colour words, the custom drop file's line
// types); this holds only how they are filled.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace gh::dropfile {

// Characters of a table entry, without its NUL.
inline constexpr std::size_t kTableEntryChars = 32;

// TRUE when every name fits an entry (for static_assert beside each table).
template <std::size_t N>
constexpr bool all_fit(const std::array<std::string_view, N> &names) {
    for (auto n : names)
        if (n.size() > kTableEntryChars) return false;
    return true;
}

// Copies names[i] into every entry of table that is still empty.
template <std::size_t N, std::size_t W>
void fill_empty_entries(char (&table)[N][W], const std::array<std::string_view, N> &names) {
    static_assert(W == kTableEntryChars + 1);
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i][0] != '\0') continue;
        std::memcpy(table[i], names[i].data(), names[i].size());
        table[i][names[i].size()] = '\0';
    }
}

}  // namespace gh::dropfile
