#include "corvane/ui/editor/markup_lines.h"

#include "base/utf16.h"
#include "corvane/ui/editor/syntax_runs.h"

#include <algorithm>

namespace corvane {

std::uint32_t LineLooks::indexOf(toolkit::Color color, bool italic) {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i].first == color && keys[i].second == italic) return std::uint32_t(i);
    keys.emplace_back(color, italic);
    toolkit::TextStyle& made = styles.emplace_back();
    made.color = color;
    if (italic) made.fontStyle = toolkit::FontStyle::italic;
    return std::uint32_t(styles.size() - 1);
}

void MarkupLines::colour(Line& line) {
    ++tokenised_;
    tokens_.clear();
    line.end = talvo_core::tokenizeRyxLine(line.text, line.start, tokens_);
    line.pieces.clear();
    const std::string_view text = line.text;
    // Blanks and a look like the one before join the run before (also the one going on from the
    // line before), as in the painted runs of the whole text.
    int current = line.carried;
    auto add = [&](std::string_view piece, toolkit::Color color, bool italic) {
        if (piece.empty()) return;
        const auto byte = static_cast<std::uint32_t>(piece.data() - text.data());
        if (current >= 0 && (isBlankPiece(piece) || looks_.keys[std::size_t(current)] == std::pair{color, italic})) {
            if (line.pieces.empty()) line.pieces.push_back({byte, 0, std::uint32_t(current)});
            return;
        }
        current = int(looks_.indexOf(color, italic));
        line.pieces.push_back({byte, 0, std::uint32_t(current)});
    };
    for (const talvo_core::RyxToken& token : tokens_)
        visitMarkupToken(text.substr(token.start, token.end - token.start), token, palette_, add);
    // The break after a line with nothing before it starts a run of plain text.
    line.endLook = current >= 0 ? current : int(looks_.indexOf(palette_.synText, false));
    // UTF-16 starts of the pieces, and the span.
    toolkit::TextSpan span;
    span.children.reserve(line.pieces.size());
    std::size_t units = 0;
    for (std::size_t i = 0; i < line.pieces.size(); ++i) {
        Piece& piece = line.pieces[i];
        const std::size_t end = i + 1 < line.pieces.size() ? line.pieces[i + 1].byte : text.size();
        const std::string_view piecetext = text.substr(piece.byte, end - piece.byte);
        piece.unit = static_cast<std::uint32_t>(units);
        units += base::utf16Length(piecetext);
        span.children.emplace_back(std::string(piecetext), looks_.styles[piece.look]);
    }
    line.units = units;
    line.span = std::make_shared<const toolkit::TextSpan>(std::move(span));
}

void MarkupLines::recount(std::size_t from) {
    byteStarts_.resize(lines_.size());
    unitStarts_.resize(lines_.size());
    for (std::size_t i = from; i < lines_.size(); ++i) {
        byteStarts_[i] = i == 0 ? 0 : byteStarts_[i - 1] + lines_[i - 1].text.size() + 1;
        unitStarts_[i] = i == 0 ? 0 : unitStarts_[i - 1] + lines_[i - 1].units + 1;
    }
}

