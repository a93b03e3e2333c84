#pragma once

// Editable text state: a selection, the value of a field (text, selection, composing range),
// the controller that holds it and tells listeners, the formatters that vet each edit, the
// editing operations the keys ask for, an undo history and the clipboard. Text is UTF-8; every
// offset counts UTF-16 code units, as the paragraph and the input methods do.

#include "base/notifier.h"
#include "base/regex.h"
#include "toolkit/painting/paragraph.h"
#include "toolkit/painting/text_span.h"
#include "toolkit/text_input/line_index.h"
#include "toolkit/text_input/line_spans.h"
#include "toolkit/text_input/text_pieces.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace toolkit {

/// The anchor (base) and the moving end (extent) of a selection; equal for a caret. -1 for none.
struct TextSelection {
    int baseOffset = -1;
    int extentOffset = -1;
    TextAffinity affinity = TextAffinity::downstream;

    static TextSelection collapsed(int offset) { return {offset, offset}; }
    bool isValid() const { return baseOffset >= 0 && extentOffset >= 0; }
    bool isCollapsed() const { return baseOffset == extentOffset; }
    int start() const { return baseOffset < extentOffset ? baseOffset : extentOffset; }
    int end() const { return baseOffset < extentOffset ? extentOffset : baseOffset; }
    TextRange range() const { return {start(), end()}; }
    friend bool operator==(const TextSelection& a, const TextSelection& b) {
        return a.baseOffset == b.baseOffset && a.extentOffset == b.extentOffset;
    }
};

/// The whole state of a field. `composing` is the input method's pre-edit range ({-1, -1}: none).
struct TextEditingValue {
    std::string text;
    TextSelection selection;
    TextRange composing{-1, -1};

    /// Length in UTF-16 code units.
    int length() const;
    bool hasComposing() const { return composing.start >= 0 && composing.end > composing.start; }
    /// The text of a UTF-16 range (clamped).
    std::string textInRange(TextRange range) const;
    std::string selectedText() const { return selection.isValid() ? textInRange(selection.range()) : std::string(); }
    /// The selection and composing range pulled into the text, off the middle of surrogate pairs.
    TextEditingValue clamped() const;
    /// `replacement` in place of `range`; the caret after it, no composing range. `lines`, the
    /// text's line index when known, spares a walk from the text's start to the range.
    TextEditingValue replaced(TextRange range, std::string_view replacement,
                              const TextLineIndex* lines = nullptr) const;
    friend bool operator==(const TextEditingValue&, const TextEditingValue&) = default;
};

/// Byte offset of a UTF-16 offset in `text` (clamped to the text).
std::size_t byteOffsetOf(std::string_view text, int utf16Offset);

/// Holds a field's value and notifies listeners on any change, selection-only ones included. The
/// text is kept in pieces, so that an edit costs the pieces it touches; the whole text as one string
/// (value(), text()) is joined on the first ask after a change and kept until the next. Readers
/// that follow every key read the pieces (textPieces()) or the line index instead.
class TextEditingController : public base::ChangeNotifier {
public:
    explicit TextEditingController(std::string text = {});
    ~TextEditingController() override;

    /// The value with the whole text (joined from the pieces on the first ask after a change). The
    /// reference holds, but its text is the one of the last ask: ask again after an edit.
    const TextEditingValue& value() const;
    /// Clamps the selection and composing range into the text; notifies when the value changes.
    void setValue(TextEditingValue value);
    const std::string& text() const { return value().text; }
    /// The text where it lies, in pieces: reading it joins nothing.
    const TextPieces& textPieces() const { return store_; }
    /// Where the text's lines start (bytes and UTF-16 units), kept up with every change.
    const TextLineIndex& lineIndex() const { return lines_; }
    /// The text's changes so far, and how many bytes the last one kept at the start of the text
    /// and behind that at its end (base::commonPrefixLength and commonSuffixLength of the two
    /// texts), so that whoever follows the text need not compare it again.
    struct TextChanges {
        std::uint64_t count = 0;
        std::size_t prefix = 0;
        std::size_t suffix = 0;
    };
    const TextChanges& textChanges() const { return changes_; }
    /// `replacement` in place of `range` (clamped), the caret after it and no composing range: the
    /// same as setValue(value().replaced(range, replacement)), the text edited in place rather
    /// than copied. Returns whether the text changed.
    bool replaceText(TextRange range, std::string_view replacement);
    /// New text with the caret at its end and no composing range.
    void setText(std::string text);
    const TextSelection& selection() const { return value_.selection; }
    void setSelection(TextSelection selection);
    /// The selection given and no composing range, as setValue of the same text with them would
    /// leave it, without copying or comparing the text.
    void select(TextSelection selection) { setRanges(selection, {-1, -1}); }
    TextRange composing() const { return value_.composing; }
    bool hasComposing() const { return value_.hasComposing(); }
    void clearComposing();
    /// Empty text, no selection.
    void clear();

