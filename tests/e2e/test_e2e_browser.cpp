// The list as a user meets it: the real kav in tmux at 80 x 25 on a small
// tree in a temporary folder, keys sent the way a terminal sends them, the
// screen and the files left behind read back.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <set>

#include "e2e/tmux_session.h"

namespace {

using namespace kav_e2e;

const char* const header_row = "╒[  DATE-    TIME--  ATTR  DIRECTORY                                          ]╕";
// The host's key line, with the finder kavcfg init sets.
const char* const key_line = "[ESC=Exit F1=Help G=Go there F9=Sort DEL=Del ENTER=kav-finder    ]";

std::string position_text(int entry, int count) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "[%4d,%4d]", entry, count);
    return buf;
}

std::vector<std::string> shown_paths(TmuxSession& t, int count) {
    std::vector<std::string> paths;
    const std::vector<std::string> screen = t.rows();
    for (int r = 1; r <= count; ++r)
        paths.push_back(path_on_row(r < static_cast<int>(screen.size()) ? screen[r] : std::string()));
    return paths;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The date and time texts a directory's modification time gives in the list
// (month/day/year with the C locale, seconds to the even second below).
std::string date_time_text(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return "";
    struct tm tm {};
    localtime_r(&st.st_mtime, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d  %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100,
                  tm.tm_hour, tm.tm_min, tm.tm_sec / 2 * 2);
    return buf;
}

void set_mtime(const fs::path& p, int year, int month, int day, int hour, int minute) {
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    const time_t t = mktime(&tm);
    struct timespec times[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, p.c_str(), times, 0);
}

TEST(BrowserEndToEnd, FirstScreenShowsHeaderFrameHostPathsAndKeyLine) {
    SKIP_WITHOUT_TMUX();
    KavRun k("layout");
    ASSERT_TRUE(k.root().string().size() > 1);
    std::set<std::string> expected = {k.mkdirs("alpha/work").string(), k.mkdirs("beta/work").string(),
                                      k.mkdirs("gamma/Workshop").string()};
    k.mkdirs("delta/other");
    ASSERT_NE(k.kavcfg("init").find("wrote"), std::string::npos);
    k.start("'work*'");
    TmuxSession& t = k.tmux();
    ASSERT_TRUE(k.wait_list()) << t.text();
    const int count = 1 + static_cast<int>(expected.size());

    EXPECT_EQ(t.row(0), header_row);
    const std::string bottom = t.row(24);
    // The highlight starts on the first directory, below the drive header.
    EXPECT_EQ(bottom.rfind("╘" + position_text(2, count) + key_line, 0), 0u) << bottom;
    EXPECT_NE(bottom.find("═╛"), std::string::npos) << bottom;

    // The frame's left edge on every list row, the scroll bar on the right.
    auto lines = t.screen();
    ASSERT_GE(lines.size(), 25u);
    for (int r = 1; r <= 23; ++r) {
        EXPECT_EQ(lines[r][0], U'│') << "row " << r;
        EXPECT_TRUE(lines[r][79] == U'█' || lines[r][79] == U'▒') << "row " << r;
    }

    // The drive header with its letter and root, then the found directories
    // as host paths, each with its own date and time and "----".
    EXPECT_EQ(path_on_row(t.row(1)), "C: " + k.root().string());
    EXPECT_EQ(t.row(1).substr(std::string("│").size(), 26), "00/00/80  00:00:00  ----  ");
    std::set<std::string> shown;
    for (int r = 2; r <= count; ++r) {
        const std::string row = t.row(r);
        const std::string path = path_on_row(row);
        shown.insert(path);
        EXPECT_EQ(row.substr(std::string("│").size(), 26), date_time_text(path) + "  ----  ") << row;
    }
    EXPECT_EQ(shown, expected);
    // Rows below the last entry are blank across the list.
    EXPECT_EQ(lines[count + 1].substr(1, 78), std::u32string(78, U' '));
    EXPECT_FALSE(t.shows("BEFORE-KAV")) << "the list has a screen of its own";
}

// Keys move the highlight; the position text and the bar follow. F1 after the
// keys proves they were all handled (the help covers the list but not the
// bottom row or the list's first columns).
TEST(BrowserEndToEnd, MovingAndPagingMoveThePositionTextAndTheBar) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        std::vector<std::string> keys;
        int entry;  // highlighted entry number
        int row;    // highlighted screen row
    };
    // 30 found directories and the drive header: 31 entries, 23 list rows.
    // The list opens on the first directory, below the header.
    const std::vector<Case> cases = {
        {{}, 2, 2},
        {{"Down", "Down", "Down"}, 5, 5},
        {{"Up"}, 1, 1},
        {{"PgDn"}, 24, 1},
        {{"PgDn", "PgDn"}, 24, 1},
        {{"PgDn", "PgUp"}, 1, 1},
        {{"PgDn", "Up"}, 23, 1},
        {{"End"}, 23, 23},
        {{"End", "End"}, 31, 23},
        {{"End", "End", "Home", "Home"}, 1, 1},
        {{"Down", "Down", "Home"}, 1, 1},
        {{"End", "Down", "Down"}, 25, 23},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const auto& key : c.keys) name += key + " ";
        SCOPED_TRACE("keys: " + name);
        KavRun k("move");
        for (int i = 0; i < 30; ++i) k.mkdirs("d" + std::to_string(100 + i) + "/work");
        k.kavcfg("init");
        k.start("work");
        TmuxSession& t = k.tmux();
        ASSERT_TRUE(k.wait_list()) << t.text();
        t.keys(c.keys);
        t.key("F1");
        ASSERT_TRUE(t.wait_for("All dirs that were found are displayed")) << t.text();
        EXPECT_EQ(t.row(24).substr(std::string("╘").size(), 11), position_text(c.entry, 31));
        // The bar: the one list row coloured differently (read left of the help window).
        auto cells = t.coloured_screen();
        ASSERT_GE(cells.size(), 25u);
        EXPECT_EQ(highlighted_row(cells, 2), c.row);
    }
}

