// The first minutes with kav in a terminal, as a user of other search tools
// meets them: the highlight on the first directory, nothing found said and
// ended with 1, nothing of the search left on the screen, NO_COLOR, the key
// line and help naming G and the finder, and the small surprises around G,
// Del and the list file.
#include <algorithm>
#include <string>
#include <vector>

#include "e2e/tmux_session.h"

namespace {

using namespace kav_e2e;

// Starts kav with `args` after the lines `exports` (sh), as KavRun::start does.
void start_with(KavRun& k, const std::string& exports, const std::string& args, int columns = 80, int rows = 25) {
    const fs::path script = k.root() / "run.sh";
    write_file(script, k.environment() + exports + "clear\necho BEFORE-KAV\n" + quote(kav_binary()) + " " + args +
                           "\necho KAV-EXIT=$?\nexec sleep 600\n");
    k.tmux().start(script, columns, rows);
}

// The rows of the screen that hold anything.
std::vector<std::string> written_rows(TmuxSession& t) {
    std::vector<std::string> rows;
    for (const std::string& line : lines_of(t.text()))
        if (line.find_first_not_of(' ') != std::string::npos) rows.push_back(line);
    return rows;
}

// The list opens with the highlight on the first directory; the drive header
// stays drawn above it and one Up away; G at once goes there.
TEST(FirstMinutesEndToEnd, HighlightStartsOnTheFirstDirectory) {
    SKIP_WITHOUT_TMUX();
    KavRun k("first-row");
    const fs::path work = k.mkdirs("src/work");
    k.mkdirs("src/other");
    k.kavcfg("init");
    const fs::path cwd_file = k.root() / "cwd";
    write_file(cwd_file, "");
    start_with(k, "export KAV_CWD_FILE=" + quote(cwd_file.string()) + "\n", "work");
    TmuxSession& t = k.tmux();
    ASSERT_TRUE(k.wait_list()) << t.text();
    EXPECT_EQ(path_on_row(t.row(1)), "C: " + k.root().string());
    EXPECT_EQ(highlighted_row(t.coloured_screen()), 2) << t.text();
    EXPECT_EQ(t.row(24).rfind("╘[   2,   2]", 0), 0u) << t.row(24);
    t.key("Up");
    ASSERT_TRUE(t.wait_until([&] { return highlighted_row(t.coloured_screen()) == 1; })) << t.text();
    t.key("Down");
    ASSERT_TRUE(t.wait_until([&] { return highlighted_row(t.coloured_screen()) == 2; })) << t.text();
    t.key("g");
    ASSERT_TRUE(t.wait_for("KAV-EXIT=0")) << t.text();
    EXPECT_EQ(read_file(cwd_file), work.string());
}

// Nothing found in a terminal: "No directories found." and exit 1, no list of
// a drive header alone.
TEST(FirstMinutesEndToEnd, NothingFoundSaysSoAndEndsWithOne) {
    SKIP_WITHOUT_TMUX();
    KavRun k("nothing");
    k.mkdirs("src/work");
    k.kavcfg("init");
    k.start("zzzqqq");
    TmuxSession& t = k.tmux();
    ASSERT_TRUE(t.wait_for("KAV-EXIT=")) << t.text();
    EXPECT_TRUE(t.shows("KAV-EXIT=1")) << t.text();
    // The message takes the progress line's place: nothing of that line is
    // left, beside the message or above it.
    EXPECT_EQ(written_rows(t), (std::vector<std::string>{"BEFORE-KAV", "No directories found.", "KAV-EXIT=1"}))
        << t.text();
    EXPECT_FALSE(t.shows("ESC=Exit")) << t.text();
}

// After the list closes nothing of the search is on the user's screen: no
// drive messages, no progress line.
TEST(FirstMinutesEndToEnd, NothingOfTheSearchIsLeftBehind) {
    SKIP_WITHOUT_TMUX();
    KavRun k("quiet");
    k.mkdirs("src/work");
    k.kavcfg("init");
    k.start("work");
    TmuxSession& t = k.tmux();
    ASSERT_TRUE(k.wait_list()) << t.text();
    t.key("Escape");
    ASSERT_TRUE(t.wait_for("KAV-EXIT=0")) << t.text();
    EXPECT_EQ(written_rows(t), (std::vector<std::string>{"BEFORE-KAV", "KAV-EXIT=0"})) << t.text();
}

// NO_COLOR asks for the monochrome colours as MONO does; an empty NO_COLOR
// does not.
TEST(FirstMinutesEndToEnd, NoColorGivesTheMonochromeColours) {
    SKIP_WITHOUT_TMUX();
    auto colours = [](const std::string& exports) {
        KavRun k("no-color");
        k.mkdirs("a/work");
        k.mkdirs("b/work");
        k.kavcfg("init");
        start_with(k, exports, "work");
        TmuxSession& t = k.tmux();
        std::vector<std::pair<int, int>> seen;
        if (!k.wait_list()) return seen;
        const auto cells = t.coloured_screen();
        for (int r : {0, 2, 3, 24})
            seen.emplace_back(cells[r].size() > 5 ? cells[r][5].fg : -9, cells[r].size() > 5 ? cells[r][5].bg : -9);
        return seen;
    };
    const auto mono = colours("export MONO=1\n");
    const auto no_color = colours("export NO_COLOR=1\n");
    const auto plain = colours("export NO_COLOR=\n");
    ASSERT_EQ(mono.size(), 4u);
    EXPECT_EQ(no_color, mono);
    EXPECT_NE(plain, mono);
}

// The key line names G and the program Enter runs; the help tells G and Enter
// as they act here; the information window leaves out the free memory.
TEST(FirstMinutesEndToEnd, KeyLineAndHelpNameGAndTheFinder) {
    SKIP_WITHOUT_TMUX();
    KavRun k("keys-named");
    k.mkdirs("a/work");
    k.kavcfg("init");
    k.start("work");
    TmuxSession& t = k.tmux();
    ASSERT_TRUE(k.wait_list()) << t.text();
    const std::string bottom = t.row(24);
    EXPECT_NE(bottom.find("[ESC=Exit F1=Help G=Go there F9=Sort DEL=Del ENTER=kav-finder    ]"), std::string::npos)
        << bottom;
    EXPECT_NE(bottom.find("]═╛"), std::string::npos) << bottom;

    t.key("F1");
    ASSERT_TRUE(t.wait_for("All dirs that were found")) << t.text();
    EXPECT_TRUE(t.shows("Pressing the 'G' key ends the program and goes to the")) << t.text();
    t.key("Space");
    ASSERT_TRUE(t.wait_for("KEYBOARD COMMAND KEYS:")) << t.text();
    t.key("Space");
    ASSERT_TRUE(t.wait_for("F1     = Display help screen")) << t.text();
    EXPECT_TRUE(t.shows("G      = exit and go to the highlighted directory")) << t.text();
    EXPECT_TRUE(t.shows("ENTER  = Run kav-finder against highlighted directory")) << t.text();
    EXPECT_TRUE(t.shows("^ENTER = (CTRL-ENTER) Run kav-finder only against")) << t.text();
    EXPECT_FALSE(t.shows("MOL")) << t.text();
    t.key("Space");
    ASSERT_TRUE(t.wait_gone("PRESS ANY KEY")) << t.text();

    t.key("M-i");
    ASSERT_TRUE(t.wait_for("directories")) << t.text();
    EXPECT_TRUE(t.shows("Search time")) << t.text();
    EXPECT_FALSE(t.shows("Memory Available")) << t.text();
}

// G on a directory deleted since the search says why on standard error; the
// file for the shell is left as it was.
TEST(FirstMinutesEndToEnd, GOnADirectoryGoneSinceTheSearchSaysWhy) {
    SKIP_WITHOUT_TMUX();
    KavRun k("g-gone");
    const fs::path work = k.mkdirs("a/work");
    k.kavcfg("init");
    const fs::path cwd_file = k.root() / "cwd";
    write_file(cwd_file, "");
    start_with(k, "export KAV_CWD_FILE=" + quote(cwd_file.string()) + "\n", "work");
    TmuxSession& t = k.tmux();
    ASSERT_TRUE(k.wait_list()) << t.text();
    fs::remove_all(work);
    t.key("g");
    ASSERT_TRUE(t.wait_for("KAV-EXIT=0")) << t.text();
    EXPECT_TRUE(t.shows_joined("kav: G: cannot go to " + work.string() +
                               ": it no longer exists; the shell stays where it is."))
        << t.text();
    EXPECT_EQ(read_file(cwd_file), "");
}

// Deleting the tree that holds the directory kav was started in (the user's
// shell is there) is warned about in the question; another tree is not.
TEST(FirstMinutesEndToEnd, DeleteWarnsWhenTheTreeHoldsTheShellsDirectory) {
    SKIP_WITHOUT_TMUX();
    KavRun k("del-here");
    k.mkdirs("there");
    k.kavcfg("init");
    k.start("here there");
    TmuxSession& t = k.tmux();
    ASSERT_TRUE(k.wait_list()) << t.text();
    const std::string warning = "WARNING: your shell's current directory is in this tree!";
    ASSERT_EQ(path_on_row(t.row(2)), k.work().string()) << t.text();
    t.key("DC");
    ASSERT_TRUE(t.wait_for("DO YOU WISH TO DELETE")) << t.text();
    EXPECT_TRUE(t.shows(warning)) << t.text();
    t.key("n");
    ASSERT_TRUE(t.wait_gone("DO YOU WISH TO DELETE")) << t.text();
    t.key("Down");
    t.key("DC");
    ASSERT_TRUE(t.wait_for("DO YOU WISH TO DELETE")) << t.text();
    EXPECT_FALSE(t.shows(warning)) << t.text();
    t.key("n");
    ASSERT_TRUE(t.wait_gone("DO YOU WISH TO DELETE")) << t.text();
    EXPECT_TRUE(fs::exists(k.work()));
    EXPECT_TRUE(fs::exists(k.tree() / "there"));
}

// After a date sort the drive headers stand at the end, away from their
// directories: KAV.LST then holds the paths alone. In path order the header
// line stays first.
TEST(FirstMinutesEndToEnd, ListFileAfterADateSortHoldsNoHeaderLine) {
    SKIP_WITHOUT_TMUX();
    for (const char* order : {"d", "p"}) {
        SCOPED_TRACE(order);
        KavRun k("lst-date");
        const std::string a = k.mkdirs("a/work").string(), b = k.mkdirs("b/work").string();
        k.kavcfg("init");
        k.start("work");
        TmuxSession& t = k.tmux();
        ASSERT_TRUE(k.wait_list()) << t.text();
        t.key("F9");
        ASSERT_TRUE(t.wait_for("Sort by Date, or Path")) << t.text();
        t.key(order);
        ASSERT_TRUE(t.wait_gone("Sort by Date, or Path")) << t.text();
        t.key("M-t");
        const fs::path list = k.work() / "KAV.LST";
        ASSERT_TRUE(t.wait_until([&] { return fs::exists(list) && !t.shows("Writing"); })) << t.text();
        t.key("F1");  // every key before it has been handled once the help shows
        ASSERT_TRUE(t.wait_for("All dirs that were found")) << t.text();
        std::vector<std::string> lines = lines_of(read_file(list));
        if (std::string(order) == "p") {
            ASSERT_EQ(lines.size(), 3u) << read_file(list);
            EXPECT_EQ(lines[0], "C: " + k.root().string());
            lines.erase(lines.begin());
        }
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, (std::vector<std::string>{a, b})) << read_file(list);
    }
}

}  // namespace
