#pragma once

// The colouring of the code field: the language of a file, the coloured runs of a markup text from
// its tokens, and the painted runs (neighbours of one colour and style merged) with the colour at
// an offset found by binary search. Offsets count UTF-16 code units.

#include "toolkit/foundation/color.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct TalvoColors;

/// A piece of text in one colour, italic or not.
struct SyntaxRun {
    std::string text;
    toolkit::Color color;
    bool italic = false;
};

/// The language id of a file: a host template's language, else "ryx" (also for no path), "json",
/// "md", "yaml", "toml" or "plain" by the name's extension.
std::string languageOf(std::string_view path, std::optional<std::string_view> templateId = {});

/// The runs of a markup text; their texts joined give the text back.
std::vector<SyntaxRun> markupRuns(std::string_view text, const TalvoColors& palette);

/// Runs merged where colour and style repeat, with the UTF-16 start of each.
class PaintedRuns {
public:
    explicit PaintedRuns(const std::vector<SyntaxRun>& runs);

    std::size_t size() const { return texts_.size(); }
    const std::vector<std::size_t>& starts() const { return starts_; }
    const std::vector<std::string>& texts() const { return texts_; }
    const std::vector<toolkit::Color>& colors() const { return colors_; }
    const std::vector<bool>& italics() const { return italics_; }
    /// The colour of the character at `offset`, or none outside the text.
    std::optional<toolkit::Color> colorAt(std::size_t offset) const;

private:
    std::vector<std::size_t> starts_;
    std::vector<std::string> texts_;
    std::vector<toolkit::Color> colors_;
    std::vector<bool> italics_;
    std::size_t length_ = 0;
};

} // namespace corvane