    /// text_editing::deletionRange(value(), forward) of one code point, and nextCharacter(value(),
    /// offset, forward): the same answers, read in the lines around the caret (the offset) rather
    /// than in the whole text.
    std::optional<TextRange> characterDeletionRange(bool forward) const;
    int nextCharacter(int offset, bool forward) const;
    /// text_editing::deletionRange(value(), forward, true), nextWordBoundary, lineBoundary and
    /// wordAt of value(): the same answers, read in the lines around the offset, and in more of
    /// them only where the answer lies beyond (a run of blank lines), rather than in the whole text.
    std::optional<TextRange> wordDeletionRange(bool forward) const;
    int nextWordBoundary(int offset, bool forward) const;
    int lineBoundary(int offset, bool forward) const;
    TextRange wordAt(int offset) const;

    /// The span a field paints: the text in `style`, the composing range underlined.
    virtual TextSpan buildTextSpan(const TextStyle& style, bool withComposing) const;
    /// The same span, shared: a controller that keeps its span hands it out without a copy, and
    /// a field given the span it already shows has nothing to redo.
    virtual std::shared_ptr<const TextSpan> sharedTextSpan(const TextStyle& style, bool withComposing) const;
    /// The text as one span per hard line, or null (the default) for a controller that builds
    /// one span. A field asks for it outside composition and shows it in place of the span; a
    /// controller that hands out the same span objects for unchanged lines (LineSpanCache) has
    /// an edit lay out only the lines it changed.
    virtual std::shared_ptr<const LineSpans> sharedLineSpans() const;

private:
    /// Sets the selection and composing range (clamped) over the same text.
    void setRanges(TextSelection selection, TextRange composing);
    /// Pulls `selection` and `composing` into the stored text, as TextEditingValue::clamped does.
    void clampRanges(TextSelection& selection, TextRange& composing) const;
    /// The lines around UTF-16 offset `offset` (the line holding it, `reach` lines before it and
    /// `reach` − 1 after) as a value of their own, with the UTF-16 offset in the text where they
    /// start: an offset of the text less that start is the same place in them.
    struct Around {
        TextEditingValue local;
        int start = 0; ///< UTF-16 units
        int units = 0; ///< of the local text
        bool fromTextStart = false;
        bool toTextEnd = false;
    };
    Around linesAround(int offset, std::size_t reach = 1) const;
    /// `answer(local, offset)` in the lines around `offset` (clamped into the text), offsets of the
    /// text: the lines are widened while an end of the answer lies on their edge inside the text,
    /// where a reading of the whole text might go further.
    template <typename Answer>
    TextRange answerAround(int offset, Answer answer) const;
    /// The offset `step` (text_editing::nextWordBoundary or lineBoundary) finds from `offset`, read
    /// as answerAround reads it.
    using Step = int (*)(const TextEditingValue&, int, bool, const TextLineIndex*);
    int stepAround(int offset, bool forward, Step step) const;

    TextPieces store_;               ///< the text
    TextLineIndex lines_;            ///< of the text
    mutable TextEditingValue value_; ///< the selection and composing range; the text while joined_
    mutable bool joined_ = true;     ///< value_.text is the text
    TextChanges changes_;
};

