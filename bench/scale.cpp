// Helper of the scale benchmark (bench/scale.sh).
//
//   scale generate ROOT DIRS [SEED]
//       makes about DIRS directories under ROOT (which must not exist), shaped
//       like a developer's disk: users' project checkouts, each with a .git
//       of 256 object folders, a source tree, node_modules (some nested) and a
//       build folder named `target` (about one directory in a thousand); per
//       100,000 directories one folder of 12,000 subdirectories and one chain
//       300 levels deep. Prints the number made and of those named `target`.
//   scale floor ROOT THREADS
//       the floor of any walk on THREADS threads: every directory opened and
//       read once, no stat; prints the directories read and the seconds taken.
//   scale statx ROOT THREADS
//       the floor of an exact validated cache: every directory's path gathered
//       first (not timed), then one statx by path each on THREADS threads;
//       prints the directories and the seconds of the statx part.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/walk/dir_records.h"

namespace {

long made = 0;
long targets = 0;

bool make(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0) return false;
    ++made;
    return true;
}

const char* words[] = {"src",   "lib",   "include", "docs",  "test",  "util",   "core", "api",
                       "model", "views", "assets",  "tools", "cmd",   "server", "web",  "pkg"};

void project(const std::string& p, std::mt19937_64& rng) {
    make(p);
    make(p + "/.git");
    for (const char* d : {"hooks", "info", "refs", "refs/heads", "refs/tags", "objects", "logs"}) make(p + "/.git/" + d);
    for (int i = 0; i < 256; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", i);
        make(p + "/.git/objects/" + hex);
    }
    // A source tree: each new folder under a random earlier one.
    std::vector<std::string> src{p + "/src"};
    make(src[0]);
    for (int i = 0; i < 40; ++i) {
        const std::string& parent = src[rng() % src.size()];
        std::string path = parent + "/" + words[rng() % 16] + std::to_string(i);
        if (make(path)) src.push_back(std::move(path));
    }
    const std::string nm = p + "/node_modules";
    make(nm);
    for (int k = 0; k < 80; ++k) {
        const std::string pkg = nm + "/pkg" + std::to_string(k);
        make(pkg);
        for (const char* d : {"lib", "dist", "test"}) make(pkg + "/" + d);
        if (k % 10 == 0) {
            make(pkg + "/node_modules");
            for (int j = 0; j < 3; ++j) {
                const std::string inner = pkg + "/node_modules/dep" + std::to_string(j);
                make(inner);
                for (const char* d : {"lib", "dist"}) make(inner + "/" + d);
            }
        }
    }
    const std::string t = p + "/target";
    if (make(t)) ++targets;
    for (const char* d : {"debug", "debug/build", "debug/deps", "debug/incremental", "debug/.fingerprint"})
        make(t + "/" + d);
    for (int i = 0; i < 190; ++i) make(t + "/debug/incremental/crate-" + std::to_string(rng() % 1000000) + "-" + std::to_string(i));
}

int generate(const std::string& root, long dirs, unsigned seed) {
    if (!make(root)) {
        std::perror(root.c_str());
        return 1;
    }
    --made;
    std::mt19937_64 rng(seed);
    long next_wide = 0;
    for (int user = 0; made < dirs; ++user) {
        const std::string u = root + "/u" + std::to_string(user);
        make(u);
        make(u + "/projects");
        for (int j = 0; j < 50 && made < dirs; ++j) {
            project(u + "/projects/p" + std::to_string(j), rng);
            if (made >= next_wide && made + 12300 <= dirs) {
                // One wide folder and one deep chain per 100,000 directories.
                const std::string w = u + "/cache" + std::to_string(next_wide);
                make(w);
                for (int i = 0; i < 12000; ++i) make(w + "/e" + std::to_string(i));
                std::string chain = u + "/deep" + std::to_string(next_wide);
                for (int i = 0; i < 300; ++i) {
                    make(chain);
                    chain += "/d";
                }
                next_wide += 100000;
            }
        }
    }
    std::printf("%ld directories, %ld named target\n", made, targets);
    return 0;
}


// A shared stack of directories still to read, by path (the floor of a walk
// that keeps no descriptors).
struct Work {
    std::mutex mutex;
    std::vector<std::string> todo;
    int busy = 0;
    std::atomic<long> read{0};
    std::vector<std::string>* all = nullptr;  // gathered paths, when asked for
};

void reader(Work& w) {
    std::vector<char> buf(1 << 16);
    std::vector<std::string> found;
    for (;;) {
        std::string path;
        {
            std::unique_lock<std::mutex> lock(w.mutex);
            while (w.todo.empty()) {
                if (w.busy == 0) return;
                lock.unlock();
                std::this_thread::yield();
                lock.lock();
            }
            path = std::move(w.todo.back());
            w.todo.pop_back();
            ++w.busy;
        }
        found.clear();
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            w.read.fetch_add(1);
            kav::read_records(fd, buf, [&](const kav::LinuxDirent64& d) {
                if (d.d_type == DT_DIR && !kav::is_dot_or_dot_dot(d.d_name)) found.push_back(path + "/" + d.d_name);
            });
            ::close(fd);
        }
        std::lock_guard<std::mutex> lock(w.mutex);
        if (w.all) w.all->insert(w.all->end(), found.begin(), found.end());
        for (std::string& f : found) w.todo.push_back(std::move(f));
        --w.busy;
    }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void read_tree(const std::string& root, int threads, Work& w) {
    w.todo.push_back(root);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) pool.emplace_back([&w] { reader(w); });
    for (std::thread& t : pool) t.join();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "generate") == 0)
        return generate(argv[2], std::atol(argv[3]), argc > 4 ? static_cast<unsigned>(std::atol(argv[4])) : 1u);
    if (argc == 4 && std::strcmp(argv[1], "floor") == 0) {
        Work w;
        const auto start = std::chrono::steady_clock::now();
        read_tree(argv[2], std::max(1, std::atoi(argv[3])), w);
        std::printf("%ld %.3f\n", w.read.load(), seconds_since(start));
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "statx") == 0) {
        std::vector<std::string> all;
        Work w;
        w.all = &all;
        read_tree(argv[2], 2, w);
        const int threads = std::max(1, std::atoi(argv[3]));
        std::atomic<std::size_t> next{0};
        std::atomic<long> ok{0};
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        for (int i = 0; i < threads; ++i)
            pool.emplace_back([&] {
                struct statx sx;
                for (std::size_t k; (k = next.fetch_add(1)) < all.size();)
                    if (::statx(AT_FDCWD, all[k].c_str(), AT_SYMLINK_NOFOLLOW,
                                STATX_TYPE | STATX_MODE | STATX_INO | STATX_MTIME | STATX_CTIME, &sx) == 0)
                        ok.fetch_add(1);
            });
        for (std::thread& t : pool) t.join();
        std::printf("%ld %.3f\n", ok.load(), seconds_since(start));
        return 0;
    }
    std::fprintf(stderr, "usage: scale generate ROOT DIRS [SEED] | scale floor ROOT THREADS | scale statx ROOT THREADS\n");
    return 2;
}
