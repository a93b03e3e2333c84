#include "talvo_core/src/project/host_language.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "base/utf16.h"

#include <algorithm>
#include <unordered_map>

namespace talvo_core {

namespace {

bool isWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// The splitter's patterns, compiled once per thread (a compiled pattern is immutable, but the map
// that finds it is not shared).
const base::Regex& cachedRegex(const std::string& pattern, bool ignoreCase = false) {
    thread_local std::unordered_map<std::string, base::Regex> cache[2];
    auto& map = cache[ignoreCase ? 1 : 0];
    auto found = map.find(pattern);
    if (found != map.end()) return found->second;
    base::RegexOptions options;
    options.caseInsensitive = ignoreCase;
    auto regex = base::Regex::compile(pattern, options);
    return map.emplace(pattern, regex ? *regex : base::Regex()).first->second;
}

// The character a block's opening pattern must start with ("\{…" starts with "{"), or 0.
char firstLiteral(std::string_view pattern) {
    if (pattern.size() >= 2 && pattern[0] == '\\' && !base::isAsciiWordChar(pattern[1])) return pattern[1];
    return 0;
}

std::vector<HostLanguage> makeLanguages() {
    using K = HostPartKind;
    std::vector<HostLanguage> languages;

    HostLanguage blade{"blade", "Blade", {".blade.php"}};
    blade.delims = {{"{{--", "--}}", K::comment},
                    {"{!!", "!!}", K::expr},
                    {"{{", "}}", K::expr},
                    {"<?php", "?>", K::code},
                    {"<?=", "?>", K::expr}};
    blade.escapes = {{"@{{", "{{"}, {"@{!!", "{!!"}, {"@@", "@", true, true}};
    HostDirectives directives;
    for (const char* name : {"append",
                             "auth",
                             "aware",
                             "break",
                             "can",
                             "canany",
                             "cannot",
                             "case",
                             "checked",
                             "choice",
                             "class",
                             "component",
                             "componentfirst",
                             "context",
                             "continue",
                             "csrf",
                             "dd",
                             "default",
                             "disabled",
                             "dump",
                             "each",
                             "else",
                             "elseauth",
                             "elsecan",
                             "elsecanany",
                             "elsecannot",
                             "elseguest",
                             "elseif",
                             "elsepushif",
                             "empty",
                             "endauth",
                             "endcan",
                             "endcanany",
                             "endcannot",
                             "endcomponent",
                             "endcomponentclass",
                             "endcomponentfirst",
                             "endcontext",
                             "endempty",
                             "endenv",
                             "enderror",
                             "endfor",
                             "endforeach",
                             "endforelse",
                             "endfragment",
                             "endguest",
                             "endif",
                             "endisset",
                             "endlang",
                             "endonce",
                             "endphp",
                             "endprepend",
                             "endprependonce",
                             "endproduction",
                             "endpush",
                             "endpushif",
                             "endpushonce",
                             "endsection",
                             "endsession",
                             "endslot",
                             "endswitch",
                             "endunless",
                             "endverbatim",
                             "endwhile",
                             "env",
                             "error",
                             "extends",
                             "extendsfirst",
                             "for",
                             "foreach",
                             "forelse",
                             "fragment",
                             "guest",
                             "hassection",
                             "include",
                             "if",
                             "includefirst",
                             "includeif",
                             "includeisolated",
                             "includeunless",
                             "includewhen",
                             "inject",
                             "isset",
                             "js",
                             "json",
                             "lang",
                             "method",
                             "once",
                             "overwrite",
                             "parent",
                             "php",
                             "prepend",
                             "prependonce",
                             "production",
                             "props",
                             "push",
                             "pushif",
                             "pushonce",
                             "readonly",
                             "required",
                             "section",
                             "sectionmissing",
                             "selected",
                             "session",
                             "show",
                             "slot",
                             "stack",
                             "stop",
                             "style",
                             "switch",
                             "unless",
                             "unset",
                             "use",
                             "verbatim",
                             "vite",
                             "vitereactrefresh",
                             "while",
                             "yield",
                             "livewire",
                             "livewirestyles",
                             "livewirescripts",
                             "livewirescriptconfig",
                             "persist",
                             "endpersist",
                             "teleport",
                             "endteleport",
                             "script",
                             "endscript",
                             "assets",
                             "endassets",
                             "inertia",
                             "inertiahead",
                             "routes"})
        directives.names.insert(name);
    directives.codeBlocks = {{"php", "endphp"}};
    directives.rawBlocks = {{"verbatim", "endverbatim"}};
    blade.directives = std::move(directives);
    languages.push_back(std::move(blade));

    HostLanguage erb{"erb", "ERB", {".html.erb", ".ryx.erb", ".erb"}};
    erb.delims = {{"<%#", "%>", K::comment}, {"<%==", "%>", K::expr}, {"<%=", "%>", K::expr}, {"<%", "%>", K::code}};
    erb.escapes = {{"<%%", "<%"}};
    languages.push_back(std::move(erb));

    HostLanguage ejs{"ejs", "EJS", {".ejs"}};
    ejs.delims = {{"<%#", "%>", K::comment},
                  {"<%=", "%>", K::expr},
                  {"<%-", "%>", K::expr},
                  {"<%_", "%>", K::code},
                  {"<%", "%>", K::code}};
    ejs.escapes = {{"<%%", "<%"}, {"%%>", "%>"}};
    languages.push_back(std::move(ejs));

    const HostCommentClash commentClash{
        "{#", "{{ '@{#' }}", "or put the RYX in {% verbatim %} … {% endverbatim %} (Jinja: {% raw %} … {% endraw %})"};
    HostLanguage twig{"twig", "Twig", {".html.twig", ".ryx.twig", ".twig"}};
    twig.delims = {{"{#", "#}", K::comment}, {"{{", "}}", K::expr}, {"{%", "%}", K::code}};
    twig.escapes = {{"{{ '@{#' }}", "@{#"}, {"{{ \"@{#\" }}", "@{#"}};
    twig.blocks = {{R"(\{%-?\s*verbatim\s*-?%\})", R"(\{%-?\s*endverbatim\s*-?%\})", K::ryx}};
    twig.commentClash = commentClash;

    HostLanguage jinja{"jinja", "Jinja", {".html.j2", ".j2", ".jinja2", ".jinja", ".djhtml"}};
    jinja.delims = twig.delims;
    jinja.escapes = twig.escapes;
    jinja.blocks = {{R"(\{%-?\s*raw\s*-?%\})", R"(\{%-?\s*endraw\s*-?%\})", K::ryx},
                    {R"(\{%-?\s*verbatim(?:\s+\w+)?\s*-?%\})", R"(\{%-?\s*endverbatim(?:\s+\w+)?\s*-?%\})", K::ryx},
                    {R"(\{%-?\s*comment\b[^%]*%\})", R"(\{%-?\s*endcomment\s*-?%\})", K::comment}};
    jinja.commentClash = commentClash;
    languages.push_back(std::move(twig));
    languages.push_back(std::move(jinja));

    HostLanguage handlebars{"handlebars", "Handlebars", {".handlebars", ".hbs", ".mustache"}};
    handlebars.delims = {{"{{!--", "--}}", K::comment}, {"{{!", "}}", K::comment}, {"{{{", "}}}", K::expr},
                         {"{{#", "}}", K::code},        {"{{/", "}}", K::code},    {"{{^", "}}", K::code},
                         {"{{>", "}}", K::code},        {"{{else", "}}", K::code}, {"{{", "}}", K::expr}};
    handlebars.escapes = {{"\\{{", "{{"}};
    handlebars.blocks = {{R"(\{\{\{\{\s*([\w-]+)[^}]*\}\}\}\})", R"(\{\{\{\{\s*/$1\s*\}\}\}\})", K::ryx}};
    languages.push_back(std::move(handlebars));

    HostLanguage liquid{"liquid", "Liquid", {".liquid"}};
    liquid.delims = {{"{{", "}}", K::expr}, {"{%", "%}", K::code}};
    liquid.blocks = {{R"(\{%-?\s*raw\s*-?%\})", R"(\{%-?\s*endraw\s*-?%\})", K::ryx},
                     {R"(\{%-?\s*comment\s*-?%\})", R"(\{%-?\s*endcomment\s*-?%\})", K::comment}};
    languages.push_back(std::move(liquid));

    HostLanguage go{"gotmpl", "Go template", {".go.html", ".gohtml", ".gotmpl", ".tmpl"}};
    go.delims = {{"{{/*", "*/}}", K::comment}, {"{{- /*", "*/ -}}", K::comment}, {"{{", "}}", K::expr}};
    go.keywords = {"if", "else", "end", "range", "with", "define", "template", "block", "break", "continue"};
    go.urlContext = true;
    languages.push_back(std::move(go));
    return languages;
}

bool isUrlAttribute(std::string_view name) {
    static const std::set<std::string_view> names = {"action", "href",       "src",  "formaction", "cite",
                                                     "poster", "background", "data", "icon",       "manifest"};
    return names.contains(name) || name.find("url") != std::string_view::npos ||
           name.find("uri") != std::string_view::npos || name.find("src") != std::string_view::npos;
}

// One split, over byte offsets of the template; the result is turned into UTF-16 offsets at the end.
class Scanner {
public:
    Scanner(const HostLanguage& language, std::string_view text) : language_(language), text_(text) {}

