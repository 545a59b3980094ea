// clock.cpp: the real clock and the switch between it and a test's clock.
#include "platform/clock.h"

#include <chrono>

namespace gh::platform {
namespace {

class RealClock : public Clock {
public:
    std::time_t seconds() override { return std::time(nullptr); }
    uint32_t ticks() override { return static_cast<uint32_t>(milliseconds() * 182 / 10000); }
    uint64_t milliseconds() override {
        using namespace std::chrono;
        return static_cast<uint64_t>(
            duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
};

RealClock real_clock;
Clock *current = &real_clock;

}  // namespace

Clock &clock() { return *current; }

void set_clock(Clock *c) { current = c ? c : &real_clock; }

std::tm local_time() {
    std::time_t now = current->seconds();
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}

}  // namespace gh::platform
