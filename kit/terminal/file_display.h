// file_display.h: the display-file sender's internal operations (gh_send_file is public).
//
// A display file is named without an extension and found in the richest variant the caller's
// terminal can show: level 4 ".RIP", 3 ".AVT", 2 ".ANS", 1 ".ASC". Page pausing, the stop and
// pause keys and the three local modes live in file_display.cpp; the page prompt in
// file_display_prompt.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

namespace gh::terminal {

// Closes a display file when its owner goes away, on every path out of a display.
struct DisplayFileCloser {
    void operator()(std::FILE *f) const {
        if (f) std::fclose(f);
    }
};
using DisplayFile = std::unique_ptr<std::FILE, DisplayFileCloser>;

// Variant levels, highest first.
inline constexpr int kLevelRip = 4;
inline constexpr int kLevelAvatar = 3;
inline constexpr int kLevelAnsi = 2;
inline constexpr int kLevelAscii = 1;

// A name plus its four-character extension must fit the 257-byte name buffer.
inline constexpr std::size_t kDisplayNameMax = 252;

}  // namespace gh::terminal

// Opens the richest variant of name, trying levels *level down to 1 and skipping those the
// caller cannot show; each candidate is found case-blind on disk. Leaves the level found in
// *level, or 0 (and returns null) when none opens.
gh::terminal::DisplayFile _gfilesearch(const char *name, int *level);

// The "Continue? [Y/n/=]" prompt of a display. Returns TRUE when the listing is to stop.
// Does nothing and returns FALSE when *pausing is 0; the non-stop answer clears *pausing.
int _pageprompt(char *pausing);
