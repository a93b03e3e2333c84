/*
 * Applies exact edits to the text of a whole file: replacing or deleting an element, dropping
 * empty text elements, removing words, moving an element among its siblings, and writing a data
 * model. Each operation returns a new text, or none when it finds no fitting place or changes
 * nothing, and the input is left as it is. Replacing pairs the tags from ryxOpenTags with
 * ElementEnds, moving works on the parsed tree, and the word checks share textRuns. Offsets are
 * bytes into the text being read, so they hold only until that text is rebuilt.
 */
#include "corvane/services/ai/chunks/ryx_text_ops.h"

#include "base/ascii.h"
#include "base/json.h"
#include "base/regex.h"
#include "corvane/services/ai/chunks/ryx_style_op.h"
#include "corvane/services/ai/chunks/ryx_tree.h"
#include "corvane/services/ai/markup/ryx_patterns.h"

#include <algorithm>
#include <map>
#include <set>

namespace corvane {

namespace {

// Stands in for a run that lost its last word, until applyTextRemoval2 has decided whether the
// element goes. The length is given because the text starts with a zero byte, where a plain C
// string would end.
constexpr std::string_view kEmptied = std::string_view("\0emptied\0", 9);

// The spaces and tabs that open the line of `at`, never reaching past `at` itself.
std::string_view lineIndentation(std::string_view text, std::size_t at) {
    const std::size_t start = ryxLineStart(text, at);
    std::size_t end = start;
    while (end < at && (text[end] == ' ' || text[end] == '\t')) ++end;
    return text.substr(start, end - start);
}

/// The ends of elements by the rule "<(/?)NAME\b[^>]*?(/?)>" counted with a depth from the opening
/// tag. The tags of each name are listed and matched once, with a stack, so every element's end is
/// known after one pass over that name's tags.
class ElementEnds {
public:
    explicit ElementEnds(std::string_view text) : text_(text) {}

    /// One past the end of the element whose opening tag is `tag`, or none.
    std::optional<std::size_t> of(const RyxOpenTag& tag) {
        if (tag.selfClosing) return tag.end;
        const std::map<std::size_t, std::size_t>& ends = endsOf(tag.name);
        const auto found = ends.find(tag.start);
        if (found == ends.end()) return std::nullopt;
        return found->second;
    }

private:
    const std::map<std::size_t, std::size_t>& endsOf(std::string_view name) {
        if (auto found = ends_.find(name); found != ends_.end()) return found->second;
        // Maps the start of an opening tag to one past its closing tag. An opening tag that is
        // never closed gets no entry, so of() answers none for it.
        std::map<std::size_t, std::size_t> ends;
        std::vector<std::size_t> open;
        std::size_t from = 0;
        for (std::size_t at = text_.find('<', from); at != std::string_view::npos; at = text_.find('<', from)) {
            from = at + 1;
            std::size_t p = at + 1;
            const bool closing = p < text_.size() && text_[p] == '/';
            if (closing) ++p;
            if (text_.compare(p, name.size(), name) != 0) continue;
            p += name.size();
            // "<textarea>" is no "text" tag. A hyphen does end the name, so "<text-x>" counts for
            // "text", and so does its closing tag.
            if (p < text_.size() && base::isAsciiWordChar(text_[p])) continue; // no \b after the name
            const std::size_t gt = text_.find('>', p);
            if (gt == std::string_view::npos) break;
            from = gt + 1;
            if (gt > p && text_[gt - 1] == '/') continue; // a self-closing tag of that name
            if (!closing) {
                // A closing tag belongs to the latest opening still on the stack. In
                // "<box><box></box>" the inner box gets the end and the outer one none; a closing
                // tag with nothing open is ignored.
                open.push_back(at);
            } else if (!open.empty()) {
                ends.emplace(open.back(), gt + 1);
                open.pop_back();
            }
        }
        return ends_.emplace(std::string(name), std::move(ends)).first->second;
    }

