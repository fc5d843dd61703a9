// Reading a fuzz input as a stream of small choices: each read takes bytes from
// the front and gives a neutral value once the input is used up, so every input
// is a valid run and the same bytes always make the same run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kav_fuzz {

[[noreturn]] inline void fail() { __builtin_trap(); }

// An invariant of the code under test; a violation stops the run at once.
inline void check(bool ok) {
    if (!ok) fail();
}

class Input {
public:
    Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    std::size_t left() const { return size_ - pos_; }

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t word() {
        const uint16_t low = byte();
        return static_cast<uint16_t>(low | (byte() << 8));
    }
    uint32_t dword() {
        const uint32_t low = word();
        return low | (static_cast<uint32_t>(word()) << 16);
    }
    // 0 .. n-1 (n > 0).
    unsigned below(unsigned n) { return n <= 256 ? byte() % n : word() % n; }
    bool flag() { return byte() & 1; }
    // Up to `max` bytes, the count taken first.
    std::string text(std::size_t max) {
        std::size_t n = below(static_cast<unsigned>(max + 1));
        std::string out;
        while (n-- > 0 && !empty()) out.push_back(static_cast<char>(byte()));
        return out;
    }
    // Everything not read yet.
    std::string_view rest() {
        std::string_view out(reinterpret_cast<const char*>(data_ + pos_), left());
        pos_ = size_;
        return out;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace kav_fuzz
