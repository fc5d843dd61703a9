// The simulated PC's console, environment, clock and program lifetime, and the
// machine's platform as a whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/pc_machine.h"

namespace kav {
namespace {

TEST(PcConsole, CapturesOutputAndReadsLines) {
    PcMachine m;
    Console& console = *m.platform().console;
    for (char c : std::string("Found CD\n")) console.write_char(c);
    EXPECT_EQ(m.console_text(), "Found CD\n");
    m.stdin_line("C: WORK /G01-01-94").stdin_line("second");
    struct Read {
        std::size_t max;
        std::string line;
    };
    const Read reads[] = {
        {5, "C: WO"},                  // at most `max` characters
        {80, "RK /G01-01-94\n"},        // the rest of the line, its end kept
        {80, "second\n"},
        {80, ""},                      // end of input
    };
    for (const Read& r : reads) EXPECT_EQ(console.read_line(r.max), r.line);
    EXPECT_TRUE(console.input_is_device());
    m.stdin_device(false);
    EXPECT_FALSE(console.input_is_device());
}

TEST(PcEnvironment, OrderReplaceRemoveAndRoom) {
    PcMachine m;
    Environment& env = *m.platform().environment;
    m.env("PATH", "C:\\DOS").env("COMSPEC", "C:\\COMMAND.COM").env("MQ", "CD");
    EXPECT_TRUE(env.set("PATH", "C:\\UTIL"));  // keeps its place
    EXPECT_TRUE(env.set("PROMPT", "$P$G"));
    EXPECT_EQ(env.all(), (std::vector<std::string>{"PATH=C:\\UTIL", "COMSPEC=C:\\COMMAND.COM", "MQ=CD",
                                                   "PROMPT=$P$G"}));
    EXPECT_STREQ(env.get("MQ"), "CD");
    EXPECT_EQ(env.get("mq"), nullptr);  // names are compared exactly
    EXPECT_EQ(env.get("TEMP"), nullptr);
    EXPECT_TRUE(env.set("MQ", ""));     // an empty value removes the variable
    EXPECT_EQ(env.get("MQ"), nullptr);
    EXPECT_EQ(env.all().size(), 3u);
    EXPECT_FALSE(env.set("A=B", "C"));
    EXPECT_FALSE(env.set("", "C"));

    // The environment holds its texts with their NULs and one final NUL.
    PcEnvironment small;
    small.set_capacity(13);
    EXPECT_FALSE(small.set("A", "1234567890"));  // 12 + NUL + final NUL: one too many
    EXPECT_TRUE(small.set("A", "123456789"));
    EXPECT_EQ(small.used(), 13u);
    EXPECT_FALSE(small.set("B", "1"));
    EXPECT_TRUE(small.set("A", "1"));
    EXPECT_TRUE(small.set("B", "1"));
    EXPECT_EQ(small.used(), 9u);
}

TEST(PcClock, TimeOfDayStepsAndCountry) {
    PcMachine m;
    m.time_of_day(23, 59, 59, 90).today(1996, 12, 31);
    Clock& clock = *m.platform().clock;
    int h, mi, s, hs;
    clock.time_of_day(h, mi, s, hs);
    EXPECT_EQ((std::vector<int>{h, mi, s, hs}), (std::vector<int>{23, 59, 59, 90}));
    m.clock().advance(15);  // past midnight: the date moves on
    clock.time_of_day(h, mi, s, hs);
    EXPECT_EQ((std::vector<int>{h, mi, s, hs}), (std::vector<int>{0, 0, 0, 5}));
    EXPECT_EQ(m.clock().packed_date(), dos_date(1997, 1, 1));

    m.time_of_day(8, 0, 0).clock_step(250);
    clock.time_of_day(h, mi, s, hs);
    EXPECT_EQ(s, 0);
    clock.time_of_day(h, mi, s, hs);
    EXPECT_EQ((std::vector<int>{h, mi, s, hs}), (std::vector<int>{8, 0, 2, 50}));

    int code = -1;
    m.country_format(1);
    ASSERT_TRUE(clock.country_date_format(code));
    EXPECT_EQ(code, 1);
    m.country_fails();
    code = -1;
    EXPECT_FALSE(clock.country_date_format(code));
    m.dos_version(3, 10);
    EXPECT_EQ(clock.dos_version(), 0x030A);
}

TEST(PcLifetime, HandlersRunOnceAtProgramEnd) {
    struct Case {
        bool process;  // end_process instead of end_program
        int code;
        std::string ran;
    };
    const Case cases[] = {{false, 0, "21"}, {false, 1, "21"}, {true, 255, ""}};
    for (const Case& c : cases) {
        PcMachine m;
        Lifetime& life = *m.platform().lifetime;
        std::string ran;
        life.register_exit_handler([&] { ran += '1'; });
        life.register_exit_handler([&] { ran += '2'; });
        int code = -1;
        try {
            if (c.process)
                life.end_process(c.code);
            else
                life.end_program(c.code);
        } catch (const ProgramEnded& e) {
            code = e.code;
        }
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(ran, c.ran);
        EXPECT_TRUE(m.lifetime().ended());
        EXPECT_EQ(m.lifetime().exit_code(), c.code);
    }
    // A handler that ends the program again does not start the handlers over.
    PcMachine m;
    Lifetime& life = *m.platform().lifetime;
    int runs = 0;
    life.register_exit_handler([&] {
        ++runs;
        life.end_program(7);
    });
    int code = -1;
    try {
        life.end_program(0);
    } catch (const ProgramEnded& e) {
        code = e.code;
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(code, 7);
}

TEST(PcMachine, PlatformIsTheDosProfileWithEveryService) {
    PcMachine m;
    Platform& p = m.platform();
    EXPECT_EQ(p.profile.separator, '\\');
    EXPECT_TRUE(p.profile.upper_case_names);
    EXPECT_EQ(p.profile.list_capacity, 400u);
    EXPECT_EQ(p.profile.max_depth, 25);
    EXPECT_STREQ(p.profile.list_file_name, "kav.lst");
    EXPECT_STREQ(p.profile.line_end, "\r\n");
    // DOS's own conventions: PATH split at ';', every "/" argument an option,
    // the command processor's PROMPT, keys waited for on the PC's keyboard.
    EXPECT_FALSE(p.profile.paths_in_host_form);
    EXPECT_EQ(p.profile.path_list_separator, ';');
    EXPECT_FALSE(p.profile.slash_starts_paths);
    EXPECT_FALSE(p.profile.relative_start_arguments);
    EXPECT_FALSE(p.profile.settings_in_user_folder);
    EXPECT_FALSE(p.profile.key_waits_need_input_device);
    EXPECT_STREQ(p.profile.processor_prompt, "Type EXIT to return to KAV$_$P$G");
    EXPECT_FALSE(p.profile.warns_about_option_values);
    EXPECT_FALSE(p.profile.prompted_line_edited);
    EXPECT_FALSE(p.profile.list_file_tried_before_asking);
    EXPECT_EQ(p.disk, &m.disk());
    EXPECT_EQ(p.console, &m.console());
    EXPECT_EQ(p.environment, &m.environment());
    EXPECT_EQ(p.clock, &m.clock());
    EXPECT_EQ(p.lifetime, &m.lifetime());
    EXPECT_EQ(p.video, &m.video());
    EXPECT_EQ(p.keyboard, &m.keyboard());
    EXPECT_EQ(p.tree_walker, nullptr);  // the program walks with find first / next
    ASSERT_NE(p.dos, nullptr);
    EXPECT_EQ(p.process, static_cast<Process*>(p.dos));  // programs start with KAV swapped out
    // The usual machine: two empty floppy drives and a hard disk, C:\ current.
    EXPECT_EQ(m.current_drive_letter(), 'C');
    EXPECT_EQ(m.current_dir_of('C'), "C:\\");
    EXPECT_EQ(m.disk().drive_kind('A'), PcDriveKind::Removable);
    EXPECT_EQ(m.disk().drive_kind('D'), PcDriveKind::Absent);
}

TEST(PcMachine, BuilderAndInspection) {
    PcMachine m;
    m.drive('D', PcDriveKind::Fixed)
        .dir("d:\\work\\src", dos_date(1994, 10, 4), dos_time(12, 0, 0), ATTR_HIDDEN)
        .file("C:\\MOL.CFG", std::vector<uint8_t>{'M', 0, 'L'})
        .current("D:\\WORK");
    EXPECT_TRUE(m.is_dir("D:\\WORK\\SRC"));
    EXPECT_EQ(m.attributes("D:\\WORK\\SRC"), ATTR_DIRECTORY | ATTR_HIDDEN);
    EXPECT_EQ(m.attributes("D:\\WORK"), ATTR_DIRECTORY);  // a parent made on the way
    EXPECT_EQ(m.attributes("D:\\NONE"), -1);
    EXPECT_EQ(m.contents("C:\\MOL.CFG"), std::string("M\0L", 3));
    EXPECT_FALSE(m.is_dir("C:\\MOL.CFG"));
    EXPECT_EQ(m.current_drive_letter(), 'D');
    EXPECT_EQ(m.current_dir_of('D'), "D:\\WORK");
    // The machine runs a program's end cleanly.
    EXPECT_THROW(m.platform().lifetime->end_program(3), ProgramEnded);
}

}  // namespace
}  // namespace kav
