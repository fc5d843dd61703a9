// The terminal input decoder with random bytes fed in random pieces: every
// byte is used up once nothing more is coming, only keystrokes a PC keyboard
// can give come out, never more keys than bytes, and how the bytes were cut
// into pieces does not change the keys.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/host/terminal/key_decoder.h"

using namespace kav;
using kav_fuzz::check;

namespace {

bool valid(const KeyStroke& k) {
    if (k.ascii != 0) return true;  // a character (code page 437), any scan code
    // An extended key: a scan code of the PC keyboard (Ctrl+@ is 03h).
    return k.scan >= 0x01 && k.scan <= 0xA6;
}

std::vector<KeyStroke> drain(KeyDecoder& d) {
    std::vector<KeyStroke> out;
    KeyStroke k;
    while (d.next(k)) {
        check(valid(k));
        out.push_back(k);
    }
    return out;
}

// Feeds everything, then says nothing more is coming.
std::vector<KeyStroke> finish(KeyDecoder& d, std::vector<KeyStroke> keys) {
    for (int round = 0; d.incomplete() && round < 4; ++round) {
        d.expire();
        for (const KeyStroke& k : drain(d)) keys.push_back(k);
    }
    check(!d.incomplete());
    KeyStroke k;
    check(!d.next(k));
    return keys;
}

bool same(const std::vector<KeyStroke>& a, const std::vector<KeyStroke>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].ascii != b[i].ascii || a[i].scan != b[i].scan) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kav_fuzz::Input in(data, size);
    const bool utf8 = in.flag();
    const uint8_t cut = in.byte();
    const std::string bytes(in.rest());

    // All at once.
    KeyDecoder whole(utf8);
    whole.feed(bytes);
    const std::vector<KeyStroke> keys = finish(whole, drain(whole));
    check(keys.size() <= bytes.size());

    // In pieces, taking the keys out after each piece.
    KeyDecoder pieces(utf8);
    std::vector<KeyStroke> got;
    std::size_t at = 0;
    unsigned step = 1 + (cut & 7);
    while (at < bytes.size()) {
        const std::size_t n = std::min<std::size_t>(step, bytes.size() - at);
        pieces.feed(bytes.data() + at, n);
        at += n;
        for (const KeyStroke& k : drain(pieces)) got.push_back(k);
        step = 1 + ((step * 5 + cut) & 7);
    }
    got = finish(pieces, got);
    check(same(keys, got));

    // Forgetting leaves nothing behind.
    KeyDecoder cleared(utf8);
    cleared.feed(bytes);
    cleared.clear();
    KeyStroke k;
    check(!cleared.incomplete() && !cleared.next(k));
    return 0;
}
