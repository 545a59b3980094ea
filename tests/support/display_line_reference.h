// display_line_reference.h: what the display-file line reader is checked against: a
// byte-at-a-time reader with the same rules (getc until a line feed or 255 bytes), a FILE*
// over bytes in memory that can hand them out in short pieces and fail at a chosen offset,
// and the list of every piece a reader gives. Header-only, for the unit tests and the fuzz
// target; the reader itself is kit/terminal/display_lines.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

#include "terminal/display_lines.h"

namespace gh::test {

// The reference: one getc at a time, at most kDisplayLineMax bytes, ending after the first
// line feed; the count returned includes NULs inside the piece; 0 at the end or on an error.
inline std::size_t reference_display_line(std::FILE *f, char *buf)
{
    std::size_t n = 0;
    while (n < gh::terminal::kDisplayLineMax) {
        const int c = std::getc(f);
        if (c == EOF) break;
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
    return n;
}

// One piece as a reader handed it out: the count it returned and that many bytes.
struct DisplayPiece {
    std::size_t length;
    std::string bytes;
    bool operator==(const DisplayPiece &) const = default;
};

// Shown in assertion messages as its count and its bytes, escaped.
inline void PrintTo(const DisplayPiece &p, std::ostream *os)
{
    *os << p.length << " \"";
    for (const unsigned char c : p.bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            *os << static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789abcdef";
            *os << "\\x" << hex[c >> 4] << hex[c & 15];
        }
    }
    *os << '"';
}

// Every piece next(buf) gives until it returns 0. Returns false (with what came so far) when
// a piece breaks the buffer's promises: more than kDisplayLineMax bytes, or no NUL after them.
template <class Next>
bool all_display_pieces(Next next, std::vector<DisplayPiece> &out)
{
    constexpr std::size_t kGuard = 8;  // bytes past the buffer the reader must never touch
    char buf[gh::terminal::kDisplayLineMax + 1 + kGuard];
    for (;;) {
        std::memset(buf, 0x5A, sizeof buf);
        const std::size_t n = next(buf);
        if (n > gh::terminal::kDisplayLineMax || buf[n] != '\0') return false;
        for (std::size_t i = gh::terminal::kDisplayLineMax + 1; i < sizeof buf; ++i)
            if (buf[i] != 0x5A) return false;
        if (n == 0) return true;
        out.push_back({n, std::string(buf, n)});
    }
}

// Reads at offsets from here on fail with EIO.
inline constexpr std::size_t kNeverFails = std::numeric_limits<std::size_t>::max();

using MemoryFile = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

// A read-only FILE* over bytes. Each read hands out at most chunk bytes; a read at fail_at or
// after it fails with EIO, once the bytes before fail_at have been handed out.
inline MemoryFile memory_file(std::string bytes, std::size_t fail_at = kNeverFails,
                              std::size_t chunk = kNeverFails)
{
    struct Source {
        std::string bytes;
        std::size_t pos;
        std::size_t fail_at;
        std::size_t chunk;
    };
    cookie_io_functions_t io{};
    io.read = [](void *cookie, char *to, std::size_t size) -> ssize_t {
        auto *s = static_cast<Source *>(cookie);
        if (s->pos >= s->fail_at) {
            errno = EIO;
            return -1;
        }
        const std::size_t n =
            std::min({size, s->chunk, s->bytes.size() - s->pos, s->fail_at - s->pos});
        std::memcpy(to, s->bytes.data() + s->pos, n);
        s->pos += n;
        return static_cast<ssize_t>(n);
    };
    io.close = [](void *cookie) -> int {
        delete static_cast<Source *>(cookie);
        return 0;
    };
    auto *source = new Source{std::move(bytes), 0, fail_at, chunk == 0 ? 1 : chunk};
    std::FILE *f = fopencookie(source, "rb", io);
    if (f == nullptr) delete source;
    return MemoryFile(f, std::fclose);
}

// Every piece of bytes as the block reader cuts them, and as the reference does.
inline bool block_pieces(const std::string &bytes, std::vector<DisplayPiece> &out,
                         std::size_t fail_at = kNeverFails, std::size_t chunk = kNeverFails)
{
    MemoryFile f = memory_file(bytes, fail_at, chunk);
    if (!f) return false;
    gh::terminal::DisplayLineReader lines(f.get());
    return all_display_pieces([&](char *buf) { return lines.next(buf); }, out);
}
inline bool reference_pieces(const std::string &bytes, std::vector<DisplayPiece> &out,
                             std::size_t fail_at = kNeverFails)
{
    MemoryFile f = memory_file(bytes, fail_at);
    if (!f) return false;
    return all_display_pieces([&](char *buf) { return reference_display_line(f.get(), buf); }, out);
}

}  // namespace gh::test