    HostSplit run() {
        const std::size_t n = text_.size();
        std::size_t a = 0;
        while (a < n) {
            if (std::optional<std::size_t> next = block(a)) {
                a = *next;
            } else if (const HostEscape* escape = escapeAt(a)) {
                if (language_.directives && escape->text == "@@" && wordAt(a + 2) == "show" &&
                    (a == 0 || text_[a - 1] != '@'))
                    clashes_.push_back({a, a + 6,
                                        "Blade sends @@show as @show (show and hide). RYX's own @@show (build "
                                        "afresh each time it shows) is written @@@show here.",
                                        std::nullopt, false, "@@@show"});
                add(HostPartKind::escape, a, a + escape->text.size(), escape->replacement);
                a += escape->text.size();
            } else if (std::optional<std::size_t> next = delimited(a)) {
                a = *next;
            } else if (std::optional<std::size_t> next = directiveAt(a)) {
                a = *next;
            } else {
                ++a;
            }
        }
        return finish();
    }

private:
    void add(HostPartKind kind, std::size_t start, std::size_t end, std::string replacement = {}) {
        if (cursor_ < start) parts_.push_back({HostPartKind::ryx, cursor_, start, {}});
        if (start < end) parts_.push_back({kind, start, end, std::move(replacement)});
        cursor_ = std::max(cursor_, end);
    }

