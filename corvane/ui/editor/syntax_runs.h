#pragma once

// The colouring of the code field: the language of a file, the coloured runs of a markup text from
// its tokens, and the painted runs (neighbours of one colour and style merged) with the colour at
// an offset found by binary search. Offsets count UTF-16 code units.

#include "corvane/ui/talvo_colors.h"
#include "toolkit/foundation/color.h"
#include "toolkit/painting/text_span.h"
#include "toolkit/text_input/text_editing.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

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

/// The code field's controller: paints the text in the colours of its language and the palette in
/// force, keeping the painted runs and the span until the text, language, palette or style change.
class RyxSyntaxController final : public toolkit::TextEditingController {
public:
    explicit RyxSyntaxController(std::string text = {});
    ~RyxSyntaxController() override;

    const std::string& languageId() const { return languageId_; }
    void setLanguageId(std::string id);
    /// The colour of the character at `offset` (UTF-16), or none outside the text.
    std::optional<toolkit::Color> colorAt(std::size_t offset) const;
    toolkit::TextSpan buildTextSpan(const toolkit::TextStyle& style, bool withComposing) const override;

private:
    const PaintedRuns& paintedRuns() const;

    std::string languageId_ = "ryx";
    // The caches: the runs for (text, language, palette), the span for those runs and a style.
    mutable std::shared_ptr<const PaintedRuns> runs_;
    mutable std::string runsText_;
    mutable std::string runsLanguage_;
    mutable TalvoColors runsPalette_{};
    mutable std::optional<toolkit::TextSpan> span_;
    mutable std::shared_ptr<const PaintedRuns> spanRuns_;
    mutable std::optional<toolkit::TextStyle> spanStyle_;
};

} // namespace corvane
