#include "toolkit/text_input/text_editing.h"

#include "base/ascii.h"
#include "base/hook.h"
#include "base/utf16.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

namespace toolkit {

namespace {

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

/// `offset` clamped into [0, length] and moved off the middle of a surrogate pair.
int snap(const std::u16string& units, int offset) {
    offset = std::clamp(offset, 0, static_cast<int>(units.size()));
    if (offset > 0 && offset < static_cast<int>(units.size()) && isLowSurrogate(units[offset]) &&
        isHighSurrogate(units[offset - 1])) {
        --offset;
    }
    return offset;
}

/// Maps UTF-16 offsets of one text to bytes and back by walking the text, eight ASCII bytes at a
/// time, as far as the offset asked for: from the start of the offset's line when the text's line
/// index is given, else from the text's start. The place last reached is kept, so offsets asked
/// in increasing order walk the text once. Offsets inside a code point go to its start; offsets
/// past the end, to the end (as base::Utf16Index answers).
class OffsetMap {
public:
    explicit OffsetMap(std::string_view text, const TextLineIndex* index = nullptr) : text_(text), index_(index) {
        assert((!index || index->bytes() == text.size()) && "OffsetMap: the line index is of another text");
    }
    std::size_t byteOffset(std::size_t utf16) const { return walk(utf16, kAny).byte; }
    std::size_t utf16Offset(std::size_t byte) const { return walk(kAny, byte).unit; }
    /// `utf16` clamped to the text's length, walking no further than it.
    std::size_t clampUnit(std::size_t utf16) const {
        const Place at = walk(utf16, kAny);
        return at.byte >= text_.size() ? std::min(utf16, at.unit) : utf16;
    }

private:
    static constexpr std::size_t kAny = static_cast<std::size_t>(-1);
    struct Place {
        std::size_t byte = 0;
        std::size_t unit = 0;
    };
    // The start of the code point holding UTF-16 offset `unit` or byte `byte` (whichever is
    // reached first), or the text's end. Runs of ASCII go eight bytes at a time, and the common
    // two- and three-byte forms are read in place; every other byte goes through decodeUtf8, so
    // the answer is the decoder's for any bytes, malformed ones included.
    Place walk(std::size_t unit, std::size_t byte) const {
        Place at = last_.unit <= unit && last_.byte <= byte ? last_ : Place{};
        if (index_) {
            // The start of the line holding the offset (a line start is always a code point's).
            const TextLineIndex::Place line =
                unit == kAny ? index_->lineStartAtByte(byte) : index_->lineStartAtUnit(unit);
            if (line.byte > at.byte && line.byte <= byte && line.unit <= unit) at = {line.byte, line.unit};
        }
        const auto* s = reinterpret_cast<const unsigned char*>(text_.data());
        const std::size_t size = text_.size();
        const std::size_t limit = std::min(size, byte);
        auto continues = [s](std::size_t i) { return (s[i] & 0xC0) == 0x80; };
        while (at.byte < limit && at.unit < unit) {
            while (at.byte + 8 <= limit && unit - at.unit >= 8) {
                std::uint64_t word;
                std::memcpy(&word, s + at.byte, 8);
                if (word & 0x8080808080808080ull) break;
                at.byte += 8;
                at.unit += 8;
            }
            if (at.byte >= limit || at.unit >= unit) break;
            const unsigned char lead = s[at.byte];
            std::size_t length = 1;
            std::size_t units = 1;
            if (lead < 0x80) {
                // one ASCII byte
            } else if (lead >= 0xC2 && lead <= 0xDF && at.byte + 1 < size && continues(at.byte + 1)) {
                length = 2;
            } else if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && at.byte + 2 < size && continues(at.byte + 1) &&
                       continues(at.byte + 2)) {
                length = 3;
            } else {
                const base::DecodedCodePoint point = base::decodeUtf8(text_, at.byte);
                length = point.length;
                units = point.value > 0xFFFF ? 2 : 1;
            }
            if (at.unit + units > unit || at.byte + length > byte) break; // inside this one
            at.byte += length;
            at.unit += units;
        }
        last_ = at;
        return at;
    }

