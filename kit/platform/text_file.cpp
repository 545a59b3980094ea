// text_file.cpp: the DOS text-mode line reader and the CR LF writer.
//
// Both sit on stdio streams: a file, or for a memory reader a stream over its own bytes, so
// there is one reading path. What a line means is left to the readers of each file format.
#include "platform/text_file.h"

#include <utility>

namespace gh::platform {

namespace {

// Appends text to out with every LF that does not follow a CR turned into CR LF; cr tells
// whether the byte before text was a CR.
void append_dos_text(std::string &out, std::string_view text, bool cr) {
    for (char c : text) {
        if (c == '\n' && !cr) out.push_back('\r');
        out.push_back(c);
        cr = c == '\r';
    }
}

}  // namespace

std::optional<TextReader> TextReader::open(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    return TextReader(nullptr, f);
}

TextReader TextReader::from_bytes(std::string_view bytes) {
    // The stream reads the bytes in place, so they live on the heap where moving the reader
    // leaves them. fmemopen refuses a zero-length buffer; an empty reader reads /dev/null.
    auto storage = std::make_unique<std::string>(bytes);
    std::FILE *f = storage->empty() ? std::fopen("/dev/null", "rb")
                                    : ::fmemopen(storage->data(), storage->size(), "rb");
    return TextReader(std::move(storage), f);
}

int TextReader::get() {
    if (nback_ > 0) return back_[--nback_];
    return file_ ? std::getc(file_.get()) : EOF;
}

void TextReader::unget(int c) {
    if (c != EOF && nback_ < kPushback) back_[nback_++] = c;
}

int TextReader::get_char() {
    int c = get();
    if (c == '\r') {
        int after = get();
        if (after == '\n') return '\n';
        unget(after);
    }
    return c;
}

bool TextReader::failed() const { return !file_ || std::ferror(file_.get()); }

std::optional<TextLine> TextReader::next(std::size_t max_len, LongLines rest, bool keep_line_end) {
    if (!file_) return std::nullopt;
    // A split piece must take at least one byte, or the reader would never move on.
    if (rest == LongLines::split && max_len == 0) max_len = 1;
    TextLine line;
    bool any = false;  // something was read, so even an empty last line is a line
    for (;;) {
        int c = get_char();
        if (c == EOF) break;
        any = true;
        if (c == '\n') {
            line.ended = true;
            break;
        }
        if (line.text.size() == max_len) {
            line.cut = true;
            if (rest == LongLines::split) {
                unget(c);
                break;
            }
            // Skip the rest of the line, its line end included.
            while ((c = get()) != EOF && c != '\n') {}
            line.ended = c == '\n';
            break;
        }
        line.text.push_back(static_cast<char>(c));
    }
    if (!any) return std::nullopt;
    if (keep_line_end && line.ended) line.text.push_back('\n');
    return line;
}

std::optional<TextWriter> TextWriter::open(const std::string &path, Mode mode) {
    std::FILE *f = std::fopen(path.c_str(), mode == Mode::append ? "ab" : "wb");
    if (!f) return std::nullopt;
    return TextWriter(f);
}

bool TextWriter::put(std::string_view bytes) {
    if (!file_) return false;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
        ok_ = false;
    if (!bytes.empty()) last_was_cr_ = bytes.back() == '\r';
    return ok_;
}

bool TextWriter::put_dos(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() + 8);
    append_dos_text(bytes, text, last_was_cr_);
    return put(bytes);
}

bool TextWriter::write(std::string_view text) { return put_dos(text); }

bool TextWriter::line(std::string_view text) { return put(text) && put("\r\n"); }

bool TextWriter::close() {
    if (!file_) return false;
    bool flushed = std::fclose(file_.release()) == 0;
    return ok_ && flushed;
}

std::string to_dos_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    append_dos_text(out, text, false);
    return out;
}

}  // namespace gh::platform
