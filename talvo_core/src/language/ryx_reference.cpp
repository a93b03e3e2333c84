#include "talvo_core/src/language/ryx_reference.h"

#include "base/ascii.h"
#include "base/json.h"
#include "base/log.h"
#include "base/regex.h"
#include "talvo_core/src/language/language_tables_data.h"

#include <algorithm>
#include <array>
#include <map>

namespace talvo_core {

namespace {

// Short-form headings that are topics, with their ids.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTopicHeadings = {{
    {"Who Talvo Apps is for", "about"},
    {"How Talvo Apps relates to neighbors", "neighbors"},
    {"Glossary", "glossary"},
    {"How to talk about Talvo Apps (guidance for LLMs)", "voice"},
    {"When to use Talvo Apps (for agents)", "when"},
    {"Minimal App", "minimal-app"},
    {"Wear OS (watch apps)", "wear-os"},
    {"FAQ (anticipated)", "faq"},
    {"Why this is App-Store-safe", "app-store"},
}};

// Manual chapters whose topic id is not their slug.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kChapterIds = {{
    {"core-concepts", "concepts"},
    {"local-database", "database"},
    {"full-screen-effects", "effects"},
    {"appendix-aliases", "aliases"},
}};

base::Regex referenceRegex(std::string_view pattern, bool multiline = false) {
    base::RegexOptions options;
    options.multiline = multiline;
    return base::Regex::compile(pattern, options).valueOr({});
}

std::string normalised(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c != '<' && c != '>' && c != '/') out += base::toLowerAscii(c);
    }
    return std::string(base::trimAscii(out));
}

std::string trimmedRight(std::string_view text) {
    while (!text.empty() && base::isAsciiSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

template <typename Table>
std::optional<std::string_view> lookup(const Table& table, std::string_view key) {
    for (const auto& [from, to] : table) {
        if (from == key) return to;
    }
    return std::nullopt;
}

void addMatches(OrderedNames& names, const base::Regex& pattern, std::string_view text) {
    for (const base::RegexMatch& match : pattern.findAll(text)) names.add(match.text(text, 1));
}

std::vector<RefSection> buildTopics() {
    std::vector<RefSection> topics;
    OrderedNames ids;
    const auto add = [&](std::string id, const std::string& title, const std::string& body) {
        if (!ids.add(id)) return;
        topics.push_back({std::move(id), title, body});
    };
    for (const auto& [title, body] : RyxReference::split(RyxReference::manualText(), "##")) {
        if (title == "Table of Contents" || title.starts_with("File Locations") || title.starts_with("Known Gaps"))
            continue;
        std::string id = RyxReference::slug(title);
        if (auto replaced = lookup(kChapterIds, id)) id = std::string(*replaced);
        add(id, title, body);
    }
    for (std::string_view marker : {"##", "###"}) {
        for (const auto& [title, body] : RyxReference::split(RyxReference::shortFormText(), marker)) {
            if (auto id = lookup(kTopicHeadings, title)) add(std::string(*id), title, body);
        }
    }
    std::vector<std::string> navigation;
    for (const auto& [title, body] : RyxReference::split(RyxReference::manualText(), "###")) {
        if (title.find("Navigation") != std::string::npos) navigation.push_back(body);
    }
    for (const auto& [title, body] : RyxReference::split(RyxReference::shortFormText(), "###")) {
        if (title == "Navigation") navigation.push_back(body);
    }
    if (!navigation.empty()) {
        std::string joined;
        for (const std::string& body : navigation) joined += (joined.empty() ? "" : "\n\n") + body;
        add("navigation", "Navigation", joined);
    }
    return topics;
}

std::optional<OrderedNames> computeTagAttributes(const std::string& name) {
    const std::optional<RefTag> found = RyxReference::tag(name);
    if (!found || !found->entry.get("attributes").isMap() || found->entry.get("attributes").size() == 0)
        return std::nullopt;
    OrderedNames collected;
    for (const std::string& attribute : found->entry.get("attributes").asMap()->keys()) collected.add(attribute);
    if (found->section) {
        static const base::Regex row = referenceRegex(R"re(^\| `([a-z@][\w:.-]*)`)re", true);
        static const base::Regex written = referenceRegex(R"re(\b([a-z_][\w:.-]*)=")re");
        addMatches(collected, row, found->section->body);
        addMatches(collected, written, found->section->body);
    }
    std::vector<std::string> lookups = {name};
    const base::Value aliases = found->entry.get("aliases");
    for (std::size_t i = 0; i < aliases.size(); ++i) lookups.push_back(aliases.at(i).asString());
    const std::string_view chapter = RyxReference::chapter();
    static const base::Regex ticked = referenceRegex(R"re(`([a-z_][\w-]*)(?:="[^`]*")?`)re");
    static const base::Regex assigned = referenceRegex(R"re(\b([a-z_][\w-]*)=")re");
    for (const std::string& lookupName : lookups) {
        const std::string written = "`<" + lookupName + ">`";
        for (std::size_t at = chapter.find(written); at != std::string_view::npos;
             at = chapter.find(written, at + written.size())) {
            const std::size_t from = at + written.size();
            const std::size_t next = chapter.find("`<", from);
            const std::string_view run = chapter.substr(from, next == std::string_view::npos ? next : next - from);
            addMatches(collected, ticked, run);
            addMatches(collected, assigned, run);
        }
    }
    OrderedNames answer;
    for (const std::string& attribute : collected) {
        answer.add(attribute);
        std::string underscored = attribute;
        std::replace(underscored.begin(), underscored.end(), '-', '_');
        answer.add(underscored);
        std::string hyphenated = attribute;
        std::replace(hyphenated.begin(), hyphenated.end(), '_', '-');
        answer.add(hyphenated);
    }
    return answer;
}

} // namespace

std::string_view RyxReference::manualText() { return language_data::referenceManualText(); }

std::string_view RyxReference::shortFormText() { return language_data::shortFormText(); }

const base::Value& RyxReference::schema() {
    thread_local const base::Value decoded = [] {
        auto value = base::parseJson(language_data::tagSchemaText());
        if (value && value->isMap()) return *value;
        base::log("Language", "The tag schema could not be read.");
        return base::Value::map();
    }();
    return decoded;
}

std::vector<std::pair<std::string, std::string>> RyxReference::split(std::string_view text, std::string_view marker) {
    const base::Regex heading = referenceRegex("^" + std::string(marker) + " (.+)$", true);
    const std::vector<base::RegexMatch> matches = heading.findAll(text);
    std::vector<std::pair<std::string, std::string>> sections;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const std::size_t end = i + 1 < matches.size() ? matches[i + 1].start() : text.size();
        sections.emplace_back(std::string(base::trimAscii(matches[i].text(text, 1))),
                              trimmedRight(text.substr(matches[i].start(), end - matches[i].start())));
    }
    return sections;
}

std::string RyxReference::slug(std::string_view heading) {
    std::string lower = base::toLowerAscii(heading);
    std::string plain;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        if (lower[i] == '(') {
            const std::size_t close = lower.find(')', i);
            if (close != std::string::npos) {
                i = close;
                continue;
            }
        }
        if (lower[i] != '`' && lower[i] != '<' && lower[i] != '>') plain += lower[i];
    }
    std::string slug;
    for (char c : plain) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (kept) slug += c;
        else if (!slug.empty() && slug.back() != '-') slug += '-';
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return slug;
}

