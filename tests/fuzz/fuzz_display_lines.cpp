// fuzz_display_lines: the display-file line reader on arbitrary bytes. The fuzzer chooses how
// many bytes of ordinary lines come first (so its own bytes land around a block boundary),
// whether the source hands out its bytes whole or in short reads, and whether and where a
// read fails.
// The pieces must be those of the byte-at-a-time reference reader, and must keep the
// reader's promises on their own: at most 255 bytes, a line feed only as the last byte, a
// piece shorter than 255 only before a line feed or at the end, and together every byte
// before the end or the failure, in order.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/display_line_reference.h"
#include "terminal/display_lines.h"

using gh::terminal::kDisplayBlockSize;
using gh::terminal::kDisplayLineMax;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // The lead ends up to 1 KiB before the first or second block boundary, or is that short
    // by itself: the fuzzer's own bytes then run across the boundary or sit at the start.
    const size_t blocks = in.ConsumeIntegralInRange<size_t>(0, 2);
    const size_t short_of = in.ConsumeIntegralInRange<size_t>(0, 1024);
    const size_t lead = blocks == 0 ? short_of : blocks * kDisplayBlockSize - short_of;
    const size_t lead_line = in.ConsumeIntegralInRange<size_t>(1, 2 * kDisplayLineMax);
    const size_t chunk =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<size_t>(1, 2 * kDisplayLineMax) : gh::test::kNeverFails;
    const bool fails = in.ConsumeBool();
    const size_t fail_at = in.ConsumeIntegralInRange<size_t>(0, lead + size);
    std::string bytes;
    bytes.reserve(lead + size);
    while (bytes.size() < lead) {
        bytes.append(std::min(lead_line - 1, lead - bytes.size()), 'x');
        if (bytes.size() < lead) bytes += '\n';
    }
    bytes += in.ConsumeRemainingBytesAsString();
    const size_t until = fails ? fail_at : gh::test::kNeverFails;

    std::vector<gh::test::DisplayPiece> got, want;
    if (!gh::test::block_pieces(bytes, got, until, chunk)) std::abort();
    if (!gh::test::reference_pieces(bytes, want, until)) std::abort();
    if (got != want) std::abort();

    std::string rebuilt;
    for (size_t i = 0; i < got.size(); ++i) {
        const gh::test::DisplayPiece &p = got[i];
        if (p.length == 0 || p.length > kDisplayLineMax || p.bytes.size() != p.length) std::abort();
        const size_t lf = p.bytes.find('\n');
        if (lf != std::string::npos && lf != p.length - 1) std::abort();
        if (lf == std::string::npos && p.length < kDisplayLineMax && i + 1 != got.size()) std::abort();
        rebuilt += p.bytes;
    }
    if (rebuilt != bytes.substr(0, std::min(bytes.size(), until))) std::abort();
    return 0;
}