    HostSplit finish() {
        if (cursor_ < text_.size()) parts_.push_back({HostPartKind::ryx, cursor_, text_.size(), {}});
        base::Utf16Index index(text_);
        for (HostPart& part : parts_) {
            part.start = index.utf16Offset(part.start);
            part.end = index.utf16Offset(part.end);
        }
        for (HostClash& clash : clashes_) {
            clash.start = index.utf16Offset(clash.start);
            clash.end = index.utf16Offset(std::min(clash.end, text_.size()));
        }
        return HostSplit(std::string(text_), std::move(parts_), std::move(clashes_));
    }

    std::string_view wordAt(std::size_t i) const {
        if (i >= text_.size() || !isWordStart(text_[i])) return {};
        std::size_t j = i + 1;
        while (j < text_.size() && base::isAsciiWordChar(text_[j])) ++j;
        return text_.substr(i, j - i);
    }

    const HostEscape* escapeAt(std::size_t a) const {
        for (const HostEscape& escape : language_.escapes) {
            if (text_.compare(a, escape.text.size(), escape.text) != 0) continue;
            if (escape.noWordBefore && a > 0 && base::isAsciiWordChar(text_[a - 1])) continue;
            std::size_t after = a + escape.text.size();
            if (escape.wordAfter && (after >= text_.size() || !base::isAsciiWordChar(text_[after]))) continue;
            return &escape;
        }
        return nullptr;
    }

    std::size_t skipString(std::size_t i) const {
        const char quote = text_[i];
        for (std::size_t j = i + 1; j < text_.size(); ++j) {
            char c = text_[j];
            if (c == '\\') {
                if (j + 1 >= text_.size()) return text_.size();
                if (text_[j + 1] == '\n') return j + 1;
                ++j;
            } else if (c == '\n') {
                return j;
            } else if (c == quote) {
                return j + 1;
            }
        }
        return text_.size();
    }

    std::size_t skipSpaces(std::size_t i) const {
        while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t')) ++i;
        return i;
    }

