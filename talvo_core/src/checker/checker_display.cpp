// The display and layout checks: boxes that stack since the display model (RYX144), pills that now
// span the line (RYX145), "flex" on a row's child (RYX146), a <flex> with more children than columns
// (RYX115) and an inner scroller without a height of its own (RYX143); with the element readers
// they share.

#include "talvo_core/src/checker/checker_elements.h"
#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/language/checker_tables.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "base/utf16.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_set>

namespace talvo_core {

namespace {

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Names asked of every element are looked up by hash rather than compared one by one (the
// standard hash of a view counts as slow, so a small set of it would be searched in turn).
struct NameHash {
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};
using NameTable = std::unordered_set<std::string_view, NameHash>;

// The lookup is an exact, case-sensitive match, so a tag has to arrive in lower case to count as a
// box.
bool isBoxTag(std::string_view tag) {
    static const NameTable tags = {"block",  "box",    "div", "container", "section", "article",
                                   "header", "footer", "nav", "aside",     "figure",  "address"};
    return tags.contains(tag);
}

bool isDisplayToken(std::string_view token) {
    static const NameTable tokens = {"block",       "flex",        "grid",   "inline",   "inline-block",
                                     "inline-flex", "inline-grid", "hidden", "contents", "inline-content"};
    return tokens.contains(token);
}

bool hasToken(const std::vector<std::string>& tokens, std::string_view token) {
    return std::find(tokens.begin(), tokens.end(), token) != tokens.end();
}

bool anyToken(const std::vector<std::string>& tokens, bool (*test)(std::string_view)) {
    return std::any_of(tokens.begin(), tokens.end(), [&](const std::string& token) { return test(token); });
}

// A box tag whose own style picks no display mode. A variant token such as "hover:flex" doesn't
// end plainness, because elementTokens leaves out words containing a colon.
bool isPlain(const Checker::El& element) {
    return isBoxTag(element.tag) && !anyToken(elementTokens(element), isDisplayToken);
}

// True when a token gives a width starting with a digit: "w-120" counts, while "w-auto" fails on
// its third character. The size test comes first so that token[2] is never read past a bare "w-".
bool isFlowed(const std::vector<std::string>& tokens) {
    return std::any_of(tokens.begin(), tokens.end(), [](const std::string& token) {
        const bool numeric = token.size() > 2 && token.starts_with("w-") && token[2] >= '0' && token[2] <= '9';
        return numeric && !token.starts_with("w-full") && !token.starts_with("w-screen");
    });
}

// Picks the replacement tag from what the box does when pressed: no action gives a badge, an
// action opening with a link scheme ("mailto:", "open:") gives a link, and any other action gives
// a button.
std::string pillHint(std::string_view attrs) {
    static const base::Regex action = checkerPattern(R"re((^|\s)(action|@click)\s*=\s*["']([^"']*))re");
    static const base::Regex link = checkerPattern(R"re(^(https?:|open:|mailto:|tel:))re");
    const std::string_view tail = "they fit their text, like HTML. Or inline-block, or a width (w-120).";
    auto match = action.search(attrs);
    if (!match) return "Use <badge>, <chip> or <span>: " + std::string(tail);
    // Group 3 is the action's value up to the next quote. It is trimmed because the link pattern
    // is anchored at the start, so a leading blank would turn a link into a button hint.
    if (link.contains(base::trimAscii(match->text(attrs, 3))))
        return "Use <a> (a link) or <button>: " + std::string(tail);
    return "Use <button> (or <a> for a link): " + std::string(tail);
}

} // namespace

