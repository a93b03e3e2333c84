#include "toolkit/text_input/line_spans.h"

#include "toolkit/text_input/text_editing.h"

#include <algorithm>
#include <cassert>

namespace toolkit {

bool LineSpanCache::sameLine(const Line& kept, std::span<const Run> pieces) {
    if (kept.looks.size() != pieces.size()) return false;
    const std::vector<TextSpan>& texts = kept.span->children;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (kept.looks[i] != pieces[i].look || texts[i].text != pieces[i].text) return false;
    }
    return true;
}

std::shared_ptr<const LineSpans> LineSpanCache::update(std::span<const Run> runs,
                                                       std::span<const std::shared_ptr<const TextStyle>> looks) {
    // Kept lines stay valid while every look they may use means what it meant; looks added at
    // the end change nothing.
    if (looks.size() < looks_.size() ||
        !std::equal(looks_.begin(), looks_.end(), looks.begin(),
                    [](const std::shared_ptr<const TextStyle>& kept, const std::shared_ptr<const TextStyle>& look) {
                        return kept == look || *kept == *look;
                    }))
        clear();
    // The caller's style object of each look, shared by every piece in that look.
    looks_.insert(looks_.end(), looks.begin() + static_cast<std::ptrdiff_t>(looks_.size()), looks.end());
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
            assert(run.look < looks_.size() && "LineSpanCache::update: a run's look is out of range");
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
        old, count, [&](std::size_t i, std::size_t j) { return sameLine(lines_[i], lineOf(j)); });
    if (spans_ && kept.prefix == count && count == old) {
        made_ = 0;
        pieces.clear();
        return spans_;
    }
    std::vector<Line> lines = text_editing::keepEqualEnds(lines_, count, kept, [&](std::size_t j) {
        Line line;
        TextSpan span;
        const std::span<const Run> linePieces = lineOf(j);
        span.children.reserve(linePieces.size());
        line.looks.reserve(linePieces.size());
        for (const Run& piece : linePieces) {
            line.looks.push_back(piece.look);
            span.children.emplace_back(std::string(piece.text), looks_[piece.look]);
        }
        line.span = std::make_shared<const TextSpan>(std::move(span));
        return line;
    });
    auto spans = std::make_shared<LineSpans>();
    spans->reserve(count);
    for (const Line& line : lines) spans->push_back(line.span);
    made_ = count - kept.prefix - kept.suffix;
    lines_ = std::move(lines);
    spans_ = std::move(spans);
    pieces.clear(); // the views point into the caller's runs
    return spans_;
}

void LineSpanCache::clear() {
    lines_.clear();
    pieces_.clear();
    ends_.clear();
    looks_.clear();
    spans_.reset();
    made_ = 0;
}

} // namespace toolkit
