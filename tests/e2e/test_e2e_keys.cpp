// Input the user did not mean as a key of the list does nothing: the real kav
// in tmux gets the recorded bytes of letters of other scripts, typed symbols,
// mouse reports and Alt with Enter, Backspace and Tab, and the list stays, with
// no directory handed to the shell, no list file and no finder run.
#include <string>
#include <vector>

#include "e2e/tmux_session.h"

namespace {

using namespace kav_e2e;

// A run on a tree of three directories named d01 to d03, with an empty
// KAV_CWD_FILE file as the shell functions make it and a finder that leaves a
// record when it runs.
class KeysRun {
public:
    explicit KeysRun(const std::string& tag) : k_(tag) {
        for (const char* d : {"a/d01", "b/d02", "c/d03"}) k_.mkdirs(d);
        cwd_file_ = k_.root() / "cwd";
        finder_record_ = k_.root() / "finder-ran";
        const fs::path finder = k_.root() / "finder.sh";
        write_file(finder, "#!/bin/sh\necho ran > " + quote(finder_record_.string()) + "\n");
        fs::permissions(finder, fs::perms::owner_all);
        k_.kavcfg("init");
        k_.kavcfg("set finder " + quote(finder.string()));
    }
    KavRun& kav() { return k_; }
    TmuxSession& tmux() { return k_.tmux(); }
    const fs::path& cwd_file() const { return cwd_file_; }
    fs::path list_file() const { return k_.work() / "KAV.LST"; }
    bool finder_ran() const { return fs::exists(finder_record_); }

