#include "talvo_core/src/checker/user_tag_files.h"

#include "talvo_core/src/checker/app_check.h"
#include "talvo_core/src/checker/checker_elements.h"
#include "talvo_core/src/checker/component_markup.h"
#include "talvo_core/src/checker/ryx_checker.h"

#include "base/ascii.h"
#include "base/regex.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace talvo_core {

namespace fs = std::filesystem;

namespace {

// The text with four spaces (or `indent`) in front of every non-empty line.
std::string indented(std::string_view text, std::string_view indent) {
    std::string out;
    bool first = true;
    for (std::string_view line : base::splitAt(text, '\n')) {
        if (!first) out += '\n';
        first = false;
        if (!line.empty()) out += indent;
        out += line;
    }
    return out;
}

std::string replaced(std::string_view text, std::size_t from, std::size_t to, std::string_view with) {
    std::string out(text.substr(0, from));
    out += with;
    out += text.substr(to);
    return out;
}

// The attribute text of the start tag at `start` ("<tag…"): from behind "<tag" to its ">", or to
// its "/" when it ends with "/>".
std::pair<std::size_t, std::size_t> startTagAttrs(std::string_view source, std::size_t start) {
    std::size_t close = start + 4;
    char quote = 0;
    for (; close < source.size(); ++close) {
        char c = source[close];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    std::size_t end = std::min(close, source.size());
    if (end > start + 4 && source[end - 1] == '/') --end;
    return {start + 4, end};
}

} // namespace

std::string quotedAttributeValue(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '"') {
            out += "&quot;";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::vector<std::string> configTags(std::string_view page) {
    static const base::Regex pattern =
        checkerPattern(R"re(<config\b[^>]*?\btags\s*=\s*(?:"([^"]*)"|'([^']*)'))re", true);
    auto match = pattern.search(page);
    if (!match) return {};
    std::string_view value = match->group(1) ? match->text(page, 1) : match->text(page, 2);
    return commaList(value);
}

std::string setConfigTags(std::string_view page, const std::vector<std::string>& entries) {
    static const base::Regex withTags =
        checkerPattern(R"re(<config\b[^>]*?(\s+tags\s*=\s*(?:"[^"]*"|'[^']*')))re", true);
    static const base::Regex config = checkerPattern(R"re(<config\b)re", true);
    static const base::Regex app = checkerPattern(R"re(<app\b(?:[^<>"']|"[^"]*"|'[^']*')*>)re", true);
    std::string joined;
    for (const std::string& entry : entries) joined += (joined.empty() ? "" : ", ") + entry;
    const std::string attribute = " tags=\"" + joined + "\"";
    if (auto match = withTags.search(page)) {
        auto span = *match->group(1);
        return replaced(page, span.start, span.end, entries.empty() ? "" : attribute);
    }
    if (entries.empty()) return std::string(page);
    if (auto match = config.search(page)) return replaced(page, match->end(), match->end(), attribute);
    const std::string element = "<config" + attribute + "/>";
    if (auto match = app.search(page)) {
        std::size_t lineStart = page.rfind('\n', match->start());
        lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
        std::string_view indent = page.substr(lineStart, match->start() - lineStart);
        indent = indent.substr(0, std::min(indent.size(), indent.find_first_not_of(" \t")));
        return replaced(page, match->end(), match->end(), "\n" + std::string(indent) + "    " + element);
    }
    return element + "\n" + std::string(page);
}

std::vector<FoundTag> appTags(const std::string& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return {};
    std::set<std::string> files;
    auto ryxFilesIn = [](const fs::path& where) {
        std::vector<fs::path> paths;
        std::error_code listError;
        for (fs::directory_iterator it(where, listError), end; !listError && it != end; it.increment(listError)) {
            std::error_code statusError;
            if (fs::is_regular_file(it->symlink_status(statusError)) && it->path().string().ends_with(".ryx"))
                paths.push_back(it->path());
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    for (const fs::path& page : ryxFilesIn(folder)) {
        std::optional<std::string> text = readAppText(page.string());
        if (!text) continue;
        for (const std::string& entry : configTags(*text)) {
            const fs::path named = (fs::path(folder) / appLocalPath(entry)).lexically_normal();
            if (appFileExists(named.string()).value_or(false)) files.insert(named.string());
        }
        if (!TagDefinition::allIn(*text).empty()) files.insert(page.lexically_normal().string());
    }
    for (const fs::path& file : ryxFilesIn(fs::path(folder) / "tags")) files.insert(file.lexically_normal().string());
    std::vector<FoundTag> found;
    for (const std::string& file : files) {
        std::optional<std::string> text = readAppText(file);
        if (!text) continue;
        for (TagDefinition& definition : TagDefinition::allIn(*text)) found.push_back({std::move(definition), file});
    }
    return found;
}

std::string tagInsertion(const TagDefinition& definition) {
    std::string attributes;
    for (const TagAttr& attr : definition.props) {
        if (!attr.name.empty() && !attr.defaultValue.empty())
            attributes += " " + attr.name + "=" + quotedAttributeValue(attr.defaultValue);
    }
    if (definition.slots.empty()) return "<" + definition.name + attributes + "/>";
    return "<" + definition.name + attributes + ">\n</" + definition.name + ">";
}

std::string tagPreviewDocument(const TagDefinition& definition) {
    return "<app>\n" + indented(dedent(definition.source), "    ") +
           "\n    <screen>\n        <main style=\"pt-64 px-16\">\n" +
           indented(tagInsertion(definition), "            ") + "\n        </main>\n    </screen>\n</app>\n";
}

std::string tagFromSnippet(std::string_view snippet) {
    return "<tag name=\"my-tag\">\n" + indented(dedent(snippet), "    ") + "\n</tag>\n";
}

std::function<bool(std::size_t, std::size_t)> fillableIn(std::string_view source) {
    std::vector<int> runs(source.size(), -1);
    int counter = 0;
    int current = counter++;
    for (std::size_t i = 0; i < source.size();) {
        if (source.compare(i, 4, "<!--") == 0) {
            std::size_t end = source.find("-->", i + 4);
            i = end == std::string_view::npos ? source.size() : end + 3;
            current = counter++;
        } else if (source[i] == '<') {
            std::size_t j = i + 1;
            while (j < source.size() && source[j] != '>') {
                if (source[j] == '"' || source[j] == '\'') {
                    const char quote = source[j];
                    const int value = counter++;
                    std::size_t k = j + 1;
                    for (; k < source.size() && source[k] != quote; ++k) runs[k] = value;
                    j = k < source.size() ? k + 1 : source.size();
                    continue;
                }
                ++j;
            }
            i = j < source.size() ? j + 1 : source.size();
            current = counter++;
        } else {
            runs[i++] = current;
        }
    }
    for (auto [start, end] : placeholderSpans(source)) std::fill(runs.begin() + start, runs.begin() + end, -2);
    return [runs = std::move(runs)](std::size_t start, std::size_t end) {
        if (start >= end || end > runs.size() || runs[start] < 0) return false;
        return std::all_of(runs.begin() + start, runs.begin() + end, [&](int run) { return run == runs[start]; });
    };
}

std::string setAttrs(std::string_view attrs,
                     const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
    std::string text(attrs);
    for (const auto& [name, value] : values) {
        if (!value) continue;
        const base::Regex pattern =
            checkerPattern("(\\s+)" + base::Regex::escape(name) + R"re(\s*=\s*(?:"[^"]*"|'[^']*'|[^\s"'>/]+))re");
        if (auto match = pattern.search(text)) {
            const std::string with =
                value->empty() ? "" : std::string(match->text(text, 1)) + name + "=" + quotedAttributeValue(*value);
            text = replaced(text, match->start(), match->end(), with);
        } else if (!value->empty()) {
            const std::string_view trimmed = base::trimAsciiRight(text);
            const std::string trailing = text.substr(trimmed.size());
            std::string separator = " ";
            if (std::size_t lastBreak = trimmed.rfind('\n'); lastBreak != std::string_view::npos) {
                std::string_view lastLine = trimmed.substr(lastBreak + 1);
                separator = "\n" + std::string(lastLine.substr(0, lastLine.find_first_not_of(" \t")));
            }
            text = std::string(trimmed) + separator + name + "=" + quotedAttributeValue(*value) + trailing;
        }
    }
    return text;
}

std::pair<TagAttr, std::string> makeAttribute(std::string_view source, std::string_view selected, std::string_view name,
                                              std::size_t at) {
    const TagDefinition definition = TagDefinition::parse(source);
    if (definition.start < 0) throw ComponentError::invalid("There is no <tag> here.");
    const std::string quotedName = "\"" + std::string(name) + "\"";
    if (!checkerPattern(UserTagRules::current().attrPattern).contains(name))
        throw ComponentError::invalid(quotedName + ": an attribute name is lower case letters, digits, - and _.");
    for (const TagAttr& attr : definition.props) {
        if (attr.name == name)
            throw ComponentError::invalid(quotedName + " is declared already.", "Pick another name.");
    }
    const auto& reserved = UserTagRules::current().reservedProps;
    if (std::find(reserved.begin(), reserved.end(), name) != reserved.end())
        throw ComponentError::invalid(quotedName + " is the tag's own attribute, not a prop.", "Pick another name.");
    if (selected.empty())
        throw ComponentError::invalid("Pick some text to make the attribute " + std::string(name) + ".");

    const std::size_t start = static_cast<std::size_t>(definition.start);
    const std::size_t bodyStart = source.find('>', start) + 1;
    const std::size_t bodyEnd = static_cast<std::size_t>(std::max<std::ptrdiff_t>(definition.end - 6, 0));
    const std::size_t len = selected.size();
    bool fits = bodyStart > 0 && at >= bodyStart && at + len <= bodyEnd && source.compare(at, len, selected) == 0 &&
                fillableIn(source)(at, at + len);
    for (const TagAttr& attr : definition.props) {
        if (attr.start >= 0 && static_cast<std::size_t>(attr.start) <= at && static_cast<std::size_t>(attr.end) > at)
            fits = false;
    }
    static const base::Regex reference = checkerPattern(R"re(\$[\w.]+)re");
    for (const base::RegexMatch& match : reference.findAll(source)) {
        if (match.start() < at + len && match.end() > at) fits = false;
    }
    if (!fits)
        throw ComponentError::invalid("\"" + std::string(selected) + "\" at " + std::to_string(at) +
                                      " can't be an attribute: only text or an attribute value in the tag's body can.");

    TagAttr attr;
    attr.name = std::string(name);
    attr.defaultValue = unescapeEntities(selected);
    attr.type = shortFormType(attr.defaultValue);
    attr.start = -1;
    attr.end = -1;
    std::string updated = replaced(source, at, at + len, "$" + std::string(name));
    auto [from, to] = startTagAttrs(updated, start);
    updated = replaced(updated, from, to,
                       setAttrs(std::string_view(updated).substr(from, to - from), {{attr.name, attr.defaultValue}}));
    return {std::move(attr), std::move(updated)};
}

std::string setTagName(std::string_view source, std::string_view name) {
    static const base::Regex tag = checkerPattern(R"re(<tag(?![\w:.@-])(?:[^>"']|"[^"]*"|'[^']*')*>)re", true);
    const std::string blanked = blankComments(source);
    auto match = tag.search(blanked);
    if (!match) return std::string(source);
    auto [from, to] = startTagAttrs(source, match->start());
    return replaced(source, from, to, setAttrs(source.substr(from, to - from), {{"name", std::string(name)}}));
}

std::string title(const TagDefinition& definition) {
    if (definition.name.empty()) return {};
    std::string out = definition.name;
    out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    std::replace(out.begin() + 1, out.end(), '-', ' ');
    return out;
}

} // namespace talvo_core
