/*
 * Decodes UTF-8 by the well-formed byte ranges of the Unicode standard, one character or one
 * maximal invalid subpart at a time, and builds validation, lossy repair and escaping on that
 * decoder. append_escaped repairs its input first, so its byte tests can rely on well-formed
 * sequences, and escape_for_log and quoted_for_log are thin wrappers over it. fits_log and
 * fit_for_log instead walk the text through log_piece, which escapes bad bytes one at a time
 * rather than replacing them.
 */
#include "base/util/utf8.hpp"

#include <algorithm>
#include <cstdint>

namespace vremo_plugin::framework::util {

// The caller keeps pos below s.size(); only continuation bytes are bounds-checked. On failure the
// length counts the bytes that still formed a valid prefix, so E2 82 followed by 41 gives U+FFFD
// of length 2 and decoding resumes at the 41.
Utf8Char decode_utf8(std::string_view s, std::size_t i) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t b0 = byte(i);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t need;
    uint8_t lo = 0x80, hi = 0xBF;
    char32_t c;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0; // no overlong forms
        if (b0 == 0xED) hi = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F; // nothing above U+10FFFF
    } else {
        // Leads C0 and C1 could only encode overlong two-byte forms, and F5 and above lie past
        // U+10FFFF, so they take the one-byte error.
        return {0xFFFD, 1, false};
    }
    // Each continuation shifts in six more bits: E2 82 AC starts at 2, becomes 0x82, then (0x82 <<
    // 6) | 0x2C = U+20AC.
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return {0xFFFD, k, false};
        const uint8_t b = byte(i + k);
        // Only the first continuation byte has the narrowed range; later ones are always 80 to BF.
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {0xFFFD, k, false};
        c = (c << 6) | (b & 0x3F);
    }
    return {c, need + 1, true};
}

bool is_valid_utf8(std::string_view bytes) noexcept {
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Char c = decode_utf8(bytes, i);
        if (!c.valid) return false;
        i += c.length;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Char c = decode_utf8(bytes, i);
        if (c.valid)
            out.append(bytes.substr(i, c.length));
        else
            out += "\xEF\xBF\xBD";
        // An invalid subpart advances by its whole length, so it becomes one U+FFFD, not one per
        // byte.
        i += c.length;
    }
    return out;
}

