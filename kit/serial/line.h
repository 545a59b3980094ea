// line.h: the caller's line behind one interface.
//
// A Line is one back end of the connection to the caller: the host's line on standard input
// and output (method 1), the kit's own serial device (method 2), or a test's fake. It moves
// bytes without ever blocking; the _com_ operations (com.h) keep the receive and transmit
// rings on top of it and do all the waiting, in poll() on poll_fd().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace gh::serial {

class Line {
public:
    virtual ~Line() = default;
    // Reads at most n bytes that are waiting. Returns the count (0 when none is waiting), or
    // -1 when the line has hung up.
    virtual long read(uint8_t *buf, size_t n) = 0;
    // Writes at most n bytes without waiting. Returns the count accepted (0 when the line is
    // full for now), or -1 when the line has hung up.
    virtual long write(const uint8_t *buf, size_t n) = 0;
    // True while the caller is connected.
    virtual bool carrier() = 0;
    // Raises or drops DTR; dropping it on a line without modem lines ends the connection.
    virtual void set_dtr(bool raise) = 0;
    // Descriptor to poll for reading and writing; -1 for a line that has none (a fake).
    virtual int poll_fd() const = 0;
    // Restores the device and releases it.
    virtual void close() = 0;
};

// The line in use; nullptr when the session has none (a local session).
Line *line();
// Installs the line the _com_ operations use (owned from then on); nullptr removes it.
void set_line(std::unique_ptr<Line> l);

}  // namespace gh::serial