// Returns a reference into the element's own cache, so it must not outlive the element. The list
// holds distinct words in written order, which lets callers test for exact words with hasToken.
const std::vector<std::string>& elementTokens(const Checker::El& element) {
    // The attributes never change once read: the tokens are read once an element.
    if (element.styleTokens) return *element.styleTokens;
    // The cache is filled with an empty list before any parsing, so an element without a style is
    // remembered too and isn't parsed again.
    std::vector<std::string>& tokens = element.styleTokens.emplace();
    const std::vector<std::string_view> styles = styleValuesOf(element.attrs, 1);
    if (styles.empty()) return tokens;
    // Only the first style value is read here, whereas bounded goes through each one it is given.
    const std::string_view value = styles.front();
    // Room for every blank-separated word at once.
    tokens.reserve(1 + static_cast<std::size_t>(std::count(value.begin(), value.end(), ' ')));
    std::size_t at = 0;
    while (at < value.size()) {
        while (at < value.size() && base::isAsciiSpace(value[at])) ++at;
        std::size_t end = at;
        while (end < value.size() && !base::isAsciiSpace(value[end])) ++end;
        const std::string_view token = value.substr(at, end - at);
        // The empty check matters when the value ends in blanks: the inner loops then stop at the
        // end with nothing between them. Words with a colon are dropped, so a conditional style
        // never passes for the element's base style.
        if (!token.empty() && token.find(':') == std::string_view::npos && !hasToken(tokens, token))
            tokens.emplace_back(token);
        at = end;
    }
    return tokens;
}

// Reads the tag name as the author typed it, for use in messages, with element.start on the "<".
// For "<my-box style" at start 0 the scan stops at 7 and the result is the 6 characters "my-box".
std::string rawName(std::string_view source, const Checker::El& element) {
    std::size_t end = element.start + 1;
    // An "@" is accepted only as the first character of the name; anywhere later it ends the scan.
    if (end < source.size() && source[end] == '@') ++end;
    while (end < source.size()) {
        const char c = source[end];
        // Bytes with the high bit set are kept, so a name with non-ASCII letters in UTF-8 isn't
        // cut in the middle. The cast is needed because isalnum is undefined for negative values.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '.' || c == '-' ||
              (c & 0x80)))
            break;
        ++end;
    }
    return std::string(source.substr(element.start + 1, end - element.start - 1));
}

// Gathers the text between the opening and closing tags, with nested tags turned into blanks and
// runs of blanks into one: " Hi <b>you</b> " becomes "Hi you".
std::string elementText(std::string_view source, const Checker::El& element) {
    // An element without a closing tag gives an empty text, and so does one whose closing position
    // lies before the end of its opening tag.
    if (!element.closeStart || *element.closeStart < element.end) return {};
    std::string text;
    bool blank = false;
    for (std::size_t i = element.end; i < *element.closeStart; ++i) {
        char c = source[i];
        if (c == '<') {
            const std::size_t close = source.find('>', i);
            if (close != std::string_view::npos) {
                // Jumping to the ">" skips the whole tag, and the blank put in its place keeps the
                // words on both sides apart. A "<" with no ">" after it stays as ordinary text.
                i = close;
                c = ' ';
            }
        }
        if (base::isAsciiSpace(c)) {
            blank = true;
            continue;
        }
        // A blank is written only once a further character follows, so leading and trailing blanks
        // never reach the result.
        if (blank && !text.empty()) text += ' ';
        blank = false;
        text += c;
    }
    return text;
}

// Recognises a small label drawn as a box: plain, closed, with a background or border, rounded
// corners, no width of its own, at most one child and a short text. Both RYX144 and RYX145 rely on
// it.
bool isPill(std::string_view source, const Checker::El& element) {
    static constexpr std::array<std::string_view, 19> kContent = {
        "text", "span", "b",   "i",   "a",    "strong", "em",    "code",   "small", "mark",
        "u",    "s",    "sub", "sup", "icon", "img",    "image", "avatar", "badge"};
    if (!isPlain(element) || !element.closeStart) return false;
    const std::vector<std::string>& tokens = elementTokens(element);
    const bool coloured = std::any_of(tokens.begin(), tokens.end(), [](const std::string& token) {
        return token.starts_with("bg-") || token == "border" || token.starts_with("border-");
    });
    const bool rounded = std::any_of(tokens.begin(), tokens.end(),
                                     [](const std::string& token) { return token.starts_with("rounded"); });
    const bool sized = std::any_of(tokens.begin(), tokens.end(), [](const std::string& token) {
        return token.starts_with("w-") || token.starts_with("min-w-") || token.starts_with("max-w-");
    });
    if (!coloured || !rounded || sized || element.children.size() > 1) return false;
    for (const Checker::El* child : element.children) {
        if (std::find(kContent.begin(), kContent.end(), child->tag) == kContent.end()) return false;
    }
    // Length is counted in UTF-16 units, so a character outside the basic plane, such as many
    // emoji, counts as two. The lower bound of 1 leaves out boxes without text, for instance one
    // holding only an icon.
    const std::size_t length = base::utf16Length(elementText(source, element));
    return length >= 1 && length <= 24;
}

