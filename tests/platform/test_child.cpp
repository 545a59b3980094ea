// test_child.cpp: child programs on their own: which file a name means, the PATH search and
// its 66-character rule, the environment and command-tail limits, the result's two bytes, the
// errors by name, the descriptors a child gets and does not get, the signals the door ignores
// while a child runs and the child does not, a stopped child, and what runs around a child.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/child.h"

namespace gh::platform {
namespace {

namespace fs = std::filesystem;

// Starts real programs with spawn_ve and spawn_vpe and checks which file runs, what comes back and
// what the child inherits. Each test has a temporary directory of its own, where script() writes
// shell scripts whose exit codes tell which one ran, while sh() hands a command straight to
// /bin/sh. The test process plays the door, so PATH, the running hook, signal handling and the
// current directory are shared by the whole process. The fixture puts back the first two, and a
// test that changes the others restores them itself.
class ChildTest : public ::testing::Test {
protected:
    ChildTest() {
        // mkdtemp writes the final name over the X's, so the template must be a writable array.
        char tmpl[] = "/tmp/gh-child-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        if (const char *p = std::getenv("PATH")) saved_path_ = p;
    }
    ~ChildTest() override {
        ::setenv("PATH", saved_path_.c_str(), 1);
        // The hook may still hold the address of a local variable of the finished test, so it is
        // cleared before another child can start.
        set_child_running_hook(nullptr, nullptr);
        std::error_code ec;
        // The overload with an error code is used so that a failed removal does not throw out of a
        // destructor.
        fs::remove_all(dir_, ec);
    }

