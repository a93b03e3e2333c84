/*
 * Cuts a text into runs of one colour and slant, and keeps them for an editable text field. The
 * language id chooses the path: markup is tokenised, a host language is projected onto markup and
 * mapped back, and other ids go through ordered patterns or stay in one colour. The runs land in a
 * `PaintedRuns`, which joins neighbours and answers by UTF-16 offset. The controller rebuilds
 * lazily: a change of its value only sets flags, and the next query compares and recolours. The
 * address of the shared runs object serves as the cache key for the spans made from it, so it must
 * be replaced only when the colouring is made anew. For plain markup, the offset queries and line
 * spans go to `MarkupLines` instead.
 */
#include "corvane/ui/code/syntax_runs.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "base/utf16.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_colors.h"
#include "talvo_core/src/format/ryx_tokenizer.h"
#include "talvo_core/src/project/host_language.h"

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

using talvo_core::RyxTokenKind;
using toolkit::Color;

/// The UTF-16 length of a short piece: its bytes when it is ASCII, as markup nearly always is.
std::size_t pieceUnits(std::string_view piece) {
    // One byte from 0x80 up sends the whole piece to the full count, since bytes and units may
    // then differ: "aé" is three bytes but two units. The cast matters where char is signed,
    // because such bytes would compare as negative there.
    for (char c : piece)
        if (static_cast<unsigned char>(c) >= 0x80) return base::utf16Length(piece);
    return piece.size();
}

// The prefix needs its hyphen: "action" and "action-x" match, "actions" does not. "trigger" has to
// match as a whole.
bool isAction(std::string_view name) {
    return base::equalsIgnoringAsciiCase(name, "action") || base::startsWithIgnoringAsciiCase(name, "action-") ||
           base::equalsIgnoringAsciiCase(name, "trigger");
}

} // namespace

// Returns the colour of the name first and that of the value second. Names are compared without
// regard to ASCII case.
std::pair<Color, Color> attrColors(std::string_view name, const TalvoColors& p) {
    if (base::equalsIgnoringAsciiCase(name, "style") || base::equalsIgnoringAsciiCase(name, "class"))
        return {p.synStyleName, p.synStyleValue};
    if (isAction(name)) return {p.synActionName, p.synActionValue};
    return {p.synAttrName, p.synAttrValue};
}

// A host language found for the path or template wins over the extension. Without a dot the whole
// path is taken as the extension, so "json" gives "json" and "Makefile" gives "plain"; an empty
// path, or one ending in a dot, counts as "ryx".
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

namespace {

// Calls `add(piece, colour, italic)` for each run of a markup text, in order.
template <typename Add>
void visitMarkupRuns(std::string_view text, const TalvoColors& palette, Add&& add) {
    std::vector<talvo_core::RyxTokenView> tokens;
    // Markup runs to about one token per five bytes; one allocation up front spares the regrowth.
    tokens.reserve(text.size() / 5 + 1);
    talvo_core::scanRyx(text, {}, tokens);
    // `p` is the end of the last token. The text between tokens is reported in the plain text
    // colour, so that the pieces follow the text without holes: in ten bytes with one token at [3,
    // 7), `add` gets [0, 3), then the token's pieces, then [7, 10).
    std::size_t p = 0;
    AttrColorsMemo memo;
    for (const talvo_core::RyxTokenView& token : tokens) {
        if (token.start > p) add(text.substr(p, token.start - p), palette.synText, false);
        visitMarkupToken(text.substr(token.start, token.end - token.start), token, palette, memo, add);
        p = token.end;
    }
    if (p < text.size()) add(text.substr(p), palette.synText, false);
}

} // namespace

// Each call makes a new style object. The slant is set only for italic, so an upright piece keeps
// the default of `TextStyle`.
std::shared_ptr<const toolkit::TextStyle> colouredStyle(Color color, bool italic) {
    toolkit::TextStyle style;
    style.color = color;
    if (italic) style.fontStyle = toolkit::FontStyle::italic;
    return std::make_shared<const toolkit::TextStyle>(std::move(style));
}