TEST(BrowserEndToEnd, SortDialogThenPathOrDateOrder) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        std::string key;
        // The expected order of the found directories (names below the tree);
        // empty: the order on screen before the dialog.
        std::vector<std::string> order;
        bool header_first;
    };
    const std::vector<Case> cases = {
        // Paths ascend, ignoring case; the drive header ("C:") first.
        {"p", {"Alpha/work", "beta/work", "Gamma/work", "gamma2/work"}, true},
        {"P", {"Alpha/work", "beta/work", "Gamma/work", "gamma2/work"}, true},
        // Newest first, the drive header (no date) last.
        {"d", {"gamma2/work", "Alpha/work", "Gamma/work", "beta/work"}, false},
        {"Escape", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("answer " + c.key);
        KavRun k("sort");
        std::map<std::string, fs::path> dirs;
        for (const char* n : {"Gamma/work", "beta/work", "gamma2/work", "Alpha/work"}) dirs[n] = k.mkdirs(n);
        set_mtime(dirs["beta/work"], 2001, 5, 1, 10, 0);
        set_mtime(dirs["Gamma/work"], 2010, 7, 2, 9, 30);
        set_mtime(dirs["Alpha/work"], 2010, 7, 2, 12, 0);
        set_mtime(dirs["gamma2/work"], 2024, 1, 3, 8, 0);
        k.kavcfg("init");
        k.start("work");
        TmuxSession& t = k.tmux();
        ASSERT_TRUE(k.wait_list()) << t.text();
        const std::vector<std::string> before = shown_paths(t, 5);
        // The highlight on the second directory, the list's third entry.
        t.key("Down");
        ASSERT_TRUE(t.wait_until([&] { return t.row(24).find(position_text(3, 5)) != std::string::npos; }))
            << t.text();
        const std::string highlighted = before.at(2);

        t.key("F9");
        ASSERT_TRUE(t.wait_for("[Sort by Date, or Path]")) << t.text();
        EXPECT_TRUE(t.shows("Enter D,or P-->"));
        EXPECT_TRUE(t.shows("[Press ESC to cancel]"));
        t.key(c.key);
        ASSERT_TRUE(t.wait_gone("Sort by Date, or Path")) << t.text();

        std::vector<std::string> want;
        if (c.order.empty()) {
            want = before;
        } else {
            for (const auto& n : c.order) want.push_back(dirs[n].string());
            const std::string header = "C: " + k.root().string();
            if (c.header_first)
                want.insert(want.begin(), header);
            else
                want.push_back(header);
        }
        EXPECT_TRUE(t.wait_until([&] { return shown_paths(t, 5) == want; })) << t.text();
        // The highlight stays on its directory, wherever the sort put it.
        const int at = static_cast<int>(std::find(want.begin(), want.end(), highlighted) - want.begin()) + 1;
        EXPECT_EQ(t.row(24).substr(std::string("╘").size(), 11), position_text(at, 5));
        EXPECT_EQ(highlighted_row(t.coloured_screen()), at) << t.text();
    }
}

