#pragma once

// A text shown line by line: one span per hard line, told apart by identity. LineSpanCache cuts
// a text's styled runs into such lines and hands out again the span of every line whose text and
// runs did not change, so a field shown through them (RenderEditable::setLines) lays out only the
// lines an edit changed, and lines are compared by pointer rather than walked.

#include "toolkit/painting/text_span.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

/// One span per hard line (none holding a line break), each relative to the field's style.
using LineSpans = std::vector<std::shared_ptr<const TextSpan>>;

class LineSpanCache {
public:
    /// A piece of the text in one look; it may hold line breaks (a run that spans lines).
    struct Run {
        std::string_view text;
        std::uint32_t look = 0; ///< an index into the looks
    };

    /// The line spans of the text that `runs` make up in order, run `r` styled `*looks[r.look]`:
    /// the pieces share those style objects. Lines whose text and runs equal those of the last
    /// call keep their span objects; when nothing changed the very same list comes back. Looks
    /// may be added at the end between calls; a look whose style changed makes every line anew.
    std::shared_ptr<const LineSpans> update(std::span<const Run> runs,
                                            std::span<const std::shared_ptr<const TextStyle>> looks);
    /// Forgets the kept lines.
    void clear();
    /// How many line spans the last update made anew (the others were kept).
    std::size_t madeLastUpdate() const { return made_; }

private:
    /// One kept line: the look of each run, and its span, whose children hold the runs' texts.
    struct Line {
        std::vector<std::uint32_t> looks;
        std::shared_ptr<const TextSpan> span;
    };

    static bool sameLine(const Line& kept, std::span<const Run> pieces);

    std::vector<Line> lines_;
    std::vector<std::shared_ptr<const TextStyle>> looks_;
    std::shared_ptr<const LineSpans> spans_;
    std::size_t made_ = 0;
    // Scratch of update, kept for its capacity: the runs cut at the breaks, each line's end.
    std::vector<Run> pieces_;
    std::vector<std::size_t> ends_;
};

} // namespace toolkit
