#pragma once

// A text shown line by line: one record per hard line, told apart by identity. A record keeps the
// line's text and where its runs start, each run in one look of the list that holds it, and the
// line's span is made only when it is asked for (a line laid out, painted or asked about), so a
// long text keeps a few bytes a run rather than a span with its own text per piece. LineSpanCache
// cuts a text's styled runs into such lines and hands out again the record of every line whose
// text and runs did not change, so a field shown through them (RenderEditable::setLines) lays out
// only the lines an edit changed, and lines are compared by pointer rather than walked. A list may
// also say which lines it replaced of the few lists before it (LineChange), so that a field
// showing one of those compares only the lines around the change. A list holds its records in
// blocks of a few hundred lines, shared with the lists made from it: a list made by replacing some
// lines of another (LineSpans::spliced) copies only the blocks those lines are in.

#include "toolkit/painting/text_span.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace toolkit {

/// One hard line (no line break in it): its text and the runs it is cut into, or a span its owner
/// made, shown as it is. Immutable once handed out.
struct LineRecord {
    /// A run: from `byte` to the next run's start (the last: to the text's end), in one look.
    struct Run {
        std::uint32_t byte = 0;
        std::uint32_t look = 0; ///< an index into the looks of the list
    };
    std::shared_ptr<const TextSpan> span; ///< instead of text and runs: the owner's own span
    int units = 0;                        ///< the UTF-16 length of the line's span

    /// The line's text (empty for a span's record).
    std::string_view text() const {
        return {reinterpret_cast<const char*>(data_.get() + runCount_ * sizeof(Run)), bytes_};
    }
    /// In order, none empty; none for an empty line.
    std::span<const Run> runs() const { return {reinterpret_cast<const Run*>(data_.get()), runCount_}; }

    /// A record of runs (copied); `units` counted from them.
    static std::shared_ptr<const LineRecord> ofRuns(std::string_view text, std::span<const Run> runs);
    /// A record of the owner's own span.
    static std::shared_ptr<const LineRecord> ofSpan(std::shared_ptr<const TextSpan> span);

private:
    // The runs and then the text's bytes, in one block: a long text keeps many records, and one
    // block a line costs less than a string and a list apart.
    std::unique_ptr<std::byte[]> data_;
    std::uint32_t bytes_ = 0;
    std::uint32_t runCount_ = 0;
};
using LineRecordPtr = std::shared_ptr<const LineRecord>;

/// The looks a list's runs name, each a style relative to the field's.
using LineStyles = std::vector<std::shared_ptr<const TextStyle>>;

/// The UTF-16 length of a span's text as a paragraph holds it: a placeholder is one unit, an
/// invalid byte one replacement character.
int spanUnits(const TextSpan& span);

/// A line of a LineSpans as handed out: equal to another when both are the same record;
/// dereferenced, the line's span, made on the first ask and kept while the handle lives.
class LineSpan {
public:
    LineSpan(LineRecordPtr record, std::shared_ptr<const LineStyles> looks)
        : record_(std::move(record)), looks_(std::move(looks)) {}

    const TextSpan& operator*() const { return *span(); }
    const TextSpan* operator->() const { return span().get(); }
    const std::shared_ptr<const TextSpan>& span() const;
    const LineRecord& record() const { return *record_; }

    friend bool operator==(const LineSpan& a, const LineSpan& b) { return a.record_ == b.record_; }

private:
    LineRecordPtr record_;
    std::shared_ptr<const LineStyles> looks_;
    mutable std::shared_ptr<const TextSpan> span_;
};

/// The lines one list replaced of an earlier one: lines [first, first + removed) of the earlier
/// list became lines [first, first + added) of the later; every other line is the same record in
/// both, those behind the change moved by added − removed. It may name lines that did not change.
struct LineChange {
    std::size_t first = 0;
    std::size_t removed = 0;
    std::size_t added = 0;

    /// The change from a list A to C, given the change from A to B (`earlier`) and from B to C
    /// (`later`): the lines either touched, and those between them.
    static LineChange merged(const LineChange& earlier, const LineChange& later);
    bool operator==(const LineChange&) const = default;
};

/// One record per hard line, and the looks their runs name.
class LineSpans {
public:
    LineSpans();
    LineSpans(std::vector<LineRecordPtr> records, std::shared_ptr<const LineStyles> looks);

    /// A list of `before`'s records with the `removed` lines at `first` replaced by `added`, in
    /// `looks`: it shares every block of `before` that the change does not reach.
    static std::shared_ptr<LineSpans> spliced(const LineSpans& before, std::size_t first, std::size_t removed,
                                              std::span<const LineRecordPtr> added,
                                              std::shared_ptr<const LineStyles> looks);