// Alt+T writes KAV.LST into the run's current directory: one host path a line,
// in the list's order; an existing file is overwritten or appended to on the
// user's answer, or left alone on Esc.
TEST(BrowserEndToEnd, AltTWritesTheListFileWithHostPaths) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        std::string old_content;  // "" = no file before
        std::vector<std::string> answer;
        enum { Written, Appended, Untouched } result;
    };
    const std::vector<Case> cases = {
        {"", {}, Case::Written},
        {"old line\n", {"o", "Enter"}, Case::Written},
        {"old line\n", {"a", "Enter"}, Case::Appended},
        {"old line\n", {"x", "Enter", "A", "Enter"}, Case::Appended},
        {"old line\n", {"Escape"}, Case::Untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("old content '" + c.old_content + "', answer " + (c.answer.empty() ? "" : c.answer[0]));
        KavRun k("list");
        std::vector<std::string> expected = {"C: " + k.root().string()};
        for (const char* n : {"b/Work", "a/work", "a/work/sub/work", "c d/work"}) expected.push_back(k.mkdirs(n));
        std::sort(expected.begin() + 1, expected.end(), [](const std::string& x, const std::string& y) {
            return lower(x) < lower(y);
        });
        k.kavcfg("init");
        const fs::path list = k.work() / "KAV.LST";
        if (!c.old_content.empty()) write_file(list, c.old_content);
        k.start("work");
        TmuxSession& t = k.tmux();
        ASSERT_TRUE(k.wait_list()) << t.text();
        // A path sort first, so that the list's order is known.
        t.key("F9");
        ASSERT_TRUE(t.wait_for("Sort by Date, or Path")) << t.text();
        t.key("p");
        ASSERT_TRUE(t.wait_gone("Sort by Date, or Path")) << t.text();

        t.key("M-t");
        if (!c.old_content.empty()) {
            ASSERT_TRUE(t.wait_for("[KAV.LST Exists. Overwrite or Append?]")) << t.text();
            EXPECT_TRUE(t.shows("O or A->"));
            t.keys(c.answer);
        }
        // The list is back once the file is done (or the question cancelled).
        ASSERT_TRUE(t.wait_until([&] { return !t.shows("KAV.LST Exists") && !t.shows("Writing"); })) << t.text();
        t.key("F1");  // every key before it has been handled once the help shows
        ASSERT_TRUE(t.wait_for("All dirs that were found")) << t.text();

        std::string lines;
        for (const auto& e : expected) lines += e + "\n";
        const std::string content = read_file(list);
        switch (c.result) {
        case Case::Written: EXPECT_EQ(content, lines); break;
        case Case::Appended: EXPECT_EQ(content, c.old_content + lines); break;
        case Case::Untouched: EXPECT_EQ(content, c.old_content); break;
        }
        EXPECT_FALSE(fs::exists(k.tree() / "KAV.LST"));
    }
}

