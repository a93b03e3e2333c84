#include "talvo_core/src/format/ryx_text_commands.h"

#include "base/ascii.h"
#include "base/utf16.h"
#include "talvo_core/src/format/ryx_format.h"
#include "talvo_core/src/language/language_tables.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace talvo_core {

namespace {

constexpr std::string_view kIndentUnit = "    ";

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// Letters, digits, "_" and "-": the names the Enter rule counts.
constexpr bool isOpenerNameChar(char c) { return base::isAsciiLetter(c) || isDigit(c) || c == '_' || c == '-'; }

/// Letters, digits, "_", "@", ":", "." and "-": the names closing-tag completion follows.
constexpr bool isCloserNameChar(char c) { return isOpenerNameChar(c) || c == '@' || c == ':' || c == '.'; }

/// The text with its offsets mapped between UTF-16 code units (outside) and bytes (inside).
class Offsets {
public:
    explicit Offsets(std::string_view text) : text_(text), ascii_(base::isAscii(text)) {
        if (!ascii_) index_ = base::Utf16Index(text);
    }

    std::size_t length() const { return ascii_ ? text_.size() : index_.utf16Length(); }
    /// The byte offset of a UTF-16 offset, clamped into the text.
    std::size_t toByte(std::size_t offset) const {
        offset = std::min(offset, length());
        return ascii_ ? offset : index_.byteOffset(offset);
    }

private:
    std::string_view text_;
    bool ascii_ = true;
    base::Utf16Index index_;
};

std::size_t utf16Of(std::string_view text, std::size_t byte) {
    return base::isAscii(text) ? std::min(byte, text.size()) : base::Utf16Index(text).utf16Offset(byte);
}

/// The start of the line that holds `at`.
std::size_t lineStart(std::string_view text, std::size_t at) {
    if (at == 0) return 0;
    std::size_t feed = text.rfind('\n', at - 1);
    return feed == std::string_view::npos ? 0 : feed + 1;
}

/// The lines a selection touches, as [start, end) of the text: a selection that ends at the very start
/// of a line leaves that line out.
std::pair<std::size_t, std::size_t> lineBlock(std::string_view text, std::size_t start, std::size_t end) {
    std::size_t last = end > start && text[end - 1] == '\n' ? end - 1 : end;
    std::size_t blockEnd = text.find('\n', last);
    return {lineStart(text, start), blockEnd == std::string_view::npos ? text.size() : blockEnd};
}

std::size_t leadingWhitespace(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && base::isAsciiSpace(line[n])) ++n;
    return n;
}

/// Whether the tags of `line` open more elements than they close ("br", "hr" and "/>" open none).
bool lastTagIsOpener(std::string_view line) {
    int depth = 0;
    for (std::size_t i = line.find('<'); i != std::string_view::npos; i = line.find('<', i + 1)) {
        std::size_t at = i + 1;
        bool closing = at < line.size() && line[at] == '/';
        if (closing) ++at;
        if (at >= line.size() || !base::isAsciiLetter(line[at])) continue;
        std::size_t nameEnd = at;
        while (nameEnd < line.size() && isOpenerNameChar(line[nameEnd])) ++nameEnd;
        std::size_t close = line.find('>', nameEnd);
        if (close == std::string_view::npos) break;
        std::string_view name = line.substr(at, nameEnd - at);
        bool selfClosing = close > nameEnd && line[close - 1] == '/';
        if (closing) {
            --depth;
        } else if (!selfClosing && name != "br" && name != "hr") {
            ++depth;
        }
        i = close;
    }
    return depth >= 1;
}

RyxSelectionEdit selectionEdit(std::string text, std::size_t start, std::size_t end) {
    start = std::min(start, text.size());
    end = std::min(end, text.size());
    std::size_t s = utf16Of(text, start);
    std::size_t e = utf16Of(text, end);
    return {std::move(text), s, e};
}

} // namespace

RyxCaretEdit ryxNewline(std::string_view text, std::size_t caret) {
    std::size_t at = Offsets(text).toByte(caret);
    std::size_t utf16Caret = utf16Of(text, at);
    std::string_view before = text.substr(lineStart(text, at), at - lineStart(text, at));
    std::size_t indentLength = 0;
    while (indentLength < before.size() && (before[indentLength] == ' ' || before[indentLength] == '\t'))
        ++indentLength;
    std::string_view indent = before.substr(0, indentLength);
    std::string_view trimmed = base::trimAsciiRight(before);
    bool opener = trimmed.ends_with('>') && !trimmed.ends_with("/>") && lastTagIsOpener(trimmed);
    std::string inner(indent);
    if (opener) inner += kIndentUnit;

    std::string out(text.substr(0, at));
    std::size_t rest = at;
    out += '\n';
    out += inner;
    if (opener) {
        std::size_t next = rest;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t' || text[next] == '\n')) ++next;
        if (text.substr(next).starts_with("</")) {
            out += '\n';
            out += indent;
            rest = next;
        }
    }
    out += text.substr(rest);
    return {std::move(out), utf16Caret + inner.size() + 1};
}

