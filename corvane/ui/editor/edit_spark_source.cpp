/*
 * Scans markup into elements and the words between tags, finds the element or words around an
 * offset, and locates the first change between two versions of a text. The scan works on bytes and
 * converts to UTF-16 units at the end, so the stored offsets and those from changed are in the
 * same units, and a change's offset and deletion flag fit the arguments of around. Words are
 * stored normalised, so they compare equal to other text only if that has gone through normalise
 * too.
 */
#include "corvane/ui/editor/edit_spark_source.h"

#include "base/utf16.h"
#include "corvane/ui/editor/ink_cursor.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace corvane {

namespace {

bool isAsciiSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool isNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A word character of a tag name, or ':', '.', '-'; bytes of other scripts count as letters.
bool isNameChar(unsigned char c) {
    return std::isalnum(c) || c == '_' || c == ':' || c == '.' || c == '-' || c >= 0x80;
}

// The tag at `at` (which holds "<"): "<", an optional "/", a name, attributes (characters other
// than "<", ">" and quotes, or quoted strings) and ">".
struct Tag {
    bool closing = false;
    // Both views point into the scanned text, so a Tag must not outlive it.
    std::string_view name;
    std::string_view attributes;
    std::size_t end = 0; // just past ">"
};

std::optional<Tag> tagAt(std::string_view text, std::size_t at) {
    std::size_t i = at + 1;
    Tag tag;
    if (i < text.size() && text[i] == '/') {
        tag.closing = true;
        ++i;
    }
    // A "<" with no letter behind it, as in `a < b`, is no tag; scan then leaves it in the words.
    if (i >= text.size() || !isNameStart(static_cast<unsigned char>(text[i]))) return std::nullopt;
    const std::size_t nameStart = i;
    while (i < text.size() && isNameChar(static_cast<unsigned char>(text[i]))) ++i;
    tag.name = text.substr(nameStart, i - nameStart);
    const std::size_t attributesStart = i;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '>') {
            tag.attributes = text.substr(attributesStart, i - attributesStart);
            tag.end = i + 1;
            return tag;
        }
        // A second "<" ends the attempt, so in `<a <b>` the scan moves on and still finds `<b>`.
        if (c == '<') return std::nullopt;
        // A quoted string is jumped over whole, so the ">" inside `title="x>y"` does not end the
        // tag.
        if (c == '"' || c == '\'') {
            const std::size_t close = text.find(c, i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            i = close + 1;
            continue;
        }
        ++i;
    }
    return std::nullopt;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Whose words are never shown.
bool hidesWords(std::string_view name) {
    static constexpr std::array<std::string_view, 6> kHidden = {"style", "script", "config", "head", "meta", "title"};
    return std::find(kHidden.begin(), kHidden.end(), name) != kHidden.end();
}

} // namespace