    std::string_view text_;
    const TextLineIndex* index_;
    mutable Place last_;
};

enum class CharClass { space, word, punctuation };

CharClass classify(char16_t c) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x00A0 || c == 0x3000) return CharClass::space;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80) {
        return CharClass::word;
    }
    return CharClass::punctuation;
}

/// A code point read in place: where it starts, its bytes, its UTF-16 units and its class (both
/// halves of a surrogate pair are of the word class, as every unit from 0x80 up but two spaces).
struct Point {
    std::size_t byte = 0;
    std::size_t length = 0;
    int units = 0;
    CharClass kind = CharClass::space;
};

Point pointOf(std::size_t byte, const base::DecodedCodePoint& decoded) {
    const bool pair = decoded.value > 0xFFFF;
    return {byte, decoded.length, pair ? 2 : 1, pair ? CharClass::word : classify(char16_t(decoded.value))};
}

/// The code point starting at `byte` (before the text's end).
Point pointAt(std::string_view text, std::size_t byte) { return pointOf(byte, base::decodeUtf8(text, byte)); }

/// The code point ending at `byte` (after the text's start), as a walk from the text's start
/// decodes it: back over at most three continuation bytes to where one starts; a byte that ends no
/// code point starting there is one of its own (a replacement character).
Point pointBefore(std::string_view text, std::size_t byte) {
    std::size_t start = byte - 1;
    while (start > 0 && byte - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const base::DecodedCodePoint decoded = base::decodeUtf8(text, start);
    if (start + decoded.length != byte) return {byte - 1, 1, 1, CharClass::word};
    return pointOf(start, decoded);
}

/// A place in the text: a code point's start and its UTF-16 offset.
struct Caret {
    std::size_t byte = 0;
    int unit = 0;
};

/// `offset` clamped into the text and moved off the middle of a code point, through `map`.
Caret caretAt(const OffsetMap& map, int offset) {
    const std::size_t byte = map.byteOffset(static_cast<std::size_t>(std::max(offset, 0)));
    return {byte, static_cast<int>(map.utf16Offset(byte))};
}

/// Moves `at` forwards past the code points of class `kind`.
void skipForward(std::string_view text, Caret& at, CharClass kind) {
    while (at.byte < text.size()) {
        const Point point = pointAt(text, at.byte);
        if (point.kind != kind) return;
        at = {at.byte + point.length, at.unit + point.units};
    }
}

/// Moves `at` backwards past the code points of class `kind`.
void skipBackward(std::string_view text, Caret& at, CharClass kind) {
    while (at.byte > 0) {
        const Point point = pointBefore(text, at.byte);
        if (point.kind != kind) return;
        at = {point.byte, at.unit - point.units};
    }
}

} // namespace

std::size_t byteOffsetOf(std::string_view text, int utf16Offset) {
    if (utf16Offset <= 0) return 0;
    return OffsetMap(text).byteOffset(static_cast<std::size_t>(utf16Offset));
}

int TextEditingValue::length() const {
    return static_cast<int>(base::isAscii(text) ? text.size() : base::utf16Length(text));
}

std::string TextEditingValue::textInRange(TextRange range) const {
    OffsetMap index(text);
    auto start = index.byteOffset(static_cast<std::size_t>(std::max(0, range.start)));
    auto end = index.byteOffset(static_cast<std::size_t>(std::max(0, range.end)));
    if (end <= start) return {};
    return text.substr(start, end - start);
}

namespace {

/// Pulls the selection and composing range of `value` into its text, off the middle of
/// surrogate pairs, without copying the text; `lines` is the text's line index or null.
void clampInPlace(TextEditingValue& value, const TextLineIndex* lines = nullptr) {
    // Mapping an offset to its byte and back rounds it down off the middle of a surrogate pair.
    // The walk to an offset stops at the text's end, which clamps it there.
    OffsetMap index(value.text, lines);
    auto snap = [&](int offset) {
        return static_cast<int>(index.utf16Offset(index.byteOffset(static_cast<std::size_t>(std::max(offset, 0)))));
    };
    if (value.selection.isValid()) {
        value.selection.baseOffset = snap(value.selection.baseOffset);
        value.selection.extentOffset = snap(value.selection.extentOffset);
    } else {
        value.selection = {};
    }
    if (value.composing.start >= 0 && value.composing.end >= value.composing.start) {
        value.composing = {snap(value.composing.start), snap(value.composing.end)};
        if (value.composing.isCollapsed()) value.composing = {-1, -1};
    } else {
        value.composing = {-1, -1};
    }
}

} // namespace

