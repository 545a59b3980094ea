// fuzz_text_file: the DOS text-file line reader on arbitrary bytes, with every limit and
// rule for over-long lines. Checks the reader's promises: no piece is longer than its limit,
// no piece holds a line end, and the pieces with their ends give back every byte but the
// dropped CRs and the skipped rests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/text_file.h"

using gh::platform::LongLines;
using gh::platform::TextReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const size_t max_len = data[0] % 64;
    const LongLines rest = data[1] & 1 ? LongLines::split : LongLines::skip;
    const size_t limit = rest == LongLines::split && max_len == 0 ? 1 : max_len;
    const std::string bytes(reinterpret_cast<const char *>(data + 2), size - 2);
    auto reader = TextReader::from_bytes(bytes);
    std::string rebuilt;
    size_t lines = 0;
    while (auto line = reader.next(max_len, rest)) {
        if (line->text.size() > limit) std::abort();
        if (line->text.find('\n') != std::string::npos) std::abort();
        if (line->cut && line->text.size() != limit) std::abort();
        rebuilt += line->text;
        if (line->ended) rebuilt += '\n';
        if (++lines > bytes.size() + 1) std::abort();  // every line consumes a byte
    }
    // Split mode loses nothing but the CR of each CR LF.
    if (rest == LongLines::split) {
        std::string expected;
        for (size_t i = 0; i < bytes.size(); ++i)
            if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) expected += bytes[i];
        if (rebuilt != expected) std::abort();
    }
    return 0;
}
