// fuzz_attach: the attached console's messages as either end reads them: a watcher's bytes
// cut into messages with the door's limit and its keys read, and a door's bytes applied to a
// watcher's screen (hello, status, page, rows). Checks that a malformed page or rows message
// leaves the screen as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/attach_protocol.h"

namespace attach = gh::platform::attach;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The first byte splits the input into feeds of different sizes.
    const std::size_t step = size > 0 ? 1 + data[0] % 64 : 1;

    attach::Reader watcher_side(64);
    attach::Reader door_side;
    attach::Screen screen;
    for (std::size_t at = 0; at < size; at += step) {
        const std::size_t n = at + step <= size ? step : size - at;
        watcher_side.feed(data + at, n);
        door_side.feed(data + at, n);
        while (auto m = watcher_side.next())
            if (m->type == attach::Type::key) (void)attach::read_key(m->payload);
        while (auto m = door_side.next()) {
            const auto before = screen;
            bool ok = true;
            switch (m->type) {
            case attach::Type::hello: (void)attach::read_hello(m->payload); break;
            case attach::Type::status: (void)attach::read_status(m->payload); break;
            case attach::Type::page: ok = attach::apply_page(m->payload, screen); break;
            case attach::Type::rows: ok = attach::apply_rows(m->payload, screen); break;
            default: break;
            }
            if (!ok && (before.cells != screen.cells || !(before.cursor == screen.cursor))) std::abort();
            if (screen.cursor.x >= attach::kCols || screen.cursor.y >= attach::kRows) std::abort();
        }
    }
    return 0;
}
