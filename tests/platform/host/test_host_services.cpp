// Console routing, environment, the date order of a locale's format, and the
// program's end with the hand-over of the chosen directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_tree.h"
#include "platform/host/disk/host_disk.h"
#include "platform/host/host_platform.h"
#include "platform/host/host_services.h"

namespace kav {
namespace {

using test::exit_code_in_child;
using test::TempTree;

// A pipe whose read end gives back everything written so far.
struct Pipe {
    // fds[0] is the read end and fds[1] the write end; -1 marks an end that is already closed.
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        if (fds[0] >= 0) ::close(fds[0]);
        if (fds[1] >= 0) ::close(fds[1]);
    }
    // Non-blocking mode makes read fail once the pipe is empty instead of waiting, so drain
    // returns what has been written so far; it also stops at end of input.
    std::string drain() {
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        std::string out;
        char buf[256];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
        return out;
    }
    void put(const std::string& text) { EXPECT_EQ(::write(fds[1], text.data(), text.size()), ssize_t(text.size())); }
    // Closing the write end lets the reader see end of input; setting it to -1 keeps the
    // destructor from closing it again.
    void end_writing() {
        ::close(fds[1]);
        fds[1] = -1;
    }
};

TEST(HostConsole, NotATerminalSendsMessagesToErrorAndResultsToOutput) {
    Pipe in, out, err;
    // Pipes are not terminals, so messages and results go to separate streams.
    HostConsole console(in.fds[0], out.fds[1], err.fds[1]);
    EXPECT_FALSE(console.output_is_screen());
    EXPECT_FALSE(console.input_is_device());
    // Characters written one at a time reach the error stream unchanged; write_result_line adds
    // the newline and keeps the space inside a result.
    for (char c : std::string("Searching only drive(s) C\n")) console.write_char(c);
    console.write_result_line("/home/me/work");
    console.write_result_line("/srv/a b");
    // flush pushes the buffered results out before the pipes are drained.
    console.flush();
    EXPECT_EQ(err.drain(), "Searching only drive(s) C\n");
    EXPECT_EQ(out.drain(), "/home/me/work\n/srv/a b\n");

    // A message after results keeps its place: the results go out first.
    console.write_result_line("/x");
    // Writing a message sends pending results first, so "/x\n" is already in the pipe without a
    // flush.
    console.write_char('!');
    EXPECT_EQ(out.drain(), "/x\n");
    EXPECT_EQ(err.drain(), "!");
}

TEST(HostConsole, ATerminalOutputGetsTheMessagesAndIsTheScreen) {
    int master = -1, slave = -1;
    // openpty gives a terminal pair; the console uses the slave side for both input and output,
    // and the test reads what arrives at the master side.
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    Pipe in, err;
    {
        HostConsole console(slave, slave, err.fds[1]);
        EXPECT_TRUE(console.output_is_screen());
        EXPECT_TRUE(console.input_is_device());
        for (char c : std::string("Found CD")) console.write_char(c);
        console.set_screen(false);  // the terminal turned out unusable
        EXPECT_FALSE(console.output_is_screen());
    }
    // Each character is a write of its own: the terminal may hand them over
    // in several pieces.
    std::string got;
    char buf[64];
    // Waits up to five seconds for each read, so a silent terminal cannot hang the test; eight is
    // the length of "Found CD".
    pollfd ready{master, POLLIN, 0};
    while (got.size() < 8 && ::poll(&ready, 1, 5000) == 1) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "Found CD");
    // Messages went to the terminal, so nothing reached the error stream.
    EXPECT_EQ(err.drain(), "");
    ::close(master);
    ::close(slave);
}

TEST(HostConsole, ReadsOneLineAtATime) {
    // A line longer than asked for is read whole and cut: its rest is never
    // the next line.
    Pipe in, out, err;
    HostConsole console(in.fds[0], out.fds[1], err.fds[1]);
    // Four lines, the last with no newline; the third is six bytes of UTF-8.
    in.put("WORK /G01-01-94\nsecond line\n\xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0\nabcdefghij");
    in.end_writing();
    struct Case {
        std::size_t max;
        const char* expected;
    };
    // max counts characters, not bytes, so three letters take six bytes. A line that fits keeps
    // its newline, while a cut line loses its newline and its rest. The last line comes back
    // without a newline, and end of input gives an empty string.
    const std::vector<Case> cases = {
        {80, "WORK /G01-01-94\n"},
        {6, "second"},
        {3, "\xd0\xbf\xd0\xb0\xd0\xbf"},  // three Cyrillic letters
        {80, "abcdefghij"},
        {80, ""},  // end of input
    };
    for (const Case& c : cases) EXPECT_EQ(console.read_line(c.max), c.expected);
}