    std::string_view text_;
    std::map<std::string, std::map<std::size_t, std::size_t>, std::less<>> ends_;
};

/// The byte ranges of the runs `>([^<]+)<` (group 1), in order.
std::vector<std::pair<std::size_t, std::size_t>> textRuns(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    std::size_t from = 0;
    while (true) {
        const std::size_t gt = text.find('>', from);
        if (gt == std::string_view::npos) break;
        const std::size_t lt = text.find('<', gt + 1);
        if (lt == std::string_view::npos) break;
        // Two tags touch with nothing between them, so there is no run. Runs of blanks alone are
        // listed, and callers trim them where it matters.
        if (lt == gt + 1) {
            from = gt + 1;
            continue;
        }
        runs.emplace_back(gt + 1, lt);
        from = lt + 1;
    }
    return runs;
}

// The distinct words between tags, without attribute values. How often a word appears and in what
// order is lost, and markup that shows only blanks gives an empty set.
std::set<std::string> shownWords(std::string_view markup) {
    static const base::Regex blanks = ryxPattern(R"re(\s+)re");
    std::set<std::string> words;
    for (const auto& [start, end] : textRuns(markup)) {
        for (std::string& word : blanks.split(base::trimAscii(markup.substr(start, end - start)))) {
            if (!word.empty()) words.insert(std::move(word));
        }
    }
    return words;
}

/// A byte that joins a word: ASCII letters, digits, "_", and any byte of a non-ASCII character.
bool joinsWord(char c) { return base::isAsciiWordChar(c) || static_cast<unsigned char>(c) >= 0x80; }

bool isBlankByte(char c) { return base::isAsciiSpace(c); }

/// The spans of `@{…}` bindings in a run, which word removal never touches.
std::vector<std::pair<std::size_t, std::size_t>> bindingSpans(std::string_view run) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t at = run.find("@{"); at != std::string_view::npos; at = run.find("@{", at + 2)) {
        const std::size_t close = run.find('}', at + 2);
        // A binding that is never closed covers the rest of the run.
        const std::size_t end = close == std::string_view::npos ? run.size() : close + 1;
        spans.emplace_back(at, end);
        if (close == std::string_view::npos) break;
        // The loop adds two, so the next search starts just after the closing brace.
        at = close - 1;
    }
    return spans;
}

bool overlapsBinding(const std::vector<std::pair<std::size_t, std::size_t>>& spans, std::size_t start,
                     std::size_t end) {
    return std::any_of(spans.begin(), spans.end(),
                       [&](const auto& span) { return start < span.second && span.first < end; });
}

/// Removes `word` from one run where it stands whole: first with the blank before it (when a blank,
/// a punctuation mark or the end follows), then any remaining whole occurrence with one blank
/// after it. Answers whether anything was removed.
bool removeWordFromRun(std::string& run, std::string_view word) {
    if (word.empty()) return false;
    bool removed = false;
    const auto pass = [&](bool withBlankBefore) {
        // Taken anew in each pass, because the first pass may have shortened the run and shifted
        // the bindings.
        const auto spans = bindingSpans(run);
        std::string out;
        std::size_t copied = 0;
        for (std::size_t at = run.find(word); at != std::string::npos; at = run.find(word, at + 1)) {
            if (at < copied) continue;
            const std::size_t end = at + word.size();
            const bool freeBefore = at == 0 || !joinsWord(run[at - 1]);
            const bool freeAfter = end >= run.size() || !joinsWord(run[end]);
            if (!freeBefore || !freeAfter) continue;
            std::size_t cutStart = at;
            std::size_t cutEnd = end;
            if (withBlankBefore) {
                // Cutting the blank before the word keeps one blank between its neighbours: "Save
                // the file." without "the" becomes "Save file.". A word at the start of the run
                // has no such blank and waits for the second pass, where "the file" becomes
                // "file".
                if (at == 0 || !isBlankByte(run[at - 1]) || at - 1 < copied) continue;
                const bool followOk = end >= run.size() || isBlankByte(run[end]) ||
                                      std::string_view(".,;:!?").find(run[end]) != std::string_view::npos;
                if (!followOk) continue;
                cutStart = at - 1;
            } else if (end < run.size() && isBlankByte(run[end])) {
                cutEnd = end + 1;
            }
            if (overlapsBinding(spans, cutStart, cutEnd)) continue;
            out.append(run, copied, cutStart - copied);
            copied = cutEnd;
            removed = true;
        }
        // Nothing was cut in this pass, so the run stays as it is.
        if (copied == 0 && out.empty()) return;
        out.append(run, copied, std::string::npos);
        run = std::move(out);
    };
    pass(true);
    pass(false);
    return removed;
}