    // A shell script at dir/name (directories made as needed) that runs body.
    std::string script(const std::string &name, const std::string &body, mode_t mode = 0755) {
        fs::path p = dir_ / name;
        fs::create_directories(p.parent_path());
        // The temporary stream closes at the end of this statement. The script is then complete
        // and no longer open for writing, which Linux would answer with ETXTBSY when the file is
        // executed.
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        ::chmod(p.c_str(), mode);
        return p.string();
    }
    std::string file_text(const std::string &name) {
        // A file that is not there gives an empty string, so callers check for that themselves.
        std::ifstream f(dir_ / name);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string at(const std::string &name) const { return (dir_ / name).string(); }

    // Runs /bin/sh -c command with the test's own descriptors.
    int16_t sh(const std::string &command, int *err = nullptr) {
        // argv takes pointers to writable characters, so the command is copied and the copy lives
        // until the child has ended.
        std::string c = command;
        char *argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"), c.data(), nullptr};
        SpawnRequest request;
        request.stdio.fd = {0, 1, 2};
        int16_t r = spawn_ve(0, "/bin/sh", argv, nullptr, request);
        // errno is taken directly after the call, before anything else can change it.
        if (err) *err = errno;
        return r;
    }

    fs::path dir_;
    std::string saved_path_;
};

// ---- Names ----

TEST_F(ChildTest, NameWithoutExtensionTriesComThenExeThenTheNameItself) {
    // Each case leaves out the winner of the one before, so the next name in the order has to be
    // found: .com, then .exe, then the bare name, then nothing.
    struct Case {
        std::vector<std::string> files;
        std::string expect;  // "" for none
    };
    const Case cases[] = {
        {{"prog.com", "prog.exe", "prog"}, "prog.com"},
        {{"prog.exe", "prog"}, "prog.exe"},
        {{"prog"}, "prog"},
        {{}, ""},
    };
    for (const auto &c : cases) {
        // The directory is emptied for each case, or prog.com from the first would go on winning.
        fs::remove_all(dir_ / "n");
        fs::create_directories(dir_ / "n");
        for (const auto &f : c.files) script("n/" + f, "exit 0");
        SCOPED_TRACE(c.expect);
        auto found = find_program(at("n/prog"));
        if (c.expect.empty())
            EXPECT_FALSE(found);
        else
            EXPECT_EQ(found.value_or("none"), at("n/" + c.expect));
    }
}

TEST_F(ChildTest, NameWithAFullStopMustExistAsGivenAndIsNeverExtended) {
    // The longer name exists first, so a search that adds .com to a dotted name would find it and
    // fail the check.
    script("tool.sh.com", "exit 0");
    EXPECT_FALSE(find_program(at("tool.sh"))) << "not extended to tool.sh.com";
    script("tool.sh", "exit 0");
    EXPECT_EQ(find_program(at("tool.sh")).value_or(""), at("tool.sh"));
    // A full stop in a directory's name does not count: the last component has none.
    script("v1.2/run.exe", "exit 0");
    EXPECT_EQ(find_program(at("v1.2/run")).value_or(""), at("v1.2/run.exe"));
    fs::create_directories(dir_ / "adir");
    EXPECT_FALSE(find_program(at("adir"))) << "a directory is no program";
}

TEST_F(ChildTest, BackslashesAreSeparatorsAndADriveLetterIsDropped) {
    script("bs/prog", "exit 0");
    // The name mixes all three forms: a drive letter, the slashes of the temporary directory and
    // one backslash before prog.
    std::string dos = "C:" + at("bs\\prog");
    EXPECT_EQ(find_program(dos).value_or(""), at("bs/prog"));
}

TEST_F(ChildTest, DirectoryPartIsASlashABackslashOrADriveLetter) {
    // A drive letter alone counts as a directory part, as in C:prog, but it has to be a letter, so
    // 1:prog is a plain name.
    const std::pair<const char *, bool> cases[] = {
        {"prog", false}, {"prog.exe", false}, {"/bin/prog", true}, {"sub/prog", true},
        {"sub\\prog", true}, {"\\prog", true}, {"C:prog", true}, {"1:prog", false},
    };
    for (auto [name, expect] : cases) EXPECT_EQ(has_directory_part(name), expect) << name;
}

TEST_F(ChildTest, PathCandidatesPassOverEmptyAndOverLongEntries) {
    // The leading slash counts towards the length: 1 + 65 makes exactly 66 characters, and 1 + 66
    // is one too many.
    const std::string d66 = "/" + std::string(65, 'a');
    const std::string d67 = "/" + std::string(66, 'b');
    // The empty entries in the middle and at the end give no candidate, and /two/ does not get a
    // second slash. The entry of 67 characters is skipped without ending the search, since the one
    // of 66 behind it is still used.
    auto got = path_candidates("prog", "/one::/two/:" + d67 + ":" + d66 + "::");
    EXPECT_EQ(got, (std::vector<std::string>{"/one/prog", "/two/prog", d66 + "/prog"}));
    EXPECT_EQ(path_candidates("prog", "/x:" + d67), (std::vector<std::string>{"/x/prog"}))
        << "a last entry over 66 characters ends the search";
    EXPECT_TRUE(path_candidates("prog", "").empty());
}

// ---- The PATH search ----

TEST_F(ChildTest, PathIsSearchedInOrderAndTheFirstFindWins) {
    // The first PATH starts with p0, which does not exist, and goes on to p2. In the second, the
    // bare name in p1 beats tool.com in p2, so the order of directories counts for more than the
    // order of extensions. p3 is on neither PATH, so 13 would mean a search outside it.
    script("p1/tool", "exit 11");
    script("p2/tool.com", "exit 12");
    script("p3/tool.com", "exit 13");
    SpawnRequest request;
    ::setenv("PATH", (at("p0") + ":" + at("p2") + ":" + at("p1")).c_str(), 1);
    EXPECT_EQ(spawn_vpe(0, "tool", nullptr, nullptr, request), 12);
    ::setenv("PATH", (at("p1") + ":" + at("p2")).c_str(), 1);
    EXPECT_EQ(spawn_vpe(0, "tool", nullptr, nullptr, request), 11);
}

TEST_F(ChildTest, CurrentDirectoryComesBeforeThePath) {
    script("cwd/tool", "exit 21");
    script("p/tool", "exit 22");
    ::setenv("PATH", at("p").c_str(), 1);
    auto old = fs::current_path();
    fs::current_path(dir_ / "cwd");
    SpawnRequest request;
    int16_t r = spawn_vpe(0, "tool", nullptr, nullptr, request);
    // The old directory is restored before the check, and before the fixture removes the directory
    // that was current.
    fs::current_path(old);
    EXPECT_EQ(r, 21);
}

TEST_F(ChildTest, NameWithADirectoryPartIsNotSearchedForOnThePath) {
    // The file lies at sub/tool below the PATH directory, so joining the two would find it and
    // return 5. The name is instead taken relative to the current directory, where it does not
    // exist.
    script("p/sub/tool", "exit 5");
    ::setenv("PATH", at("p").c_str(), 1);
    SpawnRequest request;
    // Cleared first, so that the ENOENT below must come from this call.
    errno = 0;
    EXPECT_EQ(spawn_vpe(0, "sub/tool", nullptr, nullptr, request), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(spawn_vpe(0, at("p/sub/tool").c_str(), nullptr, nullptr, request), 5);
}

TEST_F(ChildTest, OverLongPathDirectoryIsPassedOver) {
    fs::path longdir = dir_ / std::string(66, 'L');  // more than 66 characters in all
    ASSERT_GT(longdir.string().size(), kPathEntryMax);
    // The program is really there and can be run, so the length of its directory is what keeps it
    // from being found.
    script(longdir.filename().string() + "/tool", "exit 7");
    ::setenv("PATH", longdir.c_str(), 1);
    SpawnRequest request;
    EXPECT_EQ(spawn_vpe(0, "tool", nullptr, nullptr, request), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(ChildTest, NotFoundWithoutAPathIsNotFound) {
    ::unsetenv("PATH");
    SpawnRequest request;
    EXPECT_EQ(spawn_vpe(0, "no-such-tool-here", nullptr, nullptr, request), -1);
    EXPECT_EQ(errno, ENOENT);
}

// ---- Limits and errors ----

TEST_F(ChildTest, CommandTailOf125BytesIsAcceptedAnd126Refused) {
    // The script exits with its number of arguments, so a result of 4 shows that they all arrived.
    // The program's own name in argv[0] is not counted in the tail.
    std::string prog = script("args", "exit $#");
    // Four arguments: 4 spaces and 121 bytes of text make 125.
    std::string a(30, 'a'), b(30, 'b'), c(30, 'c'), d(31, 'd');
    char *argv[] = {prog.data(), a.data(), b.data(), c.data(), d.data(), nullptr};
    ASSERT_EQ(command_tail_size(argv), 125u);
    SpawnRequest request;
    EXPECT_EQ(spawn_ve(0, prog.c_str(), argv, nullptr, request), 4);
    // argv keeps only a pointer, so the longer text needs a variable that outlives the call.
    std::string d2 = d + 'd';
    argv[4] = d2.data();
    ASSERT_EQ(command_tail_size(argv), 126u);
    errno = 0;
    EXPECT_EQ(spawn_ve(0, prog.c_str(), argv, nullptr, request), -1);
    EXPECT_EQ(errno, E2BIG);
}

TEST_F(ChildTest, EnvironmentOf32766BytesIsAcceptedAndOneMoreRefused) {
    // Exit 1 means that BIG did not reach the child and exit 3 that it did, so a variable dropped
    // on the way is not taken for success.
    std::string prog = script("env", "[ \"$BIG\" = \"\" ] && exit 1; exit 3");
    // "BIG=" and the value, its NUL and the closing NUL.
    std::string big = "BIG=" + std::string(kChildEnvironmentMax - 4 - 2, 'x');
    char *envp[] = {big.data(), nullptr};
    // With the limit at 32766 the value is 32760 characters long: 4 for the name and equals sign
    // and 2 for the NULs make up the rest.
    ASSERT_EQ(environment_block_size(envp), kChildEnvironmentMax);
    SpawnRequest request;
    EXPECT_EQ(spawn_ve(0, prog.c_str(), nullptr, envp, request), 3);
    std::string bigger = big + 'x';
    envp[0] = bigger.data();
    EXPECT_EQ(spawn_ve(0, prog.c_str(), nullptr, envp, request), -1);
    EXPECT_EQ(errno, E2BIG);
}

TEST_F(ChildTest, OnlyModeZeroIsAccepted) {
    std::string prog = script("ok", "exit 0");
    SpawnRequest request;
    for (int16_t mode : {1, 2, -1}) {
        errno = 0;
        EXPECT_EQ(spawn_ve(mode, prog.c_str(), nullptr, nullptr, request), -1);
        EXPECT_EQ(errno, EINVAL);
        // The script's directory is not on the PATH, so a search that went ahead in spite of the
        // mode would end in ENOENT and not EINVAL.
        EXPECT_EQ(spawn_vpe(mode, "ok", nullptr, nullptr, request), -1);
        EXPECT_EQ(errno, EINVAL) << "the PATH search does not hide the mode's error";
    }
}

TEST_F(ChildTest, ProgramThatCannotBeStartedGivesWhyExecFailed) {
    // The file exists and is found under its bare name, so the error has to come from exec and not
    // from the search.
    std::string noexec = script("plain", "exit 0", 0644);
    // The contents have neither a #! line nor the header of a binary, which the kernel answers
    // with ENOEXEC. The name is given below without .com, so the lookup succeeds before exec
    // fails.
    std::ofstream(at("garbage.com")) << "\x01\x02 not a program";
    ::chmod(at("garbage.com").c_str(), 0755);
    bool running = false;
    // A lambda without captures can serve as a plain function pointer, so the flag travels through
    // the hook's second argument.
    set_child_running_hook([](void *flag) { *static_cast<bool *>(flag) = true; }, &running);
    SpawnRequest request;
    // Without an execute bit not even root may run it.
    EXPECT_EQ(spawn_ve(0, noexec.c_str(), nullptr, nullptr, request), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(spawn_ve(0, at("garbage").c_str(), nullptr, nullptr, request), -1);
    EXPECT_EQ(errno, ENOEXEC);
    EXPECT_FALSE(running) << "the running hook is for children that started";
    // The same hook must fire for a program that does start, or the check before it would prove
    // nothing.
    EXPECT_EQ(spawn_ve(0, "/bin/true", nullptr, nullptr, request), 0);
    EXPECT_TRUE(running);
}

// ---- Results ----

TEST_F(ChildTest, ResultHoldsTheExitCodeLowAndTheKillingSignalHigh) {
    // An exit code fills the low byte, up to 255, and a signal goes in the high one: SIGTERM is
    // 15, which gives 15 * 256 = 3840. The shell signals its own process, $$, so it is the child
    // itself that dies.
    const std::pair<const char *, int16_t> cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -TERM $$", SIGTERM << 8},
        {"kill -KILL $$", SIGKILL << 8},
    };
    for (auto [command, expect] : cases) EXPECT_EQ(sh(command), expect) << command;
}

TEST_F(ChildTest, StoppedChildIsContinuedAndItsEndWaitedFor) {
    // Nobody else sends SIGCONT, so a parent that merely waited for the end would hang here. Exit
    // 4 is reached only after the child has been continued.
    EXPECT_EQ(sh("kill -STOP $$; exit 4"), 4);
}

// ---- Signals ----

TEST_F(ChildTest, DoorIgnoresInterruptQuitAndSuspendWhileTheChildRunsAndNotAfter) {
    struct sigaction before {};
    ::sigaction(SIGINT, nullptr, &before);
    // The child signals its parent, the door (this test); the door carries on.
    EXPECT_EQ(sh("kill -INT $PPID; kill -QUIT $PPID; kill -TSTP $PPID; exit 6"), 6);
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP}) {
        struct sigaction now {};
        ::sigaction(sig, nullptr, &now);
        EXPECT_NE(now.sa_handler, SIG_IGN) << "put back after the child: " << sig;
    }
    struct sigaction after {};
    ::sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(ChildTest, ChildGetsTheSignalsAsAFreshProgramDoes) {
    // Ignored by the door while it runs, the default in the child: Ctrl-C ends it.
    EXPECT_EQ(sh("kill -INT $$; exit 0"), SIGINT << 8);
    // The door ignores SIGPIPE for its line; a child's pipeline needs the default.
    struct sigaction ign {}, old {};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ign, &old);
    // The test process ignores SIGPIPE at this point, and exec would pass that on, so the child
    // must have been given the default again.
    EXPECT_EQ(sh("kill -PIPE $$; exit 0"), SIGPIPE << 8);
    ::sigaction(SIGPIPE, &old, nullptr);
}

TEST_F(ChildTest, SignalIgnoredBeforeTheRunStaysIgnoredInTheChild) {
    struct sigaction ign {}, old {};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGQUIT, &ign, &old);
    // Had the child been reset to the default, the result would be SIGQUIT in the high byte.
    // Unlike SIGPIPE, a SIGQUIT ignored by the host is handed on as it was.
    EXPECT_EQ(sh("kill -QUIT $$; exit 8"), 8);
    struct sigaction now {};
    ::sigaction(SIGQUIT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ::sigaction(SIGQUIT, &old, nullptr);
}

TEST_F(ChildTest, ChildIsWaitedForWhenTheDoorWasStartedWithSigchldIgnored) {
    struct sigaction ign {}, old {};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGCHLD, &ign, &old);
    // While SIGCHLD is ignored the kernel discards ended children and waitpid fails with ECHILD,
    // so the exit code can be had only if the handling is changed for the length of the run.
    EXPECT_EQ(sh("exit 9"), 9);
    struct sigaction now {};
    ::sigaction(SIGCHLD, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN) << "as the host left it";
    ::sigaction(SIGCHLD, &old, nullptr);
}

// ---- Descriptors ----

TEST_F(ChildTest, ChildGetsTheChosenStandardDescriptorsAndNoOther) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);           // the child's standard output
    int leak = ::open("/dev/null", O_RDONLY);  // not close-on-exec: must not reach the child
    ASSERT_GE(leak, 3);
    // read comes back at once from /dev/null with x empty, hence the bare brackets. The second
    // part looks under /proc for the leaked descriptor's number in the shell itself.
    std::string command = "read x; echo \"[$x]\"; test -e /proc/$$/fd/" + std::to_string(leak) +
                          " && echo leaked; exit 0";
    char *argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"), command.data(), nullptr};
    SpawnRequest request;
    request.stdio.fd = {-1, out[1], -1};  // stdin and stderr /dev/null
    EXPECT_EQ(spawn_ve(0, "/bin/sh", argv, nullptr, request), 0);
    ::close(out[1]);
    char buf[64] = {};
    // The child has ended and its few bytes wait in the pipe, so one read gets them all. With the
    // door's write end closed, a silent child gives 0 here and not a hang.
    ssize_t n = ::read(out[0], buf, sizeof buf - 1);
    ::close(out[0]);
    ::close(leak);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "[]\n")
        << "stdin at end of file at once, the output on the chosen descriptor, no other "
           "descriptor of the door's";
}

