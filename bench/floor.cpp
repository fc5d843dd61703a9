// Helper of the search benchmark.
//
//   floor generate ROOT DIRS FILES MATCHES [SEED]
//       makes a tree of DIRS directories and FILES files under ROOT (which must
//       not exist), MATCHES of the directories named after "target" in mixed
//       case and with extensions, a few symbolic links among the rest.
//   floor ROOT
//       the floor of any walk: opens and reads every directory of ROOT once
//       (one thread, no stat, no mount test: the generated tree has no mounts)
//       and prints the number of directories read.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

int generate(const std::string& root, long dirs, long files, long matches, unsigned seed) {
    if (::mkdir(root.c_str(), 0755) != 0) {
        std::perror(root.c_str());
        return 1;
    }
    std::mt19937_64 rng(seed);
    const char* words[] = {"src", "lib", "include", "docs", "test", "build", "data", "assets", "node_modules",
                           "vendor", "cache", "tmp", "images", "scripts", "config", "old", "backup", "Work",
                           ".git", ".config", "a b", "misc"};
    const char* targets[] = {"target", "Target", "TARGET", "target.old", "Target.v2.bak", "target.d"};
    const long word_count = sizeof words / sizeof words[0];
    std::vector<std::string> made = {root};
    made.reserve(static_cast<std::size_t>(dirs) + 1);
    // Spread the matching directories evenly over the creation order.
    const long step = matches > 0 ? std::max(1L, dirs / matches) : dirs + 1;
    long matched = 0;
    for (long i = 0; i < dirs; ++i) {
        // Uniform parents give a realistic, logarithmic depth.
        const std::string& parent = made[rng() % made.size()];
        std::string name;
        if (matched < matches && i % step == step / 2) {
            name = targets[matched % 6];
            ++matched;
        } else {
            name = words[rng() % word_count];
            name += std::to_string(i);
        }
        std::string path = parent + "/" + name;
        if (::mkdir(path.c_str(), 0755) != 0) {
            // Same name twice under one parent (only targets can collide).
            path += "_" + std::to_string(i);
            if (::mkdir(path.c_str(), 0755) != 0) continue;
        }
        made.push_back(std::move(path));
    }
    for (long i = 0; i < files; ++i) {
        const std::string path = made[rng() % made.size()] + "/file" + std::to_string(i) + ".txt";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) ::close(fd);
    }
    // A few links to directories: no walker may follow or report them.
    for (int i = 0; i < 20; ++i) {
        const std::string& from = made[rng() % made.size()];
        const std::string link = made[rng() % made.size()] + "/link" + std::to_string(i);
        (void)!::symlink(from.c_str(), link.c_str());
    }
    std::printf("%zu directories, %ld files, %ld matching\n", made.size() - 1, files, matched);
    return 0;
}

struct Dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

long read_all(int fd, std::vector<char>& buf) {
    long count = 1;
    std::vector<std::string> subdirs;
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buf.data(), buf.size());
        if (n <= 0) break;
        for (long off = 0; off < n;) {
            auto* d = reinterpret_cast<Dirent64*>(buf.data() + off);
            off += d->d_reclen;
            if (d->d_type != DT_DIR) continue;
            if (d->d_name[0] == '.' && (d->d_name[1] == 0 || (d->d_name[1] == '.' && d->d_name[2] == 0))) continue;
            subdirs.emplace_back(d->d_name);
        }
    }
    for (const std::string& name : subdirs) {
        const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        count += read_all(child, buf);
        ::close(child);
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && std::strcmp(argv[1], "generate") == 0)
        return generate(argv[2], std::atol(argv[3]), std::atol(argv[4]), std::atol(argv[5]),
                        argc > 6 ? static_cast<unsigned>(std::atol(argv[6])) : 1u);
    if (argc != 2) {
        std::fprintf(stderr, "usage: floor generate ROOT DIRS FILES MATCHES [SEED] | floor ROOT\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<char> buf(1 << 16);
    std::printf("%ld\n", read_all(fd, buf));
    ::close(fd);
    return 0;
}