/// Whether `name` is a model or field name that can be written into markup as it is.
bool isSafeDataName(std::string_view name) {
    // The allowed characters hold no quote, blank or angle bracket, so a name cannot end the
    // attribute it is written into. "due-date" and "_id" pass; "2nd" and the empty name do not.
    if (name.empty() || !(base::isAsciiLetter(name[0]) || name[0] == '_')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return base::isAsciiWordChar(c) || c == '-'; });
}

/// The first opening tag `<NAME\b[^>]*>`: its end, or none.
std::optional<std::size_t> firstOpenTagEnd(std::string_view text, std::string_view name) {
    const std::string opening = "<" + std::string(name);
    for (std::size_t at = text.find(opening); at != std::string_view::npos; at = text.find(opening, at + 1)) {
        const std::size_t after = at + opening.size();
        if (after < text.size() && base::isAsciiWordChar(text[after])) continue;
        const std::size_t gt = text.find('>', after);
        // Without a ">" from here on, no later tag of this name could end either.
        if (gt == std::string_view::npos) return std::nullopt;
        return gt + 1;
    }
    return std::nullopt;
}

// Builds the block without a final newline, its first line indented too. A caller that puts it
// behind existing indentation has to trim the front.
std::string dataBlock(const DataOp& op, std::string_view indent) {
    base::ValueList rows;
    for (const base::ValueMap& row : op.rows) {
        base::ValueMap kept;
        // Only the listed fields reach the seed; a field that a row lacks is left out of that row.
        for (const std::string& field : op.fields) {
            if (const base::Value* value = row.find(field)) kept.set(field, *value);
        }
        rows.push_back(base::Value::map(std::move(kept)));
    }
    std::string json = base::dumpJson(base::Value::list(std::move(rows)));
    // "<" only stands inside JSON strings, where \u003c reads back the same and never closes the seed.
    std::string safe;
    safe.reserve(json.size());
    for (char c : json) {
        if (c == '<') safe += "\\u003c";
        else safe += c;
    }
    std::string out = std::string(indent) + "<model name=\"" + op.model + "\">\n";
    for (std::size_t i = 0; i < op.fields.size(); ++i) {
        const std::string& field = op.fields[i];
        // A type is written only if every row has the field with a value of that kind. One row
        // without it, one text among numbers, or no rows at all leaves the field untyped.
        bool allInts = !op.rows.empty();
        bool allNumbers = !op.rows.empty();
        bool allFlags = !op.rows.empty();
        for (const base::ValueMap& row : op.rows) {
            const base::Value* value = row.find(field);
            const bool isInt = value && value->isInt();
            allInts = allInts && isInt;
            allNumbers = allNumbers && value && value->isNumber();
            allFlags = allFlags && value && value->isBool();
        }
        // Whole numbers are tested first, so a field is "real" only when its values are numbers
        // but not all integers.
        const char* type = allInts ? " type=\"int\"" : allNumbers ? " type=\"real\"" : allFlags ? " type=\"bool\"" : "";
        out += std::string(indent) + "    <field name=\"" + field + "\"" + type + "/>";
        out += '\n';
    }
    out += std::string(indent) + "    <seed>" + safe + "</seed>\n";
    out += std::string(indent) + "</model>";
    return out;
}

