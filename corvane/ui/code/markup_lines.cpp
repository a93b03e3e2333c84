#include "corvane/ui/code/markup_lines.h"

#include "base/utf16.h"
#include "corvane/ui/code/syntax_runs.h"

#include <algorithm>

namespace corvane {

std::uint32_t LineLooks::find(toolkit::Color color, bool italic, std::size_t slot) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].first == color && keys[i].second == italic) {
            slots[slot] = std::int32_t(i);
            return std::uint32_t(i);
        }
    }
    slots[slot] = std::int32_t(keys.size());
    keys.emplace_back(color, italic);
    shared.push_back(colouredStyle(color, italic));
    return std::uint32_t(shared.size() - 1);
}

void MarkupLines::colour(Line& line, std::string_view text) {
    using Mode = talvo_core::RyxLineState::Mode;
    ++tokenised_;
    tokens_.clear();
    const talvo_core::RyxLineStateView end =
        talvo_core::scanRyx(text, {.mode = line.start.mode, .quote = line.start.quote}, tokens_);
    pieces_.clear();
    // Blanks and a look like the one before join the run before (also the one going on from the
    // line before), as in the painted runs of the whole text.
    int current = line.carried;
    AttrColorsMemo memo;
    auto add = [&](std::string_view piece, toolkit::Color color, bool italic) {
        if (piece.empty()) return;
        const auto byte = static_cast<std::size_t>(piece.data() - text.data());
        if (current >= 0 && (looks_.keys[std::size_t(current)] == std::pair{color, italic} || isBlankPiece(piece))) {
            if (pieces_.empty()) pieces_.push_back({byte, std::uint32_t(current)});
            return;
        }
        current = int(looks_.indexOf(color, italic));
        pieces_.push_back({byte, std::uint32_t(current)});
    };
    std::size_t first = 0;
    if (line.start.mode == Mode::value && !tokens_.empty()) {
        // The value going on from the line before, in the colour its attribute gave it.
        add(text.substr(0, tokens_[0].end), line.start.valueColor, false);
        first = 1;
    }
    for (std::size_t i = first; i < tokens_.size(); ++i) {
        const talvo_core::RyxTokenView& token = tokens_[i];
        visitMarkupToken(text.substr(token.start, token.end - token.start), token, palette_, memo, add);
    }
    line.end = {.mode = end.mode, .quote = end.quote};
    if (end.mode == Mode::value)
        // A value opened on this line has its attribute's name; one without went on from the line before.
        line.end.valueColor = end.name.empty() ? line.start.valueColor : attrColors(end.name, palette_).second;
    // The break after a line with nothing before it starts a run of plain text.
    line.endLook = current >= 0 ? current : int(looks_.indexOf(palette_.synText, false));
    // The record: the line's text and where each piece starts, in its look.
    runs_.clear();
    for (const Piece& piece : pieces_) runs_.push_back({std::uint32_t(piece.byte), piece.look});
    line.bytes = text.size();
    line.units = base::utf16Length(text);
    line.record = toolkit::LineRecord::ofRuns(text, runs_);
}

void MarkupLines::countLength(std::size_t units, int by) {
    if (by > 0) {
        if (units >= lengthCounts_.size()) lengthCounts_.resize(units + 1, 0);
        ++lengthCounts_[units];
        longest_ = std::max(longest_, units);
        return;
    }
    --lengthCounts_[units];
    while (longest_ > 0 && lengthCounts_[longest_] == 0) --longest_;
}

std::size_t MarkupLines::lineOfByte(std::size_t byte) const {
    return std::min(std::size_t(byteSums_.countWithin(std::int64_t(byte))), lines_.size() - 1);
}

std::size_t MarkupLines::lineOfUnit(std::size_t unit) const {
    return std::min(std::size_t(unitSums_.countWithin(std::int64_t(unit))), lines_.size() - 1);
}

void MarkupLines::update(std::string_view text, const TalvoColors& palette, Check check) {
    if (check == Check::text && built_ && palette_ == palette && text_ == text) {
        tokenised_ = 0;
        return;
    }
    update(SharedText(std::string(text)), palette, check);
}