TextEditingValue TextEditingValue::clamped() const {
    TextEditingValue out = *this;
    clampInPlace(out);
    return out;
}

namespace {

/// `value` with `range` replaced, through the offset map of its text.
TextEditingValue replacedThrough(const TextEditingValue& value, const OffsetMap& index, TextRange range,
                                 std::string_view replacement) {
    const std::string& text = value.text;
    auto clamp = [&](int offset) {
        return static_cast<int>(index.clampUnit(static_cast<std::size_t>(std::max(0, offset))));
    };
    int start = clamp(std::min(range.start, range.end));
    int end = clamp(std::max(range.start, range.end));
    auto byteStart = index.byteOffset(static_cast<std::size_t>(start));
    auto byteEnd = index.byteOffset(static_cast<std::size_t>(end));
    TextEditingValue out;
    out.text.reserve(text.size() - (byteEnd - byteStart) + replacement.size());
    out.text.append(text, 0, byteStart);
    out.text += replacement;
    out.text.append(text, byteEnd);
    out.selection = TextSelection::collapsed(start + static_cast<int>(base::utf16Length(replacement)));
    return out;
}

/// The offset one code point before or after `offset`, through the offset map of the text.
int nextCharacterThrough(std::string_view text, const OffsetMap& map, int offset, bool forward) {
    // Mapping to the byte and back moves the offset off the middle of a surrogate pair (and
    // clamps it into the text).
    const std::size_t byte = map.byteOffset(static_cast<std::size_t>(std::max(offset, 0)));
    offset = static_cast<int>(map.utf16Offset(byte));
    if (forward) {
        if (byte >= text.size()) return offset;
        return static_cast<int>(map.utf16Offset(byte + base::decodeUtf8(text, byte).length));
    }
    if (offset <= 0) return 0;
    return offset - pointBefore(text, byte).units;
}

} // namespace

TextEditingValue TextEditingValue::replaced(TextRange range, std::string_view replacement,
                                            const TextLineIndex* lines) const {
    return replacedThrough(*this, OffsetMap(text, lines), range, replacement);
}

// Controller

namespace {

/// An offset of the text in a controller's pieces, mapped through the line holding it: the offset
/// clamped to the text, its byte (the start of the code point it falls in) and that byte's offset.
struct StoredOffset {
    int clamped = 0;
    std::size_t byte = 0;
    int snapped = 0;
};

StoredOffset storedOffset(const TextPieces& text, const TextLineIndex& lines, int offset, std::string& scratch) {
    const std::size_t unit = static_cast<std::size_t>(std::max(offset, 0));
    const TextLineIndex::Place line = lines.lineStartAtUnit(unit);
    const std::size_t index = lines.lineAtByte(line.byte);
    const std::size_t end = index + 1 < lines.lineCount() ? lines.lineStart(index + 1).byte : text.size();
    // A walk within the line gives what a walk from the text's start would: a line starts a code
    // point, and the offset lies before the next line's start.
    const OffsetMap map(text.window(line.byte, end - line.byte, scratch));
    StoredOffset out;
    out.clamped = static_cast<int>(line.unit + map.clampUnit(unit - line.unit));
    out.byte = line.byte + map.byteOffset(static_cast<std::size_t>(out.clamped) - line.unit);
    out.snapped = static_cast<int>(line.unit + map.utf16Offset(out.byte - line.byte));
    return out;
}

} // namespace

TextEditingController::TextEditingController(std::string text) {
    store_.assign(text);
    lines_.reset(text);
    value_.text = std::move(text);
    value_.selection = TextSelection::collapsed(static_cast<int>(lines_.units()));
}

TextEditingController::~TextEditingController() = default;

const TextEditingValue& TextEditingController::value() const {
    if (!joined_) {
        store_.joinInto(value_.text);
        joined_ = true;
    }
    return value_;
}