    // Starts kav with `args` after `prelude` (sh lines: the locale, the
    // terminal's modes) and the shell's start of KAV_CWD_FILE.
    void start(const std::string& prelude, const std::string& args) {
        write_file(cwd_file_, "");
        const fs::path script = k_.root() / "keys.sh";
        write_file(script, k_.environment() + "export KAV_CWD_FILE=" + quote(cwd_file_.string()) + "\n" + prelude +
                               "\nclear\necho BEFORE-KAV\n" + quote(kav_binary()) + " " + args +
                               "\necho KAV-EXIT=$?\nexec sleep 600\n");
        tmux().start(script);
    }
    // Bytes as a terminal sends them (hexadecimal, separated by blanks).
    void send_bytes(const std::string& hex) { tmux().tmux("send-keys -t kav -H " + hex); }
    // The last row holds `text` from its second column on (the frame's
    // corner is drawn in ASCII in LANG=C).
    bool wait_position(const std::string& text) {
        const std::u32string want = utf32(text);
        return tmux().wait_until([&] {
            const std::u32string row = utf32(tmux().row(24));
            return row.size() > want.size() && row.compare(1, want.size(), want) == 0;
        });
    }
    // Up (from the first directory to the header), waited for: every byte
    // sent before it has been read by then.
    bool settle() {
        tmux().key("Up");
        return wait_position("[   1,");
    }
    // The list is up, on its first directory.
    bool wait_list() { return wait_position("[   2,"); }
    // Nothing acted: the list is up at its drive header, and the files are
    // as they were.
    void expect_untouched(const std::string& what) {
        EXPECT_TRUE(tmux().shows("ESC=Exit")) << what << "\n" << tmux().text();
        EXPECT_FALSE(tmux().shows("KAV-EXIT")) << what << "\n" << tmux().text();
        EXPECT_EQ(read_file(cwd_file_), "") << what;
        EXPECT_FALSE(fs::exists(list_file())) << what;
        EXPECT_FALSE(finder_ran()) << what;
    }

private:
    KavRun k_;
    fs::path cwd_file_, finder_record_;
};

TEST(KeysEndToEnd, StrayInputLeavesTheListAlone) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        const char* what;
        const char* prelude;
        std::vector<std::string> sends;  // each one write of bytes
    };
    const std::vector<Case> cases = {
        {"Cyrillic es and er, Armenian Ayb in LANG=C", "export LANG=C LC_ALL=C",
         {"d1 81", "d1 80", "d4 b1"}},
        {"Cyrillic es and er, Armenian Ayb in UTF-8", "", {"d1 81", "d1 80", "d4 b1"}},
        {"typed eighth note and left arrow", "", {"e2 99 aa", "e2 86 90"}},
        {"X10 mouse click and release at column 39", "printf '\\033[?1000h'",
         {"1b 5b 4d 20 47 25", "1b 5b 4d 23 47 25"}},
        {"SGR mouse click at column 39", "printf '\\033[?1000h\\033[?1006h'",
         {"1b 5b 3c 30 3b 33 39 3b 35 4d", "1b 5b 3c 30 3b 33 39 3b 35 6d"}},
        {"urxvt mouse click at column 39", "printf '\\033[?1000h\\033[?1015h'",
         {"1b 5b 33 32 3b 33 39 3b 35 4d", "1b 5b 33 35 3b 33 39 3b 35 4d"}},
        {"Alt+Enter, Alt+Backspace, Alt+Tab", "", {"1b 0d", "1b 7f", "1b 09"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeysRun r("stray");
        r.start(c.prelude, "'d0*'");
        TmuxSession& t = r.tmux();
        ASSERT_TRUE(r.wait_list()) << t.text();
        for (const std::string& bytes : c.sends) r.send_bytes(bytes);
        ASSERT_TRUE(r.settle()) << t.text();
        r.expect_untouched(c.what);
        t.key("Escape");
        ASSERT_TRUE(t.wait_for("KAV-EXIT=0")) << t.text();
        EXPECT_EQ(read_file(r.cwd_file()), "");
        EXPECT_FALSE(fs::exists(r.list_file()));
        EXPECT_FALSE(r.finder_ran());
    }
}

// The prompted command line is typed with the line editor's keys, and nothing
// typed at it ever reaches the list.
TEST(KeysEndToEnd, PromptedLineIsEditedAndStaysOutOfTheList) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        const char* what;
        const char* prelude;
        // tmux key names, or text after "=" typed literally; "+TEXT" waits
        // until TEXT is on the screen, "?TEXT" until it is gone from it
        std::vector<std::string> input;
        int found;  // directories in the list
    };
    const std::string long_tail = std::string(150, 'x') + "abcdefghijklmnop";
    const std::string exact = "d01 " + std::string(155, 'y');
    const std::vector<Case> cases = {
        {"a line longer than 159 characters", "", {"=d01 " + long_tail, "Enter"}, 1},
        {"a line of exactly 159 characters", "", {"=" + exact, "Enter"}, 1},
        {"editing keys", "",
         {"=X01Z", "BSpace", "Home", "Delete", "Insert", "=d", "Left", "Right", "End", "Enter"}, 1},
        // (zzz is on the line before the Esc: its going then says the Esc was
        // taken alone, not as the start of Alt+D with the D typed next.)
        {"Esc empties the line", "", {"=zzz", "+zzz", "Escape", "?zzz", "=d02", "Enter"}, 1},
        {"Cyrillic letters are characters", "", {"=\xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0", "Enter"}, 1},
        {"Cyrillic letters in LANG=C", "export LANG=C LC_ALL=C", {"=\xd1\x81 d03", "Enter"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeysRun r("prompt");
        r.kav().mkdirs("e/\xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0");
        r.start(c.prelude, "/@");
        TmuxSession& t = r.tmux();
        ASSERT_TRUE(t.wait_for("ENTER YOUR COMMAND PARAMETERS ON THE LINE BELOW")) << t.text();
        for (const std::string& in : c.input) {
            if (in[0] == '=') {
                t.type(in.substr(1));
            } else if (in[0] == '+') {
                ASSERT_TRUE(t.wait_for(in.substr(1))) << t.text();
            } else if (in[0] == '?') {
                ASSERT_TRUE(t.wait_gone(in.substr(1))) << t.text();
            } else {
                t.key(in);
            }
        }
        ASSERT_TRUE(r.wait_list()) << t.text();
        // The drive's header entry and the directories found; the first of them highlighted.
        char position[32];
        std::snprintf(position, sizeof position, "[   2,%4d]", c.found + 1);
        EXPECT_TRUE(r.wait_position(position)) << t.text();
        ASSERT_TRUE(r.settle()) << t.text();
        r.expect_untouched(c.what);
        t.key("Escape");
        ASSERT_TRUE(t.wait_for("KAV-EXIT=0")) << t.text();
        EXPECT_EQ(read_file(r.cwd_file()), "");
        EXPECT_FALSE(r.finder_ran());
    }
}

}  // namespace