void MarkupLines::update(const SharedText& snapshot, const TalvoColors& palette, Check check) {
    const bool repaint = !built_ || !(palette_ == palette);
    // Nothing changed: the line last looked up stands.
    if (check == Check::palette && !repaint) return;
    found_.reset();
    tokenised_ = 0;
    if (repaint) {
        // Every look may mean another colour now: colour every line anew.
        built_ = true;
        palette_ = palette;
        looks_.clear();
        styles_.reset();
        lines_.clear();
        text_ = SharedText();
        lengthCounts_.clear();
        longest_ = 0;
    }
    std::size_t first = 0;      // the first line changed
    std::size_t oldEnd = 0;     // behind the old lines it replaces
    std::size_t regionFrom = 0; // byte where the first changed line starts
    std::size_t regionTo = 0;   // byte behind the last new line of the change
    const bool scratch = lines_.empty();
    const std::size_t size = snapshot.size();
    if (scratch) {
        regionTo = size;
    } else {
        const std::size_t beforeSize = text_.size();
        const SharedText::Ends ends =
            text_.shares(snapshot) ? SharedText::Ends{beforeSize, 0} : SharedText::ends(text_, snapshot);
        const std::size_t prefix = ends.prefix;
        if (prefix == size && prefix == beforeSize) {
            text_ = snapshot;
            return;
        }
        const std::size_t suffix = ends.suffix;
        first = lineOfByte(prefix);
        oldEnd = lineOfByte(beforeSize - suffix) + 1;
        regionFrom = byteStart(first);
        const std::size_t br = snapshot.findByte('\n', size - suffix);
        regionTo = br == std::string::npos ? size : br;
    }
    // The changed lines where they lie (copied only where they cross pieces); `text` offsets
    // count from regionFrom.
    std::string regionScratch;
    const std::string_view text = snapshot.window(regionFrom, regionTo - regionFrom, regionScratch);
    // The new lines of the changed region, coloured from the state the line before ended in.
    // Counted first, so that a large change (a paste, a tidy) grows no list by doubling.
    std::vector<Line>& fresh = fresh_;
    fresh.clear();
    fresh.reserve(std::size_t(std::count(text.begin(), text.end(), '\n')) + 1);
    State state = first == 0 ? State{} : lines_[first - 1].end;
    int carried = first == 0 ? -1 : lines_[first - 1].endLook;
    for (std::size_t start = 0;;) {
        const std::size_t br = text.find('\n', start);
        const std::size_t end = br == std::string_view::npos ? text.size() : br;
        Line& line = fresh.emplace_back();
        line.start = state;
        line.carried = carried;
        colour(line, text.substr(start, end - start));
        state = line.end;
        carried = line.endLook;
        if (end >= text.size()) break;
        start = end + 1;
    }
    const std::size_t added = fresh.size();
    std::size_t recoloured = 0; // lines behind the change coloured again
    if (!scratch) {
        // The unchanged lines behind, coloured again while they start otherwise than before. They
        // lie in the common end of the two texts, moved by the change of length.
        std::string lineScratch;
        for (std::size_t i = oldEnd; i < lines_.size(); ++i, ++recoloured) {
            Line& line = lines_[i];
            if (line.start == state && line.carried == carried) break;
            line.start = state;
            line.carried = carried;
            colour(line, snapshot.window(byteStart(i) + size - text_.size(), line.bytes, lineScratch));
            state = line.end;
            carried = line.endLook;
        }
        // The new lines' lengths counted in before the old ones' out, so the longest moves down
        // only when it really went.
        for (const Line& line : fresh) countLength(line.units, 1);
        for (std::size_t i = first; i < oldEnd; ++i) countLength(lines_[i].units, -1);
    } else {
        for (const Line& line : fresh) countLength(line.units, 1);
    }
    // Each line's lengths with its break, summed for the lines' starts: a key typed within a line
    // changes that line's, a change of the count of lines those of the lines it replaced.
    const std::size_t removed = oldEnd - first;
    if (!scratch && added == removed) {
        for (std::size_t k = 0; k < added; ++k) {
            Line& line = lines_[first + k];
            byteSums_.add(first + k, std::int64_t(fresh[k].bytes) - std::int64_t(line.bytes));
            unitSums_.add(first + k, std::int64_t(fresh[k].units) - std::int64_t(line.units));
            line = std::move(fresh[k]);
        }
    } else {
        auto bytes = [&](std::size_t k) { return std::int64_t(fresh[k].bytes) + 1; };
        auto units = [&](std::size_t k) { return std::int64_t(fresh[k].units) + 1; };
        if (scratch) {
            lines_.clear();
            byteSums_.assign(added, bytes);
            unitSums_.assign(added, units);
        } else {
            byteSums_.splice(first, removed, added, bytes);
            unitSums_.splice(first, removed, added, units);
        }
        lines_.splice(first, removed, fresh.begin(), fresh.end());
    }
    fresh.clear();
    // A change of many lines (a tidy, a paste, a file opened) leaves no scratch of its size behind.
    if (fresh.capacity() > kKeptScratchLines) std::vector<Line>().swap(fresh);
    text_ = snapshot;
    if (scratch) {
        publishAll();
    } else {
        publish(first, first + added + recoloured, removed, added);
    }
}

