#include "corvane/services/ai/project/screen_links.h"

#include "base/ascii.h"
#include "base/regex.h"

#include <array>

namespace corvane {

namespace {

constexpr std::array<std::string_view, 6> kNavigationTags = {"bottom-nav-item", "nav-item",  "tab",
                                                             "navigate",        "rail-item", "include"};

bool isNavigationTag(std::string_view name) {
    for (std::string_view tag : kNavigationTags)
        if (tag == name) return true;
    return false;
}

// A relative markup path: letters, digits, "_", "-", "." and "/" only, ending ".ryx".
bool isMarkupStep(std::string_view step) {
    if (step.size() <= 4 || !step.ends_with(".ryx")) return false;
    for (char c : step)
        if (!base::isAsciiWordChar(c) && c != '-' && c != '.' && c != '/') return false;
    return true;
}

// One step of an action, rewritten to a navigation when it names a screen file.
std::string navigateStep(std::string_view step, const std::set<std::string>& pages) {
    const std::size_t lead = step.size() - base::trimAsciiLeft(step).size();
    const std::string_view trimmed = base::trimAscii(step);
    const std::size_t tail = step.size() - lead - trimmed.size();
    std::string_view target;
    const bool fileLink = trimmed.starts_with("file:/");
    if (fileLink) target = trimmed.substr(6);
    else if (isMarkupStep(trimmed)) target = trimmed;
    else return std::string(step);
    if (target.starts_with('/')) target.remove_prefix(1);
    if (!pages.contains(std::string(target))) return std::string(step);
    // A step that begins with "/" gets "file:" alone, so the link keeps one slash.
    const std::string_view scheme = fileLink ? "" : trimmed.starts_with('/') ? "file:" : "file:/";
    return std::string(step.substr(0, lead)) + "navigate:" + std::string(scheme) + std::string(trimmed) +
           std::string(step.substr(step.size() - tail));
}

std::string navigateAction(std::string_view value, const std::set<std::string>& pages) {
    std::string out;
    std::size_t from = 0;
    while (true) {
        const std::size_t semicolon = value.find(';', from);
        out += navigateStep(value.substr(from, semicolon == std::string_view::npos ? value.npos : semicolon - from),
                            pages);
        if (semicolon == std::string_view::npos) return out;
        out += ';';
        from = semicolon + 1;
    }
}

} // namespace

std::string openScreensWithNavigate(std::string_view text, const std::set<std::string>& pages) {
    if (pages.empty() || text.find("action") == std::string_view::npos) return std::string(text);
    static const base::Regex openTag =
        base::Regex::compile(R"(<([@\w-]+)((?:\s+[^\s=>/]+(?:\s*=\s*"[^"]*")?)*)\s*/?>)").value();
    static const base::Regex hasTarget = base::Regex::compile(R"(\starget\s*=)").value();
    static const base::Regex action = base::Regex::compile(R"((\saction\s*=\s*")([^"]*)("))").value();
    return openTag.replaceAll(text, [&](std::string_view subject, const base::RegexMatch& match) {
        const std::string_view tag = match.text(subject);
        const std::string_view attributes = match.text(subject, 2);
        if (isNavigationTag(match.text(subject, 1)) || hasTarget.search(attributes)) return std::string(tag);
        return action.replaceAll(tag, [&](std::string_view inTag, const base::RegexMatch& found) {
            return std::string(found.text(inTag, 1)) + navigateAction(found.text(inTag, 2), pages) +
                   std::string(found.text(inTag, 3));
        });
    });
}

// Both links end in ".htm" or ".html" in any case; a text without that needs no rewriting.
bool mentionsHtml(std::string_view text) {
    for (std::size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', dot + 1)) {
        if (dot + 4 > text.size()) return false;
        const auto lower = [&](std::size_t i) { return char(text[dot + i] | 0x20); };
        if (lower(1) == 'h' && lower(2) == 't' && lower(3) == 'm') return true;
    }
    return false;
}

std::string normalizeScreenLinks(std::string_view text, const std::set<std::string>& pages) {
    if (!mentionsHtml(text)) return openScreensWithNavigate(text, pages);
    // A path ends at a quote, a blank, "<", ">", "?" or "#"; the query and fragment stay.
    static const base::Regex fileLink =
        base::Regex::compile(R"((file:/[^\s"'<>?#]*?)\.(?i:html?)(?=[\s"'<>?#]|$))").value();
    static const base::Regex attribute =
        base::Regex::compile(R"(((?<![\w-])(?:action|to)\s*=\s*(["']))([^"':?#]*?)\.(?i:html?)(?=[?#]|\2))").value();
    const std::string linked = fileLink.replaceAll(text, "$1.ryx");
    return openScreensWithNavigate(attribute.replaceAll(linked, "$1$3.ryx"), pages);
}

} // namespace corvane
