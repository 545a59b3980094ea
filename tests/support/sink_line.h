// sink_line.h: a caller's line that takes every byte and types nothing, for benchmarks and
// fuzz targets that need a remote session but not what was sent. Header-only, so programs
// that do not link the test-support library can use it.
#pragma once

#include "serial/line.h"

namespace gh::test {

class SinkLine : public gh::serial::Line {
public:
    long read(uint8_t *, size_t) override { return 0; }
    long write(const uint8_t *, size_t n) override { return static_cast<long>(n); }
    bool carrier() override { return true; }
    void set_dtr(bool) override {}
    int poll_fd() const override { return -1; }
    void close() override {}
};

}  // namespace gh::test
