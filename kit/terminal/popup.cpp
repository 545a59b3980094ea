// popup.cpp: framed pop-up windows drawn on both screens, and copies of local screen cells.
//
// The local screen is the record of what the caller sees, so a window's handle keeps the
// local cells it covers. Drawing goes through the output primitives (gh_set_cursor,
// gh_putch, gh_repeat, gh_set_attrib), which reach both sides; with AVATAR the inside is
// painted by one area-fill code through the interpreter instead of a run of spaces per row.
// The frame characters come from gh_box_chars; the cell copies from the local screen driver.
#include "terminal/popup.h"

#include <cstdlib>
#include <cstring>

#include "core/session_link.h"
#include "gatehouse.h"
#include "serial/com.h"
#include "screen/phys.h"
#include "core/session_state.h"

void *(*popup_alloc)(std::size_t bytes) = std::malloc;

namespace {

// gh_box_chars entries.
enum BoxChar : int {
    kTopLeft = 0,
    kTop = 1,
    kTopRight = 2,
    kLeft = 3,
    kBottomLeft = 4,
    kBottomRight = 5,
    kBottom = 6,
    kRight = 7,
};

// The screen a window may occupy; the covered cells must also lie in the local window.
constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;
// Space the title needs besides its text: a corner on each side and a space on each side.
constexpr int kTitleMargin = 4;

constexpr char kAvatarCommand = 0x16;  // ^V
constexpr char kAvatarClearArea = 0x0C;  // ^V ^L attr rows cols

bool caller_has_graphics() { return gh_control.user_ansi || gh_control.user_avatar; }

char box(int entry) { return gh_control.gh_box_chars[entry]; }

}  // namespace

int16_t gh_gettext(int16_t left, int16_t top, int16_t right, int16_t bottom, void *block) {
    gh::core::ensure_session();
    phys_text_info info{};
    phys_gettextinfo(&info);
    const int width = info.winright - info.winleft + 1;
    const int height = info.winbottom - info.wintop + 1;
    if (left < 1 || top < 1 || right > width || bottom > height || left > right ||
        top > bottom || block == nullptr) {
        gh_control.gh_error = GH_ERR_PARAM;
        return FALSE;
    }
    if (!caller_has_graphics()) {
        gh_control.gh_error = GH_ERR_NOGRAPH;
        return FALSE;
    }
    return static_cast<int16_t>(phys_gettext(static_cast<uint8_t>(left), static_cast<uint8_t>(top),
                                             static_cast<uint8_t>(right),
                                             static_cast<uint8_t>(bottom),
                                             static_cast<uint8_t *>(block)));
}

void gh_window_free(void *handle) { std::free(handle); }

void *gh_window_create(int16_t left, int16_t top, int16_t right, int16_t bottom,
                       const char *title, uint8_t board_colour, uint8_t title_colour,
                       uint8_t inside_colour, uint8_t /*flags: reserved*/) {
    gh::core::ensure_session();
    gh::serial::OutputBatch batch;  // the whole window leaves in as few writes as the line takes
    const int w = right - left - 1;  // inner width
    if (box(kBottom) == 0) gh_control.gh_box_chars[kBottom] = box(kTop);
    if (box(kRight) == 0) gh_control.gh_box_chars[kRight] = box(kLeft);

    if (!caller_has_graphics()) {
        gh_control.gh_error = GH_ERR_NOGRAPH;
        return nullptr;
    }
    if (left < 1 || top < 1 || right > kScreenCols || bottom > kScreenRows ||
        right - left < 2 || bottom - top < 2) {
        gh_control.gh_error = GH_ERR_PARAM;
        return nullptr;
    }

    const std::size_t cells =
        static_cast<std::size_t>(right - left + 1) * static_cast<std::size_t>(bottom - top + 1);
    auto *handle = static_cast<uint8_t *>(popup_alloc(sizeof(gh_window_header) + cells * 2));
    if (handle == nullptr) {
        gh_control.gh_error = GH_ERR_MEMORY;
        return nullptr;
    }
    if (!gh_gettext(left, top, right, bottom, handle + sizeof(gh_window_header))) {
        std::free(handle);
        return nullptr;
    }
    const gh_window_header header{static_cast<uint8_t>(left), static_cast<uint8_t>(top),
                                  static_cast<uint8_t>(right), static_cast<uint8_t>(bottom)};
    std::memcpy(handle, &header, sizeof header);

    int title_len = 0;
    if (title != nullptr && w - kTitleMargin > 0) {
        title_len = static_cast<int>(std::strlen(title));
        if (title_len > w - kTitleMargin) title_len = w - kTitleMargin;
    }

    // Top edge, with the title centred between single spaces.
    gh_set_cursor(top, left);
    gh_set_attrib(board_colour);
    gh_putch(box(kTopLeft));
    if (title_len == 0) {
        gh_repeat(box(kTop), static_cast<uint8_t>(w));
    } else {
        const int lead = (w - title_len - 2) / 2;
        gh_repeat(box(kTop), static_cast<uint8_t>(lead));
        gh_set_attrib(title_colour);
        gh_putch(' ');
        gh_disp(title, static_cast<uint16_t>(title_len), TRUE);
        gh_putch(' ');
        gh_set_attrib(board_colour);
        gh_repeat(box(kTop), static_cast<uint8_t>(w - lead - title_len - 2));
    }
    gh_putch(box(kTopRight));

    // The area fill carries the colour as a byte of its own; a NUL there would end the code
    // early on both screens, so a black-on-black inside is painted row by row instead.
    if (gh_control.user_avatar && inside_colour != 0) {
        gh_set_cursor(top + 1, left);
        gh_putch(box(kLeft));
        // One area fill paints the whole inside from the cursor, on both screens.
        const char fill[] = {kAvatarCommand, kAvatarClearArea, static_cast<char>(inside_colour),
                             static_cast<char>(bottom - top - 1), static_cast<char>(w)};
        for (char b : fill) gh_emulate(b);
        gh_set_attrib(board_colour);
        gh_set_cursor(top + 1, right);
        gh_putch(box(kRight));
        for (int row = top + 2; row <= bottom - 1; ++row) {
            gh_set_cursor(row, left);
            gh_putch(box(kLeft));
            gh_set_cursor(row, right);
            gh_putch(box(kRight));
        }
    } else {
        for (int row = top + 1; row <= bottom - 1; ++row) {
            gh_set_cursor(row, left);
            gh_putch(box(kLeft));
            gh_set_attrib(inside_colour);
            gh_repeat(' ', static_cast<uint8_t>(w));
            gh_set_attrib(board_colour);
            gh_putch(box(kRight));
        }
    }

    gh_set_cursor(bottom, left);
    gh_putch(box(kBottomLeft));
    gh_repeat(box(kBottom), static_cast<uint8_t>(w));
    gh_putch(box(kBottomRight));
    return handle;
}
