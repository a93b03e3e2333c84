/*
 * Turns a candidate markup text into sentences about markup that would not work as written, for
 * the model to act on. modelHabits is the main path: it appends the findings of several checks to
 * one vector, check by check, so the order of its calls is the order of the report. Most checks
 * walk a tag list scanned once, reading a tag's attributes either through a strict parser that
 * gives up on odd input or through a regex for a single attribute. unknownAttributes scans its own
 * copy without seed blocks and uses nearestAttributes to choose which real attributes to suggest.
 */
#include "corvane/services/ai/generator/ryx_model_habits.h"

#include "base/ascii.h"
#include "corvane/services/ai/generator/edit_aware_validator.h"
#include "corvane/services/ai/markup/ryx_patterns.h"
#include "corvane/services/ai/markup/ryx_style_repairs.h"
#include "corvane/services/ai/markup/ryx_tag_vocabulary.h"
#include "talvo_core/src/language/ryx_vocabulary.h"
#include "talvo_core/src/language/style_values.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

namespace corvane {

namespace {

// The markup's expression functions, the keys of the checker's function table.
constexpr std::array<std::string_view, 23> kBuiltInFunctions = {
    "abs", "append", "clamp", "cos",    "ease", "floor", "format",  "hsl", "lerp",   "max",  "min", "mix",
    "mod", "noise",  "pow",   "random", "rgb",  "round", "shuffle", "sin", "smooth", "sqrt", "tan"};

// Both members are views into the attribute text that was parsed, so that text must outlive them.
// The value is none for a bare name and an empty view for a name with empty quotes.
struct HabitAttribute {
    std::string_view name;
    std::optional<std::string_view> value;
};

/// The attributes of a tag's attribute text when all of it reads as
/// `(?:\s+[^\s=>/]+(?:\s*=\s*"[^"]*")?)*\s*/?`; none otherwise.
std::optional<std::vector<HabitAttribute>> habitAttributes(std::string_view text) {
    std::vector<HabitAttribute> out;
    std::size_t at = 0;
    // Reports whether it moved, because the grammar wants at least one blank before a name: a
    // second name glued to the closing quote of the value before it makes the whole text
    // unreadable.
    const auto skipSpace = [&] {
        const std::size_t start = at;
        while (at < text.size() && base::isAsciiSpace(text[at])) ++at;
        return at > start;
    };
    while (at < text.size()) {
        const bool spaced = skipSpace();
        if (at == text.size()) break;
        // A slash ends the list just when it is the last character; a slash anywhere else outside
        // quotes falls through and ends in none.
        if (text[at] == '/' && at + 1 == text.size()) break;
        if (!spaced) return std::nullopt;
        const std::size_t start = at;
        while (at < text.size() && !base::isAsciiSpace(text[at]) && text[at] != '=' && text[at] != '>' &&
               text[at] != '/')
            ++at;
        // Reached when an equals sign, a slash or a ">" stands where a name should start.
        if (at == start) return std::nullopt;
        HabitAttribute attribute{text.substr(start, at - start), std::nullopt};
        // A second cursor, since the blanks after a name may belong to the next attribute. For two
        // bare names "a b" it runs on to b, finds no equals sign, and at still points to the
        // blank, which the next round needs to see as its separator.
        std::size_t look = at;
        while (look < text.size() && base::isAsciiSpace(text[look])) ++look;
        if (look < text.size() && text[look] == '=') {
            ++look;
            while (look < text.size() && base::isAsciiSpace(text[look])) ++look;
            // Single-quoted and unquoted values are refused, which gives up the whole tag instead
            // of returning a partial list.
            if (look >= text.size() || text[look] != '"') return std::nullopt;
            const std::size_t close = text.find('"', look + 1);
            if (close == std::string_view::npos) return std::nullopt;
            attribute.value = text.substr(look + 1, close - look - 1);
            at = close + 1;
        }
        out.push_back(attribute);
    }
    return out;
}

/// The text with every `<seed…>…</seed>` block removed.
std::string withoutSeeds(std::string_view text) {
    std::string out;
    std::size_t from = 0;
    while (true) {
        std::size_t at = text.find("<seed", from);
        // The name must end after "seed": a longer word such as "seeds" is passed over and the
        // search goes on behind it.
        while (at != std::string_view::npos && at + 5 < text.size() && base::isAsciiWordChar(text[at + 5]))
            at = text.find("<seed", at + 1);
        if (at == std::string_view::npos) break;
        const std::size_t close = text.find("</seed>", at);
        // A block that never closes stays in the result, together with everything after it.
        if (close == std::string_view::npos) break;
        out.append(text.substr(from, at - from));
        // 7 is the length of the closing seed tag, so copying resumes right behind it.
        from = close + 7;
    }
    out.append(text.substr(from));
    return out;
}

// Breaks an attribute name into lowercase words and adds a shared word for some synonyms, so that
// different spellings can meet. "brand_colour" becomes brand, primary, colour and color. The
// original word stays in the set, and the added word is the meeting point: "title" and "label"
// have nothing in common until both also carry "name".
std::set<std::string> nameWords(std::string_view name) {
    std::set<std::string> out;
    const std::string lowered = base::toLowerAscii(name); // the parts are views into it
    for (std::string_view part : base::splitAt(lowered, std::string_view("_-"))) {
        if (part.empty()) continue;
        out.emplace(part);
        if (part == "main" || part == "brand" || part == "theme" || part == "accent") out.emplace("primary");
        if (part == "colour") out.emplace("color");
        if (part == "background") out.emplace("bg");
        if (part == "title" || part == "label") out.emplace("name");
        if (part == "text") out.emplace("font");
    }
    return out;
}

// Strips the leading prefixes that end in a colon, so "dark:hover:bg-red" is judged as "bg-red".
// Prefixes hold lowercase letters, digits and hyphens; any other character before the colon stops
// the stripping there.
std::string_view habitPrefixFree(std::string_view word) {
    // ^([a-z0-9-]+:)+
    std::size_t at = 0;
    std::size_t kept = 0;
    while (true) {
        std::size_t end = at;
        while (end < word.size() &&
               ((word[end] >= 'a' && word[end] <= 'z') || base::isAsciiDigit(word[end]) || word[end] == '-'))
            ++end;
        // The last run of characters has no colon behind it and is the word itself, so kept stays
        // at its start.
        if (end == at || end >= word.size() || word[end] != ':') break;
        at = end + 1;
        kept = at;
    }
    return word.substr(kept);
}

// Looks at event attributes directly in the text, not through the tag list. An attribute beginning
// with "on" is reported for its name alone and its value is not examined; the others are reported
// when the value calls a function outside the built-in table.
void eventAttributeHabits(std::string_view text, std::vector<std::string>& out) {
    // The lookbehind demands that the name starts here. Without it "content" would match from its
    // second letter as "ontent" and be reported as an event attribute.
    static const base::Regex event =
        ryxPattern(R"re((?<![\w.@-])(@click|@on\.[\w-]+|action(?:-[\w-]+)?|on\w+)\s*=\s*"([^"]*)")re");
    static const base::Regex call = ryxPattern(R"re(([A-Za-z_][\w]*)\s*\()re");
    for (const base::RegexMatch& match : event.findAll(text)) {
        const std::string_view name = match.text(text, 1);
        const std::string_view value = match.text(text, 2);
        if (name.starts_with("on")) {
            out.push_back(std::string(name) + "=\"…\" is JavaScript: RYX reacts with @click=\"…\" or action=\"…\"");
            continue;
        }
        for (const base::RegexMatch& called : call.findAll(value)) {
            const std::string_view function = called.text(value, 1);
            // Lowercased before the lookup, so ROUND( passes like round(.
            const std::string lower = base::toLowerAscii(function);
            if (std::find(kBuiltInFunctions.begin(), kBuiltInFunctions.end(), lower) != kBuiltInFunctions.end())
                continue;
            out.push_back("\"" + std::string(value) + "\" calls " + std::string(function) +
                          "(): that is JavaScript, not RYX. Change state with $x = …, delete a row with "
                          "action=\"#db.<model>.delete:$row.id\"");
            // One finding per attribute value is enough, however many foreign calls it holds.
            break;
        }
    }
}

void bottomBarHabit(std::string_view text, std::vector<std::string>& out) {
    static const base::Regex mainOpen = ryxPattern(R"re(<main\b)re");
    const std::optional<base::RegexMatch> main = mainOpen.search(text);
    // The last closing main tag is paired with the first opening one, which gives the widest span.
    // All three positions must exist and be in order for a finding.
    const std::size_t mainClose = text.rfind("</main>");
    const std::size_t bar = text.find("<bottom-navigation-bar");
    if (main && bar != std::string_view::npos && mainClose != std::string_view::npos && main->start() < bar &&
        bar < mainClose)
        out.push_back("<bottom-navigation-bar> is inside <main>: it belongs directly in <screen>, after </main>");
}

// Compares the column count a flex declares with the number of children that follow it in the tag
// list. It needs the tags in document order, because the children are counted by walking on from
// the flex itself.
void flexHabits(std::string_view text, const std::vector<RyxTagMatch>& tags, std::vector<std::string>& out) {
    static const base::Regex widths = ryxPattern(R"re(column_widths="([^"]*)")re");
    static const base::Regex columns = ryxPattern(R"re(columns="(\d+)")re");
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const RyxTagMatch& tag = tags[i];
        if (tag.closing || tag.name != "flex" || tag.attributes.find('>') != std::string_view::npos) continue;
        // 5 is the length of "<flex", and the 1 leaves out the tag's last character, so the slice
        // holds just what stands between them.
        const std::string_view attributes = text.substr(tag.start + 5, tag.end - 1 - tag.start - 5);
        std::size_t count = 0;
        // The widths win over the plain number: column_widths="30 70" gives 2 even if columns says
        // otherwise.
        if (const auto width = widths.search(attributes)) {
            for (std::string_view piece : base::splitAt(base::trimAscii(width->text(attributes, 1)), ' ')) {
                // Doubled blanks between widths produce empty pieces, which must not count as
                // columns.
                if (!base::trimAscii(piece).empty()) ++count;
            }
        } else if (const auto number = columns.search(attributes)) {
            // Cut to 18 digits because std::stoull throws when a number does not fit, and 18
            // digits fit in 64 bits.
            count = std::stoull(std::string(number->text(attributes, 1).substr(0, 18)));
        } else {
            // With neither attribute there is no declared count to compare with.
            continue;
        }
        // depth is the number of tags open below the flex, so tags met at depth 0 are children and
        // deeper ones are not. With 2 columns and the children row (holding a text), image and
        // text, the count goes to 3, and 3 > 2 is reported.
        std::size_t depth = 0;
        std::size_t children = 0;
        for (std::size_t j = i + 1; j < tags.size(); ++j) {
            if (tags[j].closing) {
                // A closing tag at depth 0 is taken as the end of the flex. Names are not
                // compared, so the count relies on balanced markup.
                if (depth == 0) break;
                --depth;
                continue;
            }
            if (depth == 0) ++children;
            if (!tags[j].selfClosing) ++depth;
        }
        if (children > count) {
            const std::string c = std::to_string(count);
            out.push_back("<flex> has " + c + " column(s) but " + std::to_string(children) +
                          " children: only the first " + c +
                          " are drawn. Put things side by side in a <row> (each item a <column>), not a <flex>");
        }
    }
}

// Judges one style value token by token. The order of the tests matters: the first two end with
// continue, so a token they report gets no second sentence from the colour test below.
void styleWordHabits(std::string_view tagName, std::string_view value, std::vector<std::string>& out) {
    const std::string tag = base::toLowerAscii(tagName);
    for (const talvo_core::StyleToken& token : talvo_core::styleTokens(value)) {
        const std::string w(habitPrefixFree(token.token));
        if (w.starts_with("bg-gradient-")) {
            // substr(3) drops "bg-", which turns "bg-gradient-t-red-blue-b" into the suggested
            // "gradient-t-red-blue-b".
            out.push_back("\"" + w + "\" is not RYX and paints black: write " + w.substr(3) + " (no bg-)");
            continue;
        }
        if (tag == "screen" && !w.starts_with("bg-")) {
            out.push_back("<screen> ignores \"" + w +
                          "\" (it takes only a bg-* colour); a full-page gradient goes on a <block style=\"w-full "
                          "min-h-screen …\"> inside <main>");
            continue;
        }
        // The keyword list is asked first, since many words with these prefixes set something
        // other than a colour.
        if ((w.starts_with("bg-") || w.starts_with("text-")) && !ryxStyleKeywords().contains(w)) {
            const std::string v = w.substr(w.starts_with("bg-") ? 3 : 5);
            // These beginnings mark values that are not colours, so asking for a colour would give
            // a wrong finding.
            const bool notColour = v.starts_with("img") || v.starts_with("opacity") || v.starts_with("shadow") ||
                                   v.starts_with("blur") || v.starts_with("size");
            // A value with "(" or "$" is an expression and cannot be looked up as a name. For the
            // rest, anything but a clear yes from styleValueKnown leaves the decision to
            // colorKnown, and both must fail before the word is reported.
            if (v.find_first_of("($") == std::string::npos && !notColour && talvo_core::styleValueKnown(w) != true &&
                !talvo_core::colorKnown(v))
                out.push_back("\"" + w + "\": \"" + v + "\" is not a colour the engine knows");
        }
        if (w.starts_with("gradient-") && !w.starts_with("gradient-radial-")) {
            if (!isWholeGradient(w))
                out.push_back("\"" + w +
                              "\" is half a gradient and draws nothing: one token runs from a start direction "
                              "through its colours to an end direction, e.g. gradient-t-blue-900-blue-300-b");
            // The stops are judged even when the gradient is not whole, so one token can yield
            // several findings.
            for (const std::string& stop : gradientStops(w)) {
                if (!talvo_core::colorKnown(stop))
                    out.push_back("gradient stop \"" + stop + "\" in \"" + w + "\" is not a colour and paints black");
            }
        }
    }
}

/// The first attribute whose name ends in "style" after a non-word character or the name's start.
std::optional<std::string_view> habitStyleValue(std::string_view attributes) {
    static const base::Regex style = ryxPattern(R"re(\bstyle\s*=\s*"([^"]*)")re");
    const std::optional<base::RegexMatch> match = style.search(attributes);
    if (!match) return std::nullopt;
    return match->text(attributes, 1);
}

} // namespace

// Ranks by shared words before edit distance, so meaning beats spelling. For "main_colour" the
// target words are main, primary, colour and color: "primary_color" shares 2 and comes before
// "color", which shares 1.
std::vector<std::string> nearestAttributes(std::string_view name, const std::vector<std::string>& candidates) {
    // Leaves early so that ranked.front() below always has an element.
    if (candidates.empty()) return candidates;
    const std::set<std::string> target = nameWords(name);
    struct Ranked {
        std::size_t shared;
        int distance;
        std::size_t index;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        std::size_t shared = 0;
        for (const std::string& word : nameWords(candidates[i])) shared += target.count(word);
        ranked.push_back({shared, editDistance(name, candidates[i], 99), i});
    }
    // Stable, so candidates equal in both measures keep the order in which they were given.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.shared != b.shared) return a.shared > b.shared;
        return a.distance < b.distance;
    });
    // The front row has the highest count, so 0 here means no candidate shares a word; distance
    // alone is not trusted to reorder the list.
    if (ranked.front().shared == 0) return candidates;
    std::vector<std::string> out;
    out.reserve(candidates.size());
    for (const Ranked& row : ranked) out.push_back(candidates[row.index]);
    return out;
}

std::vector<std::string> unknownAttributes(std::string_view text) {
    const RyxTagVocabulary& vocabulary = ryxTagVocabulary();
    const std::string unseeded = withoutSeeds(text);
    std::vector<std::string> out;
    for (const RyxTagMatch& tag : ryxTags(unseeded)) {
        if (tag.closing) continue;
        const std::string* canonical = vocabulary.canonicalTag(tag.name);
        // A tag the vocabulary cannot name has no attribute list to compare with.
        if (!canonical || *canonical == "globals" || *canonical == "styles") continue;
        const std::optional<std::vector<HabitAttribute>> attributes = habitAttributes(tag.attributes);
        if (!attributes) continue;
        for (const HabitAttribute& attribute : *attributes) {
            const std::string_view name = attribute.name;
            // The class attribute is left to modelHabits, which has its own sentence for it.
            if (name == "class" || vocabulary.accepts(*canonical, name)) continue;
            // The checker's reading of the engine's builders knows attributes the document may not
            // list yet; telling the model such an attribute does nothing would make it drop one
            // the engine reads.
            if (talvo_core::attributeKnownOn(*canonical, name) == true) continue;
            // On config these two prefixes form open families of names, which a fixed list cannot
            // hold.
            if (*canonical == "config" && (name.starts_with("tag-") || name.starts_with("default-"))) continue;
            std::vector<std::string> candidates;
            if (const auto set = vocabulary.tagAttributes.find(*canonical); set != vocabulary.tagAttributes.end()) {
                for (const std::string& candidate : set->second.ordered) {
                    std::string hyphenated = candidate;
                    std::replace(hyphenated.begin(), hyphenated.end(), '_', '-');
                    // When both spellings are listed, the underscore one is dropped so that it
                    // does not use up a second place in the short suggestion list.
                    if (hyphenated != candidate && set->second.contains(hyphenated)) continue;
                    candidates.push_back(candidate);
                }
            }
            candidates = nearestAttributes(name, candidates);
            // Cut after ranking, so the eight that remain are the closest ones, or the first eight
            // as listed when no word is shared.
            if (candidates.size() > 8) candidates.resize(8);
            std::string problem = "<" + std::string(tag.name) + " " + std::string(name) + "=\"…\"> does nothing: <" +
                                  *canonical + "> has no " + std::string(name);
            if (candidates.empty()) {
                problem += " attribute (style it with style=\"…\")";
            } else {
                std::string list;
                for (const std::string& candidate : candidates) list += (list.empty() ? "" : ", ") + candidate;
                problem += " (its attributes: " + list + ")";
            }
            out.push_back(std::move(problem));
        }
    }
    return out;
}

// Goes over the tags in separate loops instead of one, which keeps the findings grouped by check:
// classes, unknown attributes, repeated attributes, then style words.
std::vector<std::string> modelHabits(std::string_view text) {
    std::vector<std::string> out;
    eventAttributeHabits(text, out);
    bottomBarHabit(text, out);
    const std::vector<RyxTagMatch> tags = ryxTags(text);
    flexHabits(text, tags, out);
    for (const RyxTagMatch& tag : tags) {
        if (tag.closing) continue;
        const auto attributes = habitAttributes(tag.attributes);
        if (!attributes) continue;
        for (const HabitAttribute& attribute : *attributes) {
            if (attribute.name == "class" && attribute.value)
                out.push_back("<" + std::string(tag.name) + " class=\"" + std::string(*attribute.value) +
                              "\"> is CSS: RYX styles with style=\"…\" tokens (text-red, not class=\"red\")");
        }
    }
    for (std::string& problem : unknownAttributes(text)) out.push_back(std::move(problem));
    for (const RyxTagMatch& tag : tags) {
        if (tag.closing) continue;
        const auto attributes = habitAttributes(tag.attributes);
        if (!attributes) continue;
        std::set<std::string_view> seen;
        for (const HabitAttribute& attribute : *attributes) {
            // The value test comes first, so a bare name is never put in the set and does not
            // count as a repeat. A name given three times with values is reported twice.
            if (attribute.value && !seen.insert(attribute.name).second)
                out.push_back("<" + std::string(tag.name) + "> has " + std::string(attribute.name) +
                              "=\"…\" twice: the engine reads one of them; merge them into one");
        }
    }
    for (const RyxTagMatch& tag : tags) {
        if (tag.closing) continue;
        // The style is found by its own regex, so it is judged even on tags whose attribute text
        // habitAttributes refuses.
        if (const auto value = habitStyleValue(tag.attributes)) styleWordHabits(tag.name, *value, out);
    }
    return out;
}

} // namespace corvane
