// display_lines.h: reading a display file line by line, as the file display does.
//
// A display file is read as bytes: a line ends after its first line feed or at 255 bytes,
// whichever comes first, and carriage returns are ordinary bytes. The file is read in blocks
// and the lines are cut out of each block. Shared by the file display, the gh-view tool and the
// interpreter benchmark so that all cut a file into the same pieces. Opening and closing the
// file, and what is done with each line, belong to the callers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>

namespace gh::terminal {

// Longest piece of a display file read at once; the buffer holds one more byte for the NUL.
inline constexpr std::size_t kDisplayLineMax = 255;

// Bytes taken from the file at a time.
inline constexpr std::size_t kDisplayBlockSize = 16 * 1024;

// The lines of one open display file. The reader borrows the file: the caller keeps it open
// while the reader is in use, reads it through nothing else meanwhile and closes it afterwards.
// The block lives inside the reader, so a reader belongs on the stack of the display that uses
// it and is neither copied nor moved.
class DisplayLineReader {
public:
    // A reader of f from where it stands; a null f has no lines.
    explicit DisplayLineReader(std::FILE *f) : file_(f) {}
    DisplayLineReader(const DisplayLineReader &) = delete;
    DisplayLineReader &operator=(const DisplayLineReader &) = delete;

    // Reads the next piece into buf (room for kDisplayLineMax + 1 bytes) and NUL-terminates
    // it. Returns the bytes read, NULs inside the line included; 0 at the end of the file or
    // after a read error, and on every call after that. What is shown and sent of the line
    // ends at its first NUL (strlen(buf)). A read error also leaves the file's error
    // indicator set (ferror), and the bytes read before it are still handed out as lines.
    std::size_t next(char *buf);

private:
    // Takes the next block from the file; false when nothing more comes.
    bool refill();

    std::FILE *file_;
    std::size_t pos_ = 0;   // the first byte of the block not yet handed out
    std::size_t end_ = 0;   // the bytes in the block
    bool ended_ = false;    // the file has ended or failed: no more reads
    std::array<char, kDisplayBlockSize> block_;
};

}  // namespace gh::terminal