// Makes one attempt at a move with the given text for the moved element. The new order is worked
// out as a list of child positions in one parent, then applied to that parent or, for op.every, to
// all its siblings of the same shape.
std::optional<std::string> moveOnce(std::string_view text, const MoveOp& op,
                                    const std::optional<std::string>& moveText) {
    const RyxTreePtr tree = parseRyxTree(text);
    if (!tree) return std::nullopt;
    // Tag and text must both fit when both are given, and an element is never matched when neither
    // is. The text is looked for in the node's text pieces joined by blanks, followed by its name
    // and label attributes.
    const auto matches = [](const RyxNode& node, const std::optional<std::string>& wantedText,
                            const std::optional<std::string>& wantedTag) {
        const std::string textWanted(base::trimAscii(wantedText.value_or("")));
        const std::string tagWanted(base::trimAscii(wantedTag.value_or("")));
        if (textWanted.empty() && tagWanted.empty()) return false;
        if (!tagWanted.empty() && node.tag != tagWanted) return false;
        if (textWanted.empty()) return true;
        std::string shown;
        for (const RyxTextPiece& piece : node.texts) {
            if (!shown.empty()) shown += ' ';
            shown += piece.text;
        }
        const std::string* name = node.attr("name");
        const std::string* label = node.attr("label");
        shown += " " + (name ? *name : std::string()) + " " + (label ? *label : std::string());
        return shown.find(textWanted) != std::string::npos;
    };
    const RyxNode* moved = nullptr;
    const RyxNode* anchor = nullptr;
    // Takes the first fitting element that has exactly one fitting anchor among its siblings. An
    // element whose anchor is absent or ambiguous is passed over, and the search goes on.
    for (const RyxNode& node : tree->nodes()) {
        if (&node == &tree->root() || !node.parent || !matches(node, moveText, op.tag)) continue;
        const RyxNode* only = nullptr;
        std::size_t count = 0;
        for (const RyxNode* sibling : node.parent->children) {
            if (sibling == &node || !matches(*sibling, op.anchorText, op.anchorTag)) continue;
            only = sibling;
            ++count;
        }
        if (count != 1) continue;
        moved = &node;
        anchor = only;
        break;
    }
    if (!moved) return std::nullopt;
    const RyxNode& parent = *moved->parent;
    const auto indexOf = [&parent](const RyxNode* child) {
        return static_cast<std::size_t>(std::find(parent.children.begin(), parent.children.end(), child) -
                                        parent.children.begin());
    };
    const std::size_t from = indexOf(moved);
    // The positions without the moved child, which is then put back beside the anchor. With four
    // children, moving 3 before 1 gives 0, 3, 1, 2, and moving it after 1 gives 0, 1, 3, 2.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < parent.children.size(); ++i) {
        if (i != from) order.push_back(i);
    }
    const std::size_t anchorIndex = indexOf(anchor);
    auto at = std::find(order.begin(), order.end(), anchorIndex);
    if (op.after) ++at;
    order.insert(at, from);
    bool unchanged = true;
    for (std::size_t i = 0; i < order.size(); ++i) unchanged = unchanged && order[i] == i;
    // The element already stands where it is wanted, so there is nothing to change.
    if (unchanged) return std::nullopt;

    // A row's shape is its tag and the tags of its direct children, such as "row(icon,text)".
    // Equal shapes let one order of positions serve every row.
    const auto shapeOf = [](const RyxNode& node) {
        std::string shape = node.tag + "(";
        for (std::size_t i = 0; i < node.children.size(); ++i) shape += (i ? "," : "") + node.children[i]->tag;
        return shape + ")";
    };
    std::vector<const RyxNode*> rows;
    if (op.every && parent.parent) {
        const std::string shape = shapeOf(parent);
        for (const RyxNode* row : parent.parent->children) {
            if (shapeOf(*row) == shape) rows.push_back(row);
        }
    } else {
        rows.push_back(&parent);
    }
    // The tree's offsets refer to `text`, while the changes go into this copy. They stay valid
    // because a row's children and gaps are only rearranged, which leaves its length the same.
    std::string out(text);
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        const std::vector<const RyxNode*>& children = (*row)->children;
        if (children.size() != order.size()) return std::nullopt;
        std::vector<std::string_view> gaps;
        for (std::size_t i = 0; i + 1 < children.size(); ++i) {
            const std::string_view gap =
                text.substr(children[i]->byteEnd, children[i + 1]->byteStart - children[i]->byteEnd);
            // Text between two children would end up beside the wrong element, so one such row
            // gives up the whole move, including rows already rebuilt.
            if (!base::trimAscii(gap).empty()) return std::nullopt;
            gaps.push_back(gap);
        }
        std::string rebuilt;
        for (std::size_t j = 0; j < order.size(); ++j) {
            const RyxNode& child = *children[order[j]];
            rebuilt += text.substr(child.byteStart, child.byteEnd - child.byteStart);
            // The gaps keep their places while the children change theirs, so line breaks and
            // indentation stay as they were.
            if (j < gaps.size()) rebuilt += gaps[j];
        }
        const std::size_t start = children.front()->byteStart;
        out.replace(start, children.back()->byteEnd - start, rebuilt);
    }
    return out;
}

} // namespace

