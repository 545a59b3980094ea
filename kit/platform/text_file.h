// text_file.h: DOS text files, read and written line by line.
//
// DOS-era text files (drop files, configuration files, the log) end their lines in CR LF, and
// files edited on Linux in LF alone; a file may mix both. TextReader reads either the way DOS
// text mode did: a CR right before LF is dropped, any other CR is an ordinary byte. Each line
// is read into at most a given number of bytes; what the rest of a longer line becomes is
// the caller's choice, since the drop-file and configuration readers have their own rules.
// TextWriter writes lines ending in CR LF. Lookup of the file (case, paths) is files.h's job.
//
// Over-long lines: a line whose text (without its line end) is longer than max_len gives its
// first max_len bytes with cut set. With LongLines::skip the rest, up to and including its
// line end, is thrown away; with LongLines::split the rest is read as the next line (and may
// itself be cut again; with split a limit of 0 counts as 1, so every piece moves the reader
// on). A line of exactly max_len bytes is not cut: the line end never counts against the
// limit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace gh::platform {

enum class LongLines { skip, split };

struct TextLine {
    std::string text;    // the line's bytes without its line end; "\n" appended when asked for
    bool cut = false;    // the line was longer than max_len and text holds its first part
    bool ended = false;  // a line end closed this line (false for a last line without one,
                         // and for a piece of a split line that the next piece continues)
};

class TextReader {
public:
    // Opens a file for reading; nullopt when it cannot be opened.
    static std::optional<TextReader> open(const std::string &path);
    // Reads from bytes held in memory (copied).
    static TextReader from_bytes(std::string_view bytes);

    // The next line, or nullopt at the end of the file (or on a read error, see failed()).
    // With keep_line_end, "\n" is appended to text when the line had a line end within
    // what was returned, as DOS text-mode reads leave it.
    std::optional<TextLine> next(std::size_t max_len, LongLines rest = LongLines::skip,
                                 bool keep_line_end = false);

    // True when reading stopped on an error rather than at the end of the file.
    bool failed() const;

private:
    struct Closer {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    // Bytes pushed back at most at once: a lone CR and the byte read after it.
    static constexpr std::size_t kPushback = 2;

    TextReader(std::unique_ptr<std::string> storage, std::FILE *f)
        : storage_(std::move(storage)), file_(f) {}

    int get();
    void unget(int c);
    // The next byte, with a CR right before LF dropped (the LF comes back instead).
    int get_char();

    std::unique_ptr<std::string> storage_;  // a memory reader's bytes; the stream points here
    std::unique_ptr<std::FILE, Closer> file_;
    std::array<int, kPushback> back_{};
    std::size_t nback_ = 0;
};

class TextWriter {
public:
    enum class Mode { replace, append };
    // Opens (creating when needed) a file for writing; nullopt when it cannot be opened.
    static std::optional<TextWriter> open(const std::string &path, Mode mode = Mode::replace);

    // Writes text and a CR LF.
    bool line(std::string_view text);
    // Writes text as DOS text mode did: every LF not already after a CR becomes CR LF.
    bool write(std::string_view text);
    // Flushes and closes; false when anything written since opening failed.
    bool close();

private:
    struct Closer {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    explicit TextWriter(std::FILE *f) : file_(f) {}
    bool put(std::string_view bytes);
    bool put_dos(std::string_view text);

    std::unique_ptr<std::FILE, Closer> file_;
    bool ok_ = true;
    bool last_was_cr_ = false;
};

// The bytes TextWriter::write would write for text: LF not after a CR becomes CR LF.
std::string to_dos_text(std::string_view text);

}  // namespace gh::platform
