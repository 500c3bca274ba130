/*
 * Checks that the embedded editor page is one complete HTML document that loads nothing from
 * outside itself. It also checks that the injected scripts define the protocol client's entry
 * points. All checks are textual: substring searches plus a small scanner for opening tags, with
 * no HTML parser.
 */
#include "web/embedded_page.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using brindlewick::web::page_html;

std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    const auto last = s.find_last_not_of(" \t\r\n");
    // For empty or all-whitespace text, first is npos and an empty view is returned. Otherwise
    // last is valid too, because at least one character is not whitespace.
    return first == std::string_view::npos ? std::string_view{} : s.substr(first, last - first + 1);
}

// The opening tags "<name ...>" in the text, attributes included.
std::vector<std::string_view> opening_tags(std::string_view html, std::string_view name) {
    std::vector<std::string_view> tags;
    std::string open("<");
    open += name;
    for (auto at = html.find(open); at != std::string_view::npos; at = html.find(open, at + 1)) {
        const char next = html[at + open.size()];
        // Only "<name" followed by a space or '>' counts, so "<scripts" is not taken as a script
        // tag. The tag text runs to the next '>'.
        if (next != ' ' && next != '>') continue;
        tags.push_back(html.substr(at, html.find('>', at) - at + 1));
    }
    return tags;
}

TEST(EmbeddedPage, IsOneCompleteHtmlDocument) {
    // Trimmed so that surrounding whitespace does not fail the starts_with and ends_with checks.
    const auto html = trimmed(page_html());
    EXPECT_TRUE(html.starts_with("<!doctype html>"));
    EXPECT_TRUE(html.ends_with("</html>"));
    EXPECT_NE(html.find("<title>Brindlewick</title>"), std::string_view::npos);
    EXPECT_NE(html.find("<div id=\"app\"></div>"), std::string_view::npos);
    EXPECT_EQ(opening_tags(html, "style").size(), 1u);
    const auto scripts = opening_tags(html, "script");
    // Exactly two script tags: a plain inline one and an inline module. Their order is fixed by
    // the indexes checked below.
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0], "<script>");
    EXPECT_EQ(scripts[1], "<script type=\"module\" crossorigin>");
}

TEST(EmbeddedPage, ReferencesNothingOutsideItself) {
    const auto html = page_html();
    EXPECT_TRUE(opening_tags(html, "link").empty());
    EXPECT_EQ(html.find("@import"), std::string_view::npos);
    for (const auto tag : opening_tags(html, "script"))
        EXPECT_EQ(tag.find("src="), std::string_view::npos) << tag;
    int fonts = 0;
    // Each url( target is checked on up to 24 characters after one opening quote is stripped. Only
    // data: URIs and '#' fragments pass, and woff2 data URIs are counted as fonts.
    for (auto at = html.find("url("); at != std::string_view::npos; at = html.find("url(", at + 1)) {
        auto target = html.substr(at + 4, 24);
        if (target.starts_with("\"") || target.starts_with("'")) target.remove_prefix(1);
        // Inline data, or a fragment of the same drawing (an SVG gradient).
        EXPECT_TRUE(target.starts_with("data:") || target.starts_with("#")) << html.substr(at, 60);
        fonts += target.starts_with("data:font/woff2;base64,");
    }
    // Jost, upright and italic, in each of its subsets.
    EXPECT_GE(fonts, 2);
    EXPECT_NE(html.find("font-family:Jost"), std::string_view::npos);
}

TEST(EmbeddedPage, InjectedScriptsDefineTheProtocolClient) {
    const auto senders = brindlewick::web::senders_script();
    // Only checks that the definitions are present in the text, not how they behave.
    EXPECT_NE(senders.find("function __send("), std::string_view::npos);
    EXPECT_NE(senders.find("window.ipc.postMessage"), std::string_view::npos);
    EXPECT_NE(senders.find("function VremoPlugin__requestState("), std::string_view::npos);
    EXPECT_NE(brindlewick::web::custom_protocol_url_script().find(
                  "function VremoPlugin__customProtocolUrl(protocol)"),
              std::string_view::npos);
}

} // namespace