// Del asks; Y removes the highlighted tree from disk, files and subdirectories
// included, and marks its rows; N or Esc leave everything as it was. The drive
// header is never deleted.
TEST(BrowserEndToEnd, DelThenYRemovesTheHighlightedTree) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        std::vector<std::string> moves;  // to the entry to delete
        std::string answer;
        bool deleted;
    };
    const std::vector<Case> cases = {
        {{"Down"}, "y", true},
        {{"Down"}, "Y", true},
        {{"Down"}, "n", false},
        {{"Down"}, "Escape", false},
        {{}, "y", false},  // the drive header
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("moves " + std::to_string(c.moves.size()) + ", answer " + c.answer);
        KavRun k("delete");
        // After a path sort: the header, keep/work, zap/work, zap/work/inner/work.
        const fs::path keep = k.mkdirs("keep/work");
        const fs::path zap = k.mkdirs("zap/work");
        const fs::path inner = k.mkdirs("zap/work/inner/work");
        write_file(zap / "file.txt", "data");
        write_file(inner / ".hidden", "data");
        k.mkdirs("zap/work/other");
        k.kavcfg("init");
        k.start("work");
        TmuxSession& t = k.tmux();
        ASSERT_TRUE(k.wait_list()) << t.text();
        t.key("F9");
        ASSERT_TRUE(t.wait_for("Sort by Date, or Path")) << t.text();
        t.key("p");
        ASSERT_TRUE(t.wait_until([&] { return path_on_row(t.row(3)) == zap.string(); })) << t.text();
        // From the top row (the sort keeps the highlight where it was), Down
        // once more passes keep/work and reaches zap/work.
        t.key("Home");
        std::vector<std::string> moves = c.moves;
        if (!moves.empty()) moves.push_back("Down");
        t.keys(moves);
        const std::string target = moves.empty() ? "C: " + k.root().string() : zap.string();
        t.key("DC");
        if (moves.empty()) {
            ASSERT_TRUE(t.wait_for("A drive or its root cannot be deleted:")) << t.text();
            t.key("Space");
            ASSERT_TRUE(t.wait_gone("cannot be deleted")) << t.text();
            t.key(c.answer);
        } else {
            ASSERT_TRUE(t.wait_for("[DELETE DIRECTORY AND ALL SUBDIRECTORIES]")) << t.text();
            EXPECT_TRUE(t.shows(target));
            EXPECT_TRUE(t.shows("DO YOU WISH TO DELETE THIS DIR AND ALL SUBS?(Y or N)->"));
            t.key(c.answer);
            ASSERT_TRUE(t.wait_gone("DELETE DIRECTORY AND ALL")) << t.text();
        }
        t.key("F1");
        ASSERT_TRUE(t.wait_for("All dirs that were found")) << t.text();
        t.key("Escape");
        ASSERT_TRUE(t.wait_gone("All dirs that were found")) << t.text();

        EXPECT_EQ(fs::exists(zap), !c.deleted);
        EXPECT_EQ(fs::exists(inner), !c.deleted);
        EXPECT_TRUE(fs::exists(keep));
        EXPECT_TRUE(fs::exists(k.tree() / "zap"));
        EXPECT_TRUE(fs::exists(k.root()));
        // The deleted tree's rows (the chosen one and its listed subdirectory)
        // are marked, with the path still under DIRECTORY; the others are not.
        for (int r = 1; r <= 4; ++r) {
            const std::string row = t.row(r);
            const std::string path = path_on_row(row);
            const bool in_tree = c.deleted && (path == zap.string() || path == inner.string());
            EXPECT_EQ(row.find("<--DELETED-->") != std::string::npos, in_tree) << row;
        }
        EXPECT_EQ(shown_paths(t, 4), (std::vector<std::string>{"C: " + k.root().string(), keep.string(),
                                                                 zap.string(), inner.string()}));
    }
}