void TextEditingController::setValue(TextEditingValue value) {
    // One compare of the two texts finds whether the text changed and, when it did, the bytes the
    // line index and the pieces must follow.
    const std::size_t size = store_.size();
    const std::size_t prefix = store_.commonPrefix(value.text);
    if (prefix == value.text.size() && prefix == size) {
        clampInPlace(value, &lines_);
        // The string given is the text: it stands for the joined one.
        if (!joined_) {
            value_.text = std::move(value.text);
            joined_ = true;
        }
        if (value.selection == value_.selection && value.composing == value_.composing) return;
        value_.selection = value.selection;
        value_.composing = value.composing;
        notifyListeners();
        return;
    }
    const std::size_t suffix = store_.commonSuffix(value.text, std::min(size, value.text.size()) - prefix);
    lines_.edit(size, value.text, prefix, suffix);
    store_.replace(prefix, size - prefix - suffix,
                   std::string_view(value.text).substr(prefix, value.text.size() - prefix - suffix));
    changes_ = {changes_.count + 1, prefix, suffix};
    clampInPlace(value, &lines_);
    value_ = std::move(value);
    joined_ = true;
    notifyListeners();
}

bool TextEditingController::replaceText(TextRange range, std::string_view replacement) {
    std::string scratch;
    const StoredOffset first = storedOffset(store_, lines_, std::min(range.start, range.end), scratch);
    const StoredOffset last = storedOffset(store_, lines_, std::max(range.start, range.end), scratch);
    const std::size_t byteStart = first.byte;
    const std::size_t byteEnd = last.byte;
    const TextSelection caret =
        TextSelection::collapsed(first.clamped + static_cast<int>(base::utf16Length(replacement)));
    if (store_.window(byteStart, byteEnd - byteStart, scratch) == replacement) {
        setRanges(caret, {-1, -1});
        return false;
    }
    // The ends the texts before and after share, as a compare of the two finds them (it may reach
    // past the range where its bytes repeat those around it), found before the edit.
    const std::size_t size = store_.size();
    const std::size_t removed = byteEnd - byteStart;
    const std::size_t afterSize = size - removed + replacement.size();
    auto after = [&](std::size_t at) {
        if (at < byteStart) return store_.byteAt(at);
        if (at < byteStart + replacement.size()) return replacement[at - byteStart];
        return store_.byteAt(at - replacement.size() + removed);
    };
    const std::size_t shorter = std::min(size, afterSize);
    std::size_t prefix = byteStart;
    while (prefix < shorter && store_.byteAt(prefix) == after(prefix)) ++prefix;
    const std::size_t most = shorter - prefix;
    std::size_t suffix = std::min(size - byteEnd, most);
    while (suffix < most && store_.byteAt(size - 1 - suffix) == after(afterSize - 1 - suffix)) ++suffix;
    const TextLineIndex::Touched touched = lines_.touched(size, afterSize, prefix, suffix);
    store_.replace(byteStart, removed, replacement);
    joined_ = false;
    lines_.edit(size, afterSize, store_.window(touched.from, touched.to - touched.from, scratch), touched.from, prefix,
                suffix);
    changes_ = {changes_.count + 1, prefix, suffix};
    value_.selection = caret;
    value_.composing = {-1, -1};
    clampRanges(value_.selection, value_.composing);
    notifyListeners();
    return true;
}

void TextEditingController::setText(std::string text) {
    TextEditingValue value;
    value.text = std::move(text);
    value.selection = TextSelection::collapsed(value.length());
    setValue(std::move(value));
}

void TextEditingController::setSelection(TextSelection selection) { setRanges(selection, value_.composing); }

void TextEditingController::clearComposing() { setRanges(value_.selection, {-1, -1}); }

void TextEditingController::setRanges(TextSelection selection, TextRange composing) {
    clampRanges(selection, composing);
    if (selection == value_.selection && composing == value_.composing) return;
    value_.selection = selection;
    value_.composing = composing;
    notifyListeners();
}

