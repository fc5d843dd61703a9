// The real program's own files and output in its printing form: the hand-over
// file of G is never touched by a run that does not go there, and results that
// cannot be written to standard output are an error, while a reader that goes
// away ends the run quietly.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_run.h"
#include "support/temp_tree.h"

namespace kav::test {
namespace {

namespace fs = std::filesystem;

class HostFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(base.root().empty());
        base.dir("tree/a/work");
        base.dir("outside");
        base.dir("scratch");
    }
    KavRun kav(const std::function<void()>& in_child) const {
        return run_kav(base.path("tree"), base.path("scratch"), {"work"}, in_child);
    }
    std::string found() const { return base.path("tree/a/work"); }

    TempTree base;
};

bool mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Whatever KAV_CWD_FILE names is left exactly as it was by a run that never
// reaches G: an existing file keeps its content, a FIFO does not stop the run,
// a link is neither followed nor replaced.
TEST_F(HostFiles, HandOverFileIsUntouchedByARunWithoutG) {
    const std::string file = base.path("scratch/cwd-file");
    const std::string target = base.path("outside/target");
    struct Case {
        std::string what;
        std::function<void()> make;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"a file named by mistake",
         [&] { base.file("scratch/cwd-file", "precious content"); },
         [&] { EXPECT_EQ(read_all(file), "precious content"); }},
        {"a FIFO",
         [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << std::strerror(errno); },
         [&] {
             struct stat st;
             ASSERT_EQ(::lstat(file.c_str(), &st), 0);
             EXPECT_TRUE(S_ISFIFO(st.st_mode));
         }},
        {"a dangling link",
         [&] { ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0); },
         [&] {
             EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
             EXPECT_FALSE(fs::exists(target)) << "the link's target was created";
         }},
        {"nothing",
         [] {},
         [&] { EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << "the file was created"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        fs::remove(target);
        c.make();
        const KavRun run = kav([&] { ::setenv("KAV_CWD_FILE", file.c_str(), 1); });
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.lines, std::vector<std::string>{found()});
        c.check();
    }
}

// Standard output that cannot take the results: the reason on standard error
// and exit code 2, never a quiet success.
TEST_F(HostFiles, OutputThatCannotBeWrittenIsAnError) {
    struct Case {
        std::string what;
        std::function<void()> point_output;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a full device",
         [] {
             const int full = ::open("/dev/full", O_WRONLY);
             if (full >= 0) ::dup2(full, 1);
         },
         "No space left on device"},
        {"closed", [] { ::close(1); }, "it is closed or not open for writing"},
        {"a read-only descriptor",
         [] {
             const int in = ::open("/dev/null", O_RDONLY);
             if (in >= 0) ::dup2(in, 1);
         },
         "it is closed or not open for writing"},
    };
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "this system has no /dev/full";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KavRun run = kav(c.point_output);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exit_code, 2) << run.err;
        EXPECT_TRUE(mentions(run.err, "kav: the paths cannot be written to standard output: " + c.reason)) << run.err;
    }
}

// A reader that closes the pipe early (kav ... | head -1) ends the run without
// a message, whether the broken pipe is a signal or only an error.
TEST_F(HostFiles, ReaderThatGoesAwayEndsTheRunQuietly) {
    for (const bool ignore_signal : {false, true}) {
        SCOPED_TRACE(ignore_signal ? "SIGPIPE ignored" : "SIGPIPE as usual");
        int pipe_ends[2];
        ASSERT_EQ(::pipe(pipe_ends), 0);
        ::close(pipe_ends[0]);  // nobody reads
        const KavRun run = kav([&] {
            ::dup2(pipe_ends[1], 1);
            if (ignore_signal) ::signal(SIGPIPE, SIG_IGN);
        });
        ::close(pipe_ends[1]);
        if (ignore_signal) {
            EXPECT_EQ(run.signal, 0);
            EXPECT_EQ(run.exit_code, 0) << run.err;
        } else {
            EXPECT_EQ(run.signal, SIGPIPE);
        }
        EXPECT_FALSE(mentions(run.err, "cannot be written")) << run.err;
    }
}

}  // namespace
}  // namespace kav::test