// Del then Y never reaches outside the highlighted directory's own tree: a
// parent swapped for a link while the question is open, another drive's root
// listed as a directory, a mounted file system as the entry or below it. The
// user is told what was not deleted, the row stays unmarked, and what lies
// outside keeps everything.
TEST(BrowserEndToEnd, DelNeverReachesOutsideTheHighlightedTree) {
    SKIP_WITHOUT_TMUX();
    struct Mount {
        std::string source;  // empty: a tmpfs
        fs::path at;
        ~Mount() {
            if (!at.empty()) run("umount -l " + quote(at.string()) + " 2>/dev/null");
        }
    };
    struct Case {
        const char* name;
        bool needs_root;
        std::string drives;  // KAV_DRIVES with <root> for the folder
        std::string args;
        // Makes the tree; the mount made is kept in `m`. False when it could not be made.
        std::function<bool(KavRun&, Mount& m)> make;
        std::function<void(KavRun&)> while_asked;
        std::string shown_path;  // relative to the folder: the highlighted row
        std::string reason;
        std::vector<std::string> kept;  // relative to the folder
    };
    auto mount = [](Mount& m, const std::string& source, const fs::path& at) {
        m.source = source;
        const std::string how = source.empty() ? "-t tmpfs -o size=1m kavtest" : "--bind " + quote(source);
        if (run_status("mount " + how + " " + quote(at.string()) + " 2>/dev/null") != 0) return false;
        m.at = at;
        return true;
    };
    const std::vector<Case> cases = {
        {"a parent swapped for a link while the question is open", false, "C=<root>/tree,D=<root>", "C: b",
         [](KavRun& k, Mount&) {
             write_file(k.mkdirs("a/b") / "mine.txt", "x");
             fs::create_directories(k.root() / "outside/b");
             write_file(k.root() / "outside/b/keep.txt", "keep");
             return true;
         },
         [](KavRun& k) {
             fs::rename(k.tree() / "a", k.root() / "moved");
             fs::create_directory_symlink(k.root() / "outside", k.tree() / "a");
         },
         "tree/a/b", "not a real directory", {"outside/b/keep.txt", "moved/b/mine.txt"}},
        {"the directory replaced by another of its name while the question is open", false, "C=<root>/tree,D=<root>",
         "C: b",
         [](KavRun& k, Mount&) {
             write_file(k.mkdirs("a/b") / "mine.txt", "x");
             return true;
         },
         [](KavRun& k) {
             fs::rename(k.tree() / "a/b", k.root() / "found_b");
             write_file(k.mkdirs("a/b") / "new.txt", "new");
         },
         "tree/a/b", "no longer the directory that was found", {"tree/a/b/new.txt", "found_b/mine.txt"}},
        {"another drive's root listed under C:", false, "C=<root>,D=<root>/tree/other", "C: other",
         [](KavRun& k, Mount&) {
             write_file(k.mkdirs("other") / "keep.txt", "keep");
             return true;
         },
         nullptr, "tree/other", "the root of drive D:", {"tree/other/keep.txt"}},
        {"a tmpfs mounted at the entry", true, "", "mnt",
         [&](KavRun& k, Mount& m) {
             if (!mount(m, "", k.mkdirs("data/mnt"))) return false;
             write_file(k.mkdirs("data/mnt/sub") / "keep.txt", "keep");
             return true;
         },
         nullptr, "tree/data/mnt", "on another file system", {"tree/data/mnt/sub/keep.txt"}},
        {"an outside folder bound below the entry", true, "", "data",
         [&](KavRun& k, Mount& m) {
             fs::create_directories(k.root() / "outside/sub");
             write_file(k.root() / "outside/sub/keep.txt", "keep");
             return mount(m, (k.root() / "outside").string(), k.mkdirs("data/mnt"));
         },
         nullptr, "tree/data", "on another file system", {"outside/sub/keep.txt", "tree/data/mnt"}},
    };
    // One case; its failed assertions end only that case.
    auto check = [&](const Case& c) {
        KavRun k("delout");
        Mount m;
        ASSERT_TRUE(c.make(k, m)) << "could not make the tree";
        std::string drives = c.drives;
        for (std::size_t at; (at = drives.find("<root>")) != std::string::npos;)
            drives.replace(at, 6, k.root().string());
        if (!drives.empty()) k.set_drives(drives);
        k.kavcfg("init");
        k.start(c.args);
        TmuxSession& t = k.tmux();
        ASSERT_TRUE(k.wait_list()) << t.text();
        const std::string target = (k.root() / c.shown_path).string();
        ASSERT_EQ(path_on_row(t.row(2)), target) << t.text();
        t.key("DC");
        ASSERT_TRUE(t.wait_for("[DELETE DIRECTORY AND ALL SUBDIRECTORIES]")) << t.text();
        ASSERT_TRUE(t.shows(target)) << t.text();
        if (c.while_asked) c.while_asked(k);
        t.key("y");
        const bool told = t.wait_for("DELETE INCOMPLETE");
        EXPECT_TRUE(told) << t.text();
        for (const std::string& kept : c.kept) EXPECT_TRUE(fs::exists(k.root() / kept)) << kept;
        if (!told) return;
        EXPECT_TRUE(t.shows("Nothing was deleted. Could not delete:")) << t.text();
        EXPECT_TRUE(t.shows(c.reason)) << t.text();
        t.key("Space");
        ASSERT_TRUE(t.wait_gone("DELETE INCOMPLETE")) << t.text();
        EXPECT_EQ(t.row(2).find("<--DELETED-->"), std::string::npos) << t.row(2);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && geteuid() != 0) {
            std::printf("skipped (mounting needs root): %s\n", c.name);
            continue;
        }
        check(c);
    }
}

