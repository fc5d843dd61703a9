// The host terminal on a pseudo-terminal: size checks, the screen it gives,
// keys read through the screen layer, when the user's screen is taken, and the
// rate at which drawing is sent.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "platform/host/terminal/terminal.h"
#include "platform/host/terminal/terminal_pty.h"
#include "screen/keyboard.h"
#include "screen/screen.h"

namespace kav {
namespace {

// The test looks for these exact xterm private-mode sequences in the captured output: mode 1049
// sets the user's screen aside for an alternate one and brings it back, and mode 2004 turns
// bracketed paste on and off.
const std::string alternate_screen_on = "\x1b[?1049h";
const std::string alternate_screen_off = "\x1b[?1049l";
const std::string bracketed_paste_on = "\x1b[?2004h";
const std::string bracketed_paste_off = "\x1b[?2004l";

TEST(HostTerminal, SizeDecidesWhetherAndHowManyRows) {
    // Called before any Pty is made here, as in the other table-driven tests; the test that
    // changes TERM calls it again when it ends.
    terminal_environment();
    // The grid has the terminal's rows; asking for 25, 43 or 50 lines gives
    // as many of them as the terminal has.
    struct Case { int rows, cols; bool usable; int grid_rows; int asked, asked_rows; };
    // Each case is the terminal's size, whether open succeeds, the grid rows that result, and a
    // video_set_lines request with its outcome. The smallest usable size is 40 x 10: 9x80 fails on
    // rows and 25x39 fails on columns. The grid takes the smaller of the asked and available rows,
    // so 10x40 asking 25 gets 10, and 60x100 asking 25 gets 25.
    const std::vector<Case> table = {
        {9, 80, false, 0, 0, 0}, {25, 39, false, 0, 0, 0}, {10, 40, true, 10, 25, 10}, {24, 80, true, 24, 50, 24},
        {25, 80, true, 25, 50, 25}, {43, 132, true, 43, 50, 43}, {60, 100, true, 60, 25, 25},
        {60, 100, true, 60, 50, 50},
    };
    for (const Case& c : table) {
        // A fresh pseudo-terminal for each case, so output from one size never shows up in the
        // next.
        Pty pty(c.rows, c.cols);
        std::string error;
        // open takes the slave side and fills error only when it returns null, which is when the
        // size is refused.
        auto term = HostTerminal::open(pty.slave, error);
        EXPECT_EQ(term != nullptr, c.usable) << c.rows << "x" << c.cols;
        if (!c.usable) {
            // The refusal names the minimum size, and open must leave the pty's output empty when
            // it fails.
            EXPECT_NE(error.find("40 x 10"), std::string::npos) << error;
            EXPECT_EQ(pty.output(), "") << "nothing is drawn over the user's screen";
            continue;
        }
        // The Session takes over the opened terminal, so the checks below read the screen state
        // built from it.
        Session s(std::move(term));
        EXPECT_EQ(s.screen.state.screen_rows, c.grid_rows);
        // A colour screen of the terminal's own size, drawn as cells (no PC
        // output path).
        EXPECT_EQ(s.screen.state.colour_adapter, 1);
        EXPECT_EQ(s.screen.state.mono_adapter, 0);
        EXPECT_EQ(s.screen.state.snow_check, 0);
        EXPECT_EQ(s.screen.state.use_bios_output, 0);
        EXPECT_EQ(s.screen.state.screen_columns, c.cols);
        EXPECT_EQ(s.screen.state.max_rows, c.rows);
        // Before any change, the row count reported by video_bios_rows matches the grid, so the
        // program starts with the terminal's own height.
        EXPECT_EQ(video_bios_rows(s.screen), c.grid_rows);
        // The request clamps to the terminal's height: 43x132 asking 50 gets 43. Both the screen
        // state and the terminal's rows() must follow the clamped value.
        video_set_lines(s.screen, c.asked);
        EXPECT_EQ(s.screen.state.screen_rows, c.asked_rows) << c.rows << "x" << c.cols << " asked " << c.asked;
        EXPECT_EQ(s.term->rows(), c.asked_rows);
    }
}

TEST(HostTerminal, KeysTypedAreReadAsPcKeyCodes) {
    Pty pty(25, 80);
    // This Session constructor opens the terminal on the pty itself; s.error explains a null term.
    Session s(pty);
    ASSERT_TRUE(s.term) << s.error;
    // Take the whole screen so that input is raw from now on.
    open_window(s.screen, 0, 0, 24, 79, 0x1F, 0x1F, 0, "LIST", nullptr);
    s.term->present();
    struct Case { std::string bytes; std::vector<KeyCode> keys; };
    // Each case lists the bytes written in one go and the keys expected from them, in order. CR is
    // Enter, while LF and the CSI u form with modifier 5 are both Ctrl+Enter. Both DEL and BS read
    // as Backspace. Two escape sequences in one write come out as two keys.
    const std::vector<Case> table = {
        {"\r", {KEY_ENTER}}, {"\n", {KEY_CTRL_ENTER}}, {"\x1b[13;5u", {KEY_CTRL_ENTER}},
        {"\x1bOP\x1b[20~", {KEY_F1, KEY_F9}}, {"\x1b[1;5D\x1b[1;5F", {KEY_CTRL_LEFT, KEY_CTRL_END}},
        {"\x1bx", {KEY_ALT_X}}, {"\x7f\x08\t", {KEY_BACKSPACE, KEY_BACKSPACE, KEY_TAB}}, {"g", {'g'}},
    };
    for (const Case& c : table) {
        pty.type(c.bytes);
        // Reading exactly the expected keys and then finding none left shows that no sequence was
        // split into extra keys or left half-read.
        for (KeyCode want : c.keys) EXPECT_EQ(key_read(s.screen), want) << c.bytes;
        EXPECT_FALSE(s.term->key_waiting()) << c.bytes;
    }
}

TEST(HostTerminal, LoneEscIsEscOnceTheWaitRunsOut) {
    Pty pty(25, 80);
    Session s(pty);
    ASSERT_TRUE(s.term) << s.error;
    // A fake clock: each reading adds 25, so time moves only when the terminal asks for it. The
    // Esc wait can therefore run out without any real sleep.
    uint64_t clock = 1000;
    s.term->set_clock([&] { return clock += 25; });
    open_window(s.screen, 0, 0, 24, 79, 0x1F, 0x1F, 0, nullptr, nullptr);
    s.term->present();
    pty.type("\x1b");
    // Esc on its own, with nothing after it, must still come back as KEY_ESC from a blocking read.
    EXPECT_EQ(key_read(s.screen), KEY_ESC);
    pty.type("\x1b");
    // Not a key while the wait lasts; a key once it has run out.
    bool waiting = s.term->key_waiting();
    // Each poll reads the fake clock and moves time forward, so up to eleven polls are enough to
    // let the Esc wait run out.
    for (int i = 0; i < 10 && !waiting; ++i) waiting = s.term->key_waiting();
    EXPECT_TRUE(waiting);
    EXPECT_EQ(key_read(s.screen), KEY_ESC);
}

TEST(HostTerminal, StatusLineStaysOnTheUsersScreenUntilTheProgramDrawsMore) {
    Pty pty(25, 80);
    Session s(pty);
    ASSERT_TRUE(s.term) << s.error;
    // The status line goes on the row the cursor is on, wherever the user's shell left it.
    int row = 0, column = 0;
    cursor_get(s.screen, &row, &column);
    screen_put_string(s.screen, row, 0, 0x07, "SEARCHING DRIVE C,");
    s.term->present();
    // pty.output waits for the given text, so what comes back is at least the drawing up to that
    // point.
    std::string first = pty.output("SEARCHING");
    EXPECT_NE(first.find("SEARCHING DRIVE C,"), std::string::npos);
    // With no window open, the program draws in place on the user's screen and does not take it
    // over.
    EXPECT_EQ(first.find(alternate_screen_on), std::string::npos);
    EXPECT_FALSE(s.term->full_screen());

    // A framed window, unlike a bare status line, makes the terminal switch to the alternate
    // screen, and the switch must come before the window's contents.
    open_window(s.screen, 2, 10, 8, 60, 0x1F, 0x1E, 1, "TITLE", nullptr);
    s.term->present();
    s.term->flush();  // the first drawing may have been too recent
    std::string second = pty.output("TITLE");
    EXPECT_NE(second.find(alternate_screen_on), std::string::npos);
    EXPECT_LT(second.find(alternate_screen_on), second.find("TITLE"));
    EXPECT_NE(second.find("\xe2\x95\x92"), std::string::npos) << "the top-left frame corner";
    EXPECT_TRUE(s.term->full_screen());

    // close must leave the alternate screen and restore the line mode and echo that were in place
    // before.
    s.term->close();
    std::string last = pty.output(alternate_screen_off);
    EXPECT_NE(last.find(alternate_screen_off), std::string::npos);
    struct termios now {};
    tcgetattr(pty.slave, &now);
    EXPECT_TRUE(now.c_lflag & ICANON) << "the user's line mode is back";
    EXPECT_TRUE(now.c_lflag & ECHO);
}

// A line typed on the user's screen stays there; the status line drawn after
// it goes on the next line, across the whole width of a wide terminal.
TEST(HostTerminal, StatusLineAfterATypedLineUsesTheWholeWidth) {
    // A 132-column terminal, so column 100 is beyond the 80 of a PC screen.
    Pty pty(25, 132);
    Session s(pty);
    ASSERT_TRUE(s.term) << s.error;
    uint64_t clock = 1000;
    // Each clock reading adds 100, so successive presents here are far apart in fake time.
    s.term->set_clock([&] { return clock += 100; });
    int row = 0, column = 0;
    cursor_get(s.screen, &row, &column);
    // In line-input mode the user's typed text is shown as it stands. Leaving that mode must end
    // the line with CR LF, so the next drawing starts below it.
    screen_line_input(s.screen, true);
    screen_put_string(s.screen, row, 0, 0x07, "/2 typed");
    cursor_set(s.screen, row, 8);
    s.term->present();
    EXPECT_NE(pty.output("typed").find("/2 typed"), std::string::npos);
    screen_line_input(s.screen, false);
    EXPECT_NE(pty.output("\r\n").find("\r\n"), std::string::npos) << "the typed line is kept";

    screen_put_string(s.screen, row, 0, 0x07, "SEARCHING DRIVE C,");
    // Drawing at column 100 checks that the status line is not cut to 80 columns.
    screen_put_string(s.screen, row, 100, 0x07, "FAR RIGHT");
    s.term->present();
    const std::string out = pty.output("FAR RIGHT");
    EXPECT_NE(out.find("SEARCHING DRIVE C,"), std::string::npos);
    EXPECT_NE(out.find("FAR RIGHT"), std::string::npos);
    // The new line is drawn on its own row; the earlier typed text must not be sent again.
    EXPECT_EQ(out.find("typed"), std::string::npos) << "the typed line is not drawn again";
    EXPECT_FALSE(s.term->full_screen());
}

TEST(HostTerminal, DrawingDuringWorkIsSentAtABoundedRate) {
    Pty pty(25, 80);
    Session s(pty);
    ASSERT_TRUE(s.term) << s.error;
    uint64_t clock = 5000;
    // The clock stays fixed unless the test moves it, so each present sees exactly the time set
    // here.
    s.term->set_clock([&] { return clock; });
    open_window(s.screen, 0, 0, 24, 79, 0x1F, 0x1F, 0, nullptr, nullptr);
    s.term->present();
    // Waits until the window's frame has been sent, so the counts below are compared only against
    // later output.
    pty.output("\xe2\x94\x82");  // the frame is up

    // Counts drawn 5 ms apart: the middle ones are never sent, the last one is
    // once the interval has passed.
    const char* counts[] = {"alpha", "bravo", "charlie", "delta"};
    // Presents at 5000, 5005, 5010 and 5015, each one sooner after the last than the sending
    // interval allows.
    for (const char* text : counts) {
        screen_put_string(s.screen, 10, 10, 0x1F, text);
        s.term->present();
        clock += 5;
    }
    // The clock goes from 5020 to 5060, so the interval has passed by the time golf is presented.
    clock += 40;
    screen_put_string(s.screen, 10, 10, 0x1F, "golf!!!");
    s.term->present();
    std::string out = pty.output("golf!!!");
    EXPECT_EQ(out.find("ravo"), std::string::npos);
    EXPECT_EQ(out.find("harlie"), std::string::npos);
    EXPECT_EQ(out.find("elta"), std::string::npos);
    EXPECT_NE(out.find("olf!!!"), std::string::npos);

    // A drawing held back is sent before the program waits for a key.
    clock += 1;
    screen_put_string(s.screen, 10, 10, 0x1F, "hotel!!");
    s.term->present();
    pty.type("q");
    // key_read must send the held-back drawing before it blocks, or the user would wait on a
    // screen that is out of date.
    EXPECT_EQ(key_read(s.screen), 'q');
    EXPECT_NE(pty.output("hotel").find("hotel"), std::string::npos);
}

// Deeper and deeper until the stack is used up.
[[gnu::noinline]] int use_up_the_stack(int depth) {
    // Each frame holds a 4 KiB volatile block that cannot be optimized away. Under the 1 MiB limit
    // set later, that runs out after about 256 calls.
    volatile char block[4096];
    block[0] = static_cast<char>(depth);
    if (depth == INT_MAX) return 0;
    // Adding block[0] after the call means this is not a tail call, so every call keeps its frame
    // on the stack.
    return use_up_the_stack(depth + 1) + block[0];
}

TEST(HostTerminal, UsersScreenComesBackWhenTheProgramIsKilledOrCrashes) {
    terminal_environment();
    // overflow marks the case that faults by running out of stack rather than by raise.
    struct Case { int sig; const char* what; bool overflow = false; };
    const std::vector<Case> table = {
        {SIGINT, "Ctrl+C"}, {SIGTERM, "terminated"}, {SIGHUP, "hang-up"},
        {SIGSEGV, "crash"}, {SIGABRT, "abort"},
        {SIGSEGV, "stack overflow", true},  // the handler needs a stack of its own
    };
    for (const Case& c : table) {
        Pty pty(25, 80);
        // Each signal ends a forked child, so the test process survives and checks the pty
        // afterwards.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            struct rlimit none = {0, 0};
            // No core files are written for the crash and abort cases.
            setrlimit(RLIMIT_CORE, &none);
            // A signal the test runner ignores (hang-up under nohup) stays
            // ignored by the program, as it should: the case is of one that is not.
            ::signal(c.sig, SIG_DFL);
            Session session(pty);
            if (!session.term) _exit(100);
            Screen& screen = session.screen;
            HostTerminal* term = session.term.get();
            open_window(screen, 0, 0, 24, 79, 0x1F, 0x1F, 0, "BUSY", nullptr);
            term->present();
            // flush makes sure the alternate screen has been entered before the signal arrives, so
            // the parent can check for a switch back.
            term->flush();
            // abort is called directly rather than raised, to cover the library's own path to
            // SIGABRT.
            if (c.sig == SIGABRT) abort();
            if (c.overflow) {
                struct rlimit small = {1 << 20, 1 << 20};
                // A 1 MiB stack makes the recursion fault quickly. The SIGSEGV then comes while
                // the stack is full.
                setrlimit(RLIMIT_STACK, &small);
                use_up_the_stack(0);
            }
            raise(c.sig);
            _exit(101);  // not reached: the signal ends the program
        }
        // The parent reads until the child's switch back to the user's screen appears, and only
        // then reaps it.
        std::string out = pty.output(alternate_screen_off);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.what << " exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.sig) << c.what << ": the signal keeps its meaning";
        std::size_t on = out.find(alternate_screen_on);
        ASSERT_NE(on, std::string::npos) << c.what;
        // The switch back is searched for after the switch on, so an earlier switch back cannot
        // satisfy the check.
        EXPECT_NE(out.find(alternate_screen_off, on), std::string::npos) << c.what;
        struct termios now {};
        tcgetattr(pty.slave, &now);
        EXPECT_TRUE(now.c_lflag & ICANON) << c.what;
        EXPECT_TRUE(now.c_lflag & ECHO) << c.what;
    }
}

TEST(HostTerminal, ResizedTerminalIsDrawnAfreshWithTheSameRows) {
    Pty pty(25, 80);
    Session s(pty);
    ASSERT_TRUE(s.term) << s.error;
    open_window(s.screen, 0, 0, 24, 79, 0x1F, 0x1F, 0, "WINDOW", nullptr);
    // BOTTOM is on row 24, the last of 25 rows, so it only appears if the whole grid is drawn
    // again.
    screen_put_string(s.screen, 24, 1, 0x1F, "BOTTOM");
    s.term->present();
    pty.output("BOTTOM");

    // Too small a terminal shows a notice instead of the grid until it grows.
    struct Case { int rows, cols; bool bottom_shown; };
    const std::vector<Case> table = {{30, 100, true}, {25, 80, true}};
    for (const Case& c : table) {
        struct winsize ws {};
        ws.ws_row = static_cast<unsigned short>(c.rows);
        ws.ws_col = static_cast<unsigned short>(c.cols);
        // Setting the size on the master changes what the slave reports. SIGWINCH is raised by
        // hand so the handler runs in this process.
        ioctl(pty.master, TIOCSWINSZ, &ws);
        raise(SIGWINCH);
        // Gives the terminal a chance to notice the change, as at a key wait, and draw again.
        s.term->give_up_time_slice();
        std::string out = pty.output("WINDOW");
        // A full clear comes before the redraw, so nothing from the old size is left behind.
        EXPECT_NE(out.find("\x1b[2J"), std::string::npos) << c.rows << ": cleared";
        EXPECT_NE(out.find("WINDOW"), std::string::npos) << c.rows << ": drawn again";
        EXPECT_EQ(out.find("BOTTOM") != std::string::npos, c.bottom_shown) << c.rows;
        // Growing to 30 rows does not add rows to the grid; the program stays at the 25 it began
        // with.
        EXPECT_EQ(s.term->rows(), 25) << "the program keeps its row count";
        EXPECT_EQ(video_bios_rows(s.screen), 25);
    }
}

TEST(HostTerminal, TerminalMadeTooSmallShowsANoticeUntilItGrowsBack) {
    Pty pty(25, 80);
    Session s(pty);
    ASSERT_TRUE(s.term) << s.error;
    open_window(s.screen, 0, 0, 24, 79, 0x1F, 0x1F, 0, "WINDOW", nullptr);
    s.term->present();
    pty.output("WINDOW");
    struct Case { int rows, cols; bool notice; };
    // 9x80 is too short and 30x39 too narrow for the notice-free grid. Back at 25x80, the window
    // returns.
    const std::vector<Case> table = {{9, 80, true}, {30, 39, true}, {25, 80, false}};
    for (const Case& c : table) {
        struct winsize ws {};
        ws.ws_row = static_cast<unsigned short>(c.rows);
        ws.ws_col = static_cast<unsigned short>(c.cols);
        ioctl(pty.master, TIOCSWINSZ, &ws);
        raise(SIGWINCH);
        s.term->give_up_time_slice();
        // Waits for the notice when one is expected, otherwise for the redrawn window.
        const std::string out = pty.output(c.notice ? "40 x 10." : "WINDOW");
        EXPECT_EQ(out.find("kav needs at least 40 x 10.") != std::string::npos, c.notice) << c.rows << "x" << c.cols;
        EXPECT_EQ(out.find("WINDOW") != std::string::npos, !c.notice) << c.rows << "x" << c.cols;
        // The row count is not changed to match a terminal too small for it.
        EXPECT_EQ(s.term->rows(), 25) << "the grid waits for a size it fits";
    }
}

TEST(HostTerminal, UnknownTerminalTypeIsRefusedWithItsName) {
    terminal_environment();
    struct Case { const char* term; const char* says; };
    // An unknown name must appear in the refusal. An empty TERM gets a message that names the
    // variable instead.
    const std::vector<Case> table = {{"no-such-terminal-kind", "no-such-terminal-kind"}, {"", "TERM"}};
    for (const Case& c : table) {
        setenv("TERM", c.term, 1);
        Pty pty(25, 80);
        std::string error;
        EXPECT_EQ(HostTerminal::open(pty.slave, error), nullptr) << c.term;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // Puts the terminal environment back after TERM was changed, for the tests that follow.
    terminal_environment();
}

TEST(HostTerminal, ChildProgramGetsTheUsersTerminalAndTheScreenComesBack) {
    Pty pty(25, 80);
    Session s(pty);
    ASSERT_TRUE(s.term) << s.error;
    open_window(s.screen, 0, 0, 24, 79, 0x1F, 0x1F, 0, "LIST", nullptr);
    s.term->present();
    pty.output("LIST");

    // suspend hands the terminal back: user's screen, plain pasting, and line mode with echo,
    // ready for a child program.
    s.term->suspend();
    std::string away = pty.output(alternate_screen_off);
    EXPECT_NE(away.find(alternate_screen_off), std::string::npos);
    EXPECT_NE(away.find(bracketed_paste_off), std::string::npos) << "the child gets pasted text plain";
    struct termios mode {};
    tcgetattr(pty.slave, &mode);
    EXPECT_TRUE(mode.c_lflag & ICANON) << "the child reads lines as usual";
    // While suspended, present must send nothing, even though the screen state is unchanged.
    s.term->present();
    EXPECT_EQ(pty.output(), "") << "nothing is drawn over the child's output";

    // resume puts the terminal back into raw mode, so LF reads as Ctrl+Enter rather than being
    // held for a line.
    s.term->resume();
    tcgetattr(pty.slave, &mode);
    EXPECT_FALSE(mode.c_lflag & ICANON);
    pty.type("\n");
    EXPECT_EQ(key_read(s.screen), KEY_CTRL_ENTER);
    // The output is collected after the key read; it must bring back the alternate screen,
    // bracketed paste and the whole grid.
    std::string back = pty.output("LIST");
    EXPECT_NE(back.find(alternate_screen_on), std::string::npos);
    EXPECT_NE(back.find(bracketed_paste_on), std::string::npos);
    EXPECT_NE(back.find("LIST"), std::string::npos) << "every cell is drawn again";
}

// A resize to a given size, seen by the terminal at its next key wait.
void resize(Pty& pty, HostTerminal& term, int rows, int cols) {
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(pty.master, TIOCSWINSZ, &ws);
    raise(SIGWINCH);
    term.give_up_time_slice();
}

TEST(HostTerminal, WhileTooSmallOnlyLeavingKeysActAndBlindKeysAreForgotten) {
    Pty pty(25, 80);
    Session s(pty);
    ASSERT_TRUE(s.term) << s.error;
    open_window(s.screen, 0, 0, 24, 79, 0x1F, 0x1F, 0, "LIST", nullptr);
    s.term->present();
    // The session must be in bracketed-paste mode before shrinking, so the keys typed later are
    // read the same way as in normal use.
    ASSERT_NE(pty.output(bracketed_paste_on).find(bracketed_paste_on), std::string::npos);
    resize(pty, *s.term, 9, 80);
    pty.output("40 x 10.");
    // Down, Del, y, Enter, G: none of them reaches the program; Alt+Q and Alt+X do.
    pty.type("\x1b[B\x1b[3~y\rG\x1bq");
    // Of everything typed while too small, only Alt+Q comes through; the keys before it are
    // dropped.
    EXPECT_EQ(key_read(s.screen), KEY_ALT_Q);
    pty.type("y\x1bx");
    EXPECT_EQ(key_read(s.screen), KEY_ALT_X);
    // Typed while small and not yet read when the terminal grows back: forgotten.
    pty.type("y");
    resize(pty, *s.term, 25, 80);
    pty.output("LIST");
    pty.type("n");
    // The y typed while small is discarded when the terminal grows back, so n is the first key
    // read.
    EXPECT_EQ(key_read(s.screen), 'n');
}

TEST(HostTerminal, AnAnswerTypedBeforeTheQuestionIsSentDoesNotCount) {
    Pty pty(25, 80);
    Session s(pty);
    ASSERT_TRUE(s.term) << s.error;
    open_window(s.screen, 0, 0, 24, 79, 0x1F, 0x1F, 0, "LIST", nullptr);
    s.term->present();
    pty.output("LIST");
    // Del and a y in one read, and a y still waiting in the terminal.
    pty.type("\x1b[3~y");
    EXPECT_EQ(key_read(s.screen), KEY_DEL);
    pty.type("y");
    // The question is written to the screen state but not presented. key_wait_for must send it
    // before it waits, or the user thread would never see it.
    screen_put_string(s.screen, 5, 10, 0x0F, "DELETE? (Y or N)");
    // The user, once the question is on the terminal, answers n (again and
    // again, until the answer is taken).
    std::atomic<bool> answered{false};
    std::thread user([&] {
        // The user thread waits until the question is really on the terminal before it answers.
        pty.output("DELETE?");
        while (!answered) {
            pty.type("n");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    char answer = 0;
    // Keys buffered or typed before the question was sent, the two y's here, must not match. The
    // stored answer is upper case even though n was typed.
    key_wait_for(s.screen, &answer, "YyNn");
    answered = true;
    user.join();
    EXPECT_EQ(answer, 'N');
}

TEST(HostTerminal, WhileBusyNothingIsEchoedAndWhatIsTypedIsDropped) {
    Pty pty(25, 80);
    Session s(pty);
    ASSERT_TRUE(s.term) << s.error;
    int row = 0, column = 0;
    cursor_get(s.screen, &row, &column);
    screen_put_string(s.screen, row, 0, 0x07, "SEARCHING DRIVE C,");
    s.term->present();
    pty.output("SEARCHING");
    // busy turns echo off but keeps signal keys active, so typing cannot spoil the status line and
    // Ctrl+C still works.
    s.term->busy(true);
    struct termios mode {};
    tcgetattr(pty.slave, &mode);
    EXPECT_FALSE(mode.c_lflag & ECHO) << "nothing typed shows over the status line";
    EXPECT_TRUE(mode.c_lflag & ISIG) << "Ctrl+C still interrupts";
    // Keys typed while busy are thrown away when busy ends, so the n typed afterwards is the first
    // key read.
    pty.type("\x1b[B\x1b[3~y");
    s.term->busy(false);
    tcgetattr(pty.slave, &mode);
    EXPECT_TRUE(mode.c_lflag & ECHO) << "the user's modes are back";
    pty.type("n");
    EXPECT_EQ(key_read(s.screen), 'n');
}

// Esc while busy ends the program as Ctrl+C does, leaving the user's modes
// and no status line; an Esc sequence (a cursor key) does not.
TEST(HostTerminal, EscWhileBusyInterrupts) {
    terminal_environment();
    // Only a lone Esc counts as an interrupt; the same byte starting a cursor key or an Alt key
    // does not.
    struct Case { const char* what; std::string typed; bool interrupts; };
    const std::vector<Case> table = {
        {"Esc", "\x1b", true},
        {"Down", "\x1b[B", false},
        {"Alt+x", "\x1bx", false},
    };
    for (const Case& c : table) {
        Pty pty(25, 80);
        // The child blocks on this pipe; the parent closes or writes to it to end a child that is
        // still busy.
        int done[2];
        ASSERT_EQ(pipe(done), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(done[1]);
            Session session(pty);
            if (!session.term) _exit(100);
            Screen& screen = session.screen;
            HostTerminal* term = session.term.get();
            int row = 0, column = 0;
            cursor_get(screen, &row, &column);
            screen_put_string(screen, row, 0, 0x07, "SEARCHING DRIVE C,");
            term->present();
            term->flush();
            term->busy(true);
            // Busy until the test says it is done.
            char b;
            // Retries only when a signal breaks the read. Data or end of file on the pipe ends the
            // wait.
            while (::read(done[0], &b, 1) < 0 && errno == EINTR) {
            }
            term->busy(false);
            _exit(0);
        }
        ::close(done[0]);
        pty.output("SEARCHING");
        // The terminal's modes tell when the child is busy.
        struct termios mode {};
        // Polls for up to about 2 s. Echo being turned off is the only sign that the child has
        // entered busy mode.
        for (int i = 0; i < 200; ++i) {
            tcgetattr(pty.slave, &mode);
            if (!(mode.c_lflag & ECHO)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(mode.c_lflag & ECHO) << c.what;
        pty.type(c.typed);
        std::string out;
        int status = 0;
        pid_t ended = 0;
        if (c.interrupts) {
            // Ended by the key, or still running after a generous while.
            for (int i = 0; i < 500 && ended == 0; ++i) {
                out += pty.output();
                ended = waitpid(child, &status, WNOHANG);
                if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        } else {
            // Read by the child: nothing waits in the terminal any more.
            int waiting = 1;
            // FIONREAD on the slave counts typed bytes not yet read; waiting up to about 5 s for
            // zero shows that the child took the sequence.
            for (int i = 0; i < 500 && waiting > 0; ++i) {
                if (ioctl(pty.slave, FIONREAD, &waiting) != 0) break;
                if (waiting > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_EQ(waiting, 0) << c.what;
        }
        if (ended == 0) (void)!::write(done[1], "x", 1);  // a child still busy is done now
        ::close(done[1]);
        // Closing the write end gives the child end of file, so a child that is still busy exits
        // with status 0.
        if (ended == 0) ended = waitpid(child, &status, 0);
        ASSERT_EQ(ended, child) << c.what;
        if (c.interrupts) {
            ASSERT_TRUE(WIFSIGNALED(status)) << c.what << " exit " << WEXITSTATUS(status);
            EXPECT_EQ(WTERMSIG(status), SIGINT) << c.what;
            // A carriage return followed by erase-to-end-of-line shows that the status line was
            // wiped before the program ended.
            EXPECT_NE(out.find("\r\x1b[K"), std::string::npos) << c.what << ": the status line is cleared";
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << c.what;
            EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
        }
        tcgetattr(pty.slave, &mode);
        EXPECT_TRUE(mode.c_lflag & ECHO) << c.what;
        // No caret form of Esc may appear; such text would mean the line discipline echoed the
        // key.
        EXPECT_EQ(out.find("^["), std::string::npos) << c.what;
    }
}

TEST(HostTerminal, ScrollMovesAndBlanksLikeTheBios) {
    Pty pty(25, 80);
    Session s(pty);
    ASSERT_TRUE(s.term) << s.error;
    struct Case { bool up; int lines; const char* want; };  // rows 1..4 of column 5 afterwards
    // The rectangle is rows 1 to 4, columns 2 to 5. Scrolling up 1 turns A B C D into B C D and a
    // blank. A count of 0, or one larger than the height, such as 9, blanks every row, as the BIOS
    // scroll does.
    const std::vector<Case> table = {
        {true, 1, "BCD "}, {false, 1, " ABC"}, {true, 2, "CD  "}, {true, 0, "    "}, {false, 9, "    "},
    };
    for (const Case& c : table) {
        // Column 5 is refilled with A to D before each case, so the cases do not depend on each
        // other.
        for (int r = 1; r <= 4; ++r) screen_put_char(s.screen, r, 5, 0x07, 'A' + r - 1);
        screen_put_char(s.screen, 1, 6, 0x07, 'X');  // outside the rectangle
        if (c.up) screen_scroll_up(s.screen, 1, 2, 4, 5, 0x30, c.lines);
        else screen_scroll_down(s.screen, 1, 2, 4, 5, 0x30, c.lines);
        std::string got;
        // The low byte of a cell is its character; the attribute, 0x30 for blanked rows, is in the
        // high byte and is masked off.
        for (int r = 1; r <= 4; ++r) got += static_cast<char>(screen_read_cell(s.screen, r, 5) & 0xFF);
        EXPECT_EQ(got, c.want) << c.up << c.lines;
        // Column 6 lies outside the rectangle and must keep its X whatever the scroll.
        EXPECT_EQ(screen_read_cell(s.screen, 1, 6) & 0xFF, 'X');
    }
}

}  // namespace
}  // namespace kav
