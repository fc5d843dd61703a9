// A directory read in large blocks: the records getdents64 fills, which the
// walker and the remover read without the C library's DIR (one system call
// for many names, and no lookups by path).
#pragma once

#include <cstdint>

namespace kav {

struct LinuxDirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

}  // namespace kav
