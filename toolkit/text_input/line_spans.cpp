#include "toolkit/text_input/line_spans.h"

#include "base/utf16.h"
#include "toolkit/painting/span_text.h"
#include "toolkit/text_input/text_editing.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstring>

namespace toolkit {

int spanUnits(const TextSpan& span) {
    std::size_t units = span.placeholder ? 1 : base::utf16Length(span.text);
    for (const TextSpan& child : span.children) units += std::size_t(spanUnits(child));
    return int(units);
}

namespace {

/// The text of run `index` of a line.
std::string_view runText(const LineRecord& line, std::size_t index) {
    const std::span<const LineRecord::Run> runs = line.runs();
    const std::size_t from = runs[index].byte;
    const std::size_t to = index + 1 < runs.size() ? runs[index + 1].byte : line.text().size();
    return line.text().substr(from, to - from);
}

} // namespace

LineRecordPtr LineRecord::ofRuns(std::string_view text, std::span<const Run> runs) {
    assert(text.size() <= UINT32_MAX && runs.size() <= UINT32_MAX && "LineRecord::ofRuns: a line past 4 GB");
    auto line = std::make_shared<LineRecord>();
    line->bytes_ = std::uint32_t(text.size());
    line->runCount_ = std::uint32_t(runs.size());
    if (!text.empty() || !runs.empty()) {
        // new[] aligns the block for any type: the runs at its start are aligned.
        line->data_ = std::make_unique_for_overwrite<std::byte[]>(runs.size_bytes() + text.size());
        if (!runs.empty()) std::memcpy(line->data_.get(), runs.data(), runs.size_bytes());
        if (!text.empty()) std::memcpy(line->data_.get() + runs.size_bytes(), text.data(), text.size());
    }
    // Counted run by run, as the span made from them counts its pieces.
    std::size_t units = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) units += base::utf16Length(runText(*line, i));
    line->units = int(units);
    return line;
}

LineRecordPtr LineRecord::ofSpan(std::shared_ptr<const TextSpan> span) {
    auto line = std::make_shared<LineRecord>();
    line->units = spanUnits(*span);
    line->span = std::move(span);
    return line;
}

