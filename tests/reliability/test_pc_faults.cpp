// Faults injected into whole runs on the simulated PC: disk errors during the
// search, files that cannot be deleted, a list file that cannot be written, swap
// media that fail on the way out or back, and programs that leave memory behind.
// Each case asserts what the user sees and what is left on disk and in memory.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc_faults_rig.h"
#include "screen/keyboard.h"

namespace kav::test {
namespace {

bool shows(const Scenario& run, const std::string& text) { return run.row_with(text) >= 0; }

// The row of a list line for `path`: the path stands alone after its columns.
int list_row(const Scenario& run, const std::string& path) {
    for (std::size_t r = 1; r < run.screen.size(); ++r) {
        const std::string& row = run.screen[r];
        const std::size_t at = row.find(" " + path + " ");
        if (at != std::string::npos) return static_cast<int>(r);
    }
    return -1;
}

// --- a disk error while the tree is walked -----------------------------------

struct WalkFault {
    const char* name;
    const char* failing;  // directory whose listing fails
    int error;
    std::vector<std::string> listed, missing;
};

TEST(PcFaults, DiskErrorDuringTheWalkSkipsOnlyThatListing) {
    const WalkFault cases[] = {
        {"first child, drive not ready", "C:\\A\\BAD", 21,
         {"C:\\A", "C:\\A\\BAD", "C:\\A\\NEXT", "C:\\A\\NEXT\\DEEP", "C:\\Z", "D:\\WORK"}, {"C:\\A\\BAD\\SUB"}},
        {"first child, general failure", "C:\\A\\BAD", 31,
         {"C:\\A", "C:\\A\\BAD", "C:\\A\\NEXT", "C:\\Z"}, {"C:\\A\\BAD\\SUB"}},
        {"a whole level", "C:\\A", 5, {"C:\\A", "C:\\Z", "D:\\WORK"},
         {"C:\\A\\BAD", "C:\\A\\NEXT", "C:\\A\\NEXT\\DEEP"}},
        {"the root of one drive", "C:\\", 21, {"D:\\WORK"}, {"C:\\A", "C:\\Z"}},
    };
    for (const WalkFault& tc : cases) {
        SCOPED_TRACE(tc.name);
        PcMachine m;
        m.drive('C', PcDriveKind::Fixed)
            .drive('D', PcDriveKind::Fixed)
            .file("D:\\MOL.CFG", default_config_bytes())
            .dir("C:\\A\\BAD\\SUB")
            .dir("C:\\A\\NEXT\\DEEP")
            .dir("C:\\Z")
            .dir("D:\\WORK")
            .current("D:\\");
        m.disk().fail_find(tc.failing, tc.error);
        const Scenario run = run_scenario(m, {"*"});
        // The search ends normally and the list waits for the user.
        EXPECT_TRUE(run.keys_ran_out);
        EXPECT_FALSE(run.ended);
        for (const std::string& p : tc.listed) EXPECT_GE(list_row(run, p), 1) << p;
        for (const std::string& p : tc.missing) EXPECT_EQ(list_row(run, p), -1) << p;
        EXPECT_EQ(m.critical_errors_asked(), 0);
        EXPECT_EQ(m.current_drive_letter(), 'D');
        EXPECT_EQ(m.current_dir_of('C'), "C:\\");
    }
}

// --- a file that cannot be deleted ---------------------------------------------

struct DeleteFault {
    const char* name;
    const char* locked;          // the file that cannot be deleted
    const char* stopped_at;      // what the message names
    const char* first_line;      // of the message
    std::vector<std::string> gone, kept, marked, unmarked;
};

TEST(PcFaults, UndeletableFileStopsTheDeletionAndOnlyRemovedDirectoriesAreMarked) {
    const DeleteFault cases[] = {
        {"two levels down", "D:\\A\\B\\LOCKED.TXT", "D:\\A\\B", "Some directories were deleted. Could not delete:",
         {"D:\\A\\B\\X", "D:\\A\\B\\FREE.TXT"}, {"D:\\A", "D:\\A\\B", "D:\\A\\B\\LOCKED.TXT", "D:\\A\\C", "D:\\AB"},
         {"D:\\A\\B\\X"}, {"D:\\A", "D:\\A\\B", "D:\\A\\C", "D:\\AB"}},
        {"in the deepest directory", "D:\\A\\B\\X\\LOCKED.TXT", "D:\\A\\B\\X", "Nothing was deleted. Could not delete:",
         {}, {"D:\\A", "D:\\A\\B", "D:\\A\\B\\X", "D:\\A\\B\\X\\LOCKED.TXT", "D:\\A\\B\\FREE.TXT", "D:\\A\\C"},
         {}, {"D:\\A", "D:\\A\\B", "D:\\A\\B\\X", "D:\\A\\C", "D:\\AB"}},
    };
    for (const DeleteFault& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto machine = [&](PcMachine& m) {
            m.drive('C', PcDriveKind::Fixed)
                .drive('D', PcDriveKind::Fixed)
                .file("C:\\MOL.CFG", default_config_bytes())
                .dir("D:\\A\\B\\X")
                .file("D:\\A\\B\\FREE.TXT", "f")
                .dir("D:\\A\\C")
                .dir("D:\\AB")
                .current("C:\\");
            m.file(tc.locked, "locked");
            m.disk().fail_delete(tc.locked, DOS_ACCESS_DENIED);
        };
        // The list: C:, D:, D:\A, D:\A\B, D:\A\B\X, D:\A\C, D:\AB.
        const std::vector<int> to_delete = {KEY_DOWN, KEY_DOWN, KEY_DEL, 'Y'};

        PcMachine asked;
        machine(asked);
        const Scenario notice = run_scenario(asked, {"*"}, to_delete);
        EXPECT_TRUE(notice.keys_ran_out);
        EXPECT_TRUE(shows(notice, "DELETE INCOMPLETE"));
        EXPECT_TRUE(shows(notice, tc.first_line));
        const int named = notice.row_with(tc.stopped_at);
        ASSERT_GE(named, 0);
        EXPECT_EQ(notice.screen[named].find(std::string(tc.stopped_at) + "\\"), std::string::npos);

        PcMachine m;
        machine(m);
        std::vector<int> keys = to_delete;
        keys.push_back(' ');  // the message goes, the list comes back
        const Scenario run = run_scenario(m, {"*"}, keys);
        EXPECT_TRUE(run.keys_ran_out);
        EXPECT_FALSE(shows(run, "DELETE INCOMPLETE"));
        for (const std::string& p : tc.gone) EXPECT_FALSE(m.exists(p)) << p;
        for (const std::string& p : tc.kept) EXPECT_TRUE(m.exists(p)) << p;
        for (const std::string& p : tc.marked) {
            const int r = list_row(run, p);
            ASSERT_GE(r, 1) << p;
            EXPECT_NE(run.screen[r].find("<--DELETED-->"), std::string::npos) << p;
        }
        for (const std::string& p : tc.unmarked) {
            const int r = list_row(run, p);
            ASSERT_GE(r, 1) << p;
            EXPECT_EQ(run.screen[r].find("<--DELETED-->"), std::string::npos) << p;
        }
        // The user is back where the run started.
        EXPECT_EQ(m.current_drive_letter(), 'C');
        EXPECT_EQ(m.current_dir_of('C'), "C:\\");
    }
}

// --- a list file that cannot be written ------------------------------------------

struct ListFault {
    const char* name;
    std::function<void(PcMachine&)> fault;
    std::vector<int> keys;       // after Alt+T
    const char* title;           // of the message the user gets
    const char* error_text;
    const char* old_content;     // KAV.LST before the run, or null
    bool old_kept_whole;         // the old file is exactly as it was
};

TEST(PcFaults, ListFileThatCannotBeWrittenIsReported) {
    const ListFault cases[] = {
        {"read-only file, overwrite", [](PcMachine& m) { m.file("C:\\KAV.LST", "old\r\n", ATTR_READ_ONLY); },
         {'o', KEY_ENTER}, "KAV.LST NOT WRITTEN", "DOS error 5.", "old\r\n", true},
        {"read-only file, append", [](PcMachine& m) { m.file("C:\\KAV.LST", "old\r\n", ATTR_READ_ONLY); },
         {'a', KEY_ENTER}, "KAV.LST NOT WRITTEN", "DOS error 5.", "old\r\n", true},
        {"write-protected disk", [](PcMachine& m) { m.disk().fail_open("C:\\KAV.LST", DOS_WRITE_PROTECTED); },
         {}, "KAV.LST NOT WRITTEN", "DOS error 19.", nullptr, true},
        {"full disk, new file", [](PcMachine& m) { m.free_space('C', 12); },
         {}, "KAV.LST INCOMPLETE", "DOS error", nullptr, false},
        {"full disk, append", [](PcMachine& m) {
             m.file("C:\\KAV.LST", "old\r\n");
             m.free_space('C', 12);
         }, {'a', KEY_ENTER}, "KAV.LST INCOMPLETE", "DOS error", "old\r\n", false},
    };
    auto machine = [](PcMachine& m) {
        m.drive('C', PcDriveKind::Fixed)
            .drive('D', PcDriveKind::Fixed)
            .file("C:\\MOL.CFG", default_config_bytes())
            .dir("C:\\WORK\\SRC")
            .dir("D:\\PROJECTS\\WORK")
            .current("C:\\");
    };
    // What the file holds when nothing goes wrong.
    PcMachine clean;
    machine(clean);
    run_scenario(clean, {"*"}, {KEY_ALT_T});
    const std::string whole = clean.contents("C:\\KAV.LST");
    ASSERT_GT(whole.size(), 40u);

    for (const ListFault& tc : cases) {
        SCOPED_TRACE(tc.name);
        PcMachine m;
        machine(m);
        tc.fault(m);
        std::vector<int> keys = {KEY_ALT_T};
        keys.insert(keys.end(), tc.keys.begin(), tc.keys.end());
        const Scenario run = run_scenario(m, {"*"}, keys);
        EXPECT_TRUE(run.keys_ran_out);
        EXPECT_EQ(run.keys_left, 0);
        EXPECT_TRUE(shows(run, tc.title));
        EXPECT_TRUE(shows(run, tc.error_text));
        const std::string left = m.contents("C:\\KAV.LST");
        const std::string old = tc.old_content ? tc.old_content : "";
        if (tc.old_kept_whole) {
            EXPECT_EQ(left, old);
        } else {
            // Whatever reached the disk is the old content and a beginning of the list.
            ASSERT_EQ(left.compare(0, old.size(), old), 0);
            const std::string added = left.substr(old.size());
            EXPECT_LT(added.size(), whole.size());
            EXPECT_EQ(whole.compare(0, added.size(), added), 0);
        }
        // Open handles are all given back.
        EXPECT_EQ(m.disk().open_files(), 0);
    }
}

// --- launches whose swap medium fails, and programs that do not give memory back -

struct LaunchFault {
    const char* name;
    const char* methods;                              // the settings' swap media
    std::function<void(FaultPc&)> setup;             // before the run
    std::function<PcDos::Program(FaultPc&)> child;   // the finder's behaviour
    std::vector<int> keys;                            // after moving to D:\WORK
    bool comes_back;     // KAV returns to its list
    int runs;            // programs started
    int xms_left;        // XMS blocks still held at the end
};

PcDos::Program fails_ems_on_return(FaultPc& pc) {
    PcDos* d = pc.dos;
    auto inner = pc.scribbler(0);
    return [d, inner](PcDos::Child& c) {
        d->fail_ems_map_at(1);
        return inner(c);
    };
}

PcDos::Program fails_xms_on_return(FaultPc& pc) {
    PcDos* d = pc.dos;
    auto inner = pc.scribbler(0);
    return [d, inner](PcDos::Child& c) {
        d->fail_xms_move_at(1);
        return inner(c);
    };
}

// Deletes every file of the swap directory while it runs.
PcDos::Program removes_swap_file(FaultPc& pc) {
    auto inner = pc.scribbler(0);
    return [&pc, inner](PcDos::Child& c) {
        for (const std::string& name : pc.files_in("C:\\TMP")) pc.m.disk().delete_file(("C:\\TMP\\" + name).c_str());
        return inner(c);
    };
}

// Ends and stays resident in the memory right above KAV's resident part.
PcDos::Program stays_resident(FaultPc&) {
    return [](PcDos::Child&) { return PcDos::ChildEnd{3, 0, 0x40}; };
}

// Shrinks itself and leaves a block owned by the system where KAV's further
// block was.
PcDos::Program takes_kav_block(FaultPc& pc) {
    PcDos* d = pc.dos;
    return [d](PcDos::Child& c) {
        uint16_t largest = 0;
        d->resize_block(c.psp, 0x100, largest);
        // The block the test gave KAV lies right above KAV's main block.
        const uint16_t further = static_cast<uint16_t>(d->kav_psp() + 0x1000 + 1);
        d->allocate_at(further, 0x30, PcDos::SYSTEM_OWNER);
        return PcDos::ChildEnd{0, 0, 0};
    };
}

TEST(PcFaults, LaunchesWithFailingMediaAndGreedyPrograms) {
    const std::vector<int> finder = {KEY_ENTER};
    const LaunchFault cases[] = {
        {"each medium once, programs return", "XED",
         [](FaultPc& pc) {
             pc.dos->install_ems(64);
             pc.dos->install_xms(1024);
         },
         [](FaultPc& pc) { return pc.scribbler(3); }, {KEY_ENTER, KEY_CTRL_ENTER, KEY_ALT_S}, true, 3, 0},
        {"swap file only", "D", {}, [](FaultPc& pc) { return pc.scribbler(0); }, finder, true, 1, 0},
        {"swap file on a full disk", "D", [](FaultPc& pc) { pc.m.free_space('C', 0x4000); },
         [](FaultPc& pc) { return pc.scribbler(0); }, finder, true, 0, 0},
        {"expanded memory map fails on the way out", "E",
         [](FaultPc& pc) {
             pc.dos->install_ems(64);
             pc.dos->fail_ems_map_at(2);
         },
         [](FaultPc& pc) { return pc.scribbler(0); }, finder, true, 0, 0},
        {"extended memory move fails on the way out", "X",
         [](FaultPc& pc) {
             pc.dos->install_xms(1024);
             pc.dos->fail_xms_move_at(2);
         },
         [](FaultPc& pc) { return pc.scribbler(0); }, finder, true, 0, 0},
        {"expanded memory map fails on the way back", "E", [](FaultPc& pc) { pc.dos->install_ems(64); },
         fails_ems_on_return, finder, false, 1, 0},
        {"extended memory move fails on the way back", "X", [](FaultPc& pc) { pc.dos->install_xms(1024); },
         fails_xms_on_return, finder, false, 1, 0},
        {"swap file gone on the way back", "D", {}, removes_swap_file, finder, false, 1, 0},
        {"program stays resident", "X", [](FaultPc& pc) { pc.dos->install_xms(1024); }, stays_resident, finder,
         false, 1, 1},
        {"program keeps a block where KAV had one", "X", [](FaultPc& pc) { pc.dos->install_xms(1024); },
         takes_kav_block, finder, false, 1, 0},
    };
    for (const LaunchFault& tc : cases) {
        SCOPED_TRACE(tc.name);
        FaultPc pc(tc.methods);
        if (tc.setup) tc.setup(pc);
        // KAV owns a further block right above its main block.
        const uint16_t further = pc.further_block();
        ASSERT_EQ(further, static_cast<uint16_t>(pc.dos->kav_psp() + 0x1000 + 1));
        pc.finder(tc.child(pc));
        const std::vector<uint8_t> before = pc.kav_memory();

        std::vector<int> keys = {KEY_END};
        keys.insert(keys.end(), tc.keys.begin(), tc.keys.end());
        const Scenario run = run_scenario(pc.m, {"WORK"}, keys);

        EXPECT_EQ(pc.dos->runs(), tc.runs);
        EXPECT_EQ(pc.dos->ems_handles_open(), 0);
        EXPECT_EQ(pc.dos->xms_handles_open(), tc.xms_left);
        if (tc.comes_back) {
            // Back in the list, the bar on the entry, KAV whole again.
            EXPECT_TRUE(run.keys_ran_out);
            EXPECT_FALSE(run.ended);
            EXPECT_EQ(run.keys_left, 0);
            const int r = list_row(run, "D:\\WORK");
            ASSERT_GE(r, 1);
            EXPECT_EQ(pc.m.video().attr_at(r, 1), 0x0F);  // the bar colour
            EXPECT_EQ(pc.kav_memory(), before);
            EXPECT_TRUE(pc.dos->chain_valid());
            EXPECT_TRUE(pc.files_in("C:\\TMP").empty());
            EXPECT_EQ(pc.m.disk().open_files(), 0);
        } else {
            // KAV cannot be brought back: the process ends with 255 at once,
            // without its exit handler (the screen stays as the program left it).
            EXPECT_TRUE(run.ended);
            EXPECT_EQ(run.exit_code, 255);
            EXPECT_FALSE(pc.m.lifetime().handlers_ran());
        }
    }
}

}  // namespace
}  // namespace kav::test
