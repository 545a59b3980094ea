// file_display.cpp: sending a display file to the caller, mirrored on the local screen.
//
// Owns the variant search, the three local modes (interpret; companion, for a RIP file sent
// with a text variant shown locally; notice window, for a RIP file with none), the line
// loop with its page pausing and stop and pause keys, and the RIP notice window. The page
// prompt is in file_display_prompt.cpp. Reading display lines is display_lines' job,
// rendering them locally the interpreter's, sending them the output primitives'; the kernel
// records the stop and pause keys that this loop acts on.
//
// Each display keeps its own name and line buffers and its files' read blocks, in no buffer
// another operation shares: a line must survive the kernel runs and the page prompt that come
// between reading it and sending it.
#include "terminal/file_display.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>

#include "core/session_link.h"
#include "gatehouse.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "screen/phys.h"
#include "serial/com.h"
#include "core/kernel_state.h"
#include "core/session_state.h"
#include "screen/cursor_store.h"
#include "terminal/display_lines.h"
#include "terminal/interpreter.h"

namespace {

using gh::terminal::DisplayFile;

// One line of a display file: at most kDisplayLineMax bytes, ending after the first line feed.
using LineBuffer = std::array<char, gh::terminal::kDisplayLineMax + 1>;
// A name with its extension, and the notice window's shortened copy of it.
using NameBuffer = std::array<char, gh::terminal::kDisplayNameMax + 5>;

// The notice window shows at most this many characters of the file name, and is as wide as
// the name (at least kNoticeNameRoom) plus kNoticeMargin.
constexpr std::size_t kNoticeNameMax = 76;
constexpr std::size_t kNoticeNameRoom = 20;
constexpr int kNoticeMargin = 3;
constexpr int kNoticeTop = 10;
constexpr int kNoticeBottom = 14;
constexpr int kNoticeTextRow = 12;
constexpr int kNoticeCentre = 40;
constexpr uint8_t kNoticeColour = 0x19;  // bright blue on blue

// Line counting: a screenful is counted from 2, so the prompt leaves room for itself. The
// count is wide enough for any screen length (user_screen_length is 16 bits), and it cannot
// run over while pausing, since it starts again at every prompt.
constexpr uint32_t kFirstLineCount = 2;

enum class LocalMode { interpret, companion, notice };

struct Variant {
    int level;
    const char *extension;
};
constexpr std::array<Variant, 4> kVariants = {{
    {gh::terminal::kLevelRip, ".RIP"},
    {gh::terminal::kLevelAvatar, ".AVT"},
    {gh::terminal::kLevelAnsi, ".ANS"},
    {gh::terminal::kLevelAscii, ".ASC"},
}};

bool caller_can_show(int level) {
    switch (level) {
        case gh::terminal::kLevelRip: return gh_control.user_rip;
        case gh::terminal::kLevelAvatar: return gh_control.user_avatar;
        case gh::terminal::kLevelAnsi: return gh_control.user_ansi;
        default: return true;
    }
}

// Opens a file by name, exactly as given first and then case-blind in its directory.
DisplayFile open_display_file(const char *name) {
    auto found = gh::platform::find_file(name);
    if (!found) return nullptr;
    return DisplayFile(std::fopen(found->c_str(), "rb"));
}

void upper_case(char *s) {
    for (; *s; ++s) *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
}

bool is_remote() { return gh_control.baud != 0; }

// The RIP notice window on the local screen, shown while a RIP file has no local companion.
class NoticeWindow {
public:
    // Draws the window around the name; false when its save block could not be taken.
    bool open(const char *name) {
        NameBuffer text{};
        std::size_t n = std::strlen(name);
        const char *shown = name;
        if (n > kNoticeNameMax) {
            shown = name + (n - kNoticeNameMax);
            n = kNoticeNameMax;
        }
        std::memcpy(text.data(), shown, n);
        if (shown != name) std::memcpy(text.data(), "...", 3);
        width_ = static_cast<int>(std::max(n, kNoticeNameRoom)) + kNoticeMargin;
        left_ = kNoticeCentre - width_ / 2;

        store_cursor();
        phys_cursor(FALSE);
        const char *title = gh_control.gh_sending_rip ? gh_control.gh_sending_rip : "";
        saved_ = phys_createwin(static_cast<int16_t>(left_), kNoticeTop,
                                static_cast<int16_t>(left_ + width_), kNoticeBottom,
                                kNoticeColour, title, kNoticeColour);
        if (saved_ == nullptr) {
            restore_cursor();
            phys_cursor(TRUE);
            return false;
        }
        phys_gotoxy(static_cast<uint8_t>(kNoticeCentre - (static_cast<int>(n) - 1) / 2),
                    kNoticeTextRow);
        phys_cputs(text.data());
        restore_cursor();
        return true;
    }

