/*
 * Appends strings and numbers to a growing JSON text. appendJsonString walks the bytes one
 * character at a time and goes by utf8Length to copy, escape or replace what it finds. Numbers go
 * through std::to_chars, which ignores the locale, so that no decimal comma gets into the output.
 */
#include "vector/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// The length of the valid UTF-8 character at text[at], or 0.
std::size_t utf8Length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length;
    std::uint32_t lowest;
    if (lead < 0x80) return 1;
    // 0x80 to 0xBF only continue a character, 0xC0 and 0xC1 could only start overlong forms, and
    // 0xF5 and up lie beyond U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, lowest = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, lowest = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, lowest = 0x10000;
    else
        return 0;
    if (at + length > text.size()) return 0;
    // Drops the length bits of the lead: for three bytes 0x7F >> 3 is 0x0F, so 0xE2 leaves 2.
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and beyond U+10FFFF are not UTF-8.
    if (code < lowest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

}  // namespace

void appendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const std::size_t length = utf8Length(text, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            // One byte only, so that a valid character right after a broken lead is still kept:
            // 0xE2 then 'A' gives U+FFFD and A.
            ++at;
        } else if (length > 1) {
            out.append(text, at, length);
            at += length;
        } else {
            switch (byte) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (byte < 0x20 || byte == 0x7F) {
                        char escape[8];
                        std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                        out += escape;
                    } else {
                        out += static_cast<char>(byte);
                    }
            }
            ++at;
        }
    }
    out += '"';
}

void appendJsonNumber(std::string& out, double value) {
    if (value == 0) value = 0;  // no "-0"
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    out.append(text, written.ptr);
}

void appendJsonNumber(std::string& out, std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters.
    char text[24];
    const auto written = std::to_chars(text, text + sizeof text, value);
    out.append(text, written.ptr);
}
