// fake_line.h: a caller's line for in-process tests.
//
// FakeLine stands in for the host line or the serial device behind the _com_ operations. It
// records every byte the kit hands it (sent()), gives the kit the bytes a test queues as the
// caller's typing (type()), and lets a test switch carrier, hang the line up, limit how much
// each write takes (to exercise senders waiting for room) and count DTR changes and closes.
//
// Its poll_fd() is -1: the serial layer services it on every ring operation but has no
// descriptor to wait on; queued typing ends a wait at once (has_input()), and stuck output is
// looked at again a tick later. A test that limits writes therefore lets some bytes through on every call, or changes
// the limit from on_write(); a line that stays full with carrier keeps a sender waiting, as a
// real stalled line does, until the line hangs up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "serial/line.h"

namespace gh::test {

class FakeLine : public gh::serial::Line {
public:
    static constexpr size_t UNLIMITED = std::numeric_limits<size_t>::max();

    // gh::serial::Line
    long read(uint8_t *buf, size_t n) override;
    long write(const uint8_t *buf, size_t n) override;
    bool carrier() override { return carrier_ && !hung_up_; }
    void set_dtr(bool raise) override;
    int poll_fd() const override { return -1; }
    bool has_input() const override { return !input_.empty() || hung_up_; }
    void close() override { ++closes_; }

    // Every byte written so far, in order.
    const std::string &sent() const { return sent_; }
    void clear_sent() { sent_.clear(); }
    // Queues bytes as typed by the caller.
    void type(std::string_view bytes) { input_.insert(input_.end(), bytes.begin(), bytes.end()); }
    // Bytes queued but not yet read by the kit.
    size_t pending_input() const { return input_.size(); }

    // The carrier-detect switch (on at first).
    void set_carrier(bool on) { carrier_ = on; }
    // Ends the connection: reads and writes report the hang-up, carrier is off.
    void hang_up() { hung_up_ = true; }
    // At most n bytes accepted per write call (0: the line is full); UNLIMITED at first.
    void set_write_limit(size_t n) { write_limit_ = n; }
    // Called at the start of every write call, before the limit is applied.
    void on_write(std::function<void(FakeLine &)> hook) { on_write_ = std::move(hook); }

    size_t write_calls() const { return write_calls_; }
    int dtr_drops() const { return dtr_drops_; }
    int dtr_raises() const { return dtr_raises_; }
    bool dtr() const { return dtr_; }
    int closes() const { return closes_; }

private:
    std::string sent_;
    std::deque<uint8_t> input_;
    std::function<void(FakeLine &)> on_write_;
    size_t write_limit_ = UNLIMITED;
    size_t write_calls_ = 0;
    bool carrier_ = true;
    bool hung_up_ = false;
    bool dtr_ = true;
    int dtr_drops_ = 0;
    int dtr_raises_ = 0;
    int closes_ = 0;
};

}  // namespace gh::test
