#include "corvane/ui/editor/syntax_runs.h"

#include "base/ascii.h"
#include "base/utf16.h"
#include "corvane/ui/talvo.h"
#include "corvane/ui/talvo_colors.h"
#include "talvo_core/src/host_language.h"
#include "talvo_core/src/ryx_tokenizer.h"

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

using talvo_core::RyxToken;
using talvo_core::RyxTokenKind;
using toolkit::Color;

bool isAction(std::string_view name) { return name == "action" || name.starts_with("action-") || name == "trigger"; }

// The (name, value) colours of an attribute name in lower case.
std::pair<Color, Color> attrColors(std::string_view name, const TalvoColors& p) {
    if (name == "style" || name == "class") return {p.synStyleName, p.synStyleValue};
    if (isAction(name)) return {p.synActionName, p.synActionValue};
    return {p.synAttrName, p.synAttrValue};
}

} // namespace

std::string languageOf(std::string_view path, std::optional<std::string_view> templateId) {
    if (const talvo_core::HostLanguage* host = talvo_core::hostLanguageOf(path, templateId)) return host->id;
    std::size_t dot = path.rfind('.');
    std::string extension = base::toLowerAscii(dot == std::string_view::npos ? path : path.substr(dot + 1));
    if (extension == "ryx" || extension.empty()) return "ryx";
    if (extension == "json") return "json";
    if (extension == "md" || extension == "markdown") return "md";
    if (extension == "yaml" || extension == "yml") return "yaml";
    if (extension == "toml" || extension == "ini" || extension == "cfg") return "toml";
    return "plain";
}

std::vector<SyntaxRun> markupRuns(std::string_view text, const TalvoColors& palette) {
    std::vector<SyntaxRun> runs;
    auto add = [&runs](std::string_view piece, Color color, bool italic = false) {
        if (!piece.empty()) runs.push_back({std::string(piece), color, italic});
    };
    std::size_t p = 0;
    for (const RyxToken& token : talvo_core::tokenizeRyx(text, talvo_core::RyxOffsets::bytes)) {
        if (token.start > p) add(text.substr(p, token.start - p), palette.synText);
        std::string_view piece = text.substr(token.start, token.end - token.start);
        p = token.end;
        switch (token.kind) {
        case RyxTokenKind::tag:
            if (piece == ">" || piece == "/>") {
                add(piece, palette.synPunct);
            } else if (piece.starts_with("</")) {
                add(piece.substr(0, 2), palette.synPunct);
                add(piece.substr(2), palette.synTagClose);
            } else {
                add(piece.substr(0, 1), palette.synPunct);
                add(piece.substr(1), palette.synTagOpen);
            }
            break;
        case RyxTokenKind::attrName: {
            Color name = attrColors(token.name, palette).first;
            std::size_t equals = piece.find('=');
            add(piece.substr(0, equals), name);
            if (equals != std::string_view::npos) add(piece.substr(equals), palette.synPunct);
            break;
        }
        case RyxTokenKind::attrValue: add(piece, attrColors(token.name, palette).second); break;
        case RyxTokenKind::comment: add(piece, palette.textFaint, true); break;
        case RyxTokenKind::text:
        case RyxTokenKind::plain: add(piece, palette.synText); break;
        }
    }
    if (p < text.size()) add(text.substr(p), palette.synText);
    return runs;
}

PaintedRuns::PaintedRuns(const std::vector<SyntaxRun>& runs) {
    for (const SyntaxRun& run : runs) {
        if (run.text.empty()) continue;
        if (!texts_.empty() && colors_.back() == run.color && italics_.back() == run.italic) {
            texts_.back() += run.text;
        } else {
            starts_.push_back(length_);
            texts_.push_back(run.text);
            colors_.push_back(run.color);
            italics_.push_back(run.italic);
        }
        length_ += base::utf16Length(run.text);
    }
}

std::optional<Color> PaintedRuns::colorAt(std::size_t offset) const {
    if (offset >= length_) return std::nullopt;
    // The last run that starts at or before the offset.
    auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return colors_[static_cast<std::size_t>(after - starts_.begin()) - 1];
}

RyxSyntaxController::RyxSyntaxController(std::string text) : TextEditingController(std::move(text)) {}

RyxSyntaxController::~RyxSyntaxController() = default;

void RyxSyntaxController::setLanguageId(std::string id) {
    if (id == languageId_) return;
    languageId_ = std::move(id);
    notifyListeners();
}

const PaintedRuns& RyxSyntaxController::paintedRuns() const {
    const TalvoColors& palette = Talvo::colors();
    if (!runs_ || runsText_ != text() || runsLanguage_ != languageId_ || !(runsPalette_ == palette)) {
        // Markup is coloured by its tokens; the other languages are painted in the text colour.
        std::vector<SyntaxRun> runs =
            languageId_ == "ryx" ? markupRuns(text(), palette) : std::vector<SyntaxRun>{{text(), palette.synText}};
        runs_ = std::make_shared<const PaintedRuns>(runs);
        runsText_ = text();
        runsLanguage_ = languageId_;
        runsPalette_ = palette;
    }
    return *runs_;
}

std::optional<toolkit::Color> RyxSyntaxController::colorAt(std::size_t offset) const {
    return paintedRuns().colorAt(offset);
}

toolkit::TextSpan RyxSyntaxController::buildTextSpan(const toolkit::TextStyle& style, bool withComposing) const {
    // An input method's pre-edit is underlined by the plain span; the colours wait for the commit.
    if (withComposing && value().hasComposing()) return TextEditingController::buildTextSpan(style, withComposing);
    paintedRuns();
    if (span_ && spanRuns_ == runs_ && spanStyle_ == style) return *span_;
    const PaintedRuns& runs = *runs_;
    std::vector<toolkit::TextSpan> children;
    children.reserve(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        toolkit::TextStyle piece;
        piece.color = runs.colors()[i];
        if (runs.italics()[i]) piece.fontStyle = toolkit::FontStyle::italic;
        children.emplace_back(runs.texts()[i], std::move(piece));
    }
    span_ = toolkit::TextSpan(std::string(), style, std::move(children));
    spanRuns_ = runs_;
    spanStyle_ = style;
    return *span_;
}

} // namespace corvane