TEST_F(ChildTest, DescriptorsMayBeGivenInAnyOrder) {
    int a[2], b[2];
    ASSERT_EQ(::pipe(a), 0);
    ASSERT_EQ(::pipe(b), 0);
    // Output and error swapped between two pipes: each must land where it was asked to.
    char *argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"),
                    const_cast<char *>("echo out; echo err >&2"), nullptr};
    SpawnRequest request;
    // Standard output goes to the second pipe and standard error to the first, so mixing up the
    // two shows as swapped text below.
    request.stdio.fd = {-1, b[1], a[1]};
    EXPECT_EQ(spawn_ve(0, "/bin/sh", argv, nullptr, request), 0);
    ::close(a[1]);
    ::close(b[1]);
    // The buffers start zeroed and the reads leave the last byte alone, so the text is terminated
    // for the string comparisons.
    char ba[16] = {}, bb[16] = {};
    EXPECT_EQ(::read(a[0], ba, sizeof ba - 1), 4);
    EXPECT_EQ(::read(b[0], bb, sizeof bb - 1), 4);
    EXPECT_STREQ(ba, "err\n");
    EXPECT_STREQ(bb, "out\n");
    for (int fd : {a[0], b[0]}) ::close(fd);
}

TEST_F(ChildTest, ChildWithoutATerminalRunsInASessionOfItsOwn) {
    std::string out = at("sid");
    // Fields are split at spaces, which works because the shell's name in field 2 has none.
    EXPECT_EQ(sh("cut -d' ' -f6 /proc/$$/stat > " + out), 0);  // field 6: the session
    std::string sid = file_text("sid");
    ASSERT_FALSE(sid.empty());
    EXPECT_NE(std::stol(sid), static_cast<long>(::getsid(0)));
}