// Tells whether a parent lets its children keep their own width instead of stretching them over
// the line; display raises no RYX145 under such a parent.
bool hugs(const Checker::El& element) {
    static const NameTable hugging = {"a",     "avatar",    "badge", "button",         "center", "chip", "fab",
                                      "fixed", "flip-card", "flow",  "inline-content", "label",  "link", "popover",
                                      "row",   "span",      "stack", "tooltip",        "water",  "wrap"};
    if (hugging.contains(element.tag)) return true;
    const std::vector<std::string>& tokens = elementTokens(element);
    for (std::string_view inline_ : {"inline", "flow", "inline-block", "inline-flex", "inline-grid"}) {
        if (hasToken(tokens, inline_)) return true;
    }
    const bool column =
        std::string_view(element.tag) == "column" || hasToken(tokens, "flex-col") || hasToken(tokens, "flex-column");
    // The column test has to come before this one: "flex flex-col" also contains "flex" and would
    // otherwise be taken for a row. A column hugs only with an "items-" token other than
    // "items-stretch".
    if (!column) return hasToken(tokens, "flex-row") || hasToken(tokens, "flex");
    return std::any_of(tokens.begin(), tokens.end(), [](const std::string& token) {
        return token.starts_with("items-") && token != "items-stretch";
    });
}

// Looks for a height or maximum height, as an attribute or in a style. It searches the raw style
// text, so "md:h-64" counts although elementTokens would drop it. "h-auto", "h-fit" and "min-h-40"
// don't count.
bool bounded(std::string_view attrs) {
    static const base::Regex heightAttribute = checkerPattern(R"re((^|\s)(max[-_])?height\s*=)re");
    static const base::Regex heightToken = checkerPattern(R"re((^|[\s:])(max-)?h-(?!auto\b|fit\b)[\w.%\[\]-]+)re");
    if (heightAttribute.contains(attrs)) return true;
    for (std::string_view style : styleValuesOf(attrs)) {
        if (heightToken.contains(style)) return true;
    }
    return false;
}

void Checker::flexChildren(El& element) {
    if (std::string_view(element.tag) != "flex" || element.hasControlChild) return;
    const int columns = element.columns.value_or(1);
    const std::size_t children = element.childCount;
    // A negative column count is raised to 0 before the cast, since as an unsigned number it would
    // be huge and hide the warning. Without column_widths the count is 1, so three children are
    // reported and a single one is not.
    if (std::size_t(std::max(columns, 0)) >= children) return;
    const std::string described =
        element.columns ? std::to_string(columns) + " columns" : "no column_widths (one column)";
    add("RYX115", RyxSeverity::warning,
        "<flex> has " + std::to_string(children) + " children and " + described + ": the engine draws only the first " +
            std::to_string(columns) + " and drops the rest.",
        element.start,
        "Give each child a column (column_widths=\"1 1 auto\" for three), or put the extra ones inside one child.");
}

