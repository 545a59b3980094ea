// config.h: the configuration-file reader's internals: the return directory it keeps for the
// session end, the keyword and colour-name tables it fills, and the reader itself split into
// steps so that tests and the fuzzer can drive it without a session. The value forms its
// keywords use are dropfile/config_values.h's (the custom drop file reads them too).
//
// option_config (public, gatehouse.h) is the reader a door installs in gh_config_file; it reads
// the file, runs phase 2 of session start through gh_init, then applies the late settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dropfile/config_values.h"

// ---- The directory to return to at the session end ----

// The working directory when the first DoorDir line was read (heap, from getcwd); NULL when
// no DoorDir was given or it could not be taken.
extern char *_final_dir;
// Changes back to _final_dir, frees it and forgets it; does nothing when it is NULL. A failed
// change is not reported. The session end calls it.
void restore_final_dir();

// ---- The reader, step by step ----

namespace gh::config {

// Longest piece of a line taken at once; a longer line is taken as several lines.
inline constexpr std::size_t kLineChunk = 256;
// The stored door directory, NUL included.
inline constexpr std::size_t kDoorDirSize = 256;

// What the reader keeps to apply after phase 2 of session start, so that it wins over the
// defaults and the drop file.
struct LateSettings {
    bool paging_given = false;  // a line for today's weekday was read
    int16_t page_start = 0;     // minutes after midnight
    int16_t page_end = 0;
    bool inactivity_given = false;
    int16_t inactivity = 0;     // seconds; 0 or negative leaves gh_inactivity alone
    bool page_len_given = false;
    char page_len = 0;
    bool door_dir_given = false;
    char door_dir[kDoorDirSize] = {};
};

// Fill only the empty entries of gh_cfg_text with the keywords' names and of gh_colour_names
// with the colour words (phase 1 of session start, and the reader before it reads).
void apply_keyword_defaults();
void apply_colour_name_defaults();

// Starts a reading: sets _is_callback (gh_init then returns at once), forgets earlier late
// settings, and takes today's weekday (0 = Sunday) and the door's handler for keywords that
// are not built in.
void begin(int weekday, void (*config_function)(char *keyword, char *value));
// Applies every line of text, as if it were the configuration file's contents (first filling
// the empty entries of the keyword, line-type and colour-name tables and putting the keywords
// and line types in upper case).
void read_text(std::string_view text);
// Ends a reading: closes the custom drop file if a CustomFileName line opened one and clears
// _is_callback.
void finish();
// The settings kept for after phase 2.
const LateSettings &late();
// Applies them: paging hours, inactivity, sysop and system names, page duration, and last
// the change to the door directory.
void apply_late();

// The whole reader with phase 2 supplied by the caller (option_config passes gh_init; the
// fuzzer and tests may pass a function of their own or nullptr for none).
void run(void (*phase2)());

}  // namespace gh::config
