#include "search/name_text.h"

#include <utf8proc.h>

#include <vector>

namespace kav {

namespace {

const utf8proc_uint8_t* bytes_of(std::string_view s) { return reinterpret_cast<const utf8proc_uint8_t*>(s.data()); }

// Splits `text` into the longest runs of valid UTF-8 (given to `run`) and the
// single bytes between them that belong to no valid sequence (given to `stray`).
template <class Run, class Stray>
void split_valid(std::string_view text, Run run, Stray stray) {
    const utf8proc_uint8_t* p = bytes_of(text);
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t n =
            utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(text.size() - i), &c);
        if (n > 0) {
            i += static_cast<std::size_t>(n);
            continue;
        }
        if (start < i) run(text.substr(start, i - start));
        stray(p[i]);
        start = ++i;
    }
    if (start < i) run(text.substr(start, i - start));
}

// The characters of a valid UTF-8 run transformed by the library as `options`
// say, in `buffer` (grown as needed); returns how many.
std::size_t transform(std::string_view run, int options, std::vector<utf8proc_int32_t>& buffer) {
    const auto opts = static_cast<utf8proc_option_t>(options);
    for (;;) {
        const utf8proc_ssize_t n = utf8proc_decompose(bytes_of(run), static_cast<utf8proc_ssize_t>(run.size()),
                                                      buffer.data(), static_cast<utf8proc_ssize_t>(buffer.size()), opts);
        if (n < 0) {
            // A run that passed the decoder is not refused; should it be, its
            // characters stand as they are.
            buffer.clear();
            for (std::size_t i = 0; i < run.size();) {
                utf8proc_int32_t c = 0;
                const utf8proc_ssize_t k =
                    utf8proc_iterate(bytes_of(run) + i, static_cast<utf8proc_ssize_t>(run.size() - i), &c);
                if (k <= 0) break;
                buffer.push_back(c);
                i += static_cast<std::size_t>(k);
            }
            return buffer.size();
        }
        if (static_cast<std::size_t>(n) <= buffer.size()) {
            if (options & UTF8PROC_COMPOSE) {
                const utf8proc_ssize_t m = utf8proc_normalize_utf32(buffer.data(), n, opts);
                return m < 0 ? static_cast<std::size_t>(n) : static_cast<std::size_t>(m);
            }
            return static_cast<std::size_t>(n);
        }
        buffer.resize(static_cast<std::size_t>(n));
    }
}

std::vector<utf8proc_int32_t>& scratch() {
    thread_local std::vector<utf8proc_int32_t> buffer(64);
    return buffer;
}

// The full case folding of one character (ß gives ss), in `out`; how many.
int full_fold(utf8proc_int32_t c, utf8proc_int32_t (&out)[8]) {
    int boundclass = 0;
    const utf8proc_ssize_t n = utf8proc_decompose_char(c, out, 8, UTF8PROC_CASEFOLD, &boundclass);
    if (n < 1 || n > 8) {
        out[0] = c;
        return 1;
    }
    return static_cast<int>(n);
}

// Simple case folding: one character to one. Where the library's (full)
// folding gives one character, that is it. Where it gives several (ß, ẞ, İ),
// the simple folding is the lower-case letter when that folds the same way
// (ẞ to ß), else the character itself (ß, İ).
char32_t simple_fold(utf8proc_int32_t c) {
    if (c < 0x80) return static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    utf8proc_int32_t folded[8];
    const int n = full_fold(c, folded);
    if (n == 1) return static_cast<char32_t>(folded[0]);
    const utf8proc_int32_t lower = utf8proc_tolower(c);
    if (lower != c) {
        utf8proc_int32_t lower_folded[8];
        const int m = full_fold(lower, lower_folded);
        bool same = m == n;
        for (int i = 0; same && i < n; ++i) same = folded[i] == lower_folded[i];
        if (same) return static_cast<char32_t>(lower);
    }
    return static_cast<char32_t>(c);
}

