// console.cpp: the headless console and the switch between consoles.
#include "platform/console.h"

namespace gh::platform {
namespace {

class HeadlessConsole : public Console {
public:
    void present(const ScreenImage &, bool) override {}
    int read_key() override { return -1; }
    int poll_fd() const override { return -1; }
    void bell() override {}
    void suspend() override {}
    void resume() override {}
    void close() override {}
};

HeadlessConsole headless;
Console *current = &headless;

}  // namespace

Console &console() { return *current; }

void set_console(Console *c) { current = c ? c : &headless; }

}  // namespace gh::platform
