// page_mirror.cpp: the slot holding the page mirror.
#include "platform/page_mirror.h"

namespace gh::platform {
namespace {
PageMirror *mirror = nullptr;
}

PageMirror *page_mirror() { return mirror; }
void set_page_mirror(PageMirror *m) { mirror = m; }

}  // namespace gh::platform