void append_utf8(std::string& out, utf8proc_int32_t c) {
    utf8proc_uint8_t bytes[4];
    const utf8proc_ssize_t n = utf8proc_encode_char(c, bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

constexpr int nfc = UTF8PROC_STABLE | UTF8PROC_COMPOSE;
// Letters without accents or case: decomposed, marks dropped, fully folded.
constexpr int bare = UTF8PROC_STABLE | UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK;

// The folded NFC spelling of a name as UTF-8, stray bytes kept as they are.
void append_folded(std::string& out, std::string_view name) {
    std::vector<utf8proc_int32_t>& buffer = scratch();
    split_valid(
        name,
        [&](std::string_view run) {
            const std::size_t n = transform(run, nfc, buffer);
            for (std::size_t i = 0; i < n; ++i) append_utf8(out, static_cast<utf8proc_int32_t>(simple_fold(buffer[i])));
        },
        [&](unsigned char byte) { out.push_back(static_cast<char>(byte)); });
}

}  // namespace

void fold_name(std::string_view name, std::u32string& out) {
    out.clear();
    if (is_ascii(name)) {
        for (char c : name) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char32_t>(c + 32) : static_cast<char32_t>(c));
        return;
    }
    std::vector<utf8proc_int32_t>& buffer = scratch();
    split_valid(
        name,
        [&](std::string_view run) {
            const std::size_t n = transform(run, nfc, buffer);
            for (std::size_t i = 0; i < n; ++i) {
                if (buffer[i] < 0x80) {
                    out.push_back(simple_fold(buffer[i]));
                    continue;
                }
                // Full folding: straße and STRASSE are the same name.
                utf8proc_int32_t folded[8];
                const int k = full_fold(buffer[i], folded);
                for (int j = 0; j < k; ++j) out.push_back(static_cast<char32_t>(folded[j]));
            }
        },
        [&](unsigned char byte) { out.push_back(stray_byte(byte)); });
}

void append_character(std::string& text, char32_t character) {
    if (character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return;
    append_utf8(text, static_cast<utf8proc_int32_t>(character));
}

void fold_bare(std::string_view text, std::u32string& out) {
    out.clear();
    if (is_ascii(text)) {
        for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char32_t>(c + 32) : static_cast<char32_t>(c));
        return;
    }
    std::vector<utf8proc_int32_t>& buffer = scratch();
    split_valid(
        text,
        [&](std::string_view run) {
            const std::size_t n = transform(run, bare, buffer);
            for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char32_t>(buffer[i]));
        },
        [&](unsigned char byte) { out.push_back(stray_byte(byte)); });
}

std::string base_letters(std::string_view name) {
    if (is_ascii(name)) return std::string(name);
    std::string out;
    std::vector<utf8proc_int32_t>& buffer = scratch();
    split_valid(
        name,
        [&](std::string_view run) {
            const std::size_t n = transform(run, bare, buffer);
            for (std::size_t i = 0; i < n; ++i)
                if (buffer[i] < 0x80) out.push_back(static_cast<char>(buffer[i]));
        },
        [](unsigned char) {});
    return out;
}

std::string path_sort_key(std::string_view path, char separator) {
    if (is_ascii(path)) return std::string(path);
    std::string key;
    key.reserve(path.size() * 2 + 8);
    std::vector<utf8proc_int32_t>& buffer = scratch();
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(separator, start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view name = path.substr(start, end - start);
        if (is_ascii(name)) {
            key.append(name);
        } else {
            split_valid(
                name,
                [&](std::string_view run) {
                    const std::size_t n = transform(run, bare, buffer);
                    for (std::size_t i = 0; i < n; ++i) append_utf8(key, buffer[i]);
                },
                [&](unsigned char byte) { key.push_back(static_cast<char>(byte)); });
            key.push_back(separator);
            key.push_back('\xff');
            append_folded(key, name);
        }
        if (end == path.size()) break;
        key.push_back(separator);
        start = end + 1;
    }
    return key;
}

}  // namespace kav