RyxSelectionEdit ryxTab(std::string_view text, std::size_t a, std::size_t b, TabDirection direction, TabScope scope) {
    Offsets offsets(text);
    std::size_t start = offsets.toByte(std::min(a, b));
    std::size_t end = offsets.toByte(std::max(a, b));
    bool outdent = direction == TabDirection::outdent;
    if (!outdent && scope == TabScope::selection &&
        text.substr(start, end - start).find('\n') == std::string_view::npos) {
        std::string out(text.substr(0, start));
        out += kIndentUnit;
        out += text.substr(end);
        return selectionEdit(std::move(out), start + 4, start + 4);
    }
    auto [blockStart, blockEnd] = lineBlock(text, start, end);
    std::string out(text.substr(0, blockStart));
    std::size_t newStart = start;
    std::size_t newEnd = end;
    std::size_t oldLineStart = blockStart;
    for (std::string_view line : base::splitAt(text.substr(blockStart, blockEnd - blockStart), '\n')) {
        if (oldLineStart != blockStart) out += '\n';
        if (!outdent) {
            if (!line.empty()) {
                out += kIndentUnit;
                if (start >= oldLineStart) newStart += 4;
                if (end >= oldLineStart) newEnd += 4;
            }
            out += line;
        } else {
            std::size_t removed = 0;
            while (removed < 4 && removed < line.size() && line[removed] == ' ') ++removed;
            if (oldLineStart < start) newStart -= std::min(removed, start - oldLineStart);
            if (end > oldLineStart) newEnd -= std::min(end - oldLineStart, removed);
            out += line.substr(removed);
        }
        oldLineStart += line.size() + 1;
    }
    out += text.substr(blockEnd);
    return selectionEdit(std::move(out), newStart, newEnd);
}

RyxSelectionEdit ryxToggleComment(std::string_view text, std::size_t a, std::size_t b) {
    Offsets offsets(text);
    std::size_t start = offsets.toByte(std::min(a, b));
    std::size_t end = offsets.toByte(std::max(a, b));
    auto [blockStart, blockEnd] = lineBlock(text, start, end);
    std::string out(text.substr(0, blockStart));
    std::vector<std::string_view> lines = base::splitAt(text.substr(blockStart, blockEnd - blockStart), '\n');
    long change = 0;
    long firstChange = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (i > 0) out += '\n';
        std::size_t before = out.size();
        std::size_t lead = leadingWhitespace(line);
        std::string_view body = base::trimAsciiRight(line.substr(lead));
        if (body.empty()) {
            out += line;
        } else if (body.size() >= 7 && body.starts_with("<!--") && body.ends_with("-->")) {
            std::string_view inner = body.substr(4, body.size() - 7);
            if (!inner.empty() && base::isAsciiSpace(inner.front())) inner.remove_prefix(1);
            if (!inner.empty() && base::isAsciiSpace(inner.back())) inner.remove_suffix(1);
            out += line.substr(0, lead);
            out += inner;
        } else {
            out += line.substr(0, lead);
            out += "<!-- ";
            out += body;
            out += " -->";
        }
        long lineChange = static_cast<long>(out.size() - before) - static_cast<long>(line.size());
        if (i == 0) firstChange = lineChange;
        change += lineChange;
    }
    out += text.substr(blockEnd);
    if (start != end) return selectionEdit(std::move(out), blockStart, blockEnd + change);
    std::size_t caret = start;
    if (leadingWhitespace(lines[0]) < caret - blockStart) {
        long moved = static_cast<long>(caret) + std::clamp(firstChange, -5L, 5L);
        caret = static_cast<std::size_t>(std::max(moved, static_cast<long>(blockStart)));
    }
    caret = std::clamp(caret, blockStart, out.size());
    return selectionEdit(std::move(out), caret, caret);
}

std::optional<std::string> ryxCloserFor(std::string_view text, std::size_t end) {
    end = Offsets(text).toByte(end);
    std::vector<std::string_view> open;
    std::size_t i = 0;
    while (i < end) {
        if (text.compare(i, 4, "<!--") == 0) {
            std::size_t close = text.find("-->", i + 4);
            if (close == std::string_view::npos || close + 3 > end) return std::nullopt;
            i = close + 3;
            continue;
        }
        if (text[i] != '<') {
            ++i;
            continue;
        }
        std::size_t at = i + 1;
        bool closing = at < end && text[at] == '/';
        if (closing) ++at;
        if (at >= end || !base::isAsciiLetter(text[at])) {
            ++i;
            continue;
        }
        std::size_t nameEnd = at;
        while (nameEnd < end && isCloserNameChar(text[nameEnd])) ++nameEnd;
        std::size_t c = nameEnd;
        char quote = 0;
        for (; c < end; ++c) {
            if (quote) {
                if (text[c] == quote) quote = 0;
            } else if (text[c] == '"' || text[c] == '\'') {
                quote = text[c];
            } else if (text[c] == '>') {
                break;
            }
        }
        if (c >= end) return std::nullopt;
        std::string_view name = text.substr(at, nameEnd - at);
        if (closing) {
            auto match = std::find(open.rbegin(), open.rend(), name);
            if (match != open.rend()) open.erase(std::prev(match.base()), open.end());
        } else if (text[c - 1] != '/' && !LanguageTables::isVoidElement(name)) {
            open.push_back(name);
        }
        i = c + 1;
    }
    if (open.empty()) return std::nullopt;
    return std::string(open.back());
}

std::optional<RyxCaretEdit> tidyRyxAt(std::string_view text, std::size_t caret) {
    auto [formatted, moved] = formatRyxAt(text, caret);
    if (formatted == text) return std::nullopt;
    return RyxCaretEdit{std::move(formatted), moved};
}

} // namespace talvo_core