const std::shared_ptr<const toolkit::LineStyles>& MarkupLines::styles() {
    if (!styles_ || styles_->size() != looks_.shared.size())
        styles_ = std::make_shared<const toolkit::LineStyles>(looks_.shared);
    return styles_;
}

void MarkupLines::publishAll() {
    std::vector<toolkit::LineRecordPtr> records;
    records.reserve(lines_.size());
    for (const Line& line : lines_) records.push_back(line.record);
    spans_ = std::make_shared<const toolkit::LineSpans>(std::move(records), styles());
}

void MarkupLines::publish(std::size_t first, std::size_t end, std::size_t removed, std::size_t added) {
    // Lines [first, end) have new records; `removed` old lines became `added` at `first`. The new
    // list shares the blocks of the last that the change does not reach.
    const std::shared_ptr<const toolkit::LineSpans> shown = std::move(spans_);
    // What the new list replaced of the last, so that a field showing that one compares no more.
    const std::size_t recoloured = end - first - added;
    const toolkit::LineChange change{.first = first, .removed = removed + recoloured, .added = added + recoloured};
    std::vector<toolkit::LineRecordPtr> records;
    records.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) records.push_back(lines_[i].record);
    auto spans = toolkit::LineSpans::spliced(*shown, first, change.removed, records, styles());
    spans->follow(shown.get(), change);
    spans_ = std::move(spans);
}

std::size_t MarkupLines::longestLine() const { return longest_; }

std::optional<std::size_t> MarkupLines::columnAt(std::size_t offset) const {
    if (lines_.empty()) return std::nullopt;
    const std::size_t index = lineOfUnit(offset);
    return std::min(offset - unitStart(index), lines_[index].units);
}

std::optional<MarkupLines::Found> MarkupLines::lineAt(std::size_t offset) const {
    if (found_ && offset >= found_->start && offset - found_->start < found_->line->units) return found_;
    if (lines_.empty()) return std::nullopt;
    const std::size_t index = lineOfUnit(offset);
    const Found found{&lines_[index], unitStart(index)};
    if (offset - found.start >= found.line->units) return std::nullopt; // its break, or behind the text
    found_ = found;
    return found;
}

std::optional<toolkit::Color> MarkupLines::colorAt(std::size_t offset) const {
    const std::optional<Found> found = lineAt(offset);
    if (!found) return std::nullopt;
    // A line has a handful of pieces: counting them through is as quick as a search.
    const std::size_t unit = offset - found->start;
    const toolkit::LineRecord& line = *found->line->record;
    std::size_t end = 0;
    const std::span<const toolkit::LineRecord::Run> runs = line.runs();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::size_t from = runs[i].byte;
        const std::size_t to = i + 1 < runs.size() ? runs[i + 1].byte : line.text().size();
        end += base::utf16Length(line.text().substr(from, to - from));
        if (unit < end) return looks_.keys[runs[i].look].first;
    }
    return std::nullopt;
}

std::optional<char32_t> MarkupLines::characterAt(std::size_t offset) const {
    const std::optional<Found> found = lineAt(offset);
    if (!found) return std::nullopt;
    // The line's record holds its text: the snapshot, maybe in pieces, is not read.
    const std::string_view text = found->line->record->text();
    std::size_t unit = found->start;
    for (std::size_t byte = 0; byte < text.size();) {
        const base::DecodedCodePoint point = base::decodeUtf8(text, byte);
        unit += point.value > 0xFFFF ? 2 : 1;
        if (unit > offset) return point.value;
        byte += point.length == 0 ? 1 : point.length;
    }
    return std::nullopt;
}

} // namespace corvane