// Gives the piece a style object of its own; where many pieces repeat a look, `addPiece` with a
// shared style avoids one allocation per piece.
void addColouredPiece(std::vector<toolkit::TextSpan>& children, std::string_view text, Color color, bool italic) {
    addPiece(children, text, colouredStyle(color, italic));
}

void addPiece(std::vector<toolkit::TextSpan>& children, std::string_view text,
              const std::shared_ptr<const toolkit::TextStyle>& style) {
    // Made in place: the text is copied once, straight into the piece.
    toolkit::TextSpan& piece = children.emplace_back();
    // `piece` refers into `children` and would dangle once the vector grows, so it is filled
    // before anything else is added.
    piece.text.append(text);
    piece.setStyle(style);
}

bool isBlankPiece(std::string_view piece) {
    for (char c : piece) {
        // The ASCII blanks decide almost every piece without decoding.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        // The first character that is no ASCII blank settles the answer. Another ASCII character
        // means not blank; a byte from 0x80 up has the whole piece trimmed, and it is blank if
        // nothing is left. For " é" the trim leaves the letter, so the answer is false.
        return static_cast<unsigned char>(c) >= 0x80 && base::trimUnicodeSpace(piece).empty();
    }
    // Reached by an empty piece too, which therefore counts as blank.
    return true;
}

// The runs own copies of their text and so outlive `text`. Neighbours in the same look stay
// separate here; they are joined when a `PaintedRuns` takes them. Dropping empty pieces moves no
// offset, which `hostRuns` relies on when it counts units along the runs.
std::vector<SyntaxRun> markupRuns(std::string_view text, const TalvoColors& palette) {
    std::vector<SyntaxRun> runs;
    visitMarkupRuns(text, palette, [&runs](std::string_view piece, Color color, bool italic) {
        if (!piece.empty()) runs.push_back({std::string(piece), color, italic});
    });
    return runs;
}