const std::vector<std::pair<std::string, RefSection>>& RyxReference::tags() {
    thread_local const std::vector<std::pair<std::string, RefSection>> sections = [] {
        static const base::Regex named = referenceRegex(R"re(<([a-z@][a-z0-9-]*))re");
        std::vector<std::pair<std::string, RefSection>> table;
        OrderedNames taken;
        for (const auto& [title, body] : split(manualText(), "####")) {
            const std::vector<base::RegexMatch> names = named.findAll(title);
            if (names.empty()) continue;
            const RefSection section{std::string(names.front().text(title, 1)), title, body};
            for (const base::RegexMatch& match : names) {
                if (taken.add(match.text(title, 1))) table.emplace_back(std::string(match.text(title, 1)), section);
            }
        }
        return table;
    }();
    return sections;
}

std::optional<RefTag> RyxReference::tag(std::string_view name) {
    const std::string n = normalised(name);
    RefTag found;
    for (const auto& [tagName, section] : tags()) {
        if (tagName == n) {
            found.section = section;
            break;
        }
    }
    found.entry = schema().get(n);
    if (found.entry.isNone()) {
        for (const auto& [key, entry] : *schema().asMap()) {
            const base::Value aliases = entry.get("aliases");
            for (std::size_t i = 0; i < aliases.size() && found.entry.isNone(); ++i) {
                if (aliases.at(i).asString() == n) found.entry = entry;
            }
            if (!found.entry.isNone()) break;
        }
    }
    if (found.entry.isNone() && !found.section) return std::nullopt;
    return found;
}

const OrderedNames* RyxReference::tagAttributes(std::string_view name) {
    thread_local std::map<std::string, std::optional<OrderedNames>, std::less<>> cache;
    const std::string n = normalised(name);
    auto it = cache.find(n);
    if (it == cache.end()) it = cache.emplace(n, computeTagAttributes(n)).first;
    return it->second ? &*it->second : nullptr;
}

const std::vector<RefSection>& RyxReference::topics() {
    thread_local const std::vector<RefSection> built = buildTopics();
    return built;
}

std::string_view RyxReference::chapter() {
    const std::string_view text = shortFormText();
    const std::size_t start = text.find("\n## Tags");
    if (start == std::string_view::npos) return {};
    const std::size_t end = text.find("\n## ", start + 1);
    return text.substr(start, end == std::string_view::npos ? end : end - start);
}

} // namespace talvo_core
