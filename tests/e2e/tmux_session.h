// Helpers for driving the real kav binary in tmux: a private tmux server per
// test, a temporary folder per test, the screen read back as text or with its
// colours, and polling with generous deadlines because the machine is busy.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_tree.h"

namespace kav_e2e {

namespace fs = std::filesystem;

inline std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    pclose(p);
    return out;
}

// The exit code of a shell command (-1 when it did not end normally).
inline int run_status(const std::string& command) {
    int rc = std::system(command.c_str());
    return rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Whether a program of that name is on PATH.
inline bool installed(const std::string& program) { return !run("command -v " + program + " 2>/dev/null").empty(); }
inline bool tmux_installed() { return installed("tmux"); }

// A word for sh, whatever it holds.
inline std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

inline std::u32string utf32(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? b : (b & (0x7F >> len));
        for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        out += cp;
        i += len;
    }
    return out;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// A fresh folder under the system's temporary directory, removed afterwards.
// Its real path is used, so that what kav shows can be compared with it.
class TempDir : public kav::test::TempTree {
public:
    explicit TempDir(const std::string& tag) : TempTree("e2e-" + tag) {}
    fs::path path() const { return root(); }
    // Makes the directories of a relative path (and its parents).
    fs::path mkdirs(const std::string& relative) const {
        fs::path p = path() / relative;
        fs::create_directories(p);
        return p;
    }
};

// One cell of a captured pane with colours: the character and the colour
// numbers of the 16-colour palette (-1 = the terminal's default).
struct Cell {
    char32_t ch = U' ';
    int fg = -1;
    int bg = -1;
};

// The pane as rows of cells, from `capture-pane -e -p`: the SGR sequences set
// the colours of the characters that follow them. Bold makes a basic
// foreground bright, as terminals show it.
inline std::vector<std::vector<Cell>> parse_coloured(const std::string& text) {
    std::vector<std::vector<Cell>> rows;
    std::u32string s = utf32(text);
    int fg = -1, bg = -1;
    bool bold = false;
    std::vector<Cell> row;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c == U'\n') {
            rows.push_back(row);
            row.clear();
            continue;
        }
        if (c == 0x1B && i + 1 < s.size() && s[i + 1] == U'[') {
            std::size_t j = i + 2;
            std::string params;
            while (j < s.size() && (s[j] == U';' || (s[j] >= U'0' && s[j] <= U'9'))) params += static_cast<char>(s[j++]);
            if (j < s.size() && s[j] == U'm') {
                std::vector<int> codes;
                std::stringstream ps(params);
                std::string item;
                while (std::getline(ps, item, ';')) codes.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
                if (codes.empty()) codes.push_back(0);
                for (std::size_t k = 0; k < codes.size(); ++k) {
                    int v = codes[k];
                    if (v == 0) {
                        fg = bg = -1;
                        bold = false;
                    } else if (v == 1) {
                        bold = true;
                    } else if (v == 22) {
                        bold = false;
                    } else if (v >= 30 && v <= 37) {
                        fg = v - 30;
                    } else if (v == 39) {
                        fg = -1;
                    } else if (v >= 40 && v <= 47) {
                        bg = v - 40;
                    } else if (v == 49) {
                        bg = -1;
                    } else if (v >= 90 && v <= 97) {
                        fg = v - 90 + 8;
                    } else if (v >= 100 && v <= 107) {
                        bg = v - 100 + 8;
                    } else if ((v == 38 || v == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
                        (v == 38 ? fg : bg) = codes[k + 2];
                        k += 2;
                    }
                }
            }
            i = j;
            continue;
        }
        Cell cell;
        cell.ch = c;
        cell.fg = bold && fg >= 0 && fg < 8 ? fg + 8 : fg;
        cell.bg = bg;
        row.push_back(cell);
    }
    if (!row.empty()) rows.push_back(row);
    return rows;
}