    std::size_t balanced(std::size_t c) const {
        const char open = text_[c];
        const char close = open == '(' ? ')' : open == '[' ? ']' : '}';
        int depth = 0;
        std::size_t i = c;
        while (i < text_.size()) {
            char ch = text_[i];
            if (ch == '"' || ch == '\'') {
                i = skipString(i);
                continue;
            }
            if (ch == open) {
                ++depth;
            } else if (ch == close && --depth == 0) {
                return i + 1;
            }
            ++i;
        }
        return text_.size();
    }

    std::optional<std::size_t> block(std::size_t a) {
        for (const HostBlock& block : language_.blocks) {
            char first = firstLiteral(block.openPattern);
            if (first && text_[a] != first) continue;
            const base::Regex& open = cachedRegex("\\G(?:" + block.openPattern + ")");
            auto opening = open.search(text_, a);
            if (!opening || opening->start() != a) continue;
            std::string closePattern = block.closePattern;
            if (opening->groupCount() > 1 && opening->group(1)) {
                std::string name = base::Regex::escape(opening->text(text_, 1));
                for (std::size_t at = closePattern.find("$1"); at != std::string::npos;
                     at = closePattern.find("$1", at + name.size()))
                    closePattern.replace(at, 2, name);
            }
            const std::size_t e1 = opening->end();
            add(HostPartKind::code, a, e1);
            auto closing = cachedRegex(closePattern).search(text_, e1);
            if (!closing) {
                add(block.kind, e1, text_.size());
                return text_.size();
            }
            add(block.kind, e1, closing->start());
            add(HostPartKind::code, closing->start(), closing->end());
            return closing->end();
        }
        return std::nullopt;
    }

    std::optional<std::size_t> delimited(std::size_t a) {
        for (const HostDelim& delim : language_.delims) {
            if (text_.compare(a, delim.open.size(), delim.open) != 0) continue;
            const std::size_t inner = a + delim.open.size();
            std::size_t close = text_.find(delim.close, inner);
            const std::size_t innerEnd = close == std::string_view::npos ? text_.size() : close;
            const std::size_t e = close == std::string_view::npos ? text_.size() : close + delim.close.size();
            HostPartKind kind = delim.kind;
            if (kind == HostPartKind::expr && !language_.keywords.empty()) {
                std::size_t i = inner;
                while (i < innerEnd && (text_[i] == '-' || base::isAsciiSpace(text_[i]))) ++i;
                std::size_t j = i;
                while (j < innerEnd && base::isAsciiWordChar(text_[j])) ++j;
                if (language_.keywords.contains(text_.substr(i, j - i))) kind = HostPartKind::code;
            }
            if (language_.commentClash && delim.open == language_.commentClash->opener && a > 0 && text_[a - 1] == '@')
                clashes_.push_back({a - 1, a + 2,
                                    language_.name + " reads {# as the start of a comment, so RYX's @{#…} and what "
                                                     "follows it never reach the app.",
                                    language_.commentClash->hint, true, language_.commentClash->fix});
            if (language_.urlContext && kind == HostPartKind::expr) urlContext(a, e);
            add(kind, a, e);
            return e;
        }
        return std::nullopt;
    }

    std::optional<std::size_t> directiveAt(std::size_t a) {
        if (!language_.directives || text_[a] != '@' || (a > 0 && base::isAsciiWordChar(text_[a - 1])))
            return std::nullopt;
        std::string_view word = wordAt(a + 1);
        if (word.empty()) return std::nullopt;
        std::string lower = base::toLowerAscii(word);
        if (!language_.directives->names.contains(lower)) return std::nullopt;
        return directive(a, word, lower);
    }

    std::size_t directive(std::size_t a, std::string_view word, const std::string& lower) {
        const HostDirectives& directives = *language_.directives;
        const std::size_t b = a + 1 + word.size();
        const std::size_t c = skipSpaces(b);
        const bool arguments = c < text_.size() && text_[c] == '(';
        const std::size_t end = arguments ? balanced(c) : b;
        const char before = a > 0 ? text_[a - 1] : '\0';
        if (before == '<' || before == '/' || (c < text_.size() && text_[c] == '=')) {
            std::string w(word);
            std::size_t start = a;
            std::string shown = "@" + w, fix = "@@" + w;
            if (before == '<') {
                start = a - 1;
                shown = "<@" + w;
                fix = "<@@" + w;
            } else if (before == '/') {
                start = a >= 2 ? a - 2 : a - 1;
                shown = "</@" + w;
                fix = "</@@" + w;
            }
            clashes_.push_back({start, b,
                                "Blade reads " + shown + " as its own @" + w + " directive, so the app never gets it.",
                                std::nullopt, true, fix});
        }
        if (auto raw = directives.rawBlocks.find(lower); raw != directives.rawBlocks.end()) {
            add(HostPartKind::code, a, end);
            auto closing = cachedRegex("@" + raw->second + "\\b", true).search(text_, end);
            if (!closing) return text_.size();
            add(HostPartKind::code, closing->start(), closing->end());
            return closing->end();
        }
        if (auto code = directives.codeBlocks.find(lower); code != directives.codeBlocks.end() && !arguments) {
            auto closing = cachedRegex("@" + code->second + "\\b", true).search(text_, end);
            const std::size_t to = closing ? closing->end() : text_.size();
            add(HostPartKind::code, a, to);
            return to;
        }
        add(HostPartKind::code, a, end);
        return end;
    }

