// enter_line.cpp: the decorator that folds CR LF and CR NUL into one CR (enter_line.h). Every
// other operation goes to the line under it unchanged.
#include "serial/enter_line.h"

namespace gh::serial {
namespace {

constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';
constexpr uint8_t kNul = 0;

class EnterLine final : public Line {
public:
    explicit EnterLine(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {}

    long read(uint8_t *buf, size_t n) override {
        long got = inner_->read(buf, n);
        if (got <= 0) return got;
        size_t kept = 0;
        for (long i = 0; i < got; ++i) {
            const uint8_t b = buf[i];
            if (after_cr_ && (b == kLf || b == kNul)) {
                after_cr_ = false;
                continue;
            }
            after_cr_ = b == kCr;
            buf[kept++] = b;
        }
        // 0 when all that came was the tail of an Enter: nothing waiting for now, and the
        // wait reports the line again when more arrives.
        return static_cast<long>(kept);
    }
    long write(const uint8_t *buf, size_t n) override { return inner_->write(buf, n); }
    bool carrier() override { return inner_->carrier(); }
    void note_hung_up() override { inner_->note_hung_up(); }
    uint64_t carrier_check_ms() const override { return inner_->carrier_check_ms(); }
    void check_carrier() override { inner_->check_carrier(); }
    void set_dtr(bool raise) override { inner_->set_dtr(raise); }
    int poll_fd() const override { return inner_->poll_fd(); }
    bool has_input() const override { return inner_->has_input(); }
    int write_fd() const override { return inner_->write_fd(); }
    void close() override { inner_->close(); }

private:
    std::unique_ptr<Line> inner_;
    bool after_cr_ = false;
};

}  // namespace

std::unique_ptr<Line> one_enter_per_cr(std::unique_ptr<Line> inner) {
    if (!inner) return inner;
    return std::make_unique<EnterLine>(std::move(inner));
}

}  // namespace gh::serial
