// UTF-8 text from outside (hosts, files, the page): decoding, repair and
// escaping for the places it is written to.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vremo_plugin::framework::util {

// One character of a text: a well-formed sequence, or the maximal invalid
// subpart at that place (code point U+FFFD, valid false), which lossy
// decoding replaces as a whole.
struct Utf8Char {
    char32_t code_point;
    std::size_t length; // at least 1
    bool valid;
};

// The character that starts at byte `pos` (< text.size()).
Utf8Char decode_utf8(std::string_view text, std::size_t pos) noexcept;

bool is_valid_utf8(std::string_view bytes) noexcept;

// Replaces every maximal invalid subsequence with U+FFFD (the usual lossy
// decoding), so texts from outside can be shown and logged safely.
std::string lossy_utf8(std::string_view bytes);

// Where escaped text goes, and so which characters are escaped.
enum class EscapeStyle {
    // The inside of a JSON string: \" \\ \b \f \n \r \t, other C0 control
    // characters as \u00XX.
    Json,
    // The same, and U+2028 and U+2029 as \u2028 and \u2029, so that the
    // JSON text is also valid inside a script.
    JsonInScript,
    // One log line: \\ \n \r \t, other C0 and C1 control characters and DEL
    // as \u{XX}, so that no text can forge or colour a line.
    Log,
    // The same inside double quotes, and \" too.
    QuotedLog,
};

// Appends `bytes`, made valid UTF-8 (lossy), with the escapes of `style`.
void append_escaped(std::string& out, std::string_view bytes, EscapeStyle style);

// A text from outside made safe for one log line (EscapeStyle::Log).
std::string escape_for_log(std::string_view bytes);

// The same in double quotes (EscapeStyle::QuotedLog): the text's debug form,
// which nothing in it can end early.
std::string quoted_for_log(std::string_view bytes);

// One field of a log line (its target, its message), made fit for the line
// whatever it holds: bytes that are not UTF-8 as \x{XX}, control characters
// (C0, DEL, C1) as \u{XX} so that nothing can forge or colour a line, and at
// most `limit` bytes, a longer text keeping its start (cut between
// characters) and saying how long it was. Text escaped by escape_for_log
// passes unchanged.
inline constexpr std::size_t kMaxLogMessageBytes = 4096;
inline constexpr std::size_t kMaxLogTargetBytes = 256;
// True when fit_for_log would return `text` as it is.
bool fits_log(std::string_view text, std::size_t limit) noexcept;
std::string fit_for_log(std::string_view text, std::size_t limit);

} // namespace vremo_plugin::framework::util