// A private tmux server with one session "kav" of 80 x 25. Every instance has
// a socket of its own: a server just killed may still be going away, and a new
// session on its socket would go down with it.
class TmuxSession {
public:
    explicit TmuxSession(const std::string& tag)
        : socket_("kav-e2e-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(next_serial())) {}
    ~TmuxSession() {
        tmux("kill-server");
        // tmux leaves its socket file behind.
        const char* dir = std::getenv("TMUX_TMPDIR");
        std::error_code ec;
        fs::remove(fs::path(dir && *dir ? dir : "/tmp") / ("tmux-" + std::to_string(getuid())) / socket_, ec);
    }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    std::string tmux(const std::string& args) {
        return run("tmux -u -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null");
    }
    // Starts the session running `script` (a file of sh commands) and waits
    // until its pane exists. A refused start is retried, within a bounded time;
    // a start that never succeeds fails the test.
    bool start(const fs::path& script, int columns = 80, int rows = 25) {
        const std::string command = "tmux -u -L " + socket_ + " -f /dev/null new-session -d -s kav -x " +
                                    std::to_string(columns) + " -y " + std::to_string(rows) + " " +
                                    quote("sh " + quote(script.string())) + " 2>/dev/null";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            if (run_status(command) == 0 &&
                wait_until([&] { return !tmux("list-panes -t kav -F '#{pane_id}'").empty(); }, 10))
                return true;
            tmux("kill-server");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } while (std::chrono::steady_clock::now() < deadline);
        ADD_FAILURE() << "tmux could not start a session on socket " << socket_;
        return false;
    }
    // Keys by tmux's names (Down, PgDn, F1, M-t, C-j, Enter, Escape, ...), one
    // send each so that every key arrives as a key of its own.
    void keys(const std::vector<std::string>& names) {
        for (const std::string& k : names) tmux("send-keys -t kav " + k);
    }
    void key(const std::string& name) { keys({name}); }
    // Text typed literally.
    void type(const std::string& text) { tmux("send-keys -t kav -l " + quote(text)); }

    std::vector<std::u32string> screen() {
        std::vector<std::u32string> out;
        for (const std::string& line : lines_of(tmux("capture-pane -p -t kav"))) out.push_back(utf32(line));
        return out;
    }
    std::vector<std::vector<Cell>> coloured_screen() { return parse_coloured(tmux("capture-pane -e -p -t kav")); }
    // A row of the screen as UTF-8 text ("" when the pane is shorter).
    std::string row(int r) {
        auto lines = rows();
        return r < static_cast<int>(lines.size()) ? lines[r] : std::string();
    }
    // Every row of the screen from one capture, as UTF-8 text: a test that
    // reads many rows of one screen captures it once.
    std::vector<std::string> rows() { return lines_of(tmux("capture-pane -p -t kav")); }
    std::string text() { return tmux("capture-pane -p -t kav"); }

    bool shows(const std::string& text) {
        std::u32string want = utf32(text);
        for (const auto& line : screen())
            if (line.find(want) != std::u32string::npos) return true;
        return false;
    }
    // Like shows, with lines the terminal wrapped joined again.
    bool shows_joined(const std::string& text) {
        return tmux("capture-pane -p -J -t kav").find(text) != std::string::npos;
    }
    // Polls until `done` holds, for `seconds` at most.
    bool wait_until(const std::function<bool()>& done, int seconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }
    bool wait_for(const std::string& text, int seconds = 20) {
        return wait_until([&] { return shows(text); }, seconds);
    }
    bool wait_gone(const std::string& text, int seconds = 20) {
        return wait_until([&] { return !shows(text); }, seconds);
    }
    // Waits until row `r` holds `text` at column `column` (UTF-8 compared as code points).
    bool wait_row(int r, const std::string& text, int column = 0, int seconds = 20) {
        std::u32string want = utf32(text);
        return wait_until(
            [&] {
                auto lines = screen();
                return r < static_cast<int>(lines.size()) && lines[r].compare(column, want.size(), want) == 0;
            },
            seconds);
    }

private:
    static int next_serial() {
        static std::atomic<int> serial{0};
        return ++serial;
    }
    std::string socket_;
};

// The real binaries under test.
inline std::string kav_binary() {
#ifdef KAV_BINARY
    return KAV_BINARY;
#else
    const char* b = std::getenv("KAV_BINARY");
    return b ? b : "";
#endif
}
inline std::string kavcfg_binary() {
#ifdef KAVCFG_BINARY
    return KAVCFG_BINARY;
#else
    return (fs::path(kav_binary()).parent_path() / "kavcfg").string();
#endif
}

