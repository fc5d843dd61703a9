// The program's own formatter: printf-like, with thousands grouping (","),
// centring ("|"), base 2 ("b") and a precision that only strings use.
//
// Arguments are type-safe: each carries whether it is a 16-bit int, a 32-bit
// long, a string or a far pointer. An int argument keeps its 16-bit width (x of
// -1 as an int gives FFFF); a long keeps 32 bits whatever the conversion says.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kav {

struct FarPointer {
    uint16_t segment = 0;
    uint16_t offset = 0;
};

struct FormatArg {
    enum class Kind : uint8_t { Int, Long, String, Far };
    Kind kind = Kind::Int;
    int32_t number = 0;         // Int: the 16-bit value sign-extended; Long: 32 bits
    const char* text = nullptr; // String
    FarPointer far{};

    FormatArg() = default;
    FormatArg(char v) : kind(Kind::Int), number(static_cast<int16_t>(v)) {}
    FormatArg(signed char v) : kind(Kind::Int), number(static_cast<int16_t>(v)) {}
    FormatArg(unsigned char v) : kind(Kind::Int), number(static_cast<int16_t>(v)) {}
    FormatArg(short v) : kind(Kind::Int), number(v) {}
    FormatArg(unsigned short v) : kind(Kind::Int), number(static_cast<int16_t>(v)) {}
    FormatArg(int v) : kind(Kind::Int), number(static_cast<int16_t>(v)) {}
    FormatArg(unsigned v) : kind(Kind::Long), number(static_cast<int32_t>(v)) {}
    FormatArg(long v) : kind(Kind::Long), number(static_cast<int32_t>(v)) {}
    FormatArg(unsigned long v) : kind(Kind::Long), number(static_cast<int32_t>(v)) {}
    FormatArg(long long v) : kind(Kind::Long), number(static_cast<int32_t>(v)) {}
    FormatArg(unsigned long long v) : kind(Kind::Long), number(static_cast<int32_t>(v)) {}
    FormatArg(const char* s) : kind(Kind::String), text(s) {}
    FormatArg(char* s) : kind(Kind::String), text(s) {}
    FormatArg(const std::string& s) : kind(Kind::String), text(s.c_str()) {}
    FormatArg(FarPointer p) : kind(Kind::Far), far(p) {}
};

// Receives every output character in order; never a terminating NUL.
using FormatSink = void (*)(int character, void* context);

void format_to_sink(FormatSink sink, void* context, const char* format,
                    std::span<const FormatArg> args);

// Writes the digits of value into buffer (base 2..16, or 20 for unsigned
// decimal) and returns a pointer to the NUL that ends the text.
char* number_to_text(int32_t value, char* buffer, int base, int grouping);

// Stores into destination with a NUL; returns the characters stored.
int format_string_args(char* destination, const char* format, std::span<const FormatArg> args);
// The same into a std::string.
std::string format_text_args(const char* format, std::span<const FormatArg> args);

template <class... A>
int format_string(char* destination, const char* format, const A&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return format_string_args(destination, format, std::span<const FormatArg>(list, sizeof...(A)));
}

template <class... A>
std::string format_text(const char* format, const A&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return format_text_args(format, std::span<const FormatArg>(list, sizeof...(A)));
}

}  // namespace kav