std::optional<std::string> applyReplaceOp(std::string_view text, const ReplaceOp& op) {
    std::string wantedTag = op.tag.value_or("");
    // Accepts a tag written as "<box>" as well as "box".
    std::erase_if(wantedTag, [](char c) { return c == '<' || c == '>'; });
    const std::string hasClass = op.hasClass.value_or("");
    const std::string wantedText = op.text.value_or("");
    // With no tag, class or text to go by, every element would fit.
    if (!op.tag.value_or("").size() && hasClass.empty() && wantedText.empty()) return std::nullopt;

    std::vector<std::size_t> textAt;
    if (!wantedText.empty()) {
        for (std::size_t at = text.find(wantedText); at != std::string_view::npos; at = text.find(wantedText, at + 1))
            textAt.push_back(at);
    }
    ElementEnds ends(text);
    std::vector<std::pair<std::size_t, std::size_t>> candidates;
    for (const RyxOpenTag& tag : ryxOpenTags(text)) {
        if (!op.tag.value_or("").empty() && tag.name != wantedTag) continue;
        if (!hasClass.empty()) {
            const std::vector<std::string> words = ryxClassesOf(tag);
            if (std::find(words.begin(), words.end(), hasClass) == words.end()) continue;
        }
        const auto end = ends.of(tag);
        if (!end) continue;
        if (!wantedText.empty()) {
            // The first occurrence at or after the tag's start decides: if it ends beyond the
            // element, so do all later ones. The text may also stand in an attribute, since the
            // whole markup is searched.
            const auto found = std::lower_bound(textAt.begin(), textAt.end(), tag.start);
            if (found == textAt.end() || *found + wantedText.size() > *end) continue;
        }
        // The elements that frame a whole file are never replaced.
        if (tag.name == "app" || tag.name == "screen") continue;
        candidates.emplace_back(tag.start, *end);
    }
    // The innermost: a candidate that holds another goes. Candidates come in document order, so one
    // holds another exactly when some later candidate ends within it.
    std::vector<std::pair<std::size_t, std::size_t>> innermost;
    // The smallest end among the candidates further on. For (0,100), (10,40) and (50,90), read
    // from the back, the last two are kept and the first is dropped because 40 lies within 100.
    // Two remain, so the operation gives none.
    std::size_t laterEnd = std::string_view::npos;
    for (std::size_t i = candidates.size(); i-- > 0;) {
        if (laterEnd == std::string_view::npos || laterEnd > candidates[i].second) innermost.push_back(candidates[i]);
        laterEnd = std::min(laterEnd, candidates[i].second);
    }
    if (innermost.size() != 1) return std::nullopt;
    const auto [start, end] = innermost.front();
    const std::string_view element = text.substr(start, end - start);
    const std::string_view replacement = base::trimAscii(op.ryx);

    if (!replacement.empty()) {
        const std::set<std::string> shown = shownWords(element);
        const std::set<std::string> kept = shownWords(replacement);
        // The new markup must still show every word the old element showed; further words, another
        // order or fewer repetitions are allowed. std::includes needs sorted ranges, which the
        // sets provide.
        if (!std::includes(kept.begin(), kept.end(), shown.begin(), shown.end())) return std::nullopt;
        const std::string_view indent = lineIndentation(text, start);
        std::string lines;
        bool first = true;
        for (std::string_view line : base::splitAt(replacement, '\n')) {
            if (!first) {
                lines += '\n';
                // The first line takes the place of the old tag, behind the indentation already
                // there. Later lines get that indentation added, and empty ones stay empty.
                if (!line.empty()) lines += indent;
            }
            lines += line;
            first = false;
        }
        std::string out(text);
        out.replace(start, end - start, lines);
        return out;
    }
    // An empty replacement deletes the element, but only one that shows no words.
    if (!shownWords(element).empty()) return std::nullopt;
    const std::size_t lineStart = ryxLineStart(text, start);
    std::size_t lineEnd = text.find('\n', end);
    // An element with nothing else around it takes its lines along, newline included, so no blank
    // line stays behind. Otherwise only the element itself is cut.
    const bool aloneOnLine =
        base::trimAscii(text.substr(lineStart, start - lineStart)).empty() &&
        base::trimAscii(text.substr(end, (lineEnd == std::string_view::npos ? text.size() : lineEnd) - end)).empty();
    std::string out(text);
    if (aloneOnLine) {
        const std::size_t cutEnd = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
        out.erase(lineStart, cutEnd - lineStart);
    } else {
        out.erase(start, end - start);
    }
    return out;
}