    std::size_t size() const { return starts_.back(); }
    bool empty() const { return size() == 0; }
    /// Line `index` as a handle (see LineSpan).
    LineSpan operator[](std::size_t index) const { return LineSpan(record(index), looks_); }

    /// Walks the lines as handles.
    class Iterator {
    public:
        Iterator(const LineSpans* list, std::size_t index) : list_(list), index_(index) {}
        LineSpan operator*() const { return (*list_)[index_]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

    private:
        const LineSpans* list_;
        std::size_t index_;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }
    const LineRecordPtr& record(std::size_t index) const {
        const std::size_t block = blockOf(index);
        return (*blocks_[block])[index - starts_[block]];
    }
    /// A line's span, made now from its runs in this list's looks (or the owner's own span).
    std::shared_ptr<const TextSpan> spanOf(const LineRecord& line) const { return makeSpan(line, looks_.get()); }
    /// Appends a line's text as its span's paragraph holds it, without making the span.
    static void appendText(std::string& out, const LineRecord& line);

    const std::shared_ptr<const LineStyles>& looks() const { return looks_; }

    /// For the list's owner, before handing it out: the list is `before` with `change` applied
    /// (none: not known). It becomes a list of its own (see changeSince), which also knows its
    /// changes from the lists `before` knew its changes from, up to a few.
    void follow(const LineSpans* before, std::optional<LineChange> change);
    /// The lines this list replaced of `earlier`, when `earlier` is one of the few lists it
    /// followed; none when not known.
    std::optional<LineChange> changeSince(const LineSpans& earlier) const;
    /// How many first and last lines of `a` and `b` are the same records (the last ones counted
    /// among the lines behind the first ones): the blocks two lists share are passed over whole.
    static std::pair<std::size_t, std::size_t> sameEnds(const LineSpans& a, const LineSpans& b);

    static std::shared_ptr<const TextSpan> makeSpan(const LineRecord& line, const LineStyles* looks);

private:
    /// This list's change from an earlier list, known by that list's serial.
    struct Since {
        std::uint64_t serial = 0;
        LineChange change;
    };
    static constexpr std::size_t kKeptChanges = 8;
    /// Blocks hold about this many records: between half and twice as many once spliced.
    static constexpr std::size_t kBlockLines = 256;
    using Block = std::vector<LineRecordPtr>;

    /// The block holding line `index` (the last block for the end).
    std::size_t blockOf(std::size_t index) const;
    /// Counts the blocks' starts from their sizes.
    void countStarts();

    std::vector<std::shared_ptr<const Block>> blocks_; ///< none empty
    std::vector<std::size_t> starts_{0};               ///< the first line of each block, then the line count
    std::shared_ptr<const LineStyles> looks_;
    /// Tells this list apart from every other made in the process, also from one made later at
    /// the same address; made anew when its owner reuses it as another list (follow).
    std::uint64_t serial_ = 0;
    /// The changes from the lists this one followed, the nearest first.
    std::array<Since, kKeptChanges> since_{};
    std::size_t sinceCount_ = 0;
};

class LineSpanCache {
public:
    /// A piece of the text in one look; it may hold line breaks (a run that spans lines).
    struct Run {
        std::string_view text;
        std::uint32_t look = 0; ///< an index into the looks
    };

    /// The line spans of the text that `runs` make up in order, run `r` styled `*looks[r.look]`:
    /// the pieces share those style objects. Lines whose text and runs equal those of the last
    /// call keep their records; when nothing changed the very same list comes back. Looks may be
    /// added at the end between calls; a look whose style changed makes every line anew.
    std::shared_ptr<const LineSpans> update(std::span<const Run> runs,
                                            std::span<const std::shared_ptr<const TextStyle>> looks);
    /// Forgets the kept lines.
    void clear();
    /// How many lines the last update made anew (the others were kept).
    std::size_t madeLastUpdate() const { return made_; }

private:
    static bool sameLine(const LineRecord& kept, std::span<const Run> pieces);

    std::vector<LineRecordPtr> lines_;
    std::shared_ptr<const LineStyles> looks_;
    std::shared_ptr<const LineSpans> spans_;
    std::size_t made_ = 0;
    // Scratch of update, kept for its capacity: the runs cut at the breaks, each line's end.
    std::vector<Run> pieces_;
    std::vector<std::size_t> ends_;
};

} // namespace toolkit
