// The directory list: every directory the search recorded, with a header entry
// for each drive, in the order recorded. Paths live in one arena so an entry costs
// a few bytes plus its path.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/dir_identity.h"

namespace kav {

enum : uint8_t {
    ENTRY_DELETED = 2,
    ENTRY_IDENTIFIED = 0x80,  // the arena holds the directory's identity before its path
};

struct DirEntry {
    uint8_t flags = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    uint8_t attributes = 0;
    uint32_t path_offset = 0;  // into DirList's arena
    uint32_t path_length = 0;
};

class DirList {
public:
    explicit DirList(std::size_t capacity = 400) : capacity_(capacity) {}

    std::size_t count() const { return entries_.size(); }
    std::size_t capacity() const { return capacity_; }
    void set_capacity(std::size_t capacity) { capacity_ = capacity; }
    bool full() const { return entries_.size() >= capacity_; }

    // Appends an entry; false (and nothing written) when the list is full. A
    // known `identity` is kept with the path (the PC's entries have none and
    // cost nothing more).
    bool append(uint8_t flags, uint16_t date, uint16_t time, uint8_t attributes,
                std::string_view path, const DirIdentity& identity = {}) {
        if (full()) return false;
        if (identity.known()) {
            char bytes[sizeof identity.device + sizeof identity.inode];
            std::memcpy(bytes, &identity.device, sizeof identity.device);
            std::memcpy(bytes + sizeof identity.device, &identity.inode, sizeof identity.inode);
            arena_.insert(arena_.end(), bytes, bytes + sizeof bytes);
            flags = static_cast<uint8_t>(flags | ENTRY_IDENTIFIED);
        }
        DirEntry e;
        e.flags = flags;
        e.date = date;
        e.time = time;
        e.attributes = attributes;
        e.path_offset = static_cast<uint32_t>(arena_.size());
        e.path_length = static_cast<uint32_t>(path.size());
        arena_.insert(arena_.end(), path.begin(), path.end());
        arena_.push_back('\0');
        entries_.push_back(e);
        return true;
    }

    DirEntry& operator[](std::size_t i) { return entries_[i]; }
    const DirEntry& operator[](std::size_t i) const { return entries_[i]; }

    // The entry's path, NUL-terminated in the arena.
    const char* path(const DirEntry& e) const { return arena_.data() + e.path_offset; }
    std::string_view path_view(const DirEntry& e) const {
        return {arena_.data() + e.path_offset, e.path_length};
    }
    const char* path(std::size_t i) const { return path(entries_[i]); }

    // The identity recorded with the entry; not known() when none was.
    DirIdentity identity(const DirEntry& e) const {
        DirIdentity id;
        if (!(e.flags & ENTRY_IDENTIFIED)) return id;
        const char* at = arena_.data() + e.path_offset - sizeof id.device - sizeof id.inode;
        std::memcpy(&id.device, at, sizeof id.device);
        std::memcpy(&id.inode, at + sizeof id.device, sizeof id.inode);
        return id;
    }

    std::vector<DirEntry>& entries() { return entries_; }
    const std::vector<DirEntry>& entries() const { return entries_; }

    void clear() {
        entries_.clear();
        arena_.clear();
    }

private:
    std::size_t capacity_;
    std::vector<DirEntry> entries_;
    std::vector<char> arena_;
};

}  // namespace kav