void append_escaped(std::string& out, std::string_view bytes, EscapeStyle style) {
    std::string repaired;
    // The copy is made only for invalid input; afterwards every sequence below is well-formed.
    if (!is_valid_utf8(bytes)) {
        repaired = lossy_utf8(bytes);
        bytes = repaired;
    }
    const bool json = style == EscapeStyle::Json || style == EscapeStyle::JsonInScript;
    const bool quotes = json || style == EscapeStyle::QuotedLog;
    static const char kHex[] = "0123456789abcdef";
    // JSON writes a code as \u00XX, a log line as \u{X} or \u{XX}.
    const auto code = [&](unsigned c) {
        if (json) {
            out += "\\u00";
            out += kHex[c >> 4];
        } else {
            out += "\\u{";
            if (c >= 0x10) out += kHex[c >> 4];
        }
        out += kHex[c & 0xF];
        if (!json) out += '}';
    };
    // The text is valid here, so a C2 lead always has its continuation; the 0 past the end only
    // keeps the three-byte look-ahead in bounds.
    const auto next = [&](std::size_t k) { return k < bytes.size() ? static_cast<uint8_t>(bytes[k]) : 0u; };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(bytes[i]);
        const char* named = nullptr;
        switch (c) {
        case '\\': named = "\\\\"; break;
        case '\n': named = "\\n"; break;
        case '\r': named = "\\r"; break;
        case '\t': named = "\\t"; break;
        case '"': named = quotes ? "\\\"" : nullptr; break;
        case '\b': named = json ? "\\b" : nullptr; break;
        case '\f': named = json ? "\\f" : nullptr; break;
        default: break;
        }
        if (named) {
            out += named;
        } else if (c < 0x20 || (!json && c == 0x7F)) {
            code(c);
        } else if (!json && c == 0xC2 && next(i + 1) < 0xA0) {
            code(next(++i)); // C1 control characters, U+0080 to U+009F
        } else if (style == EscapeStyle::JsonInScript && c == 0xE2 && next(i + 1) == 0x80 &&
                   (next(i + 2) == 0xA8 || next(i + 2) == 0xA9)) {
            // E2 80 A8 and E2 80 A9 are U+2028 and U+2029; both continuation bytes are consumed
            // with the lead.
            out += next(i + 2) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
}

std::string escape_for_log(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_escaped(out, bytes, EscapeStyle::Log);
    return out;
}

namespace {

// How one character (or one byte of an invalid sequence) at the start of
// `rest` goes into a log line: as it is, or as the escape in `text`, in the
// forms escape_for_log writes.
struct LogPiece {
    std::size_t length;   // of the input taken
    char text[8];         // the escape, when size > 0
    std::size_t size = 0; // of the escape
};

// Looks only at the start of rest, which must not be empty; a result with size 0 means its input
// bytes are copied as they are.
LogPiece log_piece(std::string_view rest) noexcept {
    static const char kHex[] = "0123456789abcdef";
    const auto code = [](char kind, unsigned value, std::size_t length) {
        LogPiece p{length, {'\\', kind, '{'}, 3};
        if (value >= 0x10) p.text[p.size++] = kHex[value >> 4];
        p.text[p.size++] = kHex[value & 0xF];
        p.text[p.size++] = '}';
        return p;
    };
    const auto b0 = static_cast<uint8_t>(rest[0]);
    if (b0 >= 0x20 && b0 < 0x7F) return {1};
    if (b0 == '\n') return {1, {'\\', 'n'}, 2};
    if (b0 == '\r') return {1, {'\\', 'r'}, 2};
    if (b0 == '\t') return {1, {'\\', 't'}, 2};
    // What is left below 0x80 is the C0 controls and DEL.
    if (b0 < 0x80) return code('u', b0, 1);
    const Utf8Char c = decode_utf8(rest, 0);
    if (!c.valid) return code('x', b0, 1); // each byte of an invalid sequence on its own
    // Valid code points from 0x80 up to 0x9F are the C1 controls.
    if (c.code_point < 0xA0) return code('u', c.code_point, c.length);
    return {c.length};
}

} // namespace

bool fits_log(std::string_view text, std::size_t limit) noexcept {
    // A text longer than limit cannot fit, so the walk is skipped.
    if (text.size() > limit) return false;
    for (std::size_t i = 0; i < text.size();) {
        const LogPiece piece = log_piece(text.substr(i));
        if (piece.size) return false;
        i += piece.length;
    }
    return true;
}

std::string fit_for_log(std::string_view text, std::size_t limit) {
    std::string out;
    out.reserve(std::min(text.size(), limit) + 40);
    for (std::size_t i = 0; i < text.size();) {
        const LogPiece piece = log_piece(text.substr(i));
        // Each piece is a whole character or a whole escape, so the cut never splits one; the note
        // gives the full input length, not the kept part.
        if (out.size() + (piece.size ? piece.size : piece.length) > limit) {
            out += "\u2026 (cut: " + std::to_string(text.size()) + " bytes in all)";
            break;
        }
        if (piece.size)
            out.append(piece.text, piece.size);
        else
            out.append(text.substr(i, piece.length));
        i += piece.length;
    }
    return out;
}

std::string quoted_for_log(std::string_view bytes) {
    // QuotedLog escapes the double quote, so nothing in the input can end the quoted text before
    // this closing quote.
    std::string out = "\"";
    append_escaped(out, bytes, EscapeStyle::QuotedLog);
    out += '"';
    return out;
}

} // namespace vremo_plugin::framework::util
