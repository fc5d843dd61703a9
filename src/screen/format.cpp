/*
 * Formats text in the style of printf, walking the format string once and handing every output
 * character to a sink function the caller supplies, while taking arguments in order from a span of
 * tagged FormatArg values. For each % the parser reads flags, a width, a precision and an l size,
 * then renders numbers through number_to_text into a stack buffer and pads the text left, right or
 * centred. format_string_args and format_text_args differ only in the sink: the first writes into
 * a raw char buffer whose size is never checked, so it must hold the whole text plus a NUL, and
 * the second appends to a std::string.
 */
#include "screen/format.h"

#include <climits>
#include <cstring>

namespace kav {

namespace {

const char digits[] = "0123456789ABCDEF";

// The text of one conversion is at most 32 base-2 digits; grouped decimals and a
// sign stay well below that, and a far pointer is two 4-digit numbers.
constexpr int number_buffer_size = 40;

const FormatArg& take(std::span<const FormatArg> args, std::size_t& next) {
    // An argument past the end of the span reads as a default FormatArg, an Int of 0 with null
    // text, so a format with too few arguments prints zeros or empty strings.
    static const FormatArg missing{};
    if (next < args.size()) return args[next++];
    ++next;
    return missing;
}

// A run of decimal digits; saturates so a silly width cannot overflow.
int read_number(const char*& p) {
    int value = 0;
    while (*p >= '0' && *p <= '9') {
        // Once the value nears INT_MAX / 10, further digits are skipped rather than accumulated.
        if (value < INT_MAX / 10 - 10) value = value * 10 + (*p - '0');
        ++p;
    }
    return value;
}

void emit_fill(FormatSink sink, void* context, char fill, int count) {
    for (int i = 0; i < count; ++i) sink(fill, context);
}

struct StringSink {
    char* write;
    int count;
};

void string_sink(int character, void* context) {
    auto* s = static_cast<StringSink*>(context);
    *s->write++ = static_cast<char>(character);
    ++s->count;
}

void text_sink(int character, void* context) {
    static_cast<std::string*>(context)->push_back(static_cast<char>(character));
}

}  // namespace

char* number_to_text(int32_t value, char* buffer, int base, int grouping) {
    bool negative = false;
    // Copying into uint32_t lets 0u - magnitude negate INT32_MIN without overflow: -2147483648
    // becomes 2147483648.
    uint32_t magnitude = static_cast<uint32_t>(value);
    // Base 20 is unsigned decimal, with the same digits as base 10 but never a sign.
    bool decimal = base == 10 || base == 20;
    if (base == 10 && value < 0) {
        negative = true;
        magnitude = 0u - magnitude;
    }
    uint32_t divisor = decimal ? 10u : static_cast<uint32_t>(base);
    char* p = buffer;
    int in_group = 0;
    // Digits come out least significant first and are reversed at the end: 1234567 with grouping
    // is written "765,432,1" and then becomes "1,234,567".
    do {
        *p++ = digits[magnitude % divisor];
        magnitude /= divisor;
        // The magnitude test keeps a comma from leading, so 123456 gives "123,456", not
        // ",123,456".
        if (grouping && decimal && ++in_group == 3 && magnitude != 0) {
            *p++ = ',';
            in_group = 0;
        }
    } while (magnitude != 0);
    if (negative) *p++ = '-';
    *p = '\0';
    for (char *a = buffer, *b = p - 1; a < b; ++a, --b) {
        char t = *a;
        *a = *b;
        *b = t;
    }
    return p;
}

void format_to_sink(FormatSink sink, void* context, const char* format,
                    std::span<const FormatArg> args) {
    std::size_t next = 0;
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            sink(static_cast<unsigned char>(*p++), context);
            continue;
        }
        ++p;
        // Flags are taken only in this order and each at most once.
        bool left = false, centre = false, zero = false, group = false;
        // Because of the fixed order, "%-05d" takes both the left and zero flags, while "%0-5d"
        // takes only the zero, reads '-' as the conversion and prints "-5d".
        if (*p == '-') { left = true; ++p; }
        if (*p == '|') { centre = true; ++p; }
        if (*p == '0') { zero = true; ++p; }
        if (*p == ',') { group = true; ++p; }
        int width = 0;
        if (*p == '*') {
            width = take(args, next).number;
            if (width < 0) width = 0;  // a negative width pads nothing
            ++p;
        } else {
            width = read_number(p);
        }
        int precision = 0;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                // A negative precision cuts nothing, since only a precision above 0 shortens a
                // string.
                precision = take(args, next).number;
                ++p;
            } else {
                precision = read_number(p);
            }
        }
        bool is_long = false;
        if (*p == 'l' || *p == 'L') { is_long = true; ++p; }
        char conversion = *p;
        // A lone % at the end of the format prints nothing.
        if (conversion == '\0') return;  // a conversion cut off by the end of the format ends it
        ++p;

        // The fill applies to every conversion, so "%05s" of "ab" gives "000ab".
        char fill = zero ? '0' : ' ';
        char number[number_buffer_size];
        const char* text = number;
        int length = 0;
        switch (conversion) {
        case 'd': case 'u': case 'x': case 'o': case 'b': {
            const FormatArg& arg = take(args, next);
            // A long keeps its 32 bits; an int keeps 16, sign-extended only for d.
            bool wide = is_long || arg.kind == FormatArg::Kind::Long;
            int32_t value = arg.number;
            // An int -1 prints as FFFF under x, while d keeps it as -1.
            if (!wide && conversion != 'd') value = value & 0xFFFF;
            int base = 10;
            // A wide u with its top bit set would print negative in base 10; as base 20,
            // 4000000000u prints as 4000000000.
            if (conversion == 'u' && wide) base = 20;
            else if (conversion == 'x') base = 16;
            else if (conversion == 'o') base = 8;
            else if (conversion == 'b') base = 2;
            // "%05d" of -42 emits '-', pads the remaining width 4 around "42" and gives "-0042";
            // base 20 lets INT32_MIN print its full magnitude.
            if (conversion == 'd' && value < 0 && zero) {
                // The zeros go between the sign and the digits.
                sink('-', context);
                --width;
                length = static_cast<int>(
                    number_to_text(static_cast<int32_t>(0u - static_cast<uint32_t>(value)),
                                   number, 20, group) - number);
            } else {
                bool groups = group && (conversion == 'd' || conversion == 'u');
                length = static_cast<int>(number_to_text(value, number, base, groups) - number);
            }
            break;
        }
        case 'c':
            // Only the low byte of the argument is printed.
            number[0] = static_cast<char>(take(args, next).number & 0xFF);
            number[1] = '\0';
            length = 1;
            break;
        case 's': {
            const FormatArg& arg = take(args, next);
            // A non-string argument prints as an empty string.
            text = arg.kind == FormatArg::Kind::String && arg.text != nullptr ? arg.text : "";
            length = static_cast<int>(std::strlen(text));
            if (precision > 0 && precision < length) length = precision;
            break;
        }
        case 'p': {
            const FormatArg& arg = take(args, next);
            // Each half prints in hex without leading zeros: segment 0x0040 with offset 0x001E
            // gives "40:1E".
            char* end = number_to_text(arg.far.segment, number, 16, 0);
            *end++ = ':';
            end = number_to_text(arg.far.offset, end, 16, 0);
            length = static_cast<int>(end - number);
            break;
        }
        default:
            // An unknown conversion, % included, prints as itself, takes no argument and still
            // honours the width: "%3%" gives "  %".
            number[0] = conversion;
            number[1] = '\0';
            length = 1;
            break;
        }

        int pad = width - length;
        if (pad < 0) pad = 0;
        if (centre) {
            // An odd pad puts the extra fill on the right: width 6 with length 3 gives one fill
            // before and two after.
            emit_fill(sink, context, fill, pad / 2);
            for (int i = 0; i < length; ++i) sink(static_cast<unsigned char>(text[i]), context);
            emit_fill(sink, context, fill, pad - pad / 2);
        } else if (left) {
            for (int i = 0; i < length; ++i) sink(static_cast<unsigned char>(text[i]), context);
            emit_fill(sink, context, fill, pad);
        } else {
            emit_fill(sink, context, fill, pad);
            for (int i = 0; i < length; ++i) sink(static_cast<unsigned char>(text[i]), context);
        }
    }
}

int format_string_args(char* destination, const char* format, std::span<const FormatArg> args) {
    StringSink s{destination, 0};
    format_to_sink(string_sink, &s, format, args);
    *s.write = '\0';
    // The count leaves out the NUL written after the text.
    return s.count;
}

std::string format_text_args(const char* format, std::span<const FormatArg> args) {
    std::string out;
    format_to_sink(text_sink, &out, format, args);
    return out;
}

}  // namespace kav
