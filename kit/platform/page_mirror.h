// page_mirror.h: who else shows the sysop's page besides the console.
//
// The attached consoles (sysop/attach_server.h) show the same page as the sysop's terminal.
// The screen driver tells the mirror when the page changed and when the bell rang; the mirror
// reads the page itself (phys_screen_image) when it sends it, at its own pace.
#pragma once

namespace gh::platform {

class PageMirror {
public:
    virtual ~PageMirror() = default;
    // The page or the cursor changed; force: show it now (a forced redraw of the console).
    virtual void page_changed(bool force) = 0;
    // The local bell rang.
    virtual void bell() = 0;
};

// The mirror in use, or nullptr (the default: none).
PageMirror *page_mirror();
void set_page_mirror(PageMirror *mirror);

}  // namespace gh::platform
