#include "ryx_markup/statements.h"

#include "base/log.h"
#include "base/regex.h"
#include "base/utf16.h"

#include <cstdlib>

namespace ryx_markup {

namespace {

/// A character after which a quote opens a quoted text: white space, "=", "(", ",", "[", ":", "!",
/// "?" or "+". Any other quote is an ordinary character (an apostrophe inside a word).
bool opensValue(char32_t c) {
    switch (c) {
    case '=':
    case '(':
    case ',':
    case '[':
    case ':':
    case '!':
    case '?':
    case '+': return true;
    default: return base::isUnicodeSpace(c);
    }
}

base::Regex compiled(std::string_view pattern, base::RegexOptions options = {}) {
    auto result = base::Regex::compile(pattern, options);
    if (!result) {
        // The patterns are constants of this file; a failure here is a programming error.
        base::log("Statements", "A statement pattern does not compile: " + result.error().message);
        std::abort();
    }
    return std::move(result).value();
}

/// Walks the text by code point with the quote rules of the mask, calling `visit` for each code
/// point that is outside every quoted text (quote characters included in the quoted text).
template <typename Visit>
void scanOutsideQuotes(std::string_view text, Visit&& visit) {
    char quote = 0;
    char32_t previous = 0;
    bool atStart = true;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto decoded = base::decodeUtf8(text, pos);
        std::size_t length = decoded.length ? decoded.length : 1;
        char32_t c = decoded.value;
        bool quoted = false;
        if (quote) {
            quoted = true;
            if (c == static_cast<char32_t>(quote) && previous != '\\') quote = 0;
        } else if ((c == '\'' || c == '"') && (atStart || opensValue(previous))) {
            quote = static_cast<char>(c);
            quoted = true;
        }
        if (!quoted && !visit(pos, length, c)) return;
        previous = c;
        atStart = false;
        pos += length;
    }
}

} // namespace

std::vector<bool> topLevelMask(std::string_view text) {
    std::vector<bool> mask(text.size(), false);
    int depth = 0;
    scanOutsideQuotes(text, [&](std::size_t pos, std::size_t length, char32_t c) {
        bool top = false;
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            if (depth > 0) --depth;
        } else {
            top = depth == 0;
        }
        for (std::size_t i = 0; i < length; ++i) mask[pos + i] = top;
        return true;
    });
    return mask;
}

std::vector<std::string> splitStatements(std::string_view text) {
    auto mask = topLevelMask(text);
    std::vector<std::string> statements;
    auto add = [&](std::string_view piece) {
        auto trimmed = base::trimUnicodeSpace(piece);
        if (!trimmed.empty()) statements.emplace_back(trimmed);
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ';' && mask[i]) {
            add(text.substr(start, i - start));
            start = i + 1;
        }
    }
    add(text.substr(start));
    return statements;
}

namespace {

std::optional<base::RegexMatch> firstTopLevelFrom(std::string_view text, const base::Regex& pattern,
                                                  std::size_t minimumStart) {
    auto mask = topLevelMask(text);
    for (auto& match : pattern.findAll(text)) {
        if (match.start() >= minimumStart && match.start() < mask.size() && mask[match.start()])
            return std::move(match);
    }
    return std::nullopt;
}

} // namespace

std::optional<base::RegexMatch> firstTopLevel(std::string_view text, const base::Regex& pattern) {
    return firstTopLevelFrom(text, pattern, 0);
}

std::optional<std::string> groupBody(std::string_view text) {
    auto trimmed = base::trimUnicodeSpace(text);
    if (trimmed.size() < 2 || trimmed.front() != '(' || trimmed.back() != ')') return std::nullopt;
    int count = 0;
    bool closedEarly = false;
    const std::size_t last = trimmed.size() - 1;
    scanOutsideQuotes(trimmed, [&](std::size_t pos, std::size_t, char32_t c) {
        if (c == '(') {
            ++count;
        } else if (c == ')') {
            if (count == 1 && pos < last) {
                closedEarly = true;
                return false;
            }
            if (count > 0) --count;
        }
        return true;
    });
    if (closedEarly) return std::nullopt;
    return std::string(trimmed.substr(1, trimmed.size() - 2));
}

const base::Regex& assignmentHead() {
    static const base::Regex pattern = compiled(R"(^\$[A-Za-z0-9_.\-]+\s*[+\-]?=(?!=))");
    return pattern;
}

const base::Regex& ifThenForm() {
    base::RegexOptions options;
    options.caseInsensitive = true;
    options.dotAll = true;
    static const base::Regex pattern = compiled(R"(^if\s+(.+?)\s+then\s+(.+)$)", options);
    return pattern;
}

const base::Regex& elseSeparator() {
    base::RegexOptions options;
    options.caseInsensitive = true;
    static const base::Regex pattern = compiled(R"(\s+else\s+)", options);
    return pattern;
}

const base::Regex& ternaryForm() {
    static const base::Regex pattern = compiled(R"(\s+\?\s+)");
    return pattern;
}

const base::Regex& ternaryElse() {
    static const base::Regex pattern = compiled(R"(\s+:\s+)");
    return pattern;
}

namespace {

std::string trimmedText(std::string_view text) { return std::string(base::trimUnicodeSpace(text)); }

/// Splits `rest` at its first top-level match of `separator` into the then and else branches.
void splitBranches(std::string_view rest, const base::Regex& separator, RyxConditional& out) {
    auto match = firstTopLevel(rest, separator);
    if (!match) {
        out.thenBranch = trimmedText(rest);
        return;
    }
    out.thenBranch = trimmedText(rest.substr(0, match->start()));
    out.elseBranch = trimmedText(rest.substr(match->end()));
}

} // namespace

std::optional<RyxConditional> splitConditional(std::string_view statement) {
    auto text = base::trimUnicodeSpace(statement);
    if (assignmentHead().search(text) || groupBody(text)) return std::nullopt;
    if (auto match = ifThenForm().search(text); match && match->start() == 0) {
        RyxConditional out;
        out.condition = trimmedText(match->text(text, 1));
        splitBranches(match->text(text, 2), elseSeparator(), out);
        return out;
    }
    if (auto match = firstTopLevelFrom(text, ternaryForm(), 1)) {
        RyxConditional out;
        out.condition = trimmedText(text.substr(0, match->start()));
        splitBranches(text.substr(match->end()), ternaryElse(), out);
        return out;
    }
    return std::nullopt;
}

} // namespace ryx_markup