// One directory listed under two drives (D:'s root lies inside C:'s tree):
// deleting it from C:'s row marks D:'s row too.
TEST(BrowserEndToEnd, DelMarksADirectoryOnEveryRowThatShowsIt) {
    SKIP_WITHOUT_TMUX();
    KavRun k("twodrives");
    const fs::path x = k.mkdirs("sub/x");
    write_file(x / "file.txt", "data");
    k.mkdirs("sub/y");
    k.set_drives("C=" + k.tree().string() + ",D=" + (k.tree() / "sub").string());
    k.kavcfg("init");
    // A walk of C: from its root stops at D:'s root, so C:'s search starts
    // below it: the same directory then shows under both drives.
    k.start("C:sub/x D:x");
    TmuxSession& t = k.tmux();
    ASSERT_TRUE(k.wait_list()) << t.text();
    // The header and the entry of C:, then the header and the entry of D:.
    ASSERT_EQ(path_on_row(t.row(2)), x.string()) << t.text();
    ASSERT_EQ(path_on_row(t.row(4)), x.string()) << t.text();
    // The list opens on C:'s entry.
    t.key("DC");
    ASSERT_TRUE(t.wait_for("[DELETE DIRECTORY AND ALL SUBDIRECTORIES]")) << t.text();
    t.key("y");
    ASSERT_TRUE(t.wait_gone("DELETE DIRECTORY AND ALL")) << t.text();
    ASSERT_TRUE(t.wait_until([&] { return t.row(4).find("<--DELETED-->") != std::string::npos; })) << t.text();
    EXPECT_NE(t.row(2).find("<--DELETED-->"), std::string::npos) << t.text();
    EXPECT_FALSE(fs::exists(x));
    EXPECT_TRUE(fs::exists(k.tree() / "sub/y"));
}