/// Vets an edit: gets the value before and the proposed one, returns the one to keep.
class TextInputFormatter {
public:
    virtual ~TextInputFormatter();
    virtual TextEditingValue formatEditUpdate(const TextEditingValue& oldValue,
                                              const TextEditingValue& newValue) const = 0;
};
using TextInputFormatterPtr = std::shared_ptr<const TextInputFormatter>;

/// Keeps the text at most `maxLength` UTF-16 code units; a surrogate pair is never split (an
/// emoji that no longer fits is dropped whole).
class LengthLimitingTextInputFormatter final : public TextInputFormatter {
public:
    explicit LengthLimitingTextInputFormatter(int maxLength) : maxLength_(maxLength) {}
    TextEditingValue formatEditUpdate(const TextEditingValue& oldValue,
                                      const TextEditingValue& newValue) const override;
    /// `value` cut to `maxLength` units, selection clamped.
    static TextEditingValue truncate(const TextEditingValue& value, int maxLength);

private:
    int maxLength_;
};

/// Keeps only the parts of the text a pattern matches (allow) or removes them (deny), each
/// removed part becoming `replacement`. The selection follows the text it was in.
class FilteringTextInputFormatter final : public TextInputFormatter {
public:
    FilteringTextInputFormatter(base::Regex pattern, bool allow, std::string replacement = {})
        : pattern_(std::move(pattern)), allow_(allow), replacement_(std::move(replacement)) {}
    static TextInputFormatterPtr allow(base::Regex pattern, std::string replacement = {});
    static TextInputFormatterPtr deny(base::Regex pattern, std::string replacement = {});
    /// Refuses line breaks (single-line fields).
    static TextInputFormatterPtr singleLine();
    TextEditingValue formatEditUpdate(const TextEditingValue& oldValue,
                                      const TextEditingValue& newValue) const override;

private:
    base::Regex pattern_;
    bool allow_;
    std::string replacement_;
};

/// Runs `formatters` in order over an edit.
TextEditingValue applyFormatters(const std::vector<TextInputFormatterPtr>& formatters, const TextEditingValue& oldValue,
                                 TextEditingValue newValue);

// Editing operations on a value, as the editing keys ask for them.
namespace text_editing {

/// How many items two sequences share at their start and at their end (the two never overlap).
struct EqualEnds {
    std::size_t prefix = 0;
    std::size_t suffix = 0;
};
/// For an old sequence of `oldCount` items and a new one of `newCount`; `same(i, j)` tells
/// whether old item i equals new item j.
template <typename Same>
EqualEnds equalEnds(std::size_t oldCount, std::size_t newCount, Same same) {
    return equalEnds(oldCount, newCount, EqualEnds{}, same);
}
/// The same, knowing that the first `known.prefix` and the last `known.suffix` items of the two
/// are equal: only the items between are compared, and the answer is the one comparing all
/// would give.
template <typename Same>
EqualEnds equalEnds(std::size_t oldCount, std::size_t newCount, EqualEnds known, Same same) {
    EqualEnds e;
    e.prefix = std::min({known.prefix, oldCount, newCount});
    while (e.prefix < oldCount && e.prefix < newCount && same(e.prefix, e.prefix)) ++e.prefix;
    e.suffix = std::min({known.suffix, oldCount - e.prefix, newCount - e.prefix});
    while (e.suffix < oldCount - e.prefix && e.suffix < newCount - e.prefix &&
           same(oldCount - 1 - e.suffix, newCount - 1 - e.suffix)) {
        ++e.suffix;
    }
    return e;
}

/// The `count` items of a new list whose first `ends.prefix` and last `ends.suffix` items are
/// those of `old` (moved out of it); `make(j)` gives each item `j` between them.
template <typename T, typename Make>
std::vector<T> keepEqualEnds(std::vector<T>& old, std::size_t count, EqualEnds ends, Make make) {
    std::vector<T> out;
    out.reserve(count);
    for (std::size_t j = 0; j < count; ++j) {
        if (j < ends.prefix) {
            out.push_back(std::move(old[j]));
        } else if (j >= count - ends.suffix) {
            out.push_back(std::move(old[old.size() - (count - j)]));
        } else {
            out.push_back(make(j));
        }
    }
    return out;
}

// `lines`, where given, is the line index of the value's text (the controller's lineIndex()): the
// offsets are then found from the start of their line rather than of the text.

/// Types `text` over the selection (or the composing range when there is one).
TextEditingValue insert(const TextEditingValue& value, std::string_view text, const TextLineIndex* lines = nullptr);
/// The range deleteCharacter deletes (the selection, or the code point or word before / after the
/// caret); none when it deletes nothing.
std::optional<TextRange> deletionRange(const TextEditingValue& value, bool forward, bool byWord = false,
                                       const TextLineIndex* lines = nullptr);
/// Deletes the selection, or one code point (a whole word with `byWord`) before / after the caret.
TextEditingValue deleteCharacter(const TextEditingValue& value, bool forward, bool byWord = false,
                                 const TextLineIndex* lines = nullptr);
/// The offset one code point before / after `offset`.
int nextCharacter(const TextEditingValue& value, int offset, bool forward, const TextLineIndex* lines = nullptr);
/// The next word start (forward: the next word end) from `offset`.
int nextWordBoundary(const TextEditingValue& value, int offset, bool forward, const TextLineIndex* lines = nullptr);
/// The start / end of the hard line holding `offset`.
int lineBoundary(const TextEditingValue& value, int offset, bool forward, const TextLineIndex* lines = nullptr);
/// The word (or the run of spaces or of punctuation) around `offset`.
TextRange wordAt(const TextEditingValue& value, int offset, const TextLineIndex* lines = nullptr);
/// Moves the extent to `offset`, keeping the base when `extend`, else collapsing there.
TextEditingValue moveTo(const TextEditingValue& value, int offset, bool extend);

} // namespace text_editing

