// exitinfo.h: the binary EXITINFO.BBS record some BBSes write beside the text drop file: its
// four forms told apart by size, reading it into gh_control and writing it back.
//
// Finding the text drop file (and so exitpath) is dropfile.cpp's; when to read and write is
// session start's and session end's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gh::exitinfo {

// The record's buffers, sized for the forms they hold.
inline constexpr std::size_t kBasicSize = 476;      // the basic record
inline constexpr std::size_t kMinBasicSize = 452;   // shortest file read as the basic record
inline constexpr std::size_t kMenuStackSize = 644;  // basic record with a menu stack
inline constexpr std::size_t kExtSize = 1017;       // the extension after the basic record
inline constexpr std::size_t kExtFileSize = kBasicSize + kExtSize;  // 1493
inline constexpr std::size_t kFullSize = 2363;      // the full record

inline constexpr char kFileName[] = "EXITINFO.BBS";

}  // namespace gh::exitinfo

// Looks for EXITINFO.BBS in exitpath (the current directory when empty) and reads it into
// gh_control by its size, setting gh_extended_info, gh_ra_info and gh_info_type. Reports
// nothing: a file that is missing, short or unreadable leaves the drop file's values. Does
// nothing in a local session, after a custom drop file, or with gh_disable bit 0x01.
void load_exitinfo();

// Writes EXITINFO.BBS back by gh_info_type when gh_extended_info is TRUE: from offset 0, the
// bytes no member maps as they were read, the old file's bytes past what is written kept.
// The file is replaced atomically; a failure leaves the old file whole and is not reported.
// Returns TRUE when a record was written.
bool write_exitinfo();

// Maps a whole EXITINFO.BBS held in memory, choosing the form by its size as load_exitinfo
// does (load_exitinfo is this plus the file lookup), then sets gh_page_pausing from bit 0x04
// of user_attribute as an opened file does. Returns TRUE when a form was read.
bool exitinfo_read_bytes(std::string_view bytes);
// The bytes the write-back puts at offset 0 of EXITINFO.BBS for the form read; empty when
// there is nothing to write (gh_extended_info FALSE, or a type that carries no record). The
// basic record's buffer is used up by it, as the write primitive frees it.
std::string exitinfo_build();

// Maps count bytes (at most 644) of the basic record from the start of bytes into gh_control
// and keeps them for the write-back. FALSE when the buffer cannot be had or fewer than count
// bytes are there.
bool read_exitinfo_primitive(std::string_view bytes, std::size_t count);
// Fills the basic record's written entries from gh_control and appends its first count
// bytes (at most 644) to out. TRUE when all were appended. Frees the kept buffer either way.
bool write_exitinfo_primitive(std::string &out, std::size_t count);

// Forgets the buffers kept for the write-back (tests, and a second session).
void exitinfo_reset();
