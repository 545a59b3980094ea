// gh-view: shows how a display file looks on the local screen.
//
//   gh-view FILE          the 25 rows in UTF-8 with colours for a modern terminal
//   gh-view --cells FILE  25 lines of 80 cells as hex (character, attribute), then "cursor X Y"
//
// The file is interpreted as the file display does for an interpreted file: a fresh
// interpreter, lines of at most 255 bytes ending after a line feed, each cut at its first NUL,
// on a cleared 80x25 screen whose window is the whole screen (attribute 7, cursor at column 1
// row 1, scrolling on). No session is started and nothing is sent anywhere.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "screen/page_dump.h"
#include "screen/phys.h"
#include "terminal/display_lines.h"
#include "terminal/interpreter.h"
#include "terminal/interpreter_state.h"

namespace {

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

constexpr int kExitFailure = 1;  // the file cannot be read, or the output not written
constexpr int kExitUsage = 2;

int usage()
{
    std::fputs("usage: gh-view [--cells] FILE\n", stderr);
    return kExitUsage;
}

int unreadable(const char *path, int err)
{
    std::fprintf(stderr, "gh-view: cannot read %s: %s\n", path, std::strerror(err));
    return kExitFailure;
}

}  // namespace

int main(int argc, char **argv)
{
    bool cells = false;
    const char *path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--cells" && !cells)
            cells = true;
        else if (!path && (arg.empty() || arg[0] != '-' || arg == "-"))
            path = argv[i];
        else
            return usage();
    }
    if (!path) return usage();

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) return unreadable(path, errno);

    phys_init();
    gh::terminal::emulator_reset_all();
    gh::terminal::DisplayLineReader lines(file.get());
    char line[gh::terminal::kDisplayLineMax + 1];
    while (lines.next(line) > 0) emulate_string(line, 0);
    // A read error (a directory, a failing disk) is not an empty file.
    if (std::ferror(file.get())) return unreadable(path, errno ? errno : EIO);

    const std::string out = cells ? gh::screen::dump_cells() : gh::screen::render_utf8();
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : kExitFailure;
}
