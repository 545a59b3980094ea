// popup.h: the layout of a pop-up window's handle (gh_window_create, gh_gettext are public).
//
// A handle is one heap block (std::malloc, so a C door may free() it): a 4-byte header with
// the window's corners, then the local screen cells the window covered before it was drawn,
// row by row, two bytes a cell (character, attribute).
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct gh_window_header {
    uint8_t left;
    uint8_t top;
    uint8_t right;
    uint8_t bottom;
};
#pragma pack(pop)
static_assert(sizeof(gh_window_header) == 4);

// Takes a handle's block; std::malloc unless a test installs a failing one.
extern void *(*popup_alloc)(std::size_t bytes);

// The covered cells of a handle, after its header.
inline const uint8_t *gh_window_cells(const void *handle) {
    return static_cast<const uint8_t *>(handle) + sizeof(gh_window_header);
}