/// How an edit came about, for coalescing undo steps.
enum class TextEditKind { typing, deletion, paste, cut, other };

/// Undo and redo steps of one field. A run of typed characters that follow each other is one
/// step; a caret move or any other edit ends the run.
class TextEditingHistory {
public:
    explicit TextEditingHistory(std::size_t limit = 200) : limit_(limit) {}
    /// Records an edit from `before` to `after` (nothing when the text did not change).
    void record(const TextEditingValue& before, const TextEditingValue& after, TextEditKind kind);
    /// The value to go back to from `current`, or none.
    std::optional<TextEditingValue> undo(const TextEditingValue& current);
    std::optional<TextEditingValue> redo(const TextEditingValue& current);
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    void clear();

private:
    /// Pops a value off `from`, pushing `current` on `to`.
    std::optional<TextEditingValue> step(std::vector<TextEditingValue>& from, std::vector<TextEditingValue>& to,
                                         const TextEditingValue& current);

    std::size_t limit_;
    std::vector<TextEditingValue> undo_;
    std::vector<TextEditingValue> redo_;
    std::optional<TextEditingValue> runEnd_; ///< the value after the last typed character of a run
};

/// Text on the system clipboard. Reading may answer later (a desktop clipboard is asynchronous).
class Clipboard {
public:
    virtual ~Clipboard();
    virtual void setText(std::string text) = 0;
    /// Calls `done` with the text, or none when the clipboard holds no text.
    virtual void getText(std::function<void(std::optional<std::string>)> done) = 0;

    /// The clipboard fields use: the one installed, else a process-wide in-memory one.
    static Clipboard& instance();
    /// Installs `clipboard` (null restores the in-memory one); it must outlive its use.
    static void setInstance(Clipboard* clipboard);
};

/// A clipboard in memory, answering at once (tests, and hosts without a system clipboard).
class InMemoryClipboard final : public Clipboard {
public:
    void setText(std::string text) override { text_ = std::move(text); }
    void getText(std::function<void(std::optional<std::string>)> done) override { done(text_); }
    const std::optional<std::string>& text() const { return text_; }

private:
    std::optional<std::string> text_;
};

} // namespace toolkit