std::string SparkSource::normalise(std::string_view text) {
    // "&amp;" has to come last: `&amp;lt;` then becomes `&lt;` and stays so. Decoded first, it
    // would be decoded a second time into "<".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kEntities = {
        {{"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}};
    std::string decoded(text);
    for (const auto& [entity, character] : kEntities) {
        std::string next;
        std::size_t from = 0;
        for (std::size_t at = decoded.find(entity); at != std::string::npos; at = decoded.find(entity, from)) {
            next.append(decoded, from, at - from);
            next.append(character);
            from = at + entity.size();
        }
        next.append(decoded, from);
        decoded = std::move(next);
    }
    std::string out;
    // A space is written only when a further character follows and something precedes it. That
    // folds runs into one and drops both ends: "  Hello,\n World " gives "hello, world".
    bool space = false;
    for (char c : decoded) {
        if (isAsciiSpace(static_cast<unsigned char>(c))) {
            space = true;
            continue;
        }
        if (space && !out.empty()) out.push_back(' ');
        space = false;
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

SparkSource SparkSource::scan(std::string_view text) {
    struct Open {
        std::string name;
        std::size_t start = 0;
        std::size_t openEnd = 0;
    };
    struct ByteElement {
        std::size_t start, openEnd, closeStart, end;
    };
    struct ByteText {
        std::string words;
        std::size_t start, end;
    };
    std::vector<Open> stack;
    std::vector<ByteElement> elements;
    std::vector<ByteText> texts;
    auto takeWords = [&](std::size_t from, std::size_t to) {
        if (from >= to) return;
        // The innermost open element decides whether words are hidden, so takeWords has to run
        // before a tag changes the stack.
        if (!stack.empty() && hidesWords(stack.back().name)) return;
        std::string words = normalise(text.substr(from, to - from));
        if (!words.empty()) texts.push_back({std::move(words), from, to});
    };
    std::size_t b = 0, t = 0;
    while (b < text.size()) {
        if (text.compare(b, 4, "<!--") == 0) {
            takeWords(t, b);
            const std::size_t close = text.find("-->", b + 4);
            if (close == std::string_view::npos) break;
            t = b = close + 3;
            continue;
        }
        if (text[b] == '<') {
            if (auto tag = tagAt(text, b)) {
                takeWords(t, b);
                std::string name = lower(tag->name);
                if (tag->closing) {
                    // Closes the nearest open element of that name and drops whatever was opened
                    // inside it and never closed: `<div><p>x</div>` records the div but no p. A
                    // closing tag without a partner is ignored. The element is recorded before the
                    // erase, which invalidates `open`.
                    auto open =
                        std::find_if(stack.rbegin(), stack.rend(), [&](const Open& o) { return o.name == name; });
                    if (open != stack.rend()) {
                        elements.push_back({open->start, open->openEnd, b, tag->end});
                        stack.erase(std::prev(open.base()), stack.end());
                    }
                } else {
                    std::string_view attributes = tag->attributes;
                    while (!attributes.empty() && isAsciiSpace(static_cast<unsigned char>(attributes.back())))
                        attributes.remove_suffix(1);
                    // A self-closing tag gets a closeStart that lies before its openEnd, so no
                    // text can pass for being inside it in textsIn.
                    if (attributes.ends_with('/')) {
                        elements.push_back({b, tag->end, b, tag->end});
                    } else {
                        stack.push_back({std::move(name), b, tag->end});
                    }
                }
                t = b = tag->end;
                continue;
            }
        }
        ++b;
    }
    takeWords(t, text.size());

    const base::Utf16Index index(text);
    auto units = [&index](std::size_t byte) { return int(index.utf16Offset(byte)); };
    SparkSource source;
    source.elements.reserve(elements.size());
    for (const ByteElement& e : elements)
        source.elements.push_back({units(e.start), units(e.openEnd), units(e.closeStart), units(e.end)});
    source.texts.reserve(texts.size());
    for (ByteText& piece : texts)
        source.texts.push_back({std::move(piece.words), units(piece.start), units(piece.end)});
    return source;
}

std::optional<SparkElement> SparkSource::around(int offset, bool deleted) const {
    const SparkElement* best = nullptr;
    for (const SparkElement& element : elements) {
        // After a deletion the offset is the cut itself, and an element that starts there stands
        // behind it. For an element from 10 to 30, offset 10 is inside after an insertion but not
        // after a deletion, where a wider element is looked for.
        const bool inside = (deleted ? element.start < offset : element.start <= offset) && offset < element.end;
        if (inside && (!best || element.length() < best->length())) best = &element;
    }
    if (!best) return std::nullopt;
    return *best;
}

std::vector<SparkText> SparkSource::textsIn(const SparkElement& element) const {
    std::vector<SparkText> inside;
    for (const SparkText& text : texts) {
        if (text.start >= element.openEnd && text.end <= element.closeStart) inside.push_back(text);
    }
    return inside;
}

int SparkSource::occurrence(const SparkText& text) const {
    int count = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const SparkText& other = texts[i];
        // Where `occurrences` is filled, as by wordsNear, the stored number is used, because the
        // shortened list lacks the earlier equal texts that counting would need.
        if (other == text) return occurrences.empty() ? count : occurrences[i];
        if (other.text == text.text) ++count;
    }
    return count;
}

SparkSource SparkSource::wordsNear(const SparkElement& element) const {
    const SparkText* before = nullptr;
    const SparkText* after = nullptr;
    std::vector<const SparkText*> inside;
    for (const SparkText& text : texts) {
        if (text.end <= element.start) before = &text;
        if (!after && text.start >= element.end) after = &text;
        if (inside.size() < kTextsLookedFor && text.start >= element.openEnd && text.end <= element.closeStart)
            inside.push_back(&text);
    }
    // In text order, as they stand here: the one before, the inside ones, the one after.
    std::vector<const SparkText*> kept;
    if (before) kept.push_back(before);
    kept.insert(kept.end(), inside.begin(), inside.end());
    if (after) kept.push_back(after);
    SparkSource near;
    near.elements.push_back(element);
    for (const SparkText* text : kept) {
        // Counted against the full list here: the third "ok" keeps the number 2 even if it is the
        // only "ok" in `near`. Both lists must grow together, as occurrence indexes them alike.
        near.occurrences.push_back(occurrence(*text));
        near.texts.push_back(*text);
    }
    return near;
}

std::optional<SparkChange> SparkSource::changed(std::string_view before, std::string_view after) {
    // The ink both share at the start: k characters, `fa` and `fb` on the first that differ.
    InkCursor fa = InkCursor::first(before), fb = InkCursor::first(after);
    std::size_t k = 0;
    while (!fa.atEnd() && !fb.atEnd() && fa.c() == fb.c()) {
        fa.next();
        fb.next();
        ++k;
    }
    if (fa.atEnd() && fb.atEnd()) return std::nullopt;
    // The ink both share at the end, none of it among the first k: `ea` and `eb` on its first.
    InkCursor ea = InkCursor::end(before), eb = InkCursor::end(after);
    // The byte checks stop the shared end from running into the shared start. For "aa" and "aaa"
    // the start takes two characters, the end none, and one "a" counts as inserted.
    while (true) {
        InkCursor pa = ea, pb = eb;
        if (!pa.previous() || !pb.previous() || pa.byte() < fa.byte() || pb.byte() < fb.byte() || pa.c() != pb.c())
            break;
        ea = pa;
        eb = pb;
    }
    auto count = [](InkCursor from, const InkCursor& to) {
        std::size_t n = 0;
        for (; from.byte() < to.byte(); from.next()) ++n;
        return n;
    };
    const std::size_t inserted = count(fb, eb), removed = count(fa, ea);
    // Moves a stretch of ink characters, the first at `first` (the k-th) and the last at `last`,
    // left over repeated text until it begins with "<" and ends with ">": the steps it moved, or 0.
    auto slide = [k](InkCursor first, InkCursor last) -> std::size_t {
        InkCursor behind = last; // the character after `last`, from the second step on
        for (std::size_t i = 0; i <= k; ++i) {
            // A stretch can move one step left only if the character it takes in equals the one it
            // lets go. From `<a><b>` to `<a><c><b>` the plain comparison finds `c><` inserted; one
            // step left it is `<c>`, so the result is 1.
            if (i > 0 && first.c() != behind.c()) return 0;
            if (first.c() == '<' && last.c() == '>') return i;
            if (i == k) break;
            behind = last;
            first.previous();
            last.previous();
        }
        return 0;
    };
    auto back = [](InkCursor cursor, std::size_t steps) {
        for (std::size_t i = 0; i < steps; ++i) cursor.previous();
        return cursor;
    };
    auto unitsTo = [after](std::size_t byte) { return int(base::utf16Length(after.substr(0, byte))); };
    if (inserted < 1) {
        InkCursor lastRemoved = ea;
        lastRemoved.previous();
        const std::size_t r = slide(fa, lastRemoved);
        if (k < r + 1) return SparkChange{true, 0};
        // The cut is placed just past the last ink character kept before it, stepping back in
        // `after`, whose first k ink characters match those of `before`. From `<a><c><b>` to
        // `<a><b>`, k is 4 and r is 1; two steps back from `b` is the ">" of `<a>`, giving offset
        // 3.
        const InkCursor kept = back(fb, r + 1);
        return SparkChange{true, unitsTo(kept.byte() + kept.length())};
    }
    std::size_t r = 0;
    // Only a pure insertion may slide. When something was replaced, the offset stays on the first
    // differing character.
    if (removed == 0) {
        InkCursor lastInserted = eb;
        lastInserted.previous();
        r = slide(fb, lastInserted);
    }
    return SparkChange{false, unitsTo(back(fb, r).byte())};
}

} // namespace corvane
