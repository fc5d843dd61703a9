// The directory list: every directory the search recorded, with a header entry
// for each drive, in the order recorded. Paths live in an arena so an entry costs
// a few bytes plus its path.
#pragma once

#include <algorithm>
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
        const bool identified = identity.known();
        const std::size_t head = identified ? identity_bytes : 0;
        char* at = room_for(head + path.size() + 1);
        if (at == nullptr) return false;  // past what an entry's offset can name
        if (identified) {
            std::memcpy(at, &identity.device, sizeof identity.device);
            std::memcpy(at + sizeof identity.device, &identity.inode, sizeof identity.inode);
            flags = static_cast<uint8_t>(flags | ENTRY_IDENTIFIED);
        }
        std::memcpy(at + head, path.data(), path.size());
        at[head + path.size()] = '\0';
        DirEntry e;
        e.flags = flags;
        e.date = date;
        e.time = time;
        e.attributes = attributes;
        e.path_offset = static_cast<uint32_t>(next_ - path.size() - 1);
        e.path_length = static_cast<uint32_t>(path.size());
        entries_.push_back(e);
        return true;
    }

    DirEntry& operator[](std::size_t i) { return entries_[i]; }
    const DirEntry& operator[](std::size_t i) const { return entries_[i]; }

    // The entry's path, NUL-terminated in the arena.
    const char* path(const DirEntry& e) const { return at(e.path_offset); }
    std::string_view path_view(const DirEntry& e) const { return {at(e.path_offset), e.path_length}; }
    const char* path(std::size_t i) const { return path(entries_[i]); }

    // The identity recorded with the entry; not known() when none was.
    DirIdentity identity(const DirEntry& e) const {
        DirIdentity id;
        if (!(e.flags & ENTRY_IDENTIFIED)) return id;
        const char* bytes = at(e.path_offset) - identity_bytes;
        std::memcpy(&id.device, bytes, sizeof id.device);
        std::memcpy(&id.inode, bytes + sizeof id.device, sizeof id.inode);
        return id;
    }

    std::vector<DirEntry>& entries() { return entries_; }
    const std::vector<DirEntry>& entries() const { return entries_; }

    void clear() {
        entries_.clear();
        blocks_.clear();
        next_ = 0;
        room_ = 0;
    }

private:
    static constexpr std::size_t identity_bytes = sizeof(DirIdentity::device) + sizeof(DirIdentity::inode);
    // The arena is blocks that never move once written, so the list grows
    // without copying what it holds: one buffer, doubled as it fills, holds
    // every path twice while it is copied. An entry's bytes lie in one block.
    // Offsets name slots of `slot` bytes, a block at the start of each: blocks
    // grow from a page to a slot, and what is longer than a slot has a block of
    // its own (its offset, that of its start, still names its slot).
    static constexpr std::size_t slot = std::size_t{1} << 20;
    static constexpr std::size_t first_block = slot >> 8;

    const char* at(uint32_t offset) const { return blocks_[offset / slot].data() + offset % slot; }

    // Room for `size` bytes, at `next_` once it is moved past them; nullptr when
    // an offset could not name them.
    char* room_for(std::size_t size) {
        if (size > room_) {
            const std::size_t start = blocks_.size() * slot;
            if (start + slot > std::size_t{UINT32_MAX} + 1) return nullptr;
            const std::size_t grown = first_block << std::min<std::size_t>(blocks_.size(), 8);
            const std::size_t capacity = std::max(std::min(slot, grown), size);
            blocks_.emplace_back().reserve(capacity);  // reserved, not written: no pages until used
            next_ = start;
            room_ = capacity;
        }
        std::vector<char>& block = blocks_[next_ / slot];
        const std::size_t used = block.size();
        block.resize(used + size);  // within what is reserved: never moves
        next_ += size;
        room_ -= size;
        return block.data() + used;
    }

    std::size_t capacity_;
    std::vector<DirEntry> entries_;
    std::vector<std::vector<char>> blocks_;
    std::size_t next_ = 0;  // the offset of the next byte written
    std::size_t room_ = 0;  // what the last block has left
};

}  // namespace kav
