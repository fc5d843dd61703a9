// The formatter with random formats and arguments of every kind: the text
// built in a std::string equals what the buffer front end stores, the buffer
// front end counts what it stores, and no conversion writes more than its width
// or its own text allows.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "screen/format.h"

using namespace kav;
using kav_fuzz::check;

namespace {

// Widths and precisions are kept to three digits so the output stays bounded.
constexpr int max_digits = 3;
constexpr std::size_t max_string = 80;

// The most characters a format can give with these arguments: literal
// characters once, each conversion at most its width or its longest text plus a
// sign written before zero fill. 0 when a width taken from an argument is too
// big to be worth formatting.
std::size_t output_bound(const std::string& format, const std::vector<FormatArg>& args) {
    std::size_t longest_arg_text = 40;
    for (const FormatArg& a : args)
        if (a.kind == FormatArg::Kind::String && a.text) longest_arg_text = std::max(longest_arg_text, std::strlen(a.text));
    std::size_t bound = 0;
    std::size_t next = 0;
    const char* p = format.c_str();
    while (*p) {
        if (*p++ != '%') {
            ++bound;
            continue;
        }
        for (const char flag : {'-', '|', '0', ','})
            if (*p == flag) ++p;
        long width = 0;
        if (*p == '*') {
            width = next < args.size() ? args[next].number : 0;
            if (width > 4000) return 0;
            ++next;
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++next;
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') ++p;
            }
        }
        if (*p == 'l' || *p == 'L') ++p;
        if (!*p) break;
        const char conversion = *p++;
        if (std::strchr("duxobcsp", conversion)) ++next;
        bound += std::max<std::size_t>(width > 0 ? static_cast<std::size_t>(width) : 0, longest_arg_text) + 1;
    }
    return bound;
}

// A random format from the alphabet the grammar cares about, with digit runs
// cut to a few digits.
std::string make_format(kav_fuzz::Input& in) {
    static const char alphabet[] = "%%%%-|0,*.lLduxobcsp123456789 iA";
    std::string f;
    const std::size_t n = in.below(48);
    int run = 0;
    for (std::size_t i = 0; i < n && !in.empty(); ++i) {
        const uint8_t b = in.byte();
        // Most characters come from the grammar's alphabet, some are raw bytes.
        char c = b < 0xE0 ? alphabet[b % (sizeof alphabet - 1)] : static_cast<char>(b & 0x7F);
        if (c == '\0') c = '%';
        run = (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run > max_digits) {
            c = 'd';
            run = 0;
        }
        f.push_back(c);
    }
    return f;
}


// The text the C library gives for one plain numeric conversion ("%d",
// "%-7x", "%05lu", ...) without the grouping, bar or precision parts, whose
// meaning is the formatter's own. False when the format is not of that kind.
bool library_text(const std::string& format, const FormatArg& arg, std::string& out) {
    std::size_t i = 0;
    if (format.size() < 2 || format[i++] != '%') return false;
    bool left = false, zero = false;
    if (format[i] == '-') { left = true; ++i; }
    if (format[i] == '0') { zero = true; ++i; }
    if (left && zero) return false;  // zeros on the right: not the library's
    int width = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') width = width * 10 + (format[i++] - '0');
    bool is_long = false;
    if (i < format.size() && format[i] == 'l') { is_long = true; ++i; }
    if (i + 1 != format.size()) return false;
    const char conversion = format[i];
    if (!std::strchr("duxo", conversion)) return false;
    if (arg.kind != FormatArg::Kind::Int && arg.kind != FormatArg::Kind::Long) return false;
    const bool wide = is_long || arg.kind == FormatArg::Kind::Long;
    char spec[16];
    std::snprintf(spec, sizeof spec, "%%%s%s*%s", left ? "-" : "", zero ? "0" : "",
                  conversion == 'd' ? "lld" : conversion == 'u' ? "llu" : conversion == 'x' ? "llX" : "llo");
    char text[1100];  // widths have at most three digits
    if (conversion == 'd') {
        const long long v = wide ? static_cast<long long>(arg.number) : static_cast<int16_t>(arg.number);
        std::snprintf(text, sizeof text, spec, width, v);
    } else {
        const unsigned long long v = wide ? static_cast<uint32_t>(arg.number) : static_cast<uint16_t>(arg.number);
        std::snprintf(text, sizeof text, spec, width, v);
    }
    out = text;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kav_fuzz::Input in(data, size);
    std::vector<std::string> strings;
    strings.reserve(8);
    std::vector<FormatArg> args;
    const unsigned count = in.below(9);
    for (unsigned i = 0; i < count; ++i) {
        switch (in.below(6)) {
        case 0: args.emplace_back(static_cast<int>(static_cast<int16_t>(in.word()))); break;
        case 1: args.emplace_back(static_cast<long>(static_cast<int32_t>(in.dword()))); break;
        case 2: args.emplace_back(static_cast<int>(in.below(200)) - 100); break;  // widths from "*"
        case 3:
            strings.push_back(in.text(max_string));
            // A string argument is NUL-terminated: what follows a NUL byte is not its text.
            args.emplace_back(strings.back().c_str());
            break;
        case 4: args.emplace_back(FarPointer{in.word(), in.word()}); break;
        default: args.emplace_back(static_cast<const char*>(nullptr)); break;
        }
    }
    const std::string format = make_format(in);

    const std::size_t bound = output_bound(format, args);
    if (bound == 0 && format.find('*') != std::string::npos) return 0;  // a width too big to try
    const std::string text = format_text_args(format.c_str(), args);
    check(text.size() <= bound);

    // The buffer front end stores the same characters, counts them, ends them
    // with a NUL and writes nothing past that NUL.
    std::vector<char> buffer(bound + 2, '\x7f');
    const int stored = format_string_args(buffer.data(), format.c_str(), args);
    check(stored >= 0 && static_cast<std::size_t>(stored) == text.size());
    check(std::memcmp(buffer.data(), text.data(), text.size()) == 0);
    check(buffer[text.size()] == '\0');
    check(buffer[text.size() + 1] == '\x7f' || text.size() + 1 >= buffer.size());

    // The sink front end sees the same characters, never a terminating NUL
    // beyond those the arguments themselves hold (a %c of 0).
    struct Collect {
        std::string out;
    } collect;
    format_to_sink([](int c, void* ctx) { static_cast<Collect*>(ctx)->out.push_back(static_cast<char>(c)); },
                   &collect, format.c_str(), args);
    check(collect.out == text);

    // A plain numeric conversion reads as the C library writes it.
    std::string expected;
    if (!args.empty() && library_text(format, args[0], expected)) check(text == expected);

    // A format without "%" is copied as it is.
    if (format.find('%') == std::string::npos) check(text == format);
    return 0;
}