namespace {

/// A serial no list had before; lists may be made on any thread.
std::uint64_t nextSerial() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

LineChange LineChange::merged(const LineChange& earlier, const LineChange& later) {
    // In the middle list's lines, the change covers both the lines the earlier one made and
    // those the later one replaced; the lines outside pair up with the same records at both ends.
    const std::size_t from = std::min(earlier.first, later.first);
    const std::size_t to = std::max(earlier.first + earlier.added, later.first + later.removed);
    return {.first = from,
            .removed = to - earlier.added + earlier.removed - from,
            .added = to - later.removed + later.added - from};
}

LineSpans::LineSpans() : serial_(nextSerial()) {}

namespace {

/// `records` cut into blocks of about `lines` records each (at most twice as many), appended to `out`.
template <typename Block>
void appendBlocks(std::vector<std::shared_ptr<const Block>>& out, std::span<const LineRecordPtr> records,
                  std::size_t lines) {
    if (records.empty()) return;
    const std::size_t count = records.size() <= 2 * lines ? 1 : (records.size() + lines - 1) / lines;
    for (std::size_t i = 0, from = 0; i < count; ++i) {
        const std::size_t to = records.size() * (i + 1) / count;
        out.push_back(std::make_shared<const Block>(records.begin() + std::ptrdiff_t(from),
                                                    records.begin() + std::ptrdiff_t(to)));
        from = to;
    }
}

} // namespace

LineSpans::LineSpans(std::vector<LineRecordPtr> records, std::shared_ptr<const LineStyles> looks)
    : looks_(std::move(looks)), serial_(nextSerial()) {
    appendBlocks(blocks_, std::span<const LineRecordPtr>(records), kBlockLines);
    countStarts();
}

std::shared_ptr<LineSpans> LineSpans::spliced(const LineSpans& before, std::size_t first, std::size_t removed,
                                              std::span<const LineRecordPtr> added,
                                              std::shared_ptr<const LineStyles> looks) {
    assert(first + removed <= before.size() && "LineSpans::spliced: the lines replaced are not in the list");
    auto spans = std::make_shared<LineSpans>();
    spans->looks_ = std::move(looks);
    const std::vector<std::shared_ptr<const Block>>& blocks = before.blocks_;
    // The blocks the change reaches (an insertion at the end: the last), made anew with the
    // change applied; a block left small takes in the one behind it, so blocks stay few.
    std::size_t from = 0, to = 0; // blocks [from, to) of `before` are replaced
    std::vector<LineRecordPtr> records;
    if (!blocks.empty()) {
        from = before.blockOf(first);
        to = removed > 0 ? before.blockOf(first + removed - 1) + 1 : from + 1;
        const std::size_t at = first - before.starts_[from], end = first + removed - before.starts_[from];
        records.reserve(before.starts_[to] - before.starts_[from] - removed + added.size() + kBlockLines);
        for (std::size_t b = from; b < to; ++b) records.insert(records.end(), blocks[b]->begin(), blocks[b]->end());
        records.erase(records.begin() + std::ptrdiff_t(at), records.begin() + std::ptrdiff_t(end));
        records.insert(records.begin() + std::ptrdiff_t(at), added.begin(), added.end());
        if (records.size() < kBlockLines / 2 && to < blocks.size()) {
            records.insert(records.end(), blocks[to]->begin(), blocks[to]->end());
            ++to;
        }
    } else {
        records.assign(added.begin(), added.end());
    }
    spans->blocks_.reserve(blocks.size() + records.size() / kBlockLines + 1);
    spans->blocks_.insert(spans->blocks_.end(), blocks.begin(), blocks.begin() + std::ptrdiff_t(from));
    appendBlocks(spans->blocks_, std::span<const LineRecordPtr>(records), kBlockLines);
    spans->blocks_.insert(spans->blocks_.end(), blocks.begin() + std::ptrdiff_t(to), blocks.end());
    spans->countStarts();
    return spans;
}

std::pair<std::size_t, std::size_t> LineSpans::sameEnds(const LineSpans& a, const LineSpans& b) {
    const std::size_t most = std::min(a.size(), b.size());
    // From the start: a block both hold at the same line is the same records.
    std::size_t prefix = 0;
    for (std::size_t i = 0; i < a.blocks_.size() && i < b.blocks_.size() && a.blocks_[i] == b.blocks_[i]; ++i)
        prefix = a.starts_[i + 1];
    while (prefix < most && a.record(prefix) == b.record(prefix)) ++prefix;
    // From the end, within the lines behind the prefix.
    std::size_t suffix = 0;
    for (std::size_t i = a.blocks_.size(), j = b.blocks_.size(); i > 0 && j > 0 && a.blocks_[i - 1] == b.blocks_[j - 1];
         --i, --j)
        suffix = a.size() - a.starts_[i - 1];
    suffix = std::min(suffix, most - prefix);
    while (suffix < most - prefix && a.record(a.size() - 1 - suffix) == b.record(b.size() - 1 - suffix)) ++suffix;
    return {prefix, suffix};
}

std::size_t LineSpans::blockOf(std::size_t index) const {
    // The last block starting at or before the line.
    const auto it = std::upper_bound(starts_.begin(), starts_.end() - 1, index);
    return std::min(std::size_t(it - starts_.begin()), blocks_.size()) - 1;
}

void LineSpans::countStarts() {
    starts_.assign(1, 0);
    starts_.reserve(blocks_.size() + 1);
    for (const auto& block : blocks_) starts_.push_back(starts_.back() + block->size());
}

void LineSpans::follow(const LineSpans* before, std::optional<LineChange> change) {
    serial_ = nextSerial();
    sinceCount_ = 0;
    if (!before || !change) return;
    since_[sinceCount_++] = {before->serial_, *change};
    for (std::size_t i = 0; i < before->sinceCount_ && sinceCount_ < kKeptChanges; ++i)
        since_[sinceCount_++] = {before->since_[i].serial, LineChange::merged(before->since_[i].change, *change)};
}

std::optional<LineChange> LineSpans::changeSince(const LineSpans& earlier) const {
    for (std::size_t i = 0; i < sinceCount_; ++i)
        if (since_[i].serial == earlier.serial_) return since_[i].change;
    return std::nullopt;
}

const std::shared_ptr<const TextSpan>& LineSpan::span() const {
    if (!span_) span_ = LineSpans::makeSpan(*record_, looks_.get());
    return span_;
}

std::shared_ptr<const TextSpan> LineSpans::makeSpan(const LineRecord& line, const LineStyles* looks) {
    if (line.span) return line.span;
    auto span = std::make_shared<TextSpan>();
    const std::span<const LineRecord::Run> runs = line.runs();
    span->children.reserve(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        assert(looks && runs[i].look < looks->size() && "LineSpans: a run's look is out of range");
        TextSpan& piece = span->children.emplace_back();
        piece.text.append(runText(line, i));
        piece.setStyle((*looks)[runs[i].look]);
    }
    return span;
}

void LineSpans::appendText(std::string& out, const LineRecord& line) {
    if (line.span) {
        appendParagraphText(out, *line.span);
        return;
    }
    // Piece by piece, as the span's paragraph would clean them.
    for (std::size_t i = 0; i < line.runs().size(); ++i) appendParagraphPiece(out, runText(line, i));
}

bool LineSpanCache::sameLine(const LineRecord& kept, std::span<const Run> pieces) {
    const std::span<const LineRecord::Run> runs = kept.runs();
    if (runs.size() != pieces.size()) return false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (runs[i].look != pieces[i].look || runText(kept, i) != pieces[i].text) return false;
    }
    return true;
}

