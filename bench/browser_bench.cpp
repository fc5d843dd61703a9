// How fast the list answers with a million entries: every key, and a date or
// path sort, on the simulated PC with a host-sized list. Prints the figures.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <ctime>
#include <malloc.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/list_file.h"
#include "browser/list_filter.h"
#include "browser/list_line.h"
#include "browser/sort.h"
#include "driver/context.h"
#include "platform/host/host_platform.h"
#include "platform/host/terminal/terminal.h"
#include "platform/pc/pc_disk.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "support/list_rig.h"

using namespace kav;
using Timer = std::chrono::steady_clock;

namespace {

// Shows drive-form paths the way the host does ("C:/home/x" as "/home/x").
struct HostLikeDisk : PcDisk {
    std::string display_path(const std::string& p) override {
        if (p.size() == 2) return p + " /";
        return p.substr(2);
    }
};

// The list's platform as in the tests, with the host's profile sized to `entries`.
struct Machine : kav::test::ListRig {
    HostLikeDisk disk;

    explicit Machine(std::size_t entries) {
        disk.set_drive('C', PcDriveKind::Fixed);
        platform.profile = host_profile();
        platform.profile.list_capacity = entries;
        machine.use(&Platform::disk, &disk);
        start();
        // A pseudo-random tree: paths and dates in no order.
        uint32_t seed = 12345;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
        ctx->list.append(0, 0, 0, 0, "C:");
        for (std::size_t i = 1; i < entries; ++i) {
            const uint32_t r = next();
            std::string path = "C:/home/user/project" + std::to_string(r % 97) + "/src/module" +
                               std::to_string((r >> 8) % 1000) + "/dir" + std::to_string(i);
            const uint16_t date = static_cast<uint16_t>(((10 + (r >> 20) % 30) << 9) | (1 + (r >> 4) % 12) << 5 |
                                                        (1 + (r >> 12) % 28));
            ctx->list.append(0, date, static_cast<uint16_t>(r & 0xBF7F), 0x10, path);
        }
    }
};

// The memory of the list itself beyond its paths, per entry: a list of
// `entries` as the host records them (each with its directory's identity),
// its allocations counted by the allocator.
double list_bytes_per_entry(std::size_t entries) {
    const auto in_use = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    const std::size_t before = in_use();
    std::size_t path_bytes = 0;
    {
        DirList list(entries);
        std::size_t peak = 0;
        for (std::size_t i = 0; i < entries; ++i) {
            const std::string path = "C:/home/user/project" + std::to_string(i % 97) + "/dir" + std::to_string(i);
            path_bytes += path.size();
            list.append(0, 0x5021, 0, 0x10, path, DirIdentity{2049, 1000000 + i});
            if ((i & (i + 1)) == 0 || i + 1 == entries) peak = std::max(peak, in_use() - before);
        }
        const std::size_t held = in_use() - before;
        std::printf("  list memory: %zu entries, paths %.1f MB, held %.1f MB, %.1f bytes an entry beyond its path\n",
                    entries, path_bytes / 1e6, held / 1e6, double(held - path_bytes) / double(entries));
        std::printf("               (peak while growing %.1f bytes an entry beyond its path)\n",
                    double(peak - path_bytes) / double(entries));
        return double(held - path_bytes) / double(entries);
    }
}

double ms(Timer::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs the browser with `keys` (then Esc) and returns the time per key,
// with the first page drawn beforehand so only the keys are counted.
double per_key(Machine& m, int key, int count, double& first_page_ms) {
    m.keyboard.clear();
    // First the entry alone.
    m.keyboard.push_key(KEY_ESC);
    auto t0 = Timer::now();
    browse_list(*m.ctx, browser_column_header, browser_key_line, 0x1F, 0x0F);
    first_page_ms = ms(Timer::now() - t0);
    for (int i = 0; i < count; ++i) m.keyboard.push_key(key);
    m.keyboard.push_key(KEY_ESC);
    t0 = Timer::now();
    browse_list(*m.ctx, browser_column_header, browser_key_line, 0x1F, 0x0F);
    const double total = ms(Timer::now() - t0) - first_page_ms;
    return total / count;
}

// The list on the host's terminal (a pseudo-terminal of 200 x 60, its output
// read and dropped by a thread): each PgDn draws a full screen of names with
// characters beyond ASCII and sends it. The time a key, all of it.
double host_page_key(std::size_t entries, int keys) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    struct winsize ws {};
    ws.ws_row = 60;
    ws.ws_col = 200;
    ioctl(master, TIOCSWINSZ, &ws);
    std::string error;
    auto term = HostTerminal::open(slave, error);
    if (!term) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return -1;
    }
    std::atomic<bool> done{false};
    std::atomic<bool> listed{false};  // the list's key line has been drawn
    std::thread drain([&] {
        char buffer[65536];
        std::string tail;
        while (!done) {
            struct pollfd p = {master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            if (listed) continue;
            tail.append(buffer, static_cast<std::size_t>(n));
            if (tail.find("ESC=Exit") != std::string::npos) listed = true;
            if (tail.size() > 16) tail.erase(0, tail.size() - 16);
        }
    });
    Machine m(0);
    m.platform.profile.list_capacity = entries;
    m.machine.use(&Platform::video, nullptr).use(&Platform::display, term.get()).use(&Platform::keyboard, term.get());
    m.start();
    m.ctx->list.append(0, 0, 0, 0, "C:");
    const char* names[] = {"caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xf0\x9f\x9a\x80rocket", "plain"};
    for (std::size_t i = 1; i < entries; ++i)
        m.ctx->list.append(0, 0x5021, 0, 0x10, "C:/home/user/" + std::string(names[i % 4]) + "/dir" + std::to_string(i));
    std::string input;
    for (int i = 0; i < keys; ++i) input += "\x1b[6~";  // PgDn
    input += "\x1bx";                                     // Alt+X ends the list
    // Raw input before the keys arrive: the first drawing takes the terminal.
    screen_put_string(m.ctx->screen, 5, 0, 0x07, "list");
    term->present();
    term->flush();
    // The list forgets what was typed before it was shown: the keys go once it
    // is drawn, and a moment later, when it has forgotten.
    auto t0 = Timer::now();
    std::thread typist([&] {
        while (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        t0 = Timer::now();
        for (std::size_t at = 0; at < input.size();) {
            const ssize_t n = ::write(master, input.data() + at, std::min<std::size_t>(input.size() - at, 1024));
            if (n > 0) at += static_cast<std::size_t>(n);
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    browse_list(*m.ctx, browser_column_header, browser_key_line, 0x1F, 0x70);
    const auto t1 = Timer::now();
    typist.join();
    const double each = ms(t1 - t0) / keys;
    term->close();
    done = true;
    drain.join();
    ::close(slave);
    ::close(master);
    return each;
}

// The filter line: each query typed a character at a time, as the list
// narrows it (the first character over the whole list, each further one over
// what the one before left where it only asks for more), and one Backspace,
// which widens it over the whole list again. Prints the slowest keystroke.
// Processor time of this thread, in ms: on a busy machine the wall time
// counts the others' work too.
double thread_ms() {
    struct timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double filter_keys(Machine& m) {
    const std::vector<std::string> queries = {"module42", "project7 src dir9", "dir12*", "~modl", "zzz"};
    double worst = 0;
    for (const std::string& query : queries) {
        ListFilter filter;
        double slowest = 0, first = 0, slowest_cpu = 0;
        for (std::size_t n = 1; n <= query.size(); ++n) {
            const auto t0 = Timer::now();
            const double c0 = thread_ms();
            filter.narrow(*m.ctx, query.substr(0, n));
            const double t = ms(Timer::now() - t0);
            slowest_cpu = std::max(slowest_cpu, thread_ms() - c0);
            if (n == 1) first = t;
            slowest = std::max(slowest, t);
        }
        const std::size_t shown = filter.size(m.ctx->list);
        const auto t0 = Timer::now();
        const double c0 = thread_ms();
        filter.narrow(*m.ctx, query.substr(0, query.size() - 1));
        const double back = ms(Timer::now() - t0);
        slowest_cpu = std::max(slowest_cpu, thread_ms() - c0);
        slowest = std::max(slowest, back);
        worst = std::max(worst, slowest);
        std::printf("  filter %-20s %8zu shown, first key %5.1f ms, slowest %5.1f ms (processor %5.1f ms), "
                    "Backspace %5.1f ms\n",
                    ("\"" + query + "\"").c_str(), shown, first, slowest, slowest_cpu, back);
    }
    return worst;
}

// The whole key path of the filter line in the list: "/", a query, Backspace
// and Esc, a key each, the page drawn after each. The time a key.
double filter_in_list(Machine& m) {
    double first_page = 0;
    m.keyboard.clear();
    m.keyboard.push_key(KEY_ESC);
    auto t0 = Timer::now();
    browse_list(*m.ctx, browser_column_header, browser_key_line, 0x1F, 0x0F);
    first_page = ms(Timer::now() - t0);
    const std::string typed = "/module42";
    for (char c : typed) m.keyboard.push_key(c);
    m.keyboard.push_key(KEY_BACKSPACE);
    m.keyboard.push_key(KEY_ESC);
    m.keyboard.push_key(KEY_ESC);
    t0 = Timer::now();
    browse_list(*m.ctx, browser_column_header, browser_key_line, 0x1F, 0x0F);
    return (ms(Timer::now() - t0) - first_page) / static_cast<double>(typed.size() + 2);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t entries = argc > 1 ? std::stoul(argv[1]) : 1000000;
    // "filter" after the count: only the filter's figures.
    const bool filter_only = argc > 2 && std::string(argv[2]) == "filter";
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("browser with %zu entries (simulated PC, host-sized list, host-form paths)\n", entries);
    auto t0 = Timer::now();
    Machine m(entries);
    std::printf("  building the list            %9.1f ms\n", ms(Timer::now() - t0));

    struct KeyCase {
        const char* name;
        int key;
        int count;
    };
    const std::vector<KeyCase> keys = {
        {"Down (one line, scrolling)", KEY_DOWN, 20000},  {"Up", KEY_UP, 20000},
        {"PgDn", KEY_PGDN, 2000},                       {"PgUp", KEY_PGUP, 2000},
        {"Right (horizontal)", KEY_RIGHT, 500},          {"Left", KEY_LEFT, 500},
        {"End", KEY_END, 2000},                          {"Home", KEY_HOME, 2000},
        {"Ctrl+End", KEY_CTRL_END, 500},                 {"Ctrl+Home", KEY_CTRL_HOME, 500},
    };
    if (filter_only) {
        std::printf("  filter, slowest keystroke    %9.1f ms (limit 50 ms)\n", filter_keys(m));
        std::printf("  filter line in the list      %9.1f ms a key, the page drawn\n", filter_in_list(m));
        return 0;
    }
    double first_page = 0;
    double worst = 0;
    for (const KeyCase& k : keys) {
        const double each = per_key(m, k.key, k.count, first_page);
        worst = std::max(worst, each);
        std::printf("  %-28s %9.3f ms a key\n", k.name, each);
    }
    std::printf("  opening the list (first page) %8.1f ms\n", first_page);
    std::printf("  slowest key                  %9.3f ms (limit 10 ms)\n", worst);
    const double filter_worst = filter_keys(m);
    std::printf("  filter, slowest keystroke    %9.1f ms (limit 50 ms)\n", filter_worst);
    std::printf("  filter line in the list      %9.1f ms a key, the page drawn\n", filter_in_list(m));

    list_bytes_per_entry(entries);

    {
        Machine fresh(entries);
        t0 = Timer::now();
        write_list_file(*fresh.ctx);
        const PcNode* file = fresh.disk.lookup("C:\\KAV.LST");
        std::printf("  KAV.LST written              %9.1f ms, %zu bytes\n", ms(Timer::now() - t0),
                    file && file->body ? file->body->bytes.size() : std::size_t(0));
    }

    for (char order : {'D', 'P'}) {
        Machine fresh(entries);
        fresh.ctx->browser.sort_key = order;
        t0 = Timer::now();
        const std::clock_t c0 = std::clock();
        sort_entries(*fresh.ctx);
        const double t = ms(Timer::now() - t0);
        std::printf("  (processor time %.1f ms)\n", 1000.0 * double(std::clock() - c0) / CLOCKS_PER_SEC);
        std::printf("  sort by %-4s                  %9.1f ms (limit 1000 ms)\n", order == 'D' ? "date" : "path", t);
    }
    // Last: it needs the keys to reach a pseudo-terminal in time.
    const int host_keys = 2000;
    const double host = host_page_key(entries, host_keys);
    std::printf("  host terminal 200x60, PgDn   %9.3f ms a key, the screen sent (limit 10 ms)\n", host);
    return 0;
}
