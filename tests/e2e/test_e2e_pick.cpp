// kav --pick with the real binary in tmux, from bash, zsh and fish: the list
// is drawn on the terminal while standard output goes to the caller, G or
// Enter hands over the path alone, Esc nothing (exit 1), Ctrl+C ends with 130;
// and Alt+K from the shell functions picks a directory below the current one
// and goes there, redrawing the prompt, while Esc leaves the line as it was.
#include "e2e/tmux_session.h"

namespace {

using namespace kav_e2e;

struct Shell {
    const char* name;
    const char* start;    // the interactive shell without the user's start-up files
    const char* source;   // what loads a function file
    const char* prompt;   // a prompt that shows the current directory between [ ]
    // A line that runs `kav -p work` inside a command substitution and prints
    // PICKED<path>:<exit code> (the typed line holds PICK ED, the output PICKED).
    const char* substitution;
};

const Shell shells[] = {
    {"bash", "exec bash --norc --noprofile -i", ".", "PS1='[\\w]$ '",
     "p=\"$(kav -p work)\"; printf '%s%s<%s>:%s\\n' PICK ED \"$p\" \"$?\""},
    {"zsh", "exec zsh -f -i", ".", "PROMPT='[%~]%# '",
     "p=\"$(kav -p work)\"; printf '%s%s<%s>:%s\\n' PICK ED \"$p\" \"$?\""},
    {"fish", "exec fish --no-config -i", "source", "function fish_prompt; printf '[%s]> ' $PWD; end",
     "set p (kav -p work); printf '%s%s<%s>:%s\\n' PICK ED \"$p\" $status"},
};


// Starts `shell` in tmux in the run's folder with the shell functions loaded
// and a prompt that shows the directory; waits until it runs commands.
bool start_shell(KavRun& k, const Shell& shell, const std::string& before = "") {
    const fs::path function = fs::path(KAV_SOURCE_DIR) / "share/shell" / (std::string("kav.") + shell.name);
    k.start_shell(before + shell.start);
    TmuxSession& t = k.tmux();
    t.type(std::string(shell.source) + " " + quote(function.string()) + "; " + shell.prompt + "; echo READY-X | tr X Y");
    t.key("Enter");
    return t.wait_for("READY-Y");
}

// Clears the screen so that what a step waits for is that step's.
void clear(TmuxSession& t) {
    t.key("C-l");
    t.tmux("clear-history -t kav");
}

// Inside $(...) in each shell: Enter picks the highlighted directory, its
// path alone comes back with exit 0; Esc gives nothing and exit 1.
TEST(PickEndToEnd, InsideCommandSubstitutionInEachShell) {
    SKIP_WITHOUT_TMUX();
    int ran = 0;
    for (const Shell& shell : shells) {
        if (!installed(shell.name)) continue;
        ++ran;
        SCOPED_TRACE(shell.name);
        KavRun k(std::string("pick-sub-") + shell.name);
        const fs::path chosen = k.mkdirs("a/work");
        k.kavcfg("init");
        ASSERT_TRUE(start_shell(k, shell)) << k.tmux().text();
        TmuxSession& t = k.tmux();
        t.type(shell.substitution);
        t.key("Enter");
        ASSERT_TRUE(k.wait_list()) << t.text();
        EXPECT_TRUE(t.shows("G,ENTER=Pick")) << t.text();
        t.key("Enter");
        EXPECT_TRUE(t.wait_for("PICKED<" + chosen.string() + ">:0")) << t.text();

        clear(t);
        t.type(shell.substitution);
        t.key("Enter");
        ASSERT_TRUE(k.wait_list()) << t.text();
        t.key("Escape");
        EXPECT_TRUE(t.wait_for("PICKED<>:1")) << t.text();
    }
    if (ran == 0) GTEST_SKIP() << "no shell to try";
}

// Standard output gets the path and its end, nothing else: the drive
// messages (-v) go to the terminal, a name with a line end and a control byte
// comes out byte for byte, followed by a line feed, or by NUL with -0.
// Nothing found ends with 1, the message on standard error.
TEST(PickEndToEnd, StandardOutputHoldsOnlyThePath) {
    SKIP_WITHOUT_TMUX();
    KavRun k("pick-out");
    const std::string odd = "odd\nname\x01x";
    const fs::path chosen = k.mkdirs("a/" + odd);
    k.kavcfg("init");
    k.start_bash();
    TmuxSession& t = k.tmux();
    const fs::path out = k.work() / "out", err = k.work() / "err";
    t.type("kav -v -p 'odd*' >out 2>err; echo STATUS-X=$? | tr X Y");
    t.key("Enter");
    ASSERT_TRUE(k.wait_list()) << t.text();
    t.key("G");
    ASSERT_TRUE(t.wait_for("STATUS-Y=0")) << t.text();
    EXPECT_TRUE(t.shows("Searching for local drive(s)")) << "the drive messages are on the terminal\n" << t.text();
    EXPECT_EQ(read_file(out), chosen.string() + "\n");
    EXPECT_EQ(read_file(err), "");

    clear(t);
    t.type("kav -0 -p 'odd*' >out 2>err; echo STATUS-X=$? | tr X Y");
    t.key("Enter");
    ASSERT_TRUE(k.wait_list()) << t.text();
    t.key("Enter");
    ASSERT_TRUE(t.wait_for("STATUS-Y=0")) << t.text();
    EXPECT_EQ(read_file(out), chosen.string() + std::string(1, '\0'));

    clear(t);
    t.type("kav -p nothing-here >out 2>err; echo STATUS-X=$? | tr X Y");
    t.key("Enter");
    ASSERT_TRUE(t.wait_for("STATUS-Y=1")) << t.text();
    EXPECT_EQ(read_file(out), "");
    EXPECT_EQ(read_file(err), "No directories found.\n");
}

// With standard output on the terminal itself, the path is printed after the
// user's screen is back, so it stays there to be read.
TEST(PickEndToEnd, PathPrintedAfterTheTerminalIsGivenBack) {
    SKIP_WITHOUT_TMUX();
    KavRun k("pick-tty");
    const fs::path chosen = k.mkdirs("a/work");
    k.kavcfg("init");
    k.start_bash();
    TmuxSession& t = k.tmux();
    t.type("command kav -p work; echo STATUS-X=$? | tr X Y");
    t.key("Enter");
    ASSERT_TRUE(k.wait_list()) << t.text();
    t.key("G");
    ASSERT_TRUE(t.wait_for("STATUS-Y=0")) << t.text();
    const std::vector<std::string> rows = t.rows();
    bool printed = false;
    for (std::size_t r = 0; r + 1 < rows.size(); ++r)
        if (rows[r] == chosen.string() && rows[r + 1] == "STATUS-Y=0") printed = true;
    EXPECT_TRUE(printed) << t.text();
}

// A directory removed since the search, or put back as a link to another
// one, is not handed over: nothing on standard output, the reason on standard
// error, exit 1.
TEST(PickEndToEnd, ADirectoryGoneOrALinkSinceTheSearchIsNotPrinted) {
    SKIP_WITHOUT_TMUX();
    KavRun k("pick-gone");
    const fs::path chosen = k.mkdirs("a/work");
    const fs::path other = k.mkdirs("b/other");
    k.kavcfg("init");
    k.start_bash();
    TmuxSession& t = k.tmux();
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "gone");
        fs::create_directories(chosen);
        clear(t);
        t.type("command kav -p work >out 2>err; echo STATUS-X=$? | tr X Y");
        t.key("Enter");
        ASSERT_TRUE(k.wait_list()) << t.text();
        fs::remove(chosen);
        if (link) fs::create_directory_symlink(other, chosen);
        t.key("G");
        ASSERT_TRUE(t.wait_for("STATUS-Y=1")) << t.text();
        EXPECT_EQ(read_file(k.work() / "out"), "");
        EXPECT_NE(read_file(k.work() / "err").find("kav: cannot pick " + chosen.string() + ": it is no longer a directory"),
                  std::string::npos)
            << read_file(k.work() / "err");
        fs::remove(chosen);
    }
}