void MarkupLines::update(std::string_view text, const TalvoColors& palette, Check check) {
    const bool repaint = !built_ || !(palette_ == palette);
    if (check == Check::palette && !repaint) return;
    tokenised_ = 0;
    if (repaint) {
        // Every look may mean another colour now: colour every line anew.
        built_ = true;
        palette_ = palette;
        looks_.clear();
        lines_.clear();
        text_.clear();
    }
    std::size_t first = 0;      // the first line changed
    std::size_t oldEnd = 0;     // behind the old lines it replaces
    std::size_t regionFrom = 0; // byte where the first changed line starts
    std::size_t regionTo = 0;   // byte behind the last new line of the change
    if (lines_.empty()) {
        regionTo = text.size();
    } else {
        const std::size_t prefix = base::commonPrefixLength(text_, text);
        if (prefix == text.size() && prefix == text_.size()) return;
        const std::size_t suffix = base::commonSuffixLength(text_, text, std::min(text_.size(), text.size()) - prefix);
        auto lineOfByte = [this](std::size_t byte) {
            return static_cast<std::size_t>(std::upper_bound(byteStarts_.begin(), byteStarts_.end(), byte) -
                                            byteStarts_.begin()) -
                   1;
        };
        first = lineOfByte(prefix);
        oldEnd = lineOfByte(text_.size() - suffix) + 1;
        regionFrom = byteStarts_[first];
        const std::size_t br = text.find('\n', text.size() - suffix);
        regionTo = br == std::string_view::npos ? text.size() : br;
    }
    // The new lines of the changed region, coloured from the state the line before ended in.
    std::vector<Line> fresh;
    talvo_core::RyxLineState state = first == 0 ? talvo_core::RyxLineState{} : lines_[first - 1].end;
    int carried = first == 0 ? -1 : lines_[first - 1].endLook;
    for (std::size_t start = regionFrom;;) {
        const std::size_t br = text.find('\n', start);
        const std::size_t end = br == std::string_view::npos || br > regionTo ? regionTo : br;
        Line& line = fresh.emplace_back();
        line.text.assign(text.substr(start, end - start));
        line.start = std::move(state);
        line.carried = carried;
        colour(line);
        state = line.end;
        carried = line.endLook;
        if (end >= regionTo) break;
        start = end + 1;
    }
    // The unchanged lines behind, coloured again while they start otherwise than before.
    for (std::size_t i = oldEnd; i < lines_.size(); ++i) {
        Line& line = lines_[i];
        if (line.start == state && line.carried == carried) break;
        line.start = std::move(state);
        line.carried = carried;
        colour(line);
        state = line.end;
        carried = line.endLook;
    }
    if (fresh.size() == oldEnd - first) {
        // As many lines as before (a key typed within a line): no line behind them moves.
        std::move(fresh.begin(), fresh.end(), lines_.begin() + static_cast<std::ptrdiff_t>(first));
    } else {
        const auto at = lines_.begin() + static_cast<std::ptrdiff_t>(first);
        lines_.erase(at, lines_.begin() + static_cast<std::ptrdiff_t>(oldEnd));
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(first), std::make_move_iterator(fresh.begin()),
                      std::make_move_iterator(fresh.end()));
    }
    // Only the changed lines' lengths moved the starts behind them.
    recount(first);
    text_.assign(text);
    auto spans = std::make_shared<toolkit::LineSpans>();
    spans->reserve(lines_.size());
    for (const Line& line : lines_) spans->push_back(line.span);
    spans_ = std::move(spans);
}

std::size_t MarkupLines::longestLine() const {
    std::size_t longest = 0;
    for (const Line& line : lines_) longest = std::max(longest, line.units);
    return longest;
}

std::optional<std::size_t> MarkupLines::lineAt(std::size_t offset) const {
    if (lines_.empty()) return std::nullopt;
    const auto after = std::upper_bound(unitStarts_.begin(), unitStarts_.end(), offset);
    const auto index = static_cast<std::size_t>(after - unitStarts_.begin()) - 1;
    if (offset - unitStarts_[index] >= lines_[index].units) return std::nullopt; // its break, or behind the text
    return index;
}

std::optional<toolkit::Color> MarkupLines::colorAt(std::size_t offset) const {
    const std::optional<std::size_t> index = lineAt(offset);
    if (!index) return std::nullopt;
    const Line& line = lines_[*index];
    const std::size_t unit = offset - unitStarts_[*index];
    const auto piece = std::upper_bound(line.pieces.begin(), line.pieces.end(), unit,
                                        [](std::size_t u, const Piece& p) { return u < p.unit; }) -
                       1;
    return looks_.keys[piece->look].first;
}

std::optional<char32_t> MarkupLines::characterAt(std::size_t offset) const {
    const std::optional<std::size_t> index = lineAt(offset);
    if (!index) return std::nullopt;
    const std::string_view text = lines_[*index].text;
    std::size_t unit = unitStarts_[*index];
    for (std::size_t byte = 0; byte < text.size();) {
        const base::DecodedCodePoint point = base::decodeUtf8(text, byte);
        unit += point.value > 0xFFFF ? 2 : 1;
        if (unit > offset) return point.value;
        byte += point.length == 0 ? 1 : point.length;
    }
    return std::nullopt;
}

} // namespace corvane