// Looks at the start of each line for a text tag whose content is only blanks or line breaks, and
// cuts it with its indentation and the newline after it. It reads the given text once, so an
// element that becomes empty only through such a cut stays.
std::optional<std::string> removeEmptyText(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    bool removed = false;
    std::size_t nextGt = 0;
    for (std::size_t lineStart = 0; lineStart <= text.size();) {
        std::size_t p = lineStart;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
        std::optional<std::size_t> matchEnd;
        if (p < text.size() && text[p] == '<') {
            std::size_t nameEnd = p + 1;
            while (nameEnd < text.size() && base::isAsciiWordChar(text[nameEnd])) ++nameEnd;
            const std::string_view name = text.substr(p + 1, nameEnd - p - 1);
            if (std::find(kRyxTextTags.begin(), kRyxTextTags.end(), name) != kRyxTextTags.end()) {
                // The position of the next ">" is kept between lines and only moves forward, so
                // the text is not searched again for every line.
                if (nextGt != std::string_view::npos && nextGt < nameEnd) nextGt = text.find('>', nameEnd);
                if (nextGt != std::string_view::npos) {
                    std::size_t q = nextGt + 1;
                    while (q < text.size() && base::isAsciiSpace(text[q])) ++q;
                    const std::string closing = "</" + std::string(name) + ">";
                    if (text.compare(q, closing.size(), closing) == 0) {
                        q += closing.size();
                        while (q < text.size() && (text[q] == ' ' || text[q] == '\t')) ++q;
                        if (q < text.size() && text[q] == '\n') ++q;
                        matchEnd = q;
                    }
                }
            }
        }
        if (matchEnd) {
            out.append(text, copied, lineStart - copied);
            copied = *matchEnd;
            removed = true;
            // The cut took the newline, so the next line begins right here and is tested at once.
            // If something else follows the element on its line, that rest is kept and the search
            // goes on at the next line.
            if (*matchEnd > 0 && text[*matchEnd - 1] == '\n') {
                lineStart = *matchEnd;
                continue;
            }
            if (*matchEnd >= text.size()) break;
            lineStart = *matchEnd;
        }
        const std::size_t newline = text.find('\n', lineStart);
        if (newline == std::string_view::npos) break;
        lineStart = newline + 1;
    }
    if (!removed) return std::nullopt;
    out.append(text, copied, std::string_view::npos);
    return out;
}