// Esc ends with 1 and Ctrl+C with 130, printing nothing; Del is off unless
// --allow-delete asks for it, and then asks as it always does.
TEST(PickEndToEnd, EscCtrlCAndDel) {
    SKIP_WITHOUT_TMUX();
    KavRun k("pick-keys");
    const fs::path chosen = k.mkdirs("a/work");
    k.kavcfg("init");
    k.start_bash();
    TmuxSession& t = k.tmux();
    struct Case {
        const char* key;
        const char* status;
    };
    for (const Case& c : {Case{"Escape", "STATUS-Y=1"}, Case{"C-c", "STATUS-Y=130"}}) {
        SCOPED_TRACE(c.key);
        clear(t);
        // The binary itself: the shell reads its exit code on the next line.
        t.type("command kav -p work >out");
        t.key("Enter");
        ASSERT_TRUE(k.wait_list()) << t.text();
        t.key(c.key);
        ASSERT_TRUE(t.wait_gone("G,ENTER=Pick")) << t.text();
        t.type("echo STATUS-X=$? | tr X Y");
        t.key("Enter");
        EXPECT_TRUE(t.wait_for(c.status)) << t.text();
        EXPECT_EQ(read_file(k.work() / "out"), "");
    }

    clear(t);
    t.type("kav -p work >out; echo STATUS-X=$? | tr X Y");
    t.key("Enter");
    ASSERT_TRUE(k.wait_list()) << t.text();
    t.key("DC");
    EXPECT_TRUE(t.wait_for("DELETING IS OFF")) << t.text();
    t.key("Space");
    ASSERT_TRUE(t.wait_gone("DELETING IS OFF")) << t.text();
    t.key("Escape");
    EXPECT_TRUE(t.wait_for("STATUS-Y=1")) << t.text();
    EXPECT_TRUE(fs::is_directory(chosen));

    clear(t);
    t.type("kav -p --allow-delete work >out; echo STATUS-X=$? | tr X Y");
    t.key("Enter");
    ASSERT_TRUE(k.wait_list()) << t.text();
    EXPECT_TRUE(t.shows("DEL=Del")) << t.text();
    t.key("DC");
    EXPECT_TRUE(t.wait_for("DELETE DIRECTORY AND ALL SUBDIRECTORIES")) << t.text();
    EXPECT_FALSE(t.shows("DELETING IS OFF")) << t.text();
    t.key("Escape");
    ASSERT_TRUE(t.wait_gone("DELETE DIRECTORY AND ALL SUBDIRECTORIES")) << t.text();
    t.key("Escape");
    EXPECT_TRUE(t.wait_for("STATUS-Y=1")) << t.text();
    EXPECT_TRUE(fs::is_directory(chosen));
}