void TextEditingController::clampRanges(TextSelection& selection, TextRange& composing) const {
    // As clampInPlace, each offset mapped to its byte and back within its line.
    std::string scratch;
    auto snap = [&](int offset) { return storedOffset(store_, lines_, offset, scratch).snapped; };
    if (selection.isValid()) {
        selection.baseOffset = snap(selection.baseOffset);
        selection.extentOffset = snap(selection.extentOffset);
    } else {
        selection = {};
    }
    if (composing.start >= 0 && composing.end >= composing.start) {
        composing = {snap(composing.start), snap(composing.end)};
        if (composing.isCollapsed()) composing = {-1, -1};
    } else {
        composing = {-1, -1};
    }
}

void TextEditingController::clear() { setValue({}); }

TextEditingController::Around TextEditingController::linesAround(int offset, std::size_t reach) const {
    const std::size_t line = lines_.lineAtByte(lines_.lineStartAtUnit(std::size_t(std::max(offset, 0))).byte);
    // The line before holds what a step back from the line's start meets (its break); a step
    // forwards stops at the next line's start at the furthest.
    const std::size_t first = line - std::min(line, reach);
    const std::size_t end = line + reach;
    const TextLineIndex::Place from = lines_.lineStart(first);
    const bool toTextEnd = end >= lines_.lineCount();
    const TextLineIndex::Place to =
        toTextEnd ? TextLineIndex::Place{store_.size(), lines_.units()} : lines_.lineStart(end);
    Around around;
    store_.appendTo(around.local.text, from.byte, to.byte - from.byte);
    around.start = static_cast<int>(from.unit);
    around.units = static_cast<int>(to.unit - from.unit);
    around.fromTextStart = first == 0;
    around.toTextEnd = toTextEnd;
    return around;
}

template <typename Answer>
TextRange TextEditingController::answerAround(int offset, Answer answer) const {
    offset = std::clamp(offset, 0, static_cast<int>(lines_.units()));
    for (std::size_t reach = 1;; reach *= 4) {
        const Around around = linesAround(offset, reach);
        const TextRange found = answer(around.local, offset - around.start);
        // Where both reach lie in the text, nothing stops the widening before the whole text.
        auto open = [&](int at) {
            return (at <= 0 && !around.fromTextStart) || (at >= around.units && !around.toTextEnd);
        };
        if (!open(found.start) && !open(found.end)) return {found.start + around.start, found.end + around.start};
    }
}

std::optional<TextRange> TextEditingController::characterDeletionRange(bool forward) const {
    const TextSelection& selection = value_.selection;
    if (!selection.isValid()) return std::nullopt;
    if (!selection.isCollapsed()) return selection.range();
    Around around = linesAround(selection.extentOffset);
    around.local.selection = TextSelection::collapsed(selection.extentOffset - around.start);
    const std::optional<TextRange> range = text_editing::deletionRange(around.local, forward);
    if (!range) return std::nullopt;
    return TextRange{range->start + around.start, range->end + around.start};
}

int TextEditingController::nextCharacter(int offset, bool forward) const {
    // An offset past the text's end is clamped to it, as in the whole text.
    offset = std::min(std::max(offset, 0), static_cast<int>(lines_.units()));
    const Around around = linesAround(offset);
    return around.start + text_editing::nextCharacter(around.local, offset - around.start, forward);
}

std::optional<TextRange> TextEditingController::wordDeletionRange(bool forward) const {
    const TextSelection& selection = value_.selection;
    if (!selection.isValid()) return std::nullopt;
    if (!selection.isCollapsed()) return selection.range();
    const int caret = selection.extentOffset;
    const int other = nextWordBoundary(caret, forward);
    if (other == caret) return std::nullopt;
    return TextRange{std::min(caret, other), std::max(caret, other)};
}

int TextEditingController::stepAround(int offset, bool forward, Step step) const {
    return answerAround(offset,
                        [forward, step](const TextEditingValue& local, int at) {
                            const int found = step(local, at, forward, nullptr);
                            return TextRange{found, found};
                        })
        .start;
}

int TextEditingController::nextWordBoundary(int offset, bool forward) const {
    return stepAround(offset, forward, text_editing::nextWordBoundary);
}