// Works in three steps: remove the words run by run, cut the lines of elements that this left
// empty, then take out the remaining markers. The words are applied in their given order, each to
// what the previous one left.
std::optional<std::string> applyTextRemoval2(std::string_view text, const std::vector<std::string>& words) {
    std::vector<std::size_t> seedOpens;
    std::vector<std::size_t> seedCloses;
    for (std::size_t at = text.find("<seed"); at != std::string_view::npos; at = text.find("<seed", at + 1))
        seedOpens.push_back(at);
    for (std::size_t at = text.find("</seed>"); at != std::string_view::npos; at = text.find("</seed>", at + 1))
        seedCloses.push_back(at);
    const auto lastBefore = [](const std::vector<std::size_t>& list, std::size_t at) -> std::optional<std::size_t> {
        const auto found = std::lower_bound(list.begin(), list.end(), at);
        if (found == list.begin()) return std::nullopt;
        return *std::prev(found);
    };

    std::string out;
    std::size_t copied = 0;
    bool changed = false;
    for (const auto& [start, end] : textRuns(text)) {
        const std::size_t matchStart = start - 1; // the ">"
        if (matchStart > 0) {
            const auto open = lastBefore(seedOpens, matchStart);
            const auto close = lastBefore(seedCloses, matchStart);
            // The last seed opened before this run has not been closed, so the run is the model's
            // data and not shown text.
            if (open && (!close || *open > *close)) continue;
        }
        std::string run(text.substr(start, end - start));
        const bool heldText = !base::trimAscii(run).empty();
        bool runChanged = false;
        for (const std::string& word : words) {
            if (run.find(word) == std::string::npos) continue;
            // The removal stands before the "||", so it runs even when an earlier word has already
            // changed the run.
            runChanged = removeWordFromRun(run, word) || runChanged;
        }
        if (!runChanged) continue;
        changed = true;
        // Only a run that held text and lost all of it is marked. An element that was blank before
        // is thus not taken for one emptied here.
        if (heldText && base::trimAscii(run).empty()) run = std::string(kEmptied);
        out.append(text, copied, start - copied);
        out += run;
        copied = end;
    }
    if (!changed) return std::nullopt;
    out.append(text, copied, std::string_view::npos);

    // An element left showing nothing, alone on its line, goes with the line.
    std::string result;
    std::size_t kept = 0;
    for (std::size_t marker = out.find(kEmptied); marker != std::string::npos;
         marker = out.find(kEmptied, marker + kEmptied.size())) {
        // The marker must follow a tag directly and must not lie in a part already cut.
        if (marker < kept || marker == 0 || out[marker - 1] != '>') continue;
        // Looked for backwards from the marker, so a long line of many markers is read once: the
        // tag just before it, then only blanks back to the line's start.
        const std::size_t p = out.rfind('<', marker - 1);
        if (p == std::string::npos || p + 1 >= marker || out[p + 1] < 'a' || out[p + 1] > 'z') continue;
        std::size_t lineStart = p;
        while (lineStart > 0 && (out[lineStart - 1] == ' ' || out[lineStart - 1] == '\t')) --lineStart;
        // Something else stands before the tag on its line, so the element stays.
        // "<row><text>Old</text></row>" without "Old" becomes "<row><text></text></row>", while
        // "<text>Old</text>" at the start of a line disappears with it.
        if (lineStart > 0 && out[lineStart - 1] != '\n') continue;
        std::size_t runEnd = p + 2;
        while (runEnd < marker && (base::isAsciiWordChar(out[runEnd]) || out[runEnd] == '-')) ++runEnd;
        // The first ">" after the name has to be the one before the marker, otherwise the two do
        // not form a single tag.
        if (out.find('>', runEnd) != marker - 1) continue;
        std::optional<std::size_t> lineEnd;
        // Tries the full name first and then shorter ones that end in a word character, as the
        // word boundary in the tag pattern allows.
        for (std::size_t nameEnd = runEnd; nameEnd > p + 1; --nameEnd) {
            if (!base::isAsciiWordChar(out[nameEnd - 1])) continue; // \b needs a word character last
            const std::string closing = "</" + out.substr(p + 1, nameEnd - p - 1) + ">";
            const std::size_t after = marker + kEmptied.size();
            if (out.compare(after, closing.size(), closing) != 0) continue;
            std::size_t q = after + closing.size();
            while (q < out.size() && (out[q] == ' ' || out[q] == '\t')) ++q;
            if (q < out.size() && out[q] == '\n') ++q;
            lineEnd = q;
            break;
        }
        if (!lineEnd || lineStart < kept) continue;
        result.append(out, kept, lineStart - kept);
        kept = *lineEnd;
    }
    result.append(out, kept, std::string::npos);
    std::string cleaned;
    cleaned.reserve(result.size());
    std::size_t from = 0;
    // Markers still here belong to elements that stay, and no marker may reach the caller.
    for (std::size_t marker = result.find(kEmptied); marker != std::string::npos;
         marker = result.find(kEmptied, from)) {
        cleaned.append(result, from, marker - from);
        from = marker + kEmptied.size();
    }
    cleaned.append(result, from, std::string::npos);
    return cleaned;
}