namespace {

// The colour roles the patterns paint with.
enum class Role { attrName, attrValue, styleValue, tagOpen, punct, faint };

Color colorOf(Role role, const TalvoColors& p) {
    switch (role) {
    case Role::attrName: return p.synAttrName;
    case Role::attrValue: return p.synAttrValue;
    case Role::styleValue: return p.synStyleValue;
    case Role::tagOpen: return p.synTagOpen;
    case Role::punct: return p.synPunct;
    case Role::faint: return p.textFaint;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so that a
    // compiler can warn when a new role is not handled.
    return p.synText;
}

// A pattern's place in its list is its rank: `lightRuns` gives a byte to the first pattern that
// covers it.
struct LightPattern {
    base::Regex regex;
    Role role;
};

// A source that does not compile leaves a default regex in its place, so the patterns after it
// keep their rank. `multiline` lets ^ and $ match at each line rather than at the ends of the
// text.
LightPattern pattern(std::string_view source, Role role, bool multiline = false) {
    auto compiled = base::Regex::compile(source, {.multiline = multiline});
    return {compiled.ok() ? std::move(compiled.value()) : base::Regex(), role};
}

// The patterns of a language, compiled once; in the order they are tried.
const std::vector<LightPattern>& lightPatterns(std::string_view languageId) {
    // The first call builds all three lists, whichever language it asks for. They live as long as
    // the program, so the returned reference stays valid.
    static const std::vector<LightPattern> json = [] {
        std::vector<LightPattern> list;
        // Keys go before strings, because the string pattern matches a key as well. The lookahead
        // demands the colon but leaves it out of the match, so it is not painted as part of the
        // key.
        list.push_back(pattern(R"("(?:[^"\\]|\\.)*"(?=\s*:))", Role::attrName));
        list.push_back(pattern(R"("(?:[^"\\]|\\.)*")", Role::attrValue));
        // Ranked after the strings, so digits or words like true inside a string keep the string's
        // colour.
        list.push_back(
            pattern(R"(\b-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?\b|\btrue\b|\bfalse\b|\bnull\b)", Role::styleValue));
        return list;
    }();
    static const std::vector<LightPattern> settings = [] {
        std::vector<LightPattern> list;
        // Ranked first, so a key, string or number behind the # stays faint.
        list.push_back(pattern(R"(#.*$)", Role::faint, true));
        list.push_back(pattern(R"(^\s*\[[^\]\n]*\])", Role::tagOpen, true));
        // The match takes in the indentation and a list dash, and stops before the separator. Both
        // : and = are accepted because yaml and toml share this list. The quote in the character
        // class lets a quoted key rank as a key before the string pattern sees it.
        list.push_back(pattern(R"(^\s*-?\s*[A-Za-z0-9_."-]+(?=\s*[:=]))", Role::attrName, true));
        list.push_back(pattern(R"("(?:[^"\\]|\\.)*"|\x27[^\x27\n]*\x27)", Role::attrValue));
        list.push_back(pattern(R"(\b\d+(?:\.\d+)?\b|\btrue\b|\bfalse\b)", Role::styleValue));
        return list;
    }();
    static const std::vector<LightPattern> markdown = [] {
        std::vector<LightPattern> list;
        // Ranked first, so code or a link inside a heading keeps the heading's colour.
        list.push_back(pattern(R"(^#{1,6} .*$)", Role::tagOpen, true));
        list.push_back(pattern(R"(`[^`\n]+`)", Role::styleValue));
        list.push_back(pattern(R"(\[[^\]\n]+\]\([^)\n]+\))", Role::attrValue));
        list.push_back(pattern(R"(^\s*(?:[-*+]|\d+\.) )", Role::punct, true));
        return list;
    }();
    // An empty list tells `lightRuns` to return the text as one run in the plain colour.
    static const std::vector<LightPattern> none;
    if (languageId == "json") return json;
    if (languageId == "yaml" || languageId == "toml") return settings;
    if (languageId == "md") return markdown;
    return none;
}

} // namespace

std::vector<SyntaxRun> lightRuns(std::string_view text, std::string_view languageId, const TalvoColors& palette) {
    const std::vector<LightPattern>& patterns = lightPatterns(languageId);
    if (patterns.empty() || text.empty()) {
        if (text.empty()) return {};
        return {{std::string(text), palette.synText}};
    }
    // For each byte the first pattern whose match covers it; the patterns' count for none.
    const auto unset = static_cast<std::uint8_t>(patterns.size());
    // One byte per text byte holds a pattern's index, and `unset` is the count itself, so a list
    // must stay below 256 patterns.
    std::vector<std::uint8_t> owner(text.size(), unset);
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        for (const base::RegexMatch& match : patterns[i].regex.findAll(text)) {
            // Each pattern searches the whole text, but takes only bytes that no earlier one owns.
            // In `"a": 1` the key pattern takes bytes 0 to 2; the string pattern matches the same
            // bytes and gets none; the number pattern takes byte 5. Bytes 3 and 4 stay unset,
            // which makes three runs.
            for (std::size_t at = match.start(); at < match.end(); ++at)
                if (owner[at] == unset) owner[at] = static_cast<std::uint8_t>(i);
        }
    }
    std::vector<SyntaxRun> runs;
    std::size_t start = 0;
    // Goes one past the last byte so that the final run is closed by the same code; the size check
    // in the next line keeps `owner[at]` in range on that step.
    for (std::size_t at = 1; at <= text.size(); ++at) {
        if (at < text.size() && owner[at] == owner[start]) continue;
        const Color color = owner[start] == unset ? palette.synText : colorOf(patterns[owner[start]].role, palette);
        runs.push_back({std::string(text.substr(start, at - start)), color});
        start = at;
    }
    return runs;
}

// The projection is coloured as one markup text, so a tag that host code interrupts is still
// coloured as a whole. Each part of the source then looks its colours up at its own offset in the
// projection.
std::vector<SyntaxRun> hostRuns(std::string_view text, const talvo_core::HostLanguage& language,
                                const TalvoColors& palette) {
    const talvo_core::HostSplit split = language.split(text);
    const std::string& projection = split.ryx();
    // The colour and style of every UTF-16 unit of the projection, from its markup runs.
    std::vector<Color> colors;
    std::vector<bool> italics;
    // Spreads the runs out to one entry per UTF-16 unit, because the parts' offsets into the
    // projection index these lists directly.
    for (const SyntaxRun& run : markupRuns(projection, palette)) {
        const std::size_t units = base::utf16Length(run.text);
        colors.insert(colors.end(), units, run.color);
        italics.insert(italics.end(), units, run.italic);
    }
    // The parts' bounds count UTF-16 units of the source and are turned into byte offsets here,
    // since the pieces are cut from UTF-8.
    const base::Utf16Index source(text);
    std::vector<SyntaxRun> runs;
    auto sourceOf = [&](const talvo_core::HostPart& part) {
        const std::size_t from = source.byteOffset(part.start);
        return text.substr(from, source.byteOffset(part.end) - from);
    };
    for (std::size_t i = 0; i < split.parts().size(); ++i) {
        const talvo_core::HostPart& part = split.parts()[i];
        const std::size_t q = split.offsets()[i];
        const std::string_view piece = sourceOf(part);
        switch (part.kind) {
        case talvo_core::HostPartKind::ryx: {
            // Cut where the projection's colour or style changes.
            std::size_t byte = 0;
            std::size_t unit = 0;
            std::size_t cut = 0;
            std::optional<std::pair<Color, bool>> current;
            while (byte < piece.size()) {
                const base::DecodedCodePoint point = base::decodeUtf8(piece, byte);
                // Clamped to the last entry, so a part reaching past the projection takes its last
                // look. With no colours at all the index is unused.
                const std::size_t at = std::min(q + unit, colors.empty() ? 0 : colors.size() - 1);
                // The cast to bool is needed because `std::vector<bool>` returns a proxy, which
                // would give the pair another type.
                const std::pair<Color, bool> look =
                    colors.empty() ? std::pair{palette.synText, false} : std::pair{colors[at], bool(italics[at])};
                if (current && look != *current) {
                    runs.push_back({std::string(piece.substr(cut, byte - cut)), current->first, current->second});
                    cut = byte;
                }
                current = look;
                byte += point.length;
                // A character above 0xFFFF takes two UTF-16 units; counting one would shift the
                // colours of the rest of the piece.
                unit += point.value > 0xFFFF ? 2 : 1;
            }
            // `current` is empty only when the piece is, so an empty part adds no run.
            if (current) runs.push_back({std::string(piece.substr(cut)), current->first, current->second});
            break;
        }
        case talvo_core::HostPartKind::escape: {
            // The whole piece takes the colour of the one unit at `q`, without stepping through
            // units as above. The clamp covers an offset at the projection's end.
            const Color color = colors.empty() ? palette.synText : colors[std::min(q, colors.size() - 1)];
            runs.push_back({std::string(piece), color});
            break;
        }
        case talvo_core::HostPartKind::code:
        case talvo_core::HostPartKind::expr: runs.push_back({std::string(piece), palette.textFaint}); break;
        case talvo_core::HostPartKind::comment: runs.push_back({std::string(piece), palette.textFaint, true}); break;
        }
    }
    return runs;
}

PaintedRuns::PaintedRuns(const std::vector<SyntaxRun>& runs) {
    // Goes through `append`, so neighbours in one look and blank pieces are joined, which may
    // leave fewer runs than were passed in.
    for (const SyntaxRun& run : runs) append(run.text, run.color, run.italic);
}

PaintedRuns PaintedRuns::ofMarkup(std::string_view text, const TalvoColors& palette) {
    PaintedRuns painted;
    // The pieces cover the text in order: the text is kept whole, and each piece is placed in it.
    painted.text_.assign(text);
    // Markup paints about one run per seven bytes.
    const std::size_t runs = text.size() / 7 + 1;
    painted.starts_.reserve(runs);
    painted.byteStarts_.reserve(runs);
    painted.colors_.reserve(runs);
    painted.italics_.reserve(runs);
    // The byte offset is a distance between pointers, so each piece must be a view into `text`
    // itself; a piece from a copied string would give a meaningless offset.
    visitMarkupRuns(text, palette, [&](std::string_view piece, Color color, bool italic) {
        painted.place(static_cast<std::size_t>(piece.data() - text.data()), piece, color, italic);
    });
    return painted;
}

void PaintedRuns::append(std::string_view piece, Color color, bool italic) {
    // The text grows first; the piece's start is then the new size less its length.
    text_ += piece;
    place(text_.size() - piece.size(), piece, color, italic);
}

// Pieces must come in text order, since `runAt` searches `starts_` as a sorted list. The four
// lists grow together and share one index.
void PaintedRuns::place(std::size_t byte, std::string_view piece, Color color, bool italic) {
    if (piece.empty()) return;
    // A blank shows no colour of its own, so it joins the run before it whatever its look, and
    // that run keeps its look: "a" in red, a space in grey and "b" in red become one run, "a b".
    // The first piece always opens a run, even when blank.
    const bool joins =
        !starts_.empty() && ((colors_.back() == color && italics_.back() == italic) || isBlankPiece(piece));
    if (!joins) {
        starts_.push_back(length_);
        byteStarts_.push_back(byte);
        colors_.push_back(color);
        italics_.push_back(italic ? 1 : 0);
    }
    // Counted for joined pieces as well, as the next run's start and the range checks depend on
    // it.
    length_ += pieceUnits(piece);
}

// `index` must be below the number of runs. The result is a view into `text_`, and the last run
// reaches to the end of the text.
std::string_view PaintedRuns::textOf(std::size_t index) const {
    const std::size_t end = index + 1 < byteStarts_.size() ? byteStarts_[index + 1] : text_.size();
    return std::string_view(text_).substr(byteStarts_[index], end - byteStarts_[index]);
}

std::vector<std::string> PaintedRuns::texts() const {
    std::vector<std::string> all;
    for (std::size_t i = 0; i < size(); ++i) all.emplace_back(textOf(i));
    return all;
}

std::size_t PaintedRuns::runAt(std::size_t offset) const {
    // The last run that starts at or before the offset.
    auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
    // The first run starts at 0, so the search passes at least one entry when there is a run.
    // Without runs the subtraction would wrap, which is why `colorAt` and `characterAt` check the
    // length first. With starts 0, 4 and 9, offset 4 gives run 1.
    return static_cast<std::size_t>(after - starts_.begin()) - 1;
}

std::optional<Color> PaintedRuns::colorAt(std::size_t offset) const {
    if (offset >= length_) return std::nullopt;
    return colors_[runAt(offset)];
}

std::optional<char32_t> PaintedRuns::characterAt(std::size_t offset) const {
    if (offset >= length_) return std::nullopt;
    const std::size_t index = runAt(offset);
    const std::string_view text = textOf(index);
    std::size_t unit = starts_[index];
    // Decodes from the start of the run, so the cost grows with the run's length. The units are
    // added before the test, so both halves of a surrogate pair give the same character: one that
    // starts at unit 4 answers for offsets 4 and 5.
    for (std::size_t byte = 0; byte < text.size();) {
        const base::DecodedCodePoint point = base::decodeUtf8(text, byte);
        unit += point.value > 0xFFFF ? 2 : 1;
        if (unit > offset) return point.value;
        byte += point.length;
    }
    return std::nullopt;
}

RyxSyntaxController::RyxSyntaxController(std::string text) : TextEditingController(std::move(text)) {
    // Every change of the value is told to the listeners: until the next one the kept runs
    // stand without comparing the text again (the painters ask colorAt many times a frame).
    addListener([this] {
        // Three flags, because three readers settle them separately: `paintedRuns`, `markupLines`
        // and `snapshot`. With a single flag, the first reader would hide the change from the
        // others.
        valueChanged_ = true;
        linesChanged_ = true;
        snapshotKnown_ = false;
    });
}

const SharedText& RyxSyntaxController::snapshot() const {
    if (snapshotKnown_) return snapshot_;
    const TextChanges& changes = textChanges();
    // The snapshot holds the field's own pieces: taking one copies no text, and the pieces an edit
    // makes anew leave those a snapshot holds as they were. The last snapshot stands while the
    // text did not change since.
    if (!snapshotTaken_ || snapshotChange_ != changes.count) {
        SharedText before = std::move(snapshot_);
        snapshot_ = SharedText::ofPieces(textPieces());
        // The field's prefix and suffix describe its last change alone, so they fit only when
        // exactly one change lies between the snapshots. From count 7 to 8 they are handed on;
        // from 7 to 9 they would miss the first of the two edits.
        if (snapshotTaken_ && snapshotChange_ + 1 == changes.count) {
            // The last snapshot is the text before the last change: the field's compare of the two holds.
            SharedText::knowEnds(before, snapshot_, {changes.prefix, changes.suffix});
        } else if (before == snapshot_) {
            // Equal text keeps the earlier snapshot object in place of the new one.
            snapshot_ = std::move(before);
        }
    }
    snapshotChange_ = changes.count;
    snapshotTaken_ = true;
    snapshotKnown_ = true;
    return snapshot_;
}

RyxSyntaxController::~RyxSyntaxController() = default;

// Recolours nothing itself. Telling the listeners also sets the flags from the constructor, and
// the next query finds the new id. Setting the current id again notifies no one.
void RyxSyntaxController::setLanguageId(std::string id) {
    if (id == languageId_) return;
    languageId_ = std::move(id);
    notifyListeners();
}

// The reference holds until a later call rebuilds the runs; whoever needs them longer keeps the
// shared pointer, as the span caches do. The palette is compared on each call, so a change of
// palette needs no notification.
const PaintedRuns& RyxSyntaxController::paintedRuns() const {
    const TalvoColors& palette = Talvo::colors();
    if (runs_ && !valueChanged_ && runsLanguage_ == languageId_ && runsPalette_ == palette) return *runs_;
    valueChanged_ = false;
    // A notification does not prove that the text differs, so it is compared here. When nothing
    // differs, `runs_` stays the same object and the spans built from it remain valid.
    if (!runs_ || runsText_ != text() || runsLanguage_ != languageId_ || !(runsPalette_ == palette)) {
        if (languageId_ == "ryx") {
            runs_ = std::make_shared<const PaintedRuns>(PaintedRuns::ofMarkup(text(), palette));
        } else if (const talvo_core::HostLanguage* host = talvo_core::hostLanguageById(languageId_)) {
            runs_ = std::make_shared<const PaintedRuns>(hostRuns(text(), *host, palette));
        } else {
            // Also takes ids that have no patterns, which come back as a single run in the plain
            // colour.
            runs_ = std::make_shared<const PaintedRuns>(lightRuns(text(), languageId_, palette));
        }
        runsText_ = text();
        runsLanguage_ = languageId_;
        runsPalette_ = palette;
    }
    return *runs_;
}

// Null for other languages, which sends the callers to `paintedRuns`. `linesChanged_` is left set
// in that case, so a return to "ryx" compares the text again rather than just the palette.
const MarkupLines* RyxSyntaxController::markupLines() const {
    if (languageId_ != "ryx") return nullptr;
    // The lines follow a palette change themselves.
    markupLines_.update(snapshot(), Talvo::colors(),
                        linesChanged_ ? MarkupLines::Check::text : MarkupLines::Check::palette);
    linesChanged_ = false;
    return &markupLines_;
}

std::optional<toolkit::Color> RyxSyntaxController::colorAt(std::size_t offset) const {
    if (const MarkupLines* lines = markupLines()) {
        const std::optional<char32_t> character = lines->characterAt(offset);
        // Blanks are refused by character, because the run holding a blank may have a colour that
        // belongs to its neighbours.
        if (!character || base::isUnicodeSpace(*character)) return std::nullopt;
        const std::optional<Color> color = lines->colorAt(offset);
        const TalvoColors& palette = Talvo::colors();
        // Plain and faint text count as uncoloured. An empty `color` equals neither and is
        // returned as it is.
        if (color == palette.synText || color == palette.textFaint) return std::nullopt;
        return color;
    }
    const PaintedRuns& runs = paintedRuns();
    const std::optional<char32_t> character = runs.characterAt(offset);
    if (!character || base::isUnicodeSpace(*character)) return std::nullopt;
    const std::optional<Color> color = runs.colorAt(offset);
    if (color == runsPalette_.synText || color == runsPalette_.textFaint) return std::nullopt;
    return color;
}

// Line lengths are kept only for markup; other languages get none rather than a walk over the
// text.
std::optional<std::size_t> RyxSyntaxController::longestLine() const {
    if (const MarkupLines* lines = markupLines()) return lines->longestLine();
    return std::nullopt;
}

std::optional<std::size_t> RyxSyntaxController::columnAt(std::size_t offset) const {
    if (const MarkupLines* lines = markupLines()) return lines->columnAt(offset);
    return std::nullopt;
}

std::optional<char32_t> RyxSyntaxController::characterAt(std::size_t offset) const {
    if (const MarkupLines* lines = markupLines()) return lines->characterAt(offset);
    return paintedRuns().characterAt(offset);
}

// Copies the whole span tree; `sharedTextSpan` hands out the cached one without that cost.
toolkit::TextSpan RyxSyntaxController::buildTextSpan(const toolkit::TextStyle& style, bool withComposing) const {
    return *sharedTextSpan(style, withComposing);
}

std::shared_ptr<const toolkit::TextSpan> RyxSyntaxController::sharedTextSpan(const toolkit::TextStyle& style,
                                                                             bool withComposing) const {
    // An input method's pre-edit is underlined by the plain span; the colours wait for the commit.
    if (withComposing && hasComposing())
        return std::make_shared<const toolkit::TextSpan>(TextEditingController::buildTextSpan(style, withComposing));
    // Called for its effect: it brings `runs_` up to date before the comparison of pointers below.
    // `spanRuns_` keeps the old runs alive, so new runs cannot turn up at the same address and
    // pass for them.
    paintedRuns();
    if (span_ && spanRuns_ == runs_ && spanStyle_ == style) return span_;
    const PaintedRuns& runs = *runs_;
    auto span = std::make_shared<toolkit::TextSpan>(std::string(), style);
    span->children.reserve(runs.size());
    // The pieces of one look share its style.
    LineLooks looks;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::uint32_t look = looks.indexOf(runs.colors()[i], runs.italic(i));
        addPiece(span->children, runs.textOf(i), looks.shared[look]);
    }
    span_ = std::move(span);
    spanRuns_ = runs_;
    spanStyle_ = style;
    return span_;
}

// Markup has its line records ready in `MarkupLines`; other languages have their painted runs
// split into lines by `lineCache_`.
std::shared_ptr<const toolkit::LineSpans> RyxSyntaxController::sharedLineSpans() const {
    if (const MarkupLines* markup = markupLines()) return markup->spans();
    const PaintedRuns& runs = paintedRuns();
    if (lines_ && linesRuns_ == runs_) return lines_;
    // The looks are kept between calls, so under one palette a look keeps its index. A new palette
    // clears them, or the old colours would pile up. `runsPalette_` is current because
    // `paintedRuns` ran first.
    if (!(looksPalette_ == runsPalette_)) {
        looks_.clear();
        looksPalette_ = runsPalette_;
    }
    std::vector<toolkit::LineSpanCache::Run> pieces;
    pieces.reserve(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i)
        pieces.push_back({runs.textOf(i), looks_.indexOf(runs.colors()[i], runs.italic(i))});
    // Comes after the loop because `indexOf` may add looks, and the styles passed here must cover
    // each index in `pieces`.
    lines_ = lineCache_.update(pieces, looks_.shared);
    linesRuns_ = runs_;
    return lines_;
}

} // namespace corvane