int TextEditingController::lineBoundary(int offset, bool forward) const {
    return stepAround(offset, forward, text_editing::lineBoundary);
}

TextRange TextEditingController::wordAt(int offset) const {
    return answerAround(offset, [](const TextEditingValue& local, int at) { return text_editing::wordAt(local, at); });
}

TextSpan TextEditingController::buildTextSpan(const TextStyle& style, bool withComposing) const {
    const TextEditingValue& value = this->value();
    if (!withComposing || !value.hasComposing()) return TextSpan(value.text, style);
    TextStyle underlined;
    underlined.decoration = TextDecoration::underline();
    TextSpan root("", style);
    root.children.emplace_back(value.textInRange({0, value.composing.start}));
    root.children.emplace_back(value.textInRange(value.composing), underlined);
    root.children.emplace_back(value.textInRange({value.composing.end, value.length()}));
    return root;
}

std::shared_ptr<const TextSpan> TextEditingController::sharedTextSpan(const TextStyle& style,
                                                                      bool withComposing) const {
    return std::make_shared<const TextSpan>(buildTextSpan(style, withComposing));
}

std::shared_ptr<const LineSpans> TextEditingController::sharedLineSpans() const { return nullptr; }

// Formatters

TextInputFormatter::~TextInputFormatter() = default;

TextEditingValue LengthLimitingTextInputFormatter::truncate(const TextEditingValue& value, int maxLength) {
    auto units = base::toUtf16(value.text);
    if (maxLength < 0 || static_cast<int>(units.size()) <= maxLength) return value;
    int cut = snap(units, maxLength);
    TextEditingValue out = value;
    out.text = value.text.substr(0, byteOffsetOf(value.text, cut));
    return out.clamped();
}

TextEditingValue LengthLimitingTextInputFormatter::formatEditUpdate(const TextEditingValue& oldValue,
                                                                    const TextEditingValue& newValue) const {
    if (maxLength_ < 0 || newValue.length() <= maxLength_) return newValue;
    // A full field refuses more text rather than dropping what was there.
    if (oldValue.length() >= maxLength_ && oldValue.length() < newValue.length()) return oldValue;
    return truncate(newValue, maxLength_);
}

TextInputFormatterPtr FilteringTextInputFormatter::allow(base::Regex pattern, std::string replacement) {
    return std::make_shared<const FilteringTextInputFormatter>(std::move(pattern), true, std::move(replacement));
}

TextInputFormatterPtr FilteringTextInputFormatter::deny(base::Regex pattern, std::string replacement) {
    return std::make_shared<const FilteringTextInputFormatter>(std::move(pattern), false, std::move(replacement));
}

TextInputFormatterPtr FilteringTextInputFormatter::singleLine() {
    static const TextInputFormatterPtr formatter = deny(base::Regex::compile("\\r\\n|\\r|\\n").value());
    return formatter;
}

TextEditingValue FilteringTextInputFormatter::formatEditUpdate(const TextEditingValue&,
                                                               const TextEditingValue& newValue) const {
    // Segments of the text, each kept or replaced; offsets map segment by segment (an offset
    // inside a replaced segment goes to the replacement's end).
    struct Segment {
        std::size_t start, end;
        bool keep;
    };
    std::vector<Segment> segments;
    std::size_t at = 0;
    for (const auto& match : pattern_.findAll(newValue.text)) {
        if (match.end() == match.start()) continue;
        if (match.start() > at) segments.push_back({at, match.start(), !allow_});
        segments.push_back({match.start(), match.end(), allow_});
        at = match.end();
    }
    if (at < newValue.text.size()) segments.push_back({at, newValue.text.size(), !allow_});

    base::Utf16Index index(newValue.text);
    auto replacementUnits = static_cast<int>(base::utf16Length(replacement_));
    TextEditingValue out;
    std::vector<std::pair<int, int>> map;   // (old unit start of segment, new unit start), per segment
    std::vector<std::pair<int, int>> spans; // (old unit end, new unit end)
    int newUnits = 0;
    for (const auto& s : segments) {
        int oldStart = static_cast<int>(index.utf16Offset(s.start));
        int oldEnd = static_cast<int>(index.utf16Offset(s.end));
        map.emplace_back(oldStart, newUnits);
        if (s.keep) {
            out.text.append(newValue.text, s.start, s.end - s.start);
            newUnits += oldEnd - oldStart;
        } else {
            out.text += replacement_;
            newUnits += replacementUnits;
        }
        spans.emplace_back(oldEnd, newUnits);
    }
    auto mapOffset = [&](int offset) {
        if (offset < 0) return offset;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (offset > spans[i].first) continue;
            if (segments[i].keep) return map[i].second + (offset - map[i].first);
            return offset == map[i].first ? map[i].second : spans[i].second;
        }
        return newUnits;
    };
    out.selection = newValue.selection;
    out.selection.baseOffset = mapOffset(newValue.selection.baseOffset);
    out.selection.extentOffset = mapOffset(newValue.selection.extentOffset);
    if (newValue.hasComposing())
        out.composing = {mapOffset(newValue.composing.start), mapOffset(newValue.composing.end)};
    return out.clamped();
}