std::optional<std::string> applyMoveOp(std::string_view text, const MoveOp& op) {
    // The text as given comes first, so an element that really shows "Note: call" is found before
    // anything is stripped.
    if (auto moved = moveOnce(text, op, op.text)) return moved;
    // A leading word with a colon may only describe the element: "Button: Save" is tried again as
    // "Save". If nothing remains after the colon, there is no second attempt.
    static const base::Regex label = ryxPattern(R"re(^\s*[A-Za-z]+:\s*)re");
    const std::string given = op.text.value_or("");
    const auto match = label.search(given);
    if (!match) return std::nullopt;
    std::string rest = given;
    rest.erase(match->start(), match->end() - match->start());
    if (rest == given || rest.empty()) return std::nullopt;
    return moveOnce(text, op, rest);
}

// Writes the model into the first place that exists: over the block of the same name, else just
// inside the database element, else into a new database inside the app element. Without any of
// these there is no result. The model name is trimmed first, but the field names have to pass as
// they are.
std::optional<std::string> applyDataOp(std::string_view text, const DataOp& given) {
    DataOp op = given;
    op.model = std::string(base::trimAscii(given.model));
    if (op.model.empty() || op.fields.empty()) return std::nullopt;
    // The names come from model output and are written into the markup as they are.
    if (!isSafeDataName(op.model) || !std::all_of(op.fields.begin(), op.fields.end(),
                                                  [](const std::string& field) { return isSafeDataName(field); }))
        return std::nullopt;

    // Built on each call because it contains the model name. The lazy middle part stops at the
    // first closing tag, so a following model is not swallowed, and the name has to be the first
    // attribute.
    const base::Regex block =
        ryxPattern(R"re(<model\s+name=")re" + base::Regex::escape(op.model) + R"re("[\s\S]*?</model>)re");
    if (const auto match = block.search(text)) {
        // The old block is replaced whole, its fields and seed included. Its indentation already
        // stands in the file before the match, so the new block's first line drops its own.
        const std::string written(base::trimAsciiLeft(dataBlock(op, lineIndentation(text, match->start()))));
        std::string out(text);
        out.replace(match->start(), match->end() - match->start(), written);
        return out;
    }
    if (const auto database = firstOpenTagEnd(text, "database")) {
        std::string out(text);
        // The block goes directly behind the opening tag, ahead of any models already there.
        out.insert(*database, "\n" + dataBlock(op, "        "));
        return out;
    }
    if (const auto app = firstOpenTagEnd(text, "app")) {
        std::string out(text);
        out.insert(*app,
                   "\n    <database name=\"app\" version=\"1\">\n" + dataBlock(op, "        ") + "\n    </database>");
        return out;
    }
    return std::nullopt;
}

} // namespace corvane