    void urlContext(std::size_t a, std::size_t e) {
        bool other = false;
        std::ptrdiff_t p = static_cast<std::ptrdiff_t>(a) - 1;
        std::ptrdiff_t partIndex = static_cast<std::ptrdiff_t>(parts_.size()) - 1;
        std::optional<std::size_t> quote;
        while (p >= 0) {
            while (partIndex >= 0 && parts_[partIndex].start > static_cast<std::size_t>(p)) --partIndex;
            if (partIndex >= 0 && parts_[partIndex].end > static_cast<std::size_t>(p) &&
                parts_[partIndex].kind != HostPartKind::ryx) {
                if (parts_[partIndex].kind == HostPartKind::expr) other = true;
                p = static_cast<std::ptrdiff_t>(parts_[partIndex].start) - 1;
                continue;
            }
            char ch = text_[p];
            if (ch == '<' || ch == '>') return;
            if (ch == '"' || ch == '\'') {
                quote = static_cast<std::size_t>(p);
                break;
            }
            if (ch != ' ' && ch != '\t' && ch != '\n') other = true;
            --p;
        }
        if (!quote) return;
        std::size_t j = *quote;
        while (j > 0 && (text_[j - 1] == ' ' || text_[j - 1] == '\t' || text_[j - 1] == '\n')) --j;
        if (j == 0 || text_[j - 1] != '=') return;
        std::string_view before = base::trimAsciiRight(text_.substr(0, j - 1));
        std::size_t k = before.size();
        while (k > 0 && (base::isAsciiWordChar(before[k - 1]) || before[k - 1] == ':' || before[k - 1] == '.' ||
                         before[k - 1] == '@' || before[k - 1] == '-'))
            --k;
        std::string name = base::toLowerAscii(before.substr(k));
        if (name == "style") {
            clashes_.push_back({a, e,
                                "Go's html/template escapes {{…}} in style= as CSS: a value it does not trust reaches "
                                "the app as ZgotmplZ.",
                                "Pass a template.CSS from Go for this value, or write the style literally.", true, ""});
        } else if (isUrlAttribute(name) && !other) {
            clashes_.push_back(
                {a, e,
                 "Go's html/template escapes {{…}} in " + name +
                     "= as a URL: a value it does not trust (fetch:/x, #db…) reaches the app as #ZgotmplZ.",
                 "Pass a template.URL from Go for this value, or write the action literally.", true, ""});
        }
    }