// Alt+K in each shell: the word under the cursor narrows the list to the
// directories below the current one whose names hold it; after Enter the
// shell is in the directory picked, the prompt shows it, the word has left
// the line and the rest of the line stays. Esc leaves the line and the
// directory as they were.
TEST(PickEndToEnd, AltKGoesToThePickedDirectoryInEachShell) {
    SKIP_WITHOUT_TMUX();
    int ran = 0;
    for (const Shell& shell : shells) {
        if (!installed(shell.name)) continue;
        ++ran;
        SCOPED_TRACE(shell.name);
        KavRun k(std::string("pick-key-") + shell.name);
        const fs::path start = k.mkdirs("start");
        const fs::path chosen = k.mkdirs("start/a/network");
        k.mkdirs("elsewhere/network");  // not below the current directory
        k.kavcfg("init");
        // The settings are found along PATH, as the run's folder is left.
        ASSERT_TRUE(start_shell(k, shell, "export PATH=" + quote(k.work().string()) + ":\"$PATH\"\ncd " +
                                              quote(start.string()) + "\n"))
            << k.tmux().text();
        TmuxSession& t = k.tmux();
        clear(t);
        t.type("printf '%s%s:%s\\n' KE PT work");
        t.key("M-k");
        ASSERT_TRUE(k.wait_list()) << t.text();
        // One directory and its drive's header: the one below here.
        EXPECT_TRUE(t.shows("/tree/start/a/")) << t.text();
        EXPECT_TRUE(t.shows("[   2,   2]")) << t.text();
        EXPECT_FALSE(t.shows("/elsewhere")) << t.text();
        t.key("Enter");
        // The prompt is drawn anew in the directory picked.
        ASSERT_TRUE(t.wait_until([&] { return t.shows_joined("[" + chosen.string() + "]"); })) << t.text();
        t.type("\"$PWD\"");
        t.key("Enter");
        EXPECT_TRUE(t.wait_until([&] { return t.shows_joined("KEPT:" + chosen.string() + "\n"); })) << t.text();

        t.type("cd " + quote(start.string()));
        t.key("Enter");
        clear(t);
        t.type("printf '%s%s:%s:%s\\n' SA ME wor");
        t.key("M-k");
        ASSERT_TRUE(k.wait_list()) << t.text();
        t.key("Escape");
        ASSERT_TRUE(t.wait_gone("G,ENTER=Pick")) << t.text();
        t.type(" \"$PWD\"");
        t.key("Enter");
        EXPECT_TRUE(t.wait_until([&] { return t.shows_joined("SAME:wor:" + start.string() + "\n"); })) << t.text();
    }
    if (ran == 0) GTEST_SKIP() << "no shell to try";
}

