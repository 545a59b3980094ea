// display_lines.cpp: the display-file line reader: blocks taken with fread, lines found in
// them with memchr and copied out, a line that runs past the end of a block finished from the
// next one. Opening and closing the file, and what is done with each line, belong to the
// callers.
#include "terminal/display_lines.h"

#include <algorithm>
#include <cstring>

namespace gh::terminal {

bool DisplayLineReader::refill()
{
    if (ended_ || file_ == nullptr) return false;
    pos_ = 0;
    // fread comes back short only at the end of the file or on a read error; either way the
    // bytes it did read still count, and the next call ends the reading.
    end_ = std::fread(block_.data(), 1, block_.size(), file_);
    if (end_ < block_.size()) ended_ = true;
    return end_ > 0;
}

std::size_t DisplayLineReader::next(char *buf)
{
    std::size_t n = 0;
    while (n < kDisplayLineMax) {
        if (pos_ == end_ && !refill()) break;
        const char *from = block_.data() + pos_;
        const std::size_t room = std::min(kDisplayLineMax - n, end_ - pos_);
        const void *lf = std::memchr(from, '\n', room);
        const std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char *>(lf) - from) + 1 : room;
        std::memcpy(buf + n, from, take);
        n += take;
        pos_ += take;
        if (lf) break;
    }
    buf[n] = '\0';
    return n;
}

}  // namespace gh::terminal
