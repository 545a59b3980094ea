// phys_present.cpp: hands the page and the hardware cursor to the sysop's console.
//
// The console decides how and how often to draw (kit/platform); this only builds the image
// and skips the call when nothing changed since the last one, since the output primitives
// call it after every block they write.
#include "platform/console.h"
#include "screen/phys.h"
#include "screen/phys_internal.h"

using namespace gh::screen::detail;

namespace {
bool presented_once = false;
uint32_t presented_at = 0;
}  // namespace

void phys_present(bool force)
{
    const uint32_t now = change_count();
    if (!force && presented_once && now == presented_at) return;
    const bool visible = phys_curon && !hw_cursor.hidden && hw_cursor.row < PHYS_ROWS &&
                         hw_cursor.col < PHYS_COLS;
    const gh::platform::ScreenImage image{phys_buffer, hw_cursor.col, hw_cursor.row, visible};
    // A console that skipped this image (it drew too recently) gets it again next time.
    if (!gh::platform::console().present(image, force)) return;
    presented_once = true;
    presented_at = now;
}