TEST(HostEnvironment, SetsGetsAndListsVariables) {
    HostEnvironment env;
    // set and get go through the process environment, so the test unsets its variable at the end
    // to keep it from other tests.
    ASSERT_TRUE(env.set("KAV_TEST_VALUE", "one two"));
    ASSERT_NE(env.get("KAV_TEST_VALUE"), nullptr);
    EXPECT_STREQ(env.get("KAV_TEST_VALUE"), "one two");
    ASSERT_TRUE(env.set("KAV_TEST_VALUE", ""));
    ASSERT_NE(env.get("KAV_TEST_VALUE"), nullptr);  // set, though empty
    EXPECT_STREQ(env.get("KAV_TEST_VALUE"), "");
    ::unsetenv("KAV_TEST_ABSENT");
    EXPECT_EQ(env.get("KAV_TEST_ABSENT"), nullptr);
    env.set("KAV_TEST_VALUE", "x=y");
    const std::vector<std::string> all = env.all();
    // all() lists "name=value" entries, and a value that contains '=' is kept whole after the
    // first one.
    EXPECT_NE(std::find(all.begin(), all.end(), "KAV_TEST_VALUE=x=y"), all.end());
    ::unsetenv("KAV_TEST_VALUE");
}

TEST(HostClock, DateOrderFollowsTheFormat) {
    struct Case {
        const char* format;
        int code;
    };
    // Codes are 0 for month-day-year, 1 for day-month-year, 2 for year-month-day and -1 when no
    // order is found. %D counts as month/day/year, %F as year-month-day, %e as a day and %b as a
    // month, the O modifier is skipped, and text between fields is ignored.
    const std::vector<Case> cases = {
        {"%m/%d/%y", 0}, {"%D", 0},         {"%d/%m/%y", 1}, {"%d.%m.%Y", 1}, {"%e %b %Y", 1},
        {"%Y-%m-%d", 2}, {"%F", 2},         {"%Y年%m月%d日", 2}, {"%b %d, %Y", 0}, {"%Od.%Om.%Oy", 1},
        {"", -1},        {"no fields", -1}, {"%", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(date_order_from_format(c.format), c.code) << c.format;

    HostClock clock;
    int h = -1, m = -1, s = -1, hs = -1;
    clock.time_of_day(h, m, s, hs);
    EXPECT_TRUE(h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60 && hs >= 0 && hs < 100);
    // The high byte of dos_version is the major version, 7 here.
    EXPECT_EQ(clock.dos_version() >> 8, 7);
}

TEST(HostClock, CountryFormatComesFromTheLocaleAndLeavesItAlone) {
    ::setenv("LC_ALL", "C", 1);
    HostClock clock;
    int code = -1;
    ASSERT_TRUE(clock.country_date_format(code));
    EXPECT_EQ(code, 0);  // the C locale writes month/day/year
    // The query must leave the process's time locale as it found it.
    EXPECT_STREQ(std::setlocale(LC_TIME, nullptr), "C");
    ::unsetenv("LC_ALL");
}

// Points KAV_CWD_FILE at a file in the temporary tree, where the chosen directory is handed over;
// TearDown removes the variable again.
struct CwdFileFixture : ::testing::Test {
    TempTree t;
    std::string file;
    void SetUp() override {
        file = t.path("cwd-out");
        ::setenv("KAV_CWD_FILE", file.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("KAV_CWD_FILE"); }
    std::string content() {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(CwdFileFixture, ChosenDirectoryIsHandedOverInHostForm) {
    t.dir("c/proj/my work");
    // Stale content longer than the new path checks that the file is rewritten whole, with no old
    // text left after it.
    t.file("cwd-out", "/stale/from/an/earlier/run/longer/than/the/new/one");

    HostDisk disk(DriveMap({{'C', t.path("c"), DriveKind::local}}), "/");
    // No console is needed here; the disk turns drive paths into host paths.
    HostLifetime lifetime(nullptr, &disk);
    lifetime.set_exit_directory("C:/proj/my work");
    // The host path is written as is, space included, with no newline.
    EXPECT_EQ(content(), t.path("c/proj/my work"));
    // The drive's root is written as the root folder, with no trailing slash.
    lifetime.set_exit_directory("C:/");
    EXPECT_EQ(content(), t.path("c"));
}

TEST_F(CwdFileFixture, NeverWritesThroughALink) {
    t.file("target", "keep");
    ::unlink(file.c_str());
    // The handover file is now a symbolic link to another file.
    ASSERT_EQ(::symlink(t.path("target").c_str(), file.c_str()), 0);
    // The write is refused, and the linked file keeps its content.
    EXPECT_FALSE(HostLifetime::write_exit_directory_file("/somewhere"));
    std::ifstream in(t.path("target"));
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "keep");
}

TEST(HostLifetime, HandlersRunOnceInReverseOrder) {
    HostLifetime lifetime(nullptr, nullptr);
    std::string order;
    lifetime.register_exit_handler([&] { order += "1"; });
    lifetime.register_exit_handler([&] { order += "2"; });
    // The second run does nothing, because the first run used up the handlers.
    lifetime.run_exit_handlers();
    lifetime.run_exit_handlers();
    EXPECT_EQ(order, "21");
}

TEST(HostLifetime, EndProgramRunsHandlersAndFlushesResults) {
    // The threadsafe style runs the death test in a fresh process that runs the test binary again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            HostConsole console(0, 2, 2);  // results to standard error, for the matcher
            HostLifetime lifetime(&console, nullptr);
            lifetime.register_exit_handler([] { (void)!::write(2, "handler ran\n", 12); });
            console.write_result_line("/pending/result");
            try {
                // end_program throws ProgramEnded with the code; finish runs the handlers, flushes
                // pending results and returns the code to exit with, so the matcher sees the
                // handler's line before the result.
                lifetime.end_program(3);
            } catch (const ProgramEnded& end) {
                std::exit(lifetime.finish(end.code));
            }
        },
        ::testing::ExitedWithCode(3), "handler ran\n/pending/result");
    // Ending the process at once skips the handlers.
    TempTree t;
    const std::string mark = t.path("handler-ran");
    // end_process(5) ends the child before "return 0", so the code seen is 5 and the handler never
    // creates the mark file.
    EXPECT_EQ(exit_code_in_child([mark] {
                  HostLifetime lifetime(nullptr, nullptr);
                  lifetime.register_exit_handler([mark] { std::ofstream(mark) << "x"; });
                  lifetime.end_process(5);
                  return 0;
              }),
              5);
    struct stat st;
    EXPECT_NE(::stat(mark.c_str(), &st), 0);
}

TEST(HostProfile, HostLimits) {
    // Fixed values of the host profile; list_capacity and max_depth are checked only as lower
    // bounds.
    const Profile p = host_profile();
    EXPECT_EQ(p.separator, '/');
    EXPECT_FALSE(p.upper_case_names);
    EXPECT_FALSE(p.dos_name_limits);
    EXPECT_TRUE(p.paths_in_host_form);
    EXPECT_EQ(p.path_list_separator, ':');
    EXPECT_TRUE(p.slash_starts_paths);
    EXPECT_TRUE(p.relative_start_arguments);
    EXPECT_TRUE(p.settings_in_user_folder);
    EXPECT_TRUE(p.key_waits_need_input_device);
    EXPECT_EQ(p.processor_prompt, nullptr);  // the shells have their own prompt syntax
    EXPECT_TRUE(p.warns_about_option_values);
    EXPECT_TRUE(p.prompted_line_edited);
    EXPECT_TRUE(p.list_file_tried_before_asking);
    EXPECT_EQ(p.name_max, 255);
    EXPECT_EQ(p.path_max, 4095);
    EXPECT_GE(p.list_capacity, 1000000u);
    EXPECT_GE(p.max_depth, 255);
    EXPECT_STREQ(p.list_file_name, "KAV.LST");
    EXPECT_STREQ(p.line_end, "\n");
}

TEST(HostDriveMap, SettingWinsOverTheMountTable) {
    TempTree t;
    t.dir("tree");
    // KAV_DRIVES maps letters to roots as letter=root pairs separated by commas.
    const std::string setting = "C=" + t.path("tree") + ",E=/";
    ::setenv("KAV_DRIVES", setting.c_str(), 1);
    DriveMap map;
    std::string error;
    EXPECT_TRUE(host_drive_map(map, error)) << error;
    ::unsetenv("KAV_DRIVES");
    ASSERT_EQ(map.drives().size(), 2u);
    EXPECT_EQ(map.drive('C')->root, t.path("tree"));
    EXPECT_EQ(map.drive('E')->root, "/");
    EXPECT_EQ(map.drive('D'), nullptr);

    ::setenv("KAV_DRIVES", "", 1);  // empty, as if not set: the mount table
    DriveMap fallback;
    EXPECT_TRUE(host_drive_map(fallback, error)) << error;
    ::unsetenv("KAV_DRIVES");
    ASSERT_NE(fallback.drive('C'), nullptr);
    // The mount table puts C at the host root here.
    EXPECT_EQ(fallback.drive('C')->root, "/");
}

TEST(HostDriveMap, RootThatIsNoDirectoryRefusesTheSetting) {
    TempTree t;
    t.dir("tree");
    t.file("file", "x");
    struct Case {
        std::string setting;
        std::string named;  // what the message names
    };
    // Each refused setting names its bad part in the message: a missing root, a root that is a
    // file, an entry written with ':' instead of '=' and quoted whole, and a setting that names no
    // drive.
    const std::vector<Case> table = {
        {"C=" + t.path("tree") + ",D=" + t.path("missing"), "D=" + t.path("missing") + ": No such file"},
        {"C=" + t.path("file"), "C=" + t.path("file") + ": Not a directory"},
        {"C=" + t.path("tree") + ",C:" + t.path("tree"), "\"C:" + t.path("tree") + "\""},
        {",,", "\",,\""},  // no drive named: refused, never the mount table
    };
    for (const Case& c : table) {
        ::setenv("KAV_DRIVES", c.setting.c_str(), 1);
        DriveMap map;
        std::string error;
        EXPECT_FALSE(host_drive_map(map, error)) << c.setting;
        ::unsetenv("KAV_DRIVES");
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        // A refused setting leaves the map empty, without the drives read before the error.
        EXPECT_TRUE(map.drives().empty()) << c.setting;
    }
}

}  // namespace
}  // namespace kav