// ---- Around the child ----

struct Recorder : ChildSetup {
    // What start() returns: 0 lets the child run, and EACCES in the test below stops it and comes
    // back as errno.
    int refuse = 0;
    int starts = 0, finishes = 0;
    int start() override {
        ++starts;
        return refuse;
    }
    void finish() override { ++finishes; }
};

TEST_F(ChildTest, SetupRunsAroundTheChildAndItsRefusalKeepsTheChildFromRunning) {
    std::string prog = script("mark", "touch " + at("ran"));
    Recorder rec;
    SpawnRequest request;
    request.setup = &rec;
    EXPECT_EQ(spawn_ve(0, prog.c_str(), nullptr, nullptr, request), 0);
    EXPECT_TRUE(fs::exists(dir_ / "ran"));
    EXPECT_EQ(rec.starts, 1);
    EXPECT_EQ(rec.finishes, 1);

    // The marker is removed so that finding it later could only mean that the refused child ran.
    fs::remove(dir_ / "ran");
    rec.refuse = EACCES;
    EXPECT_EQ(spawn_ve(0, prog.c_str(), nullptr, nullptr, request), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_FALSE(fs::exists(dir_ / "ran")) << "the child did not run";
    // The count stays at 1: a start() that refused is not followed by finish().
    EXPECT_EQ(rec.finishes, 1);

    // Setup succeeds this time and exec fails, so finish() has something to undo and its count
    // rises to 2.
    rec.refuse = 0;
    std::ofstream(at("bad.com")) << "\x01\x02";
    ::chmod(at("bad.com").c_str(), 0755);
    EXPECT_EQ(spawn_ve(0, at("bad").c_str(), nullptr, nullptr, request), -1);
    EXPECT_EQ(rec.finishes, 2) << "finish runs after a child that could not start too";
    // The three starts are the good run, the refused one and the bad program. A missing file is
    // noticed before start() is called.
    EXPECT_EQ(spawn_ve(0, at("missing").c_str(), nullptr, nullptr, request), -1);
    EXPECT_EQ(rec.starts, 3) << "nothing is set up for a program that is not there";
}

}  // namespace
}  // namespace gh::platform
