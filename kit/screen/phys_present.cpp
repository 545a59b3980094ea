// phys_present.cpp: hands the page and the hardware cursor to the sysop's console.
//
// The console decides how and how often to draw (kit/platform); this only builds the image
// and skips the call when nothing changed since the last one, since the output primitives
// call it after every block they write. A change the console held back (it drew too
// recently) is the wait's business: before the kit blocks, the page is offered again, and
// when the console still holds it back, the wait wakes when the console may draw. The page
// mirror (the attached consoles) is told of every change and paces itself.
#include "platform/console.h"
#include "platform/event_loop.h"
#include "platform/page_mirror.h"
#include "screen/phys.h"
#include "screen/phys_internal.h"

using namespace gh::screen::detail;

namespace {

bool presented_once = false;
uint32_t presented_at = 0;
bool held_back = false;  // the console skipped the latest page
uint32_t mirrored_at = 0;  // the change count the page mirror was last told of

// The held-back redraw, in the kit's wait.
class PresentSource final : public gh::platform::EventSource {
public:
    bool prepare() override {
        phys_present(false);
        return false;
    }
    uint64_t deadline() override {
        return held_back ? gh::platform::console().redraw_due_ms() : gh::platform::kNoDeadline;
    }
    void dispatch(const pollfd *, int, bool due) override {
        if (due) phys_present(false);
    }
};

PresentSource present_source;

}  // namespace

void phys_present(bool force)
{
    static const bool registered = (gh::platform::add_event_source(&present_source), true);
    (void)registered;
    const uint32_t now = change_count();
    if (auto *mirror = gh::platform::page_mirror(); mirror && (force || now != mirrored_at)) {
        mirrored_at = now;
        mirror->page_changed(force);
    }
    if (!force && presented_once && now == presented_at) return;
    const gh::platform::ScreenImage image = phys_screen_image();
    // A console that skipped this image (it drew too recently) gets it again next time.
    held_back = !gh::platform::console().present(image, force);
    if (held_back) return;
    presented_once = true;
    presented_at = now;
}

gh::platform::ScreenImage phys_screen_image()
{
    const bool visible = phys_curon && !hw_cursor.hidden && hw_cursor.row < PHYS_ROWS &&
                         hw_cursor.col < PHYS_COLS;
    return {phys_buffer, hw_cursor.col, hw_cursor.row, visible};
}