    // Keeps the window up until the RIP file has left the serial port, then puts back what
    // it covered and shows the cursor again.
    void close() {
        if (saved_ == nullptr) return;
        if (is_remote()) {
            while (_com_outbound()) {
                gh::core::run_kernel();
                if (_com_outbound()) giveup_slice();
            }
        }
        store_cursor();
        phys_delwin(static_cast<int16_t>(left_), kNoticeTop, static_cast<int16_t>(left_ + width_),
                    kNoticeBottom, saved_);
        saved_ = nullptr;
        restore_cursor();
        phys_cursor(TRUE);
    }

private:
    int left_ = 0;
    int width_ = 0;
    uint8_t *saved_ = nullptr;
};

// Reads the next display line into line; false at the end of the file or on a read error.
bool read_line(gh::terminal::DisplayLineReader &lines, LineBuffer &line, std::size_t &length) {
    length = lines.next(line.data());
    return length > 0;
}

// Sends a line to the caller only; its length runs to its first NUL.
void send_to_caller(const LineBuffer &line) {
    gh_disp(line.data(), static_cast<uint16_t>(std::strlen(line.data())), FALSE);
}

// The kernel's stop and pause keys, checked before each line. True when the display stops.
bool stop_requested() {
    const auto key = _last_control_key;
    if (key == 's' && gh_control.gh_list_stop) return true;
    if (key == 'p' && gh_control.gh_list_pause) {
        gh_clear_keybuffer();
        gh_get_key(TRUE);
    }
    _last_control_key = 0;
    return false;
}

// Runs every remaining companion line through the interpreter, local screen only.
void drain_companion(gh::terminal::DisplayLineReader &companion, LineBuffer &line) {
    std::size_t length = 0;
    while (read_line(companion, line, length)) emulate_string(line.data(), FALSE);
}

}  // namespace

DisplayFile _gfilesearch(const char *name, int *level) {
    NameBuffer candidate{};
    const std::size_t n = std::strlen(name);
    for (const Variant &v : kVariants) {
        if (v.level > *level || !caller_can_show(v.level)) continue;
        if (n + std::strlen(v.extension) >= candidate.size()) break;
        std::memcpy(candidate.data(), name, n);
        std::strcpy(candidate.data() + n, v.extension);
        if (DisplayFile f = open_display_file(candidate.data())) {
            *level = v.level;
            return f;
        }
    }
    *level = 0;
    return nullptr;
}

int16_t gh_send_file(const char *filename) {
    gh::core::ensure_session();
    if (filename == nullptr) {
        gh_control.gh_error = GH_ERR_PARAM;
        return FALSE;
    }
    // A name that cannot take an extension within the name buffer is refused outright.
    if (std::strlen(filename) > gh::terminal::kDisplayNameMax) {
        gh_control.gh_error = GH_ERR_PARAM;
        return FALSE;
    }

    uint32_t line_count = kFirstLineCount;
    char pausing = gh_control.gh_page_pausing;
    LocalMode mode = LocalMode::interpret;
    NameBuffer notice_name{};
    DisplayFile primary;
    DisplayFile companion;

    if (std::strchr(filename, '.') != nullptr) {
        primary = open_display_file(filename);
        if (!primary) {
            gh_control.gh_error = GH_ERR_FILE;
            return FALSE;
        }
        std::strcpy(notice_name.data(), filename);
        upper_case(notice_name.data());
        if (std::strstr(notice_name.data(), ".RIP") != nullptr) {
            pausing = FALSE;
            mode = LocalMode::notice;
        }
    } else {
        int level = gh::terminal::kLevelRip;
        primary = _gfilesearch(filename, &level);
        if (!primary) {
            gh_control.gh_error = GH_ERR_FILE;
            return FALSE;
        }
        if (level == gh::terminal::kLevelRip) {
            pausing = FALSE;
            int companion_level = gh::terminal::kLevelAvatar;
            companion = _gfilesearch(filename, &companion_level);
            mode = companion ? LocalMode::companion : LocalMode::notice;
        }
        std::strcpy(notice_name.data(), filename);
        std::strcat(notice_name.data(), ".RIP");
        upper_case(notice_name.data());
    }

    emulate_reset();
    _last_control_key = 0;
    // The file's lines leave together, as far as the ring holds them and the line takes them;
    // a wait on the way (the page prompt, a full line) hands over what is queued first.
    gh::serial::OutputBatch batch;

    NoticeWindow notice;
    if (mode == LocalMode::notice && !notice.open(notice_name.data())) return FALSE;

    gh::terminal::DisplayLineReader primary_lines(primary.get());
    gh::terminal::DisplayLineReader companion_lines(companion.get());
    LineBuffer line{};
    LineBuffer companion_line{};
    std::size_t length = 0;
    for (;;) {
        gh::core::run_kernel();
        if (stop_requested()) {
            if (is_remote()) _com_clear_outbound();
            break;
        }
        if (!read_line(primary_lines, line, length)) {
            if (companion) drain_companion(companion_lines, companion_line);
            break;
        }
        const char last = line[length - 1];
        if (last == '\r' || last == '\n') {
            ++line_count;
            if (line_count >= gh_control.user_screen_length && pausing) {
                if (_pageprompt(&pausing)) break;
                line_count = kFirstLineCount;
            }
        }

        if (mode == LocalMode::interpret) {
            emulate_string(line.data(), FALSE);
            send_to_caller(line);
            continue;
        }
        send_to_caller(line);
        if (mode == LocalMode::notice) continue;

        // Companion mode: one companion line drawn locally for each RIP line sent.
        std::size_t companion_length = 0;
        if (read_line(companion_lines, companion_line, companion_length)) {
            emulate_string(companion_line.data(), FALSE);
            continue;
        }
        // The companion has ended: the rest of the RIP file goes out without pausing.
        while (read_line(primary_lines, line, length)) send_to_caller(line);
        break;
    }

    primary.reset();
    companion.reset();
    notice.close();
    return TRUE;
}