// Works in two passes over the children. The first reports runs of boxes and notes them in
// reported; the second then handles single children and skips those boxes for RYX145, so the order
// of the passes matters.
void Checker::display(El& element) {
    static const base::Regex conditional = checkerPattern(R"re((^|\s)@{1,2}(show|hide)\s*=)re");
    if (isPlain(element) && !element.hasControlChild) {
        std::vector<const El*> run;
        auto flush = [&] {
            // A lone box isn't side by side with anything, so it is left to the second pass, which
            // may still report it as a pill.
            if (run.size() >= 2) {
                const std::string raw = rawName(source, element);
                for (const El* box : run) reported.insert(box);
                add("RYX144", RyxSeverity::warning,
                    std::to_string(run.size()) + " boxes side by side in a plain <" + raw +
                        ">: since the display model they stack, one per line.",
                    run.front()->start,
                    "To keep them in a line: style=\"flex gap-8\" on the <" + raw +
                        "> (or a <row>), or inline-block on each box.");
            }
            run.clear();
        };
        for (const El* child : element.children) {
            // A child shown or hidden by a condition neither joins a run nor ends it: two pills
            // with such a child between them still make a run of 2.
            if (conditional.contains(child->attrs)) continue;
            // A box joins as a pill or through a numeric width. The second way is needed because
            // isPill refuses any box with a "w-" token, so "w-120" boxes get in only through
            // isFlowed.
            const bool joins = isBoxTag(child->tag) && child->closeStart &&
                               (isPill(source, *child) || (isPlain(*child) && isFlowed(elementTokens(*child))));
            if (joins) {
                run.push_back(child);
            } else {
                flush();
            }
        }
        // Needed for a run that reaches the last child, as no later sibling is there to end it.
        flush();
    }

    const bool hugging = hugs(element);
    const bool grid = std::string_view(element.tag) == "flex" || std::string_view(element.tag) == "grid";
    const std::vector<std::string>& tokens = elementTokens(element);
    // A row is the tag itself, "flex-row", or "flex" without a column token. It decides only
    // whether RYX146 is looked for.
    const bool inRow =
        std::string_view(element.tag) == "row" ||
        (hasToken(tokens, "flex") && !hasToken(tokens, "flex-col") && !hasToken(tokens, "flex-column")) ||
        hasToken(tokens, "flex-row");
    for (const El* child : element.children) {
        // A child never gets both RYX145 and RYX146: a pill must be plain, which rules out the
        // "flex" token that RYX146 requires.
        if (!hugging && !grid && !reported.contains(child) && isPill(source, *child)) {
            add("RYX145", RyxSeverity::warning,
                "This box fitted its text (\"" + elementText(source, *child) +
                    "\") before; now it spans the line (the display model, engine 01f5e8f).",
                child->start, pillHint(child->attrs));
        }
        if (!inRow) continue;
        const std::vector<std::string>& own = elementTokens(*child);
        if (!hasToken(own, "flex")) continue;
        // Any of these tokens shows that the child is meant to lay out its own children, so "flex
        // gap-8" passes quietly while "flex p-4" is reported.
        const bool laidOut = std::any_of(own.begin(), own.end(), [](const std::string& token) {
            return token == "flex-row" || token == "flex-col" || token == "flex-column" || token.starts_with("gap-") ||
                   token.starts_with("justify-") || token.starts_with("items-");
        });
        if (laidOut) continue;
        add("RYX146", RyxSeverity::warning,
            "flex on a child of a row meant \"grow\" before; it is display: flex now (a row of its own children).",
            child->start, "To grow into the row's leftover width: flex-1 (or grow).");
    }
}

// Climbs from the scroller through its ancestors and stays quiet as soon as one of them has a
// height. The description opens the message, so it should read as the start of a sentence.
void Checker::innerScroller(El& element, std::string_view description) {
    auto isPage = [](const El& el) { return std::string_view(el.tag) == "main" || std::string_view(el.tag) == "root"; };
    auto isBoundary = [](std::string_view tag) {
        return isOneOf(tag, {"screen", "tab", "tab-bar", "navigation-rail", "rail-item", "fullscreen", "drawer"});
    };
    // A main or root at the top, or directly in a screen, is the page's own scroll rather than an
    // inner one.
    if (isPage(element) && (!element.parent || element.parent->tag == "screen")) return;
    for (const El* scroller = &element;;) {
        if (bounded(scroller->attrs)) return;
        const El* parent = scroller->parent;
        // The boundary element itself isn't asked for a height; the climb ends just below it, or
        // at the topmost element.
        if (!parent || isBoundary(parent->tag)) break;
        // A page with sticky content that doesn't sit directly in a screen also ends the climb,
        // before its own height is looked at. Directly in a screen, the page is still checked on
        // the next turn.
        if (isPage(*parent) && parent->hasSticky && !(parent->parent && parent->parent->tag == "screen")) break;
        scroller = parent;
    }
    add("RYX143", RyxSeverity::warning,
        std::string(description) +
            " inside the page's scroll has no height of its own: it won't scroll by itself, it scrolls with the page "
            "(the engine warns at runtime).",
        element.start, "To make it a scroller of its own, give it a height: style=\"h-400\" or max-h-…, or height=.");
}

} // namespace talvo_core
