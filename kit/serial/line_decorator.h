// line_decorator.h: the common part of a line that wraps another (telnet, character set): every
// operation passed to the line under it, and the bytes it owes that line.
//
// A decorator that turns one byte of its caller into several on the line (an escaped 0xFF, a
// character in UTF-8) may find the line under it taking only part of them. It then reports the
// caller's byte as taken and owes the rest, which goes ahead of anything new: on the next read
// or write, and meanwhile by the kit's wait (platform/event_loop.h), in which the decorator
// watches the line for room while it owes bytes, so they leave even when nothing else is
// queued. A decorator may also ask the wait for one deadline of its own (due_at()/on_due()).
//
// Reading and writing what the decorator means are the derived classes'; what the wait does
// with the line's input is com.cpp's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/event_loop.h"
#include "serial/line.h"

namespace gh::serial {

class LineDecorator : public Line {
public:
    explicit LineDecorator(std::unique_ptr<Line> inner);
    ~LineDecorator() override;
    LineDecorator(const LineDecorator &) = delete;
    LineDecorator &operator=(const LineDecorator &) = delete;

    bool carrier() override { return inner_->carrier(); }
    void note_hung_up() override { inner_->note_hung_up(); }
    uint64_t carrier_check_ms() const override { return inner_->carrier_check_ms(); }
    void check_carrier() override { inner_->check_carrier(); }
    // What is owed goes first: it was sent before DTR changed.
    void set_dtr(bool raise) override;
    int poll_fd() const override { return inner_->poll_fd(); }
    int write_fd() const override { return inner_->write_fd(); }
    bool has_input() const override { return inner_->has_input(); }
    // Hands over what is owed, as far as the line takes it now, then closes the line under it.
    void close() override;

protected:
    enum class Owed { none, some, hung_up };

    Line &inner() { return *inner_; }
    const Line &inner() const { return *inner_; }
    // Adds bytes to what is owed (after what is owed already).
    void owe(const uint8_t *bytes, size_t n) {
        owed_.append(reinterpret_cast<const char *>(bytes), n);
    }
    size_t owed_size() const { return owed_.size(); }
    // Hands the line what it takes of the bytes owed. none: all gone; some: the line is full
    // for now; hung_up: the line is gone and nothing is owed any more.
    Owed flush_owed();
    // A write in the derived class's terms: what is owed goes first, then buf in chunks of at
    // most `chunk` bytes through write_chunk, as long as the line takes each whole. Returns
    // the count taken, in the caller's bytes, or -1 when the line hung up before any was
    // (n == 0 only hands over what is owed).
    long write_in_chunks(const uint8_t *buf, size_t n, size_t chunk);
    // One chunk, 1 to `chunk` bytes, with nothing owed before it.
    virtual long write_chunk(const uint8_t *buf, size_t n) = 0;

    // A deadline of the decorator's own (monotonic milliseconds of the clock seam), and what
    // happens when it comes; kNoDeadline for none.
    virtual uint64_t due_at() const { return platform::kNoDeadline; }
    virtual void on_due() {}

private:
    class Waiting final : public platform::EventSource {
    public:
        explicit Waiting(LineDecorator &owner) : owner_(owner) {}
        bool prepare() override;
        int watch(pollfd *fds) override;
        uint64_t deadline() override { return owner_.due_at(); }
        void dispatch(const pollfd *fds, int n, bool due) override;

    private:
        LineDecorator &owner_;
    };

    std::unique_ptr<Line> inner_;
    std::string owed_;
    bool dead_ = false;  // the line under it reported a hang-up: nothing more is watched
    Waiting waiting_{*this};
};

}  // namespace gh::serial