    const HostLanguage& language_;
    std::string_view text_;
    std::vector<HostPart> parts_;
    std::vector<HostClash> clashes_;
    std::size_t cursor_ = 0;
};

} // namespace

std::string_view toString(HostPartKind kind) {
    switch (kind) {
    case HostPartKind::ryx: return "ryx";
    case HostPartKind::escape: return "escape";
    case HostPartKind::code: return "code";
    case HostPartKind::expr: return "expr";
    case HostPartKind::comment: return "comment";
    }
    return "ryx";
}

std::string HostPart::toString() const {
    return std::string(talvo_core::toString(kind)) + "[" + std::to_string(start) + "," + std::to_string(end) + ")";
}

HostSplit::HostSplit(std::string source, std::vector<HostPart> parts, std::vector<HostClash> clashes)
    : source_(std::move(source)), parts_(std::move(parts)), clashes_(std::move(clashes)) {
    base::Utf16Index index(source_);
    ryx_.reserve(source_.size());
    std::size_t length = 0; // UTF-16 length of the projection so far
    offsets_.reserve(parts_.size());
    for (const HostPart& part : parts_) {
        offsets_.push_back(length);
        std::size_t from = index.byteOffset(part.start), to = index.byteOffset(part.end);
        switch (part.kind) {
        case HostPartKind::ryx:
            ryx_.append(source_, from, to - from);
            length += part.end - part.start;
            break;
        case HostPartKind::escape:
            ryx_ += part.replacement;
            length += base::utf16Length(part.replacement);
            break;
        case HostPartKind::code:
        case HostPartKind::comment:
        case HostPartKind::expr: {
            const char filler = part.kind == HostPartKind::expr ? 'x' : ' ';
            for (std::size_t i = from; i < to;) {
                base::DecodedCodePoint point = base::decodeUtf8(source_, i);
                std::size_t units = point.valid && point.value > 0xFFFF ? 2 : 1;
                if (source_[i] == '\n') {
                    ryx_ += '\n';
                } else {
                    ryx_.append(units, filler);
                }
                i += std::max<std::size_t>(point.length, 1);
            }
            length += part.end - part.start;
            break;
        }
        }
    }
    ryxIndex_ = base::Utf16Index(ryx_);
}

std::size_t HostSplit::partAt(std::size_t offset) const {
    auto after = std::upper_bound(offsets_.begin(), offsets_.end(), offset);
    return after == offsets_.begin() ? 0 : static_cast<std::size_t>(after - offsets_.begin()) - 1;
}

std::size_t HostSplit::toSource(std::size_t offset) const {
    if (parts_.empty()) return offset;
    const std::size_t i = partAt(offset);
    const HostPart& part = parts_[i];
    if (part.kind != HostPartKind::escape) return offset + part.start - offsets_[i];
    const std::ptrdiff_t inside = static_cast<std::ptrdiff_t>(offset) - static_cast<std::ptrdiff_t>(offsets_[i]);
    const std::ptrdiff_t mapped = static_cast<std::ptrdiff_t>(part.end) -
                                  (static_cast<std::ptrdiff_t>(base::utf16Length(part.replacement)) - inside);
    return static_cast<std::size_t>(
        std::clamp(mapped, static_cast<std::ptrdiff_t>(part.start), static_cast<std::ptrdiff_t>(part.end)));
}

bool HostSplit::touchesHost(std::size_t a, std::size_t b) const {
    if (parts_.empty()) return false;
    for (std::size_t i = partAt(a); i < parts_.size() && offsets_[i] <= b; ++i) {
        const HostPart& part = parts_[i];
        if (part.kind != HostPartKind::code && part.kind != HostPartKind::expr) continue;
        if (a < offsets_[i] + (part.end - part.start) && b >= offsets_[i]) return true;
    }
    return false;
}

bool HostSplit::problemIsHost(std::size_t offset) const {
    // The projection's UTF-16 offsets, walked over its bytes: the stop characters are ASCII.
    std::size_t i = ryxIndex_.byteOffset(offset);
    if (i < ryx_.size()) i += std::max<std::size_t>(base::decodeUtf8(ryx_, i).length, 1);
    while (i < ryx_.size()) {
        char c = ryx_[i];
        if (c == '"' || c == '\'' || c == '>' || c == ' ' || c == '\t' || c == '\n') break;
        ++i;
    }
    return touchesHost(offset, ryxIndex_.utf16Offset(i));
}

HostSplit HostLanguage::split(std::string_view text) const { return Scanner(*this, text).run(); }

const std::vector<HostLanguage>& hostLanguages() {
    static const std::vector<HostLanguage> languages = makeLanguages();
    return languages;
}

const HostLanguage* hostLanguageById(std::string_view id) {
    for (const HostLanguage& language : hostLanguages()) {
        if (language.id == id) return &language;
    }
    return nullptr;
}

const HostLanguage* hostLanguageOf(std::string_view path, std::optional<std::string_view> templateId) {
    std::size_t slash = path.find_last_of("/\\");
    std::string name = base::toLowerAscii(slash == std::string_view::npos ? path : path.substr(slash + 1));
    for (const HostLanguage& language : hostLanguages()) {
        for (const std::string& pattern : language.patterns) {
            if (name.ends_with(pattern)) return &language;
        }
    }
    if (templateId && (name.ends_with(".html") || name.ends_with(".htm"))) return hostLanguageById(*templateId);
    return nullptr;
}

} // namespace talvo_core