TextEditingValue applyFormatters(const std::vector<TextInputFormatterPtr>& formatters, const TextEditingValue& oldValue,
                                 TextEditingValue newValue) {
    for (const auto& formatter : formatters) {
        if (formatter) newValue = formatter->formatEditUpdate(oldValue, newValue);
    }
    return newValue;
}

// Editing operations

namespace text_editing {

TextEditingValue insert(const TextEditingValue& value, std::string_view text, const TextLineIndex* lines) {
    TextRange range = value.hasComposing()        ? value.composing
                      : value.selection.isValid() ? value.selection.range()
                                                  : TextRange{value.length(), value.length()};
    return value.replaced(range, text, lines);
}

int nextCharacter(const TextEditingValue& value, int offset, bool forward, const TextLineIndex* lines) {
    // Bytes around the offset only, rather than the whole text in UTF-16.
    return nextCharacterThrough(value.text, OffsetMap(value.text, lines), offset, forward);
}

namespace {

/// nextWordBoundary through the offset map of the text: the code points around the offset are
/// read in place, never the whole text.
int nextWordBoundaryThrough(std::string_view text, const OffsetMap& map, int offset, bool forward) {
    Caret at = caretAt(map, offset);
    if (forward) {
        skipForward(text, at, CharClass::space);
        if (at.byte < text.size()) skipForward(text, at, pointAt(text, at.byte).kind);
        return at.unit;
    }
    skipBackward(text, at, CharClass::space);
    if (at.byte > 0) skipBackward(text, at, pointBefore(text, at.byte).kind);
    return at.unit;
}

} // namespace

int nextWordBoundary(const TextEditingValue& value, int offset, bool forward, const TextLineIndex* lines) {
    return nextWordBoundaryThrough(value.text, OffsetMap(value.text, lines), offset, forward);
}

int lineBoundary(const TextEditingValue& value, int offset, bool forward, const TextLineIndex* lines) {
    const std::string_view text = value.text;
    const Caret at = caretAt(OffsetMap(text, lines), offset);
    // The units between the offset and its line's break or start, counted within the line.
    if (forward) {
        const std::size_t br = std::min(text.find('\n', at.byte), text.size());
        return at.unit + static_cast<int>(base::utf16Length(text.substr(at.byte, br - at.byte)));
    }
    const std::size_t br = at.byte == 0 ? std::string_view::npos : text.rfind('\n', at.byte - 1);
    const std::size_t start = br == std::string_view::npos ? 0 : br + 1;
    return at.unit - static_cast<int>(base::utf16Length(text.substr(start, at.byte - start)));
}

TextRange wordAt(const TextEditingValue& value, int offset, const TextLineIndex* lines) {
    const std::string_view text = value.text;
    if (text.empty()) return {0, 0};
    const Caret at = caretAt(OffsetMap(text, lines), offset);
    // At a word's end, the word before it is meant (a tap past the last letter).
    const bool atEnd = at.byte >= text.size();
    const bool before = atEnd || (at.byte > 0 && pointAt(text, at.byte).kind != CharClass::word &&
                                  pointBefore(text, at.byte).kind == CharClass::word);
    const Point probe = before ? pointBefore(text, at.byte) : pointAt(text, at.byte);
    Caret start = before ? Caret{probe.byte, at.unit - probe.units} : at;
    Caret end = before ? at : Caret{at.byte + probe.length, at.unit + probe.units};
    skipBackward(text, start, probe.kind);
    skipForward(text, end, probe.kind);
    return {start.unit, end.unit};
}

TextEditingValue moveTo(const TextEditingValue& value, int offset, bool extend) {
    TextEditingValue out = value;
    int base = value.selection.isValid() ? value.selection.baseOffset : offset;
    out.selection = extend ? TextSelection{base, offset} : TextSelection::collapsed(offset);
    out.composing = {-1, -1};
    return out.clamped();
}

namespace {

/// deletionRange through the offset map of the value's text.
std::optional<TextRange> deletionRangeThrough(const TextEditingValue& value, const OffsetMap& map, bool forward,
                                              bool byWord) {
    if (!value.selection.isValid()) return std::nullopt;
    if (!value.selection.isCollapsed()) return value.selection.range();
    int caret = value.selection.extentOffset;
    int other = byWord ? nextWordBoundaryThrough(value.text, map, caret, forward)
                       : nextCharacterThrough(value.text, map, caret, forward);
    if (other == caret) return std::nullopt;
    return TextRange{std::min(caret, other), std::max(caret, other)};
}

} // namespace

std::optional<TextRange> deletionRange(const TextEditingValue& value, bool forward, bool byWord,
                                       const TextLineIndex* lines) {
    return deletionRangeThrough(value, OffsetMap(value.text, lines), forward, byWord);
}

TextEditingValue deleteCharacter(const TextEditingValue& value, bool forward, bool byWord, const TextLineIndex* lines) {
    // One offset map of the text serves both the step and the deletion.
    const OffsetMap map(value.text, lines);
    const std::optional<TextRange> range = deletionRangeThrough(value, map, forward, byWord);
    if (!range) return value;
    return replacedThrough(value, map, *range, "");
}

} // namespace text_editing