TEST(BrowserEndToEnd, F1PagesThroughTheHelpAndGivesTheListBack) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        std::vector<std::string> keys;  // after F1
        std::string shows;              // "" = the help is closed
        std::string prompt;
    };
    const std::string page1 = "All dirs that were found are displayed on the screen. The";
    const std::string page2 = "KEYBOARD COMMAND KEYS:";
    const std::string page3 = "F1     = Display help screen";
    const std::string more = "--PRESS ANY KEY FOR MORE--ESC to EXIT";
    const std::string cont = "--PRESS ANY KEY TO CONTINUE--";
    const std::vector<Case> cases = {
        {{}, page1, more},
        {{"Space"}, page2, more},
        {{"x", "Enter"}, page3, cont},
        {{"Escape"}, "", ""},
        {{"Space", "Escape"}, "", ""},
        {{"Space", "Space", "Space"}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("keys after F1: " + std::to_string(c.keys.size()));
        KavRun k("help");
        k.mkdirs("a/work");
        k.kavcfg("init");
        k.start("work");
        TmuxSession& t = k.tmux();
        ASSERT_TRUE(k.wait_list()) << t.text();
        const std::string list_row = t.row(2);
        t.key("F1");
        ASSERT_TRUE(t.wait_for(page1)) << t.text();
        t.keys(c.keys);
        if (!c.shows.empty()) {
            ASSERT_TRUE(t.wait_row(2, c.shows, 5)) << t.text();
            EXPECT_TRUE(t.wait_row(22, c.prompt, 20)) << t.text();
        } else {
            ASSERT_TRUE(t.wait_until([&] { return t.row(2) == list_row; })) << t.text();
            EXPECT_FALSE(t.shows("PRESS ANY KEY"));
            EXPECT_EQ(t.row(0), header_row);
        }
    }
}

// Leaving gives the user's screen back: what was there before kav started is
// there again, and the exit code is 0.
TEST(BrowserEndToEnd, LeavingRestoresTheUsersScreen) {
    SKIP_WITHOUT_TMUX();
    for (const std::string key : {"Escape", "M-x", "M-q"}) {
        SCOPED_TRACE(key);
        KavRun k("leave");
        k.mkdirs("a/work");
        k.kavcfg("init");
        k.start("work");
        TmuxSession& t = k.tmux();
        ASSERT_TRUE(k.wait_list()) << t.text();
        EXPECT_FALSE(t.shows("BEFORE-KAV"));
        t.key(key);
        ASSERT_TRUE(t.wait_for("KAV-EXIT=0")) << t.text();
        EXPECT_EQ(t.row(0), "BEFORE-KAV");
        EXPECT_FALSE(t.shows("DIRECTORY"));
        EXPECT_FALSE(t.shows("ESC=Exit"));
    }
}

// The start argument forms a user types: drive form with either separator,
// and a rooted path after a drive argument as the README shows it (the drive
// is mapped to the temporary folder, so "/" is that folder). Piped, kav
// prints what it found, one host path a line.
TEST(BrowserEndToEnd, StartDirectoryFormsFindTheSameDirectories) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;  // "<tmp>" stands for the folder mapped as C
    };
    const std::vector<Case> cases = {
        {"drive form with slashes", {"C:/tree/sub/*ork*"}},
        {"drive form with backslashes", {"C:\\tree\\sub\\*ork*"}},
        {"drive argument, then a rooted path", {"C:", "/tree/sub/*ork*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("start");
        ASSERT_TRUE(dir.ok());
        const std::string root = dir.path().string();
        std::set<std::string> expected = {dir.mkdirs("tree/sub/a/work").string(),
                                          dir.mkdirs("tree/sub/Network").string()};
        dir.mkdirs("tree/other/work");  // outside the start directory
        dir.mkdirs("home");
        std::string command = "cd " + quote(root) + " && HOME=" + quote(root + "/home") +
                              " XDG_CONFIG_HOME= KAV_DRIVES=" + quote("C=" + root) + " " + quote(kav_binary());
        for (std::string a : c.arguments) {
            const std::size_t at = a.find("<tmp>");
            if (at != std::string::npos) a.replace(at, 5, root);
            command += " " + quote(a);
        }
        const std::vector<std::string> lines = lines_of(run(command + " 2>/dev/null </dev/null"));
        EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
    }
}

}  // namespace
