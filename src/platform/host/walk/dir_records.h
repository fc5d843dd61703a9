// A directory read in large blocks: the records getdents64 fills, which the
// walker and the remover read without the C library's DIR (one system call
// for many names, and no lookups by path).
#pragma once

#include <cstdint>
#include <vector>

#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace kav {

struct LinuxDirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// "." or "..", which every listing holds.
inline bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

#ifdef __linux__
// Reads the directory open at `fd` from where it stands to its end, a block of
// `buffer`'s size at a time, and calls visit(record) for each record ("." and
// ".." too). False when a read failed (errno says why).
template <class Visit>
bool read_records(int fd, std::vector<char>& buffer, Visit&& visit) {
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (n < 0) return false;
        if (n == 0) return true;
        for (long off = 0; off < n;) {
            const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer.data() + off);
            off += d->d_reclen;
            visit(*d);
        }
    }
}
#endif

}  // namespace kav