// History

void TextEditingHistory::record(const TextEditingValue& before, const TextEditingValue& after, TextEditKind kind) {
    if (before.text == after.text) return;
    bool continuesRun = kind == TextEditKind::typing && runEnd_ && runEnd_->text == before.text &&
                        runEnd_->selection == before.selection;
    if (!continuesRun) {
        undo_.push_back(before);
        if (undo_.size() > limit_) undo_.erase(undo_.begin());
    }
    redo_.clear();
    if (kind == TextEditKind::typing) {
        runEnd_ = after;
    } else {
        runEnd_.reset();
    }
}

std::optional<TextEditingValue> TextEditingHistory::step(std::vector<TextEditingValue>& from,
                                                         std::vector<TextEditingValue>& to,
                                                         const TextEditingValue& current) {
    runEnd_.reset();
    if (from.empty()) return std::nullopt;
    to.push_back(current);
    auto value = std::move(from.back());
    from.pop_back();
    return value;
}

std::optional<TextEditingValue> TextEditingHistory::undo(const TextEditingValue& current) {
    return step(undo_, redo_, current);
}

std::optional<TextEditingValue> TextEditingHistory::redo(const TextEditingValue& current) {
    return step(redo_, undo_, current);
}

void TextEditingHistory::clear() {
    undo_.clear();
    redo_.clear();
    runEnd_.reset();
}

// Clipboard

namespace {

Clipboard* installedClipboard = nullptr;

InMemoryClipboard& fallbackClipboard() {
    static InMemoryClipboard fallback;
    return fallback;
}

// No clipboard installed and nothing copied, as the program starts.
[[maybe_unused]] const std::uint64_t kClipboardJoined = base::ResettableState::join("Clipboard", [] {
    installedClipboard = nullptr;
    fallbackClipboard() = InMemoryClipboard();
});

} // namespace

Clipboard::~Clipboard() = default;

Clipboard& Clipboard::instance() { return installedClipboard ? *installedClipboard : fallbackClipboard(); }

void Clipboard::setInstance(Clipboard* clipboard) { installedClipboard = clipboard; }

} // namespace toolkit
