#include "talvoapps/src/styles/web_fonts.h"

#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/style_numbers.h"

#include "base/ascii.h"
#include "base/percent_encoding.h"
#include "base/regex.h"

#include <glib.h>

#include <algorithm>
#include <array>

namespace talvoapps {

namespace {

constexpr int kDefaultWeight = 400;

int numericWeightOf(std::string_view text) {
    auto value = StyleNumbers::integer(RyxText::trim(text));
    if (!value || *value < 1 || *value > 1000) return kDefaultWeight;
    return int(*value);
}

const base::Regex& pattern(int which) {
    // The address may be quoted, as stylesheets written by hand often have it.
    static const std::array<base::Regex, 3> patterns = {
        base::Regex::compile(R"(url\(\s*['"]?([^)'"]+\.(?:ttf|otf))['"]?\s*\))").value(),
        base::Regex::compile(R"(url\(\s*['"]?([^)'"]+\.woff2)['"]?\s*\))").value(),
        base::Regex::compile(R"(url\(\s*['"]?([^)'"]+)['"]?\s*\))").value(),
    };
    return patterns[std::size_t(which)];
}

std::optional<std::string> firstGroup(int which, std::string_view css) {
    auto match = pattern(which).search(css);
    if (!match) return std::nullopt;
    return std::string(RyxText::trim(match->text(css, 1)));
}

bool isWebAddress(std::string_view url) {
    return base::startsWithIgnoringAsciiCase(url, "https://") || base::startsWithIgnoringAsciiCase(url, "http://");
}

constexpr bool isAsciiAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

const WebFontFamily* WebFonts::findBySlug(std::string_view slug) {
    std::span<const WebFontFamily> rows = catalogue();
    auto it = std::lower_bound(rows.begin(), rows.end(), slug,
                               [](const WebFontFamily& row, std::string_view key) { return row.slug < key; });
    if (it == rows.end() || it->slug != slug || slug.empty()) return nullptr;
    return &*it;
}

std::vector<WebFontRequest> WebFonts::parseGoogleFonts(std::string_view value) {
    std::vector<WebFontRequest> out;
    for (std::string_view entry : base::splitAt(value, ',')) {
        std::size_t colon = entry.find(':');
        std::string family(RyxText::trim(entry.substr(0, colon)));
        std::replace(family.begin(), family.end(), '+', ' ');
        family = std::string(RyxText::trim(family));
        if (family.empty()) continue;
        if (colon == std::string_view::npos) {
            out.push_back({family, kDefaultWeight});
            continue;
        }
        for (std::string_view weight : base::splitAt(entry.substr(colon + 1), ';'))
            out.push_back({family, numericWeightOf(weight)});
    }
    return out;
}

std::vector<FontUrlRequest> WebFonts::parseFontUrls(std::string_view value) {
    std::vector<FontUrlRequest> out;
    for (std::string_view entry : base::splitAt(value, ',')) {
        std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view family = RyxText::trim(entry.substr(0, equals));
        std::string_view url = RyxText::trim(entry.substr(equals + 1));
        if (family.empty() || url.empty()) continue;
        out.push_back({std::string(family), std::string(url)});
    }
    return out;
}

std::string WebFonts::cssQuery(std::string_view family, int weight) {
    return "family=" + base::percentEncode(family, base::EncodedBlank::plus) + ":wght@" + std::to_string(weight);
}

base::Result<std::string> WebFonts::fontUrlFromStylesheet(std::string_view css) {
    std::optional<std::string> url = firstGroup(0, css);
    if (!url) url = firstGroup(1, css);
    if (!url) {
        if (auto other = firstGroup(2, css))
            return base::Error("the Google Fonts CSS had only an unsupported format: " + *other);
        return base::Error("the Google Fonts CSS had no font URL");
    }
    if (!isWebAddress(*url)) return base::Error("the Google Fonts CSS named a font outside the web: " + *url);
    return *url;
}

std::string WebFonts::extensionFromUrl(std::string_view url) {
    std::string text(url);
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return ".ttf";
    std::string path = g_uri_get_path(uri);
    g_uri_unref(uri);
    std::size_t slash = path.rfind('/');
    std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return ".ttf";
    std::string extension = base::toLowerAscii(name.substr(dot));
    if (extension == ".ttf" || extension == ".otf" || extension == ".woff" || extension == ".woff2") return extension;
    return ".ttf";
}

std::string WebFonts::fileNamePart(std::string_view family) {
    constexpr std::size_t kMaxLength = 64;
    std::string out;
    for (unsigned char c : family) {
        if (out.size() == kMaxLength) break;
        if (c == ' ') out += '_';
        else if (isAsciiAlnum(c) || c == '_' || c == '-') out += char(c);
    }
    return out;
}

} // namespace talvoapps
