#include "cli/json_text.h"

#include <cstdio>

namespace plakt::cli {

namespace {

void escapeByte(unsigned char byte, std::string& out) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", byte);
    out += escape;
}

// The length of the valid UTF-8 sequence of two or more bytes at text[i], or 0.
size_t utf8SequenceLength(const std::string& text, size_t i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    unsigned minimum = 0;
    unsigned value = 0;
    // Lead bytes C0 and C1 could only start overlong forms, and F5 and above go past U+10FFFF, so
    // they fall to the final branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, value = lead & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid.
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        value = (value << 6) | (next & 0x3Fu);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800) and UTF-16 surrogates.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

void appendAscii(char c, std::string& out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
    } else if (u < 0x20 || u == 0x7F) {
        escapeByte(u, out);
    } else {
        out += c;
    }
}

}  // namespace

std::string jsonBytes(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x80)
            escapeByte(u, out);
        else
            appendAscii(c, out);
    }
    return out + "\"";
}

std::string jsonPath(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char u = static_cast<unsigned char>(text[i]);
        if (u < 0x80) {
            appendAscii(text[i++], out);
            continue;
        }
        const size_t length = utf8SequenceLength(text, i);
        // Only this one byte is escaped and the scan resumes at the next, so a valid sequence
        // after it is still kept.
        if (length == 0) {
            escapeByte(u, out);
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out + "\"";
}

}  // namespace plakt::cli
