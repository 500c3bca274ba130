/*
 * Validates and repairs UTF-8 and escapes text for log lines. sequence_length judges one sequence
 * at a time from its lead byte. is_valid_utf8 stops at the first bad sequence, while lossy_utf8
 * puts one U+FFFD in place of each maximal invalid subpart. The escaping runs on the repaired
 * text, so it only ever sees well-formed UTF-8.
 */
#include "plugin/src/framework/util/utf8.hpp"

#include <cstdint>

namespace vremo_plugin::framework::util {

namespace {

// Length of the valid sequence starting at `i`, or 0 with `bad` set to the
// length of the maximal invalid subpart to replace.
size_t sequence_length(std::string_view s, size_t i, size_t& bad) noexcept {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t b0 = byte(i);
    if (b0 < 0x80) return 1;
    size_t need;
    uint8_t lo = 0x80, hi = 0xBF;
    // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF fall to the else branch: continuation bytes,
    // overlong two-byte starts and code points past U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        // Only the second byte gets tighter bounds. E0 needs A0 or more (no overlong forms), ED at
        // most 9F (no surrogates), F0 at least 90, and F4 at most 8F.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        // For a sequence cut short by the end, `bad` counts the lead byte and the valid
        // continuation bytes. For example, E2 82 at the end gives bad = 2, so one U+FFFD replaces
        // both bytes.
        if (i + k >= s.size()) {
            bad = k;
            return 0;
        }
        const uint8_t b = byte(i + k);
        const uint8_t l = k == 1 ? lo : 0x80;
        const uint8_t h = k == 1 ? hi : 0xBF;
        // For E0 80, k = 1 and 0x80 < 0xA0, so bad = 1. Only E0 is replaced, and 80 is judged
        // again on its own and gets a U+FFFD of its own.
        if (b < l || b > h) {
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
    size_t i = 0;
    while (i < bytes.size()) {
        size_t bad = 0;
        const size_t n = sequence_length(bytes, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    // This is only a guess at the size: each invalid byte grows from one to three bytes.
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t bad = 0;
        const size_t n = sequence_length(bytes, i, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // `bad` is at least 1, so the loop always moves forward.
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

namespace {

// Appends `bytes` made safe for a log line; with `quotes`, double quotes are
// escaped too.
void append_escaped(std::string& out, std::string_view bytes, bool quotes) {
    const std::string text = lossy_utf8(bytes);
    out.reserve(out.size() + text.size());
    static const char kHex[] = "0123456789abcdef";
    const auto escape_code = [&](unsigned code) {
        out += "\\u{";
        if (code >= 0x10) out += kHex[code >> 4];
        out += kHex[code & 0xF];
        out += '}';
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '"': out += quotes ? "\\\"" : "\""; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                escape_code(c);
            } else if (c == 0xC2 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) < 0xA0) {
                // C1 control characters (U+0080 to U+009F).
                escape_code(static_cast<uint8_t>(text[++i]));
            } else {
                out += static_cast<char>(c);
            }
        }
    }
}

} // namespace

std::string escape_for_log(std::string_view bytes) {
    std::string out;
    append_escaped(out, bytes, false);
    return out;
}

std::string quoted_for_log(std::string_view bytes) {
    std::string out = "\"";
    append_escaped(out, bytes, true);
    out += '"';
    return out;
}

} // namespace vremo_plugin::framework::util
