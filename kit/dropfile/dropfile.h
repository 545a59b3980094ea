// dropfile.h: the text drop files a BBS writes before it starts the door: finding one,
// reading each of its forms into gh_control, the sysop's custom drop file described in the
// configuration file, and writing back the forms that carry data to the BBS.
//
// Session start calls read_dropfile() and then load_exitinfo(); the session end calls
// write_dropfile(). The configuration reader calls the custom_dropfile_ functions for its
// CustomFileName and CustomFileLine keywords. EXITINFO.BBS itself is exitinfo.cpp's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dropfile/exitinfo.h"

namespace gh::dropfile {

// Kept-line slots (storestr): how many, and the bytes of each. A kept line holds at most
// 79 characters; a line end is counted among them.
inline constexpr std::size_t kSlots = 25;
inline constexpr std::size_t kSlotSize = 81;
inline constexpr std::size_t kSlotChars = 79;
// Longest line a reading takes; the rest of a longer line is skipped.
inline constexpr std::size_t kLineChars = 254;
// The seven names of the search, in table order.
inline constexpr int kNameCount = 7;
// search_for_infofile's answer when nothing was found.
inline constexpr uint8_t kNotFound = 0xFF;

}  // namespace gh::dropfile

// Full path of the drop file that was read, made absolute so that the write-back finds it
// after any change of directory.
extern std::string ipath;
// Directory the drop file was found in, as searched ("./" for the current directory); empty
// when info_path named the file itself. EXITINFO.BBS is looked for here.
extern std::string exitpath;
// CHAIN.TXT's sysop and co-sysop numbers, kept for the write-back.
extern int16_t is_sysop, is_cosys;
// How DOOR.SYS line 5 was given: 0 a number, 1 with an N, 2 with a Y.
extern char doorsys_lock;
// DOOR32.SYS's first two lines, from which the session chooses the caller's line: the comm
// type (0 local or standard input and output, 1 serial, 2 telnet; -1 when the last drop file
// read was not DOOR32.SYS) and the handle as written (line end and blanks around it removed).
extern int16_t door32_comm_type;
extern std::string door32_handle;

// ---- Session start and end ----

// Finds the drop file (the path the command line gave, as the file or the one directory to
// look in; else info_path as the file or a directory, then the current directory and the
// directories in RA, QUICK, PCB and BBS) and reads it into gh_control and storestr,
// setting gh_info_type. FALSE when none is found, it cannot be opened or a required line is
// missing (gh_error 4; 1 when the kept-line slots cannot be had); members already read then
// keep their values.
bool read_dropfile();

// The drop file or its directory as the command line named it (-d); empty: not named. Read by
// read_dropfile() instead of info_path and the search's directories.
void set_dropfile_option(std::string path);
const std::string &dropfile_option();

// Writes back EXITINFO.BBS (when one was read) and then the text drop file by gh_info_type
// (CHAIN.TXT, SFDOORS.DAT, both DOOR.SYS forms), each replaced atomically at its old path;
// then frees the kept-line slots. Failures are passed over.
void write_dropfile();

// Gives every kept-line slot of storestr an 81-byte block (those still NULL). FALSE when
// memory ran out. Session start calls it; read_dropfile calls it too, for safety.
bool allocate_kept_lines();
// Frees the kept-line slots.
void free_kept_lines();

// ---- The search ----

// Joins a directory and a file name: the name alone for an empty directory, else the
// directory, a '/' unless it already ends in a separator, and the name.
std::string makepath(std::string_view dir, std::string_view file);
// TRUE when text ends in tail, compared without regard to case.
bool _strmatchtail(std::string_view text, std::string_view tail);
// Looks in the search's directories in order for any of names[0..count-1] and returns the
// index of the file chosen (or kNotFound), its path in path_out and, when dir_out is not
// NULL, the directory it was found in.
uint8_t search_for_infofile(const char *const *names, int count, std::string &path_out,
                            std::string *dir_out);
// The same for one directory, listed at most once for all the names: among the names found
// there, the newest file wins, the earlier name on equal time stamps; name [1] is skipped when
// name [0] was found.
uint8_t search_in_dir(const char *const *names, int count, std::string &path_out,
                      std::string_view dir);
// The node's own DORINFO name: DORINFO<n>.DEF for nodes 0-9, DORINFOA.DEF to DORINFOZ.DEF
// for 10-35, DORINFO1.DEF above.
std::string dorinfo_name(uint16_t node);

namespace gh::dropfile {
// TRUE when the file can be opened for reading (a name found counts only then).
bool can_open(const std::string &path);
}  // namespace gh::dropfile

// ---- Reading and writing one form (read_dropfile and write_dropfile use these) ----

namespace gh::platform {
class TextReader;
}

namespace gh::dropfile {

// Which form a file is read as, by the search's name index (0 and 1 are both DORINFO).
enum class DropForm : uint8_t {
    dorinfo = 0,
    chain = 2,
    sfdoors = 3,
    doorsys = 4,
    callinfo = 5,
    door32 = 6,
};

// Reads an open file as the given form into gh_control and storestr (the slots emptied
// first). gh_info_type is set first, as when the file has just been opened. FALSE when a
// required line is missing.
bool read_dropfile_form(DropForm form, platform::TextReader &file);
// The same for bytes held in memory (tests, the fuzzer); allocates the slots when needed.
bool read_dropfile_bytes(DropForm form, std::string_view bytes);
// The bytes the write-back writes for gh_info_type, CR LF line ends as DOS text mode writes
// them; empty when the form read is not written back (DORINFO, CALLINFO.BBS, DOOR32.SYS, the
// custom file) or the kept lines are gone. Puts user_name (and for 52 lines user_handle) in
// upper case for the long DOOR.SYS.
std::string dropfile_build();

}  // namespace gh::dropfile

// ---- The custom drop file (configuration keywords CustomFileName and CustomFileLine) ----

// Fills only the empty entries of gh_cfg_lines with the line types' names (phase 1 of session
// start, and the configuration reader before it reads).
void apply_line_type_defaults();
// TRUE while a custom drop file is open.
bool custom_dropfile_is_open();
// CustomFileName: unless one is open or gh_force_local is set, looks for the file as a drop
// file is looked for and opens it; when it opens, gh_info_type becomes 9 and the caller's
// members get their custom-file starting values. Not found: nothing happens.
void custom_dropfile_open(const char *name);
// CustomFileLine: reads the next line of the open custom file and applies it as the line type
// type_name says (matched case-blind against gh_cfg_lines). No open file, no line left, or an
// unknown type: the line (if any) is used up and nothing else happens.
void custom_dropfile_line(const char *type_name);
// Closes the custom drop file; the configuration reader calls it when the file is read.
void custom_dropfile_close();
