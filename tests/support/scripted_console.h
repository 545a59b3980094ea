// scripted_console.h: the sysop's console for in-process tests: keys a test queues come out
// one per read_key(), bells are counted, nothing is drawn.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/console.h"

namespace gh::test {

class ScriptedConsole : public gh::platform::Console {
public:
    bool present(const gh::platform::ScreenImage &, bool) override { return true; }
    int read_key() override {
        if (keys.empty()) return -1;
        int k = keys.front();
        keys.pop_front();
        return k;
    }
    int poll_fd() const override { return -1; }
    bool input_pending() const override { return !keys.empty(); }
    void bell() override { ++bells; }
    void suspend() override {}
    void resume() override {}
    void close() override {}

    void press(uint16_t key) { keys.push_back(key); }
    size_t waiting() const { return keys.size(); }

    std::deque<int> keys;
    int bells = 0;
};

}  // namespace gh::test