std::shared_ptr<const LineSpans> LineSpanCache::update(std::span<const Run> runs,
                                                       std::span<const std::shared_ptr<const TextStyle>> looks) {
    // Kept lines stay valid while every look they may use means what it meant; looks added at
    // the end change nothing.
    const std::size_t known = looks_ ? looks_->size() : 0;
    if (looks.size() < known ||
        !std::equal(looks.begin(), looks.begin() + static_cast<std::ptrdiff_t>(known),
                    looks_ ? looks_->begin() : LineStyles::const_iterator{},
                    [](const std::shared_ptr<const TextStyle>& look, const std::shared_ptr<const TextStyle>& kept) {
                        return kept == look || *kept == *look;
                    }))
        clear();
    // The caller's style object of each look, shared by every piece in that look; the lists
    // handed out keep the looks they were made with.
    if (!looks_ || looks_->size() < looks.size()) {
        auto grown = looks_ ? std::make_shared<LineStyles>(*looks_) : std::make_shared<LineStyles>();
        grown->insert(grown->end(), looks.begin() + static_cast<std::ptrdiff_t>(grown->size()), looks.end());
        looks_ = std::move(grown);
    }
    // The runs cut at the breaks: pieces that are never empty and hold no break, and the end of
    // each line's pieces.
    std::vector<Run>& pieces = pieces_;
    std::vector<std::size_t>& ends = ends_;
    pieces.clear();
    ends.clear();
    pieces.reserve(runs.size() + runs.size() / 4 + 1);
    for (const Run& run : runs) {
        std::string_view rest = run.text;
        while (true) {
            const std::size_t br = rest.find('\n');
            const std::string_view piece = rest.substr(0, br);
            assert(run.look < looks_->size() && "LineSpanCache::update: a run's look is out of range");
            if (!piece.empty()) pieces.push_back({piece, run.look});
            if (br == std::string_view::npos) break;
            ends.push_back(pieces.size());
            rest.remove_prefix(br + 1);
        }
    }
    ends.push_back(pieces.size());
    auto lineOf = [&](std::size_t j) {
        const std::size_t from = j == 0 ? 0 : ends[j - 1];
        return std::span<const Run>(pieces.data() + from, ends[j] - from);
    };

    const std::size_t old = lines_.size(), count = ends.size();
    const text_editing::EqualEnds kept = text_editing::equalEnds(
        old, count, [&](std::size_t i, std::size_t j) { return sameLine(*lines_[i], lineOf(j)); });
    if (spans_ && kept.prefix == count && count == old && spans_->looks() == looks_) {
        made_ = 0;
        pieces.clear();
        return spans_;
    }
    std::vector<LineRecordPtr> lines = text_editing::keepEqualEnds(lines_, count, kept, [&](std::size_t j) {
        const std::span<const Run> linePieces = lineOf(j);
        std::string text;
        std::vector<LineRecord::Run> lineRuns;
        lineRuns.reserve(linePieces.size());
        for (const Run& piece : linePieces) {
            lineRuns.push_back({std::uint32_t(text.size()), piece.look});
            text += piece.text;
        }
        return LineRecord::ofRuns(text, lineRuns);
    });
    made_ = count - kept.prefix - kept.suffix;
    lines_ = lines;
    auto spans = std::make_shared<LineSpans>(std::move(lines), looks_);
    // Lines kept are the same records as in the last list while its looks held.
    if (spans_ && spans_->size() == old)
        spans->follow(spans_.get(), LineChange{kept.prefix, old - kept.prefix - kept.suffix, made_});
    spans_ = std::move(spans);
    pieces.clear(); // the views point into the caller's runs
    return spans_;
}

void LineSpanCache::clear() {
    lines_.clear();
    pieces_.clear();
    ends_.clear();
    looks_.reset();
    spans_.reset();
    made_ = 0;
}

} // namespace toolkit