// KAV_NO_KEY_BINDING=1 when the file is read leaves Alt+K unbound; without it
// each shell binds Alt+K to the picker. The shells read nothing of the user's.
TEST(PickKeyBinding, OffWithKavNoKeyBinding) {
    kav_e2e::TempDir home("pick-nobind");
    ASSERT_TRUE(home.ok());
    const std::string share = std::string(KAV_SOURCE_DIR) + "/share/shell/";
    struct Case {
        const char* shell;
        std::string command;  // an interactive shell that loads the file and shows what Alt+K does
        std::string bound;    // a part of that when Alt+K picks
    };
    const std::vector<Case> cases = {
        {"bash", "bash --norc --noprofile -i -c " + quote(". " + quote(share + "kav.bash") + "; bind -s; bind -X"),
         "\\ek\": \"\\C-x\\C-k\\C-p"},
        {"zsh", "zsh -f -i -c " + quote(". " + quote(share + "kav.zsh") + "; bindkey '\\ek'"), "_kav_key_pick"},
        {"fish", "fish --no-config -i -c " + quote("source " + quote(share + "kav.fish") + "; bind \\ek"),
         "_kav_key_pick"},
    };
    int ran = 0;
    for (const Case& c : cases) {
        if (!installed(c.shell)) continue;
        ++ran;
        SCOPED_TRACE(c.shell);
        const std::string env = "env -u BASH_ENV -u ENV -u ZDOTDIR HOME=" + quote(home.path().string()) + " ";
        const std::string on = run(env + c.command + " </dev/null 2>&1");
        EXPECT_NE(on.find(c.bound), std::string::npos) << on;
        const std::string off = run(env + "KAV_NO_KEY_BINDING=1 " + c.command + " </dev/null 2>&1");
        EXPECT_EQ(off.find("_kav_key"), std::string::npos) << off;
        EXPECT_EQ(off.find(c.bound), std::string::npos) << off;
    }
    if (ran == 0) GTEST_SKIP() << "no shell to try";
}

}  // namespace
