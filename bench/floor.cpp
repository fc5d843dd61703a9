// Helper of the search benchmark.
//
//   floor generate ROOT DIRS FILES MATCHES [SEED]
//       makes a tree of DIRS directories and FILES files under ROOT (which must
//       not exist), MATCHES of the directories named after "target" in mixed
//       case and with extensions, a few symbolic links among the rest.
//   floor generate-text ROOT DIRS FILES MATCHES [SEED]
//       the same with a third of the names in UTF-8 beyond ASCII (Latin with
//       accents, Greek, CJK) and the matching directories named after "été".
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

#include "platform/host/walk/dir_records.h"

namespace {

int generate(const std::string& root, long dirs, long files, long matches, unsigned seed, bool text) {
    if (::mkdir(root.c_str(), 0755) != 0) {
        std::perror(root.c_str());
        return 1;
    }
    std::mt19937_64 rng(seed);
    const char* words[] = {"src", "lib", "include", "docs", "test", "build", "data", "assets", "node_modules",
                           "vendor", "cache", "tmp", "images", "scripts", "config", "old", "backup", "Work",
                           ".git", ".config", "a b", "misc"};
    const char* text_words[] = {"caf\xc3\xa9", "\xc3\x84rger", "stra\xc3\x9f" "e", "donn\xc3\xa9" "es",
                                "r\xc3\xa9sum\xc3\xa9", "na\xc3\xafve", "\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1",
                                "\xce\xbb\xcf\x8c\xce\xb3\xce\xbf\xcf\x82", "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1",
                                "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xe6\x96\x87\xe6\x9b\xb8", "\xe6\x9d\xb1\xe4\xba\xac"};
    const char* targets[] = {"target", "Target", "TARGET", "target.old", "Target.v2.bak", "target.d"};
    const char* text_targets[] = {"\xc3\xa9t\xc3\xa9", "\xc3\x89t\xc3\xa9", "\xc3\x89T\xc3\x89",
                                  "\xc3\xa9t\xc3\xa9.old", "\xc3\x89t\xc3\xa9.v2.bak", "\xc3\xa9t\xc3\xa9.d"};
    const long word_count = sizeof words / sizeof words[0];
    const long text_word_count = sizeof text_words / sizeof text_words[0];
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
            name = (text ? text_targets : targets)[matched % 6];
            ++matched;
        } else {
            name = text && i % 3 == 0 ? text_words[rng() % text_word_count] : words[rng() % word_count];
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


long read_all(int fd, std::vector<char>& buf) {
    long count = 1;
    std::vector<std::string> subdirs;
    kav::read_records(fd, buf, [&](const kav::LinuxDirent64& d) {
        if (d.d_type == DT_DIR && !kav::is_dot_or_dot_dot(d.d_name)) subdirs.emplace_back(d.d_name);
    });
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
    const bool text = argc >= 6 && std::strcmp(argv[1], "generate-text") == 0;
    if (argc >= 6 && (text || std::strcmp(argv[1], "generate") == 0))
        return generate(argv[2], std::atol(argv[3]), std::atol(argv[4]), std::atol(argv[5]),
                        argc > 6 ? static_cast<unsigned>(std::atol(argv[6])) : 1u, text);
    if (argc != 2) {
        std::fprintf(stderr, "usage: floor generate[-text] ROOT DIRS FILES MATCHES [SEED] | floor ROOT\n");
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