// One run of kav in tmux: a tree under <tmp>/tree, the whole temporary folder
// mapped as drive C, the settings file written by kavcfg into <tmp>/here,
// which is the run's current directory, and HOME pointing into the folder so
// that the user's own settings stay out of it.
class KavRun {
public:
    explicit KavRun(const std::string& tag) : dir_(tag), tmux_(tag) {
        if (!dir_.ok()) return;
        work_ = dir_.mkdirs("here");
        tree_ = dir_.mkdirs("tree");
        dir_.mkdirs("home");
        cfg_ = work_ / "MOL.CFG";
    }
    fs::path root() const { return dir_.path(); }
    const fs::path& tree() const { return tree_; }
    const fs::path& work() const { return work_; }
    const fs::path& cfg() const { return cfg_; }
    TmuxSession& tmux() { return tmux_; }
    fs::path mkdirs(const std::string& relative) { return dir_.mkdirs("tree/" + relative); }

    // kavcfg with its arguments on this run's settings file; its output.
    std::string kavcfg(const std::string& args) {
        // With the programs' folder on PATH, as an install's is.
        return run("PATH=" + quote(fs::path(kavcfg_binary()).parent_path().string()) + ":\"$PATH\" " +
                   quote(kavcfg_binary()) + " --file " + quote(cfg_.string()) + " " + args + " 2>&1");
    }
    // The environment lines every script starts with.
    std::string environment() const {
        std::string s;
        s += "cd " + quote(work_.string()) + " || exit 1\n";
        s += "export KAV_DRIVES=" + quote(drives_.empty() ? "C=" + dir_.path().string() : drives_) + "\n";
        s += "export HOME=" + quote((dir_.path() / "home").string()) + "\n";
        s += "unset XDG_CONFIG_HOME XDG_CACHE_HOME KAV_CWD_FILE MQ MONO CGA BIOS BASH_ENV ENV ZDOTDIR\n";
        s += "export TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8\n";
        s += "export PATH=" + quote(fs::path(kav_binary()).parent_path().string()) + ":\"$PATH\"\n";
        return s;
    }
    // Starts kav with `args` (already quoted for sh) in a terminal of that
    // size. Before it the screen shows BEFORE-KAV, after it "KAV-EXIT=<code>".
    void start(const std::string& args, int columns = 80, int rows = 25) {
        fs::path script = dir_.path() / "run.sh";
        write_file(script, environment() + "clear\necho BEFORE-KAV\n" + quote(kav_binary()) + " " + args +
                               "\necho KAV-EXIT=$?\nexec sleep 600\n");
        tmux_.start(script, columns, rows);
    }
    // Starts an interactive bash without start-up files, in the run's folder
    // and environment.
    void start_bash() { start_shell("export PS1='$ '\nexec bash --norc --noprofile -i"); }
    // Starts `command` (sh lines that end by starting a shell without its
    // start-up files) in the run's folder and environment.
    void start_shell(const std::string& command) {
        fs::path script = dir_.path() / "run.sh";
        write_file(script, environment() + command + "\n");
        tmux_.start(script);
    }
    // Another drive map than the whole folder as C (KAV_DRIVES's form).
    void set_drives(const std::string& map) { drives_ = map; }
    // The list is up: the position text is on the last row.
    bool wait_list(int seconds = 20, int last_row = 24) { return tmux_.wait_row(last_row, "╘[", 0, seconds); }

private:
    TempDir dir_;
    TmuxSession tmux_;
    fs::path work_, tree_, cfg_;
    std::string drives_;
};

// The path shown on a list row: from column 27 to the last non-blank before the
// frame, with characters beyond ASCII as '?'.
inline std::string path_on_row(const std::string& row_utf8) {
    std::u32string row = utf32(row_utf8);
    if (row.size() < 28) return "";
    std::u32string p = row.substr(27, 78 - 27 + 1);
    while (!p.empty() && p.back() == U' ') p.pop_back();
    std::string out;
    for (char32_t c : p) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The highlighted list row: the one list row whose colours at `column`
// differ from every other list row's (the bar), or -1.
inline int highlighted_row(const std::vector<std::vector<Cell>>& rows, int column = 5, int first = 1,
                           int last = 23) {
    auto key = [&](int r) {
        const auto& row = rows[r];
        return static_cast<int>(row.size()) > column ? std::make_pair(row[column].fg, row[column].bg)
                                                     : std::make_pair(-2, -2);
    };
    if (static_cast<int>(rows.size()) <= last) return -1;
    for (int r = first; r <= last; ++r) {
        int same = 0;
        for (int o = first; o <= last; ++o)
            if (o != r && key(o) == key(r)) ++same;
        if (same == 0) return r;
    }
    return -1;
}

}  // namespace kav_e2e

// Skips an end-to-end test on a machine without tmux.
#define SKIP_WITHOUT_TMUX() \
    if (!kav_e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed"
