/*
 * Repairs markup text by a fixed chain of passes, each taking the text and returning a corrected
 * copy, or the same text where its pattern does not fit. The passes share one list of repairs, to
 * which a sentence is added for a change, so the caller learns what was altered. autoFixRyx sets
 * the order: cut and wrap the text, correct icons and font weights, balance the tags, put
 * misplaced parts where they belong, then correct styles and drop attributes without effect. The
 * work is done on text with patterns, not on a parsed tree, so offsets become stale after an edit
 * and are searched again or used from the back.
 */
#include "corvane/services/ai/generator/ryx_auto_fix.h"

#include "base/ascii.h"
#include "base/utf16.h"
#include "corvane/services/ai/generator/ryx_engine_check.h"
#include "corvane/services/ai/markup/ryx_patterns.h"
#include "corvane/services/ai/markup/ryx_style_repairs.h"
#include "corvane/services/ai/markup/ryx_tag_vocabulary.h"
#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/language/language_tables_data.h"
#include "talvo_core/src/language/ryx_vocabulary.h"

#include <algorithm>
#include <array>
#include <optional>

namespace corvane {

namespace {

// balanceAttempt passes over these names in both opening and closing form, so a <br> without a
// slash never counts as an element left open.
constexpr std::array<std::string_view, 8> kUnclosedTags = {"br",    "hr",   "img",       "image",
                                                           "input", "icon", "indicator", "config"};

// Keys are lower case because the lookup lower-cases the name first. A target counts only if the
// engine's icon table also holds it, so an entry with an unknown target has no effect.
constexpr std::array<std::pair<std::string_view, std::string_view>, 70> kIconWords = {{
    {"sunrise", "wb_twilight"},
    {"sunset", "wb_twilight"},
    {"twilight", "wb_twilight"},
    {"dawn", "wb_twilight"},
    {"dusk", "wb_twilight"},
    {"humidity", "water_drop"},
    {"precipitation", "water_drop"},
    {"rain_drop", "water_drop"},
    {"raindrop", "water_drop"},
    {"drop", "water_drop"},
    {"pressure", "speed"},
    {"gauge", "speed"},
    {"barometer", "speed"},
    {"temperature", "thermostat"},
    {"feels_like", "thermostat"},
    {"thermometer", "thermostat"},
    {"uv", "light_mode"},
    {"uv_index", "light_mode"},
    {"sun", "sunny"},
    {"clear", "sunny"},
    {"wind", "air"},
    {"breeze", "air"},
    {"compass", "explore"},
    {"direction", "navigation"},
    {"rain", "rainy"},
    {"snow", "snowing"},
    {"fog", "foggy"},
    {"mist", "foggy"},
    {"partly_cloudy", "partly_cloudy_day"},
    {"night", "nights_stay"},
    {"moon", "dark_mode"},
    {"calendar", "calendar_today"},
    {"clock", "schedule"},
    {"time", "schedule"},
    {"location", "location_on"},
    {"pin", "location_on"},
    {"trash", "delete"},
    {"bin", "delete"},
    {"pencil", "edit"},
    {"gear", "settings"},
    {"cog", "settings"},
    {"user", "person"},
    {"profile", "person"},
    {"bell", "notifications"},
    {"heart", "favorite"},
    {"battery", "battery_full"},
    {"building", "apartment"},
    {"chevron_down", "expand_more"},
    {"chevron_up", "expand_less"},
    {"arrow_up", "arrow_upward"},
    {"arrow_down", "arrow_downward"},
    {"pizza", "local_pizza"},
    {"ship", "directions_boat"},
    {"boat", "directions_boat"},
    {"flashlight", "flashlight_on"},
    {"meditation", "self_improvement"},
    {"noodles", "ramen_dining"},
    {"burger", "lunch_dining"},
    {"dessert", "icecream"},
    {"croissant", "bakery_dining"},
    {"radio_button_check", "radio_button_checked"},
    {"local_shopping_basket", "shopping_basket"},
    {"basket", "shopping_basket"},
    {"fish", "set_meal"},
    {"shirt", "checkroom"},
    {"team", "groups"},
    {"flight_departure", "flight_takeoff"},
    {"wine", "liquor"},
    {"door_front_open", "door_front"},
    {"protection", "shield"},
}};

// Ordered by weight and indexed by the hundreds digit minus one: 600 gives index 5, font-semibold.
// Reordering the entries would change the result of webWeightCandidate.
constexpr std::array<std::string_view, 9> kWebWeights = {"font-thin",   "font-extralight", "font-light",
                                                         "font-normal", "font-medium",     "font-semibold",
                                                         "font-bold",   "font-extrabold",  "font-black"};

// The binary search relies on the icon table being sorted in plain string order.
bool iconKnown(std::string_view name) {
    const auto names = talvo_core::language_data::iconNames();
    return std::binary_search(names.begin(), names.end(), name);
}

std::optional<std::string_view> iconWord(std::string_view word) {
    for (const auto& [from, to] : kIconWords) {
        if (from == word) return to;
    }
    return std::nullopt;
}

// Words under five characters keep their s. "gears" becomes "gear", but "compass" becomes "compas"
// too, so callers that need the exact word must look it up separately.
std::string_view withoutPluralS(std::string_view word) {
    return word.size() >= 5 && word.back() == 's' ? word.substr(0, word.size() - 1) : word;
}

// Goes from the most to the least specific match: the whole name in kIconWords, then a single word
// that is itself an icon or nearly so, then a single word in kIconWords. Within a name the last
// word is tried first. None means that the caller should leave the name alone.
std::optional<std::string> knownIconFor(std::string_view name) {
    const std::string lower = base::toLowerAscii(name);
    if (const auto mapped = iconWord(lower); mapped && iconKnown(*mapped)) return std::string(*mapped);
    std::vector<std::string_view> words;
    for (std::string_view part : base::splitAt(lower, std::string_view("_-"))) words.push_back(part);
    for (auto it = words.rbegin(); it != words.rend(); ++it) {
        const std::string w(withoutPluralS(*it));
        if (w.size() < 3) continue;
        // The variants cover adjective and verb forms: "fog" is tried as "fog", "fogy", "foggy"
        // and "foging", in that order, and the first one in the icon table wins.
        for (const std::string& candidate : {w, w + "y", w + w.back() + "y", w + "ing"}) {
            if (iconKnown(candidate)) return candidate;
        }
    }
    for (auto it = words.rbegin(); it != words.rend(); ++it) {
        std::optional<std::string_view> mapped = iconWord(withoutPluralS(*it));
        // The second lookup uses the word as written, for keys that end in s themselves: "compass"
        // is missed as "compas" and found here.
        if (!mapped) mapped = iconWord(*it);
        if (mapped && iconKnown(*mapped)) return std::string(*mapped);
    }
    return std::nullopt;
}

// Proposes a replacement without checking that the engine knows it; fixWebWeights does that.
// "font-600" gives "font-semibold", "font-weight-bold" gives "font-bold" and "font-red-500" gives
// "text-red-500". The numeric form is tested before the named one, since "font-weight-600" fits
// both and the named form would yield "font-600".
std::optional<std::string> webWeightCandidate(std::string_view piece) {
    static const base::Regex weight = ryxPattern(R"re(^font-(?:weight-)?(\d00)$)re");
    static const base::Regex named = ryxPattern(R"re(^font-weight-(\w+)$)re");
    static const base::Regex colour = ryxPattern(R"re(^font-([a-z]+-\d{2,3}|white|black)$)re");
    if (const auto match = weight.search(piece)) {
        const int digit = match->text(piece, 1)[0] - '0';
        // A value of 000 would index before the start of kWebWeights.
        if (digit < 1) return std::nullopt;
        return std::string(kWebWeights[static_cast<std::size_t>(digit - 1)]);
    }
    if (const auto match = named.search(piece)) return "font-" + std::string(match->text(piece, 1));
    if (const auto match = colour.search(piece)) return "text-" + std::string(match->text(piece, 1));
    return std::nullopt;
}

/// One balancing attempt: the balanced text and its count of fixes, or none when elements stay open.
std::optional<std::pair<std::string, std::size_t>> balanceAttempt(std::string_view text, bool closeOpen) {
    // Holds the names of the elements open at this point, innermost last. Only a closing tag that
    // does not match the innermost one needs a fix.
    std::vector<std::string> open;
    std::string out;
    std::size_t fixes = 0;
    // Input before this offset is already in out or was dropped. Tags that need no fix do not
    // advance it, so they are copied together with the text around them.
    std::size_t copied = 0;
    for (const RyxTagMatch& tag : ryxTags(text)) {
        const std::string name = base::toLowerAscii(tag.name);
        if (std::find(kUnclosedTags.begin(), kUnclosedTags.end(), name) != kUnclosedTags.end() || tag.selfClosing)
            continue;
        if (!tag.closing) {
            open.push_back(name);
            continue;
        }
        if (!open.empty() && open.back() == name) {
            open.pop_back();
            continue;
        }
        out.append(text.substr(copied, tag.start - copied));
        // With closeOpen, "<row><text>a</row>" gets a "</text>" before "</row>" and counts one
        // fix. Without it the "</row>" is dropped, both elements stay open and the attempt fails.
        // The search also protects the loop below, which would otherwise empty the stack and read
        // the back of an empty vector.
        if (closeOpen && std::find(open.begin(), open.end(), name) != open.end()) {
            while (open.back() != name) {
                out += "</" + open.back() + ">";
                open.pop_back();
                ++fixes;
            }
            open.pop_back();
            out.append(text.substr(tag.start, tag.end - tag.start));
        } else {
            ++fixes;
        }
        copied = tag.end;
    }
    // Neither mode adds closing tags at the end of the text, so elements still open here make the
    // attempt fail.
    if (!open.empty()) return std::nullopt;
    out.append(text.substr(copied));
    return std::pair{std::move(out), fixes};
}

} // namespace

std::string indentRyx(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    bool first = true;
    for (std::string_view line : base::splitAt(text, '\n')) {
        if (!first) out += '\n';
        first = false;
        // Empty lines get no indentation, which avoids lines made only of spaces.
        if (!line.empty()) out += "  ";
        out.append(line);
    }
    return out;
}

std::string dropTextAfterApp(std::string_view text, RyxRepairs& repairs) {
    const std::size_t at = text.rfind("</app>");
    // The last closing tag decides, and 6 is its length. White space alone after it is no reason
    // to change the text or note a repair.
    if (at == std::string_view::npos || base::trimAscii(text.substr(at + 6)).empty()) return std::string(text);
    repairs.emplace_back("dropped text after </app>");
    return std::string(text.substr(0, at + 6));
}

// Returns the text as it is when it is blank, already has an app tag or holds no tag at all.
// Otherwise it adds the missing levels only: app around a screen, app and screen around a main,
// and all three around loose elements.
std::string wrapFragment(std::string_view text, RyxRepairs& repairs) {
    static const base::Regex app = ryxPattern(R"re(<app\b)re");
    static const base::Regex screen = ryxPattern(R"re(<screen\b)re");
    static const base::Regex main = ryxPattern(R"re(<main\b)re");
    const std::string_view trimmed = base::trimAscii(text);
    if (trimmed.empty() || app.contains(text) || !holdsRyxTag(text)) return std::string(text);
    const bool hasScreen = screen.contains(text);
    std::string body;
    if (hasScreen) {
        body = std::string(trimmed);
    } else if (main.contains(text)) {
        body = "<screen>\n" + indentRyx(trimmed) + "\n</screen>";
    } else {
        // Indented twice because the fragment sits two levels deep in this body; the return below
        // adds the third level, so its lines end up six spaces further in.
        body = "<screen>\n  <main>\n" + indentRyx(indentRyx(trimmed)) + "\n  </main>\n</screen>";
    }
    repairs.emplace_back(hasScreen ? "put the screen inside the <app> it was missing"
                                   : "made the fragment a whole screen file (<app><screen><main>)");
    return "<app>\n" + indentRyx(body) + "\n</app>";
}

std::string foldIconAttributes(std::string_view text, RyxRepairs& repairs) {
    static const base::Regex icon = ryxPattern(R"re(<icon\b[^>]*>)re");
    return icon.replaceAll(text, [&](std::string_view subject, const base::RegexMatch& match) {
        // foldIconTag gets the repairs list itself, so nothing is recorded here.
        return foldIconTag(match.text(subject), &repairs);
    });
}

std::string fixIconNames(std::string_view text, RyxRepairs& repairs) {
    // The first group keeps the tag up to the opening quote, and the second takes only the name,
    // leaving the closing quote outside the match. A value that starts with another character,
    // such as the @ of a variable, does not match and stays.
    static const base::Regex icon = ryxPattern(R"re((<icon\b[^>]*?\bname=")([\w-]+))re");
    return icon.replaceAll(text, [&](std::string_view subject, const base::RegexMatch& match) {
        const std::string_view name = match.text(subject, 2);
        if (iconKnown(name)) return std::string(match.text(subject));
        const std::optional<std::string> found = knownIconFor(name);
        // A name without a convincing substitute is kept, and no repair is noted.
        if (!found) return std::string(match.text(subject));
        repairs.push_back("icon \"" + std::string(name) + "\" is \"" + *found + "\"");
        return std::string(match.text(subject, 1)) + *found;
    });
}

std::string fixWebWeights(std::string_view text, RyxRepairs& repairs) {
    static const base::Regex style = ryxPattern(R"re((\bstyle=")([^"]*)")re");
    static const base::Regex blanks = ryxPattern(R"re(\s+)re");
    return style.replaceAll(text, [&](std::string_view subject, const base::RegexMatch& match) {
        std::vector<std::string> pieces = blanks.split(match.text(subject, 2));
        bool replaced = false;
        for (std::string& piece : pieces) {
            // Tokens the engine knows are skipped before a candidate is sought, and a candidate is
            // accepted only if the engine knows it, so this pass cannot put an unknown token in
            // place of another.
            if (piece.empty() || talvo_core::styleTokenKnown(piece)) continue;
            const std::optional<std::string> candidate = webWeightCandidate(piece);
            if (!candidate || !talvo_core::styleTokenKnown(*candidate)) continue;
            repairs.push_back("style \"" + piece + "\" is \"" + *candidate + "\"");
            piece = *candidate;
            replaced = true;
        }
        // An attribute without a replacement is returned as matched, with its original spacing;
        // one with a replacement is joined again with single spaces.
        if (!replaced) return std::string(match.text(subject));
        std::string out(match.text(subject, 1));
        for (std::size_t i = 0; i < pieces.size(); ++i) out += (i ? " " : "") + pieces[i];
        return out + "\"";
    });
}

std::string balanceTags(std::string_view text, RyxRepairs& repairs) {
    // Dropping stray closing tags is tried first, since it adds nothing to the text.
    // "<row>x</col></row>" is settled here by losing "</col>".
    if (auto dropped = balanceAttempt(text, false)) {
        if (dropped->second == 0) return std::string(text);
        repairs.push_back("balanced the tags (dropped " + std::to_string(dropped->second) + " stray closing tag(s))");
        return std::move(dropped->first);
    }
    // Needed when dropping leaves something open, as in "<row><text>a</row>", which becomes
    // "<row><text>a</text></row>". If this fails as well, the text is returned unchanged and no
    // repair is noted.
    if (auto closed = balanceAttempt(text, true)) {
        if (closed->second == 0) return std::string(text);
        repairs.push_back("balanced the tags (closed " + std::to_string(closed->second) + " element(s) left open)");
        return std::move(closed->first);
    }
    return std::string(text);
}

// Matches are taken from the original text, while the tests and insertions work on the growing
// copy. A variable toggled twice is therefore declared once: the second match finds the
// declaration that the first one added.
std::string declareToggles(std::string_view text, RyxRepairs& repairs) {
    static const base::Regex toggle = ryxPattern(R"re(\$(\w+)\s*=\s*!\s*\$(\w+))re");
    static const base::Regex main = ryxPattern(R"re(<main\b)re");
    std::string out(text);
    for (const base::RegexMatch& match : toggle.findAll(text)) {
        const std::string name(match.text(text, 1));
        // "$a = !$b" fits the pattern but is not a toggle of one variable, and without a main
        // element there is no place for the declaration.
        if (name != match.text(text, 2) || !main.contains(out)) continue;
        // Names are word characters only, so they stand in a pattern as written.
        if (ryxPattern(R"re(\bvar-)re" + name + "=").contains(out)) continue;
        // A variable declared as an attribute of the globals tag is shared state; a second
        // declaration on main would stand beside it.
        const base::Regex global = ryxPattern(R"re(<globals\b[^>]*\b)re" + name + "=");
        if (global.contains(out)) continue;
        // The 5 is the length of "<main", so the attribute lands right behind the tag name and
        // before the existing attributes.
        const std::size_t at = main.search(out)->start() + 5;
        out.insert(at, " var-" + name + "=\"false\"");
        repairs.push_back("declared $" + name + " (toggled, never declared) as var-" + name + "=\"false\" on <main>");
    }
    return out;
}

namespace {

// Multiline mode lets ^ match at the start of each line, which hoistMisplaced needs to cut and
// insert whole lines.
base::Regex lineAnchored(const std::string& pattern) {
    base::RegexOptions options;
    options.ecmaScript = true;
    options.multiline = true;
    return base::Regex::compile(pattern, options).value();
}

/// A block's lines moved from its own indentation to `indent`.
std::string reindented(std::string_view block, std::string_view own, std::string_view indent) {
    // Relative indentation is kept: with own of four spaces and indent of two, a line with six
    // spaces ends up with four. The trailing white space of the block is trimmed, so callers add
    // the final line break themselves.
    std::string out;
    bool first = true;
    for (std::string_view line : base::splitAt(base::trimAsciiRight(block), '\n')) {
        if (!first) out += '\n';
        first = false;
        // The line break is already written, so a blank line stays in the block as an empty one.
        if (base::trimAscii(line).empty()) continue;
        // A line indented less than the block's first line cannot lose that much, so it is trimmed
        // and put at the new indentation.
        const bool ownLead = line.size() >= own.size() &&
                             std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(own.size()),
                                         [](char c) { return base::isAsciiSpace(c); });
        out += indent;
        out += ownLead ? line.substr(own.size()) : base::trimAsciiLeft(line);
    }
    return out;
}

} // namespace

// Handles what stands between </main> and </screen>. The closing tag of main is written again
// behind that content, so the elements become the last children of main without being changed
// themselves.
std::string moveContentIntoMain(std::string_view text, RyxRepairs& repairs) {
    static const base::Regex after = ryxPattern(R"re(</main>(\s*)([\s\S]*?)(\s*)</screen>)re");
    static const base::Regex screenPart = ryxPattern(
        R"re(<(app-bar|bottom-navigation-bar|fab|drawer|drawer-left|drawer-right|end-drawer|bottom-sheet|snackbar|dialog)\b)re");
    const std::size_t close = text.find("</main>");
    if (close == std::string_view::npos) return std::string(text);
    const auto match = after.search(text, close);
    if (!match) return std::string(text);
    const std::string_view content = match->text(text, 2);
    // Plain text is not moved. One screen-level part such as a fab is enough to leave the whole
    // stretch in place, even if other elements stand beside it.
    if (!base::trimAscii(content).starts_with("<") || screenPart.contains(content)) return std::string(text);
    const std::string_view lead = match->text(text, 1);
    const std::size_t lastBreak = lead.rfind('\n');
    std::string out(text.substr(0, match->start()));
    // The content's first line takes over the indentation that stood before </main> and gets two
    // more spaces; </main> then takes the white space that stood before the content. With both at
    // four spaces, the content ends at six and </main> stays at four.
    out += indentRyx(base::trimAsciiRight(content));
    out += '\n';
    out += lastBreak == std::string_view::npos ? std::string_view() : lead.substr(lastBreak + 1);
    out += "</main>";
    out += match->text(text, 3);
    out += "</screen>";
    out += text.substr(match->end());
    repairs.emplace_back("moved content that was outside <main> into it");
    return out;
}

// Puts a screen around the span from the first page part that opens to the last one that closes.
// It applies only when app and main are present and no screen is, and what lies outside that span
// stays directly in the app.
std::string wrapMissingScreen(std::string_view text, RyxRepairs& repairs) {
    static const base::Regex app = ryxPattern(R"re(<app\b)re");
    static const base::Regex main = ryxPattern(R"re(<main\b)re");
    static const base::Regex screen = ryxPattern(R"re(<screen\b)re");
    static const base::Regex opening = ryxPattern(R"re(<(app-bar|main|bottom-navigation-bar|fab)\b)re");
    // A self-closing fab counts as an end because it has no closing tag of its own.
    static const base::Regex closing = ryxPattern(R"re(</(app-bar|main|bottom-navigation-bar|fab)>|<fab\b[^>]*/>)re");
    if (!app.contains(text) || !main.contains(text) || screen.contains(text)) return std::string(text);
    const auto first = opening.search(text);
    std::optional<base::RegexMatch> last;
    for (std::size_t from = 0; auto match = closing.search(text, from);) {
        // Stepping one further after an empty match guarantees that the loop advances.
        from = match->end() > match->start() ? match->end() : match->end() + 1;
        last = match;
    }
    if (!first || !last || first->start() >= last->end()) return std::string(text);
    // The test for 0 avoids subtracting from an unsigned zero, which would make rfind search the
    // whole text.
    const std::size_t lineBreak = first->start() == 0 ? std::string_view::npos : text.rfind('\n', first->start() - 1);
    const std::size_t lineStart = lineBreak == std::string_view::npos ? 0 : lineBreak + 1;
    const std::string_view lead = text.substr(lineStart, first->start() - lineStart);
    std::string out;
    // Something else stands on the same line before the first part, so the tags are put in place
    // without new lines or indentation. In the other branch the lead is pure indentation, and the
    // new screen tags take it over while the lines between them move in by two.
    if (!base::trimAscii(lead).empty()) {
        out = std::string(text.substr(0, first->start())) + "<screen>" +
              std::string(text.substr(first->start(), last->end() - first->start())) + "</screen>" +
              std::string(text.substr(last->end()));
    } else {
        out = std::string(text.substr(0, lineStart)) + std::string(lead) + "<screen>\n" +
              indentRyx(text.substr(lineStart, last->end() - lineStart)) + "\n" + std::string(lead) + "</screen>" +
              std::string(text.substr(last->end()));
    }
    repairs.emplace_back("wrapped the page in the <screen> it was missing");
    return out;
}

// Moves database, globals and config from inside the screen to just before it, and an app-bar from
// inside main to just after the screen's opening line. At most one block of each kind is moved per
// call.
std::string hoistMisplaced(std::string_view input, RyxRepairs& repairs) {
    // Requires the opening tag to have its line to itself, so that its start and end are line
    // boundaries where whole lines can be inserted. Otherwise nothing is moved.
    static const base::Regex screenLine = lineAnchored(R"re(^([ \t]*)<screen\b[^>]*>[ \t]*\n)re");
    static const std::array<std::pair<std::string_view, base::Regex>, 4> blocks = [] {
        const auto of = [](std::string_view tag) {
            const std::string t(tag);
            return std::pair<std::string_view, base::Regex>{
                tag,
                lineAnchored(R"re(^([ \t]*)<)re" + t + R"re(\b(?:[^>]*/>|[\s\S]*?</)re" + t + R"re(>)[ \t]*\n?)re")};
        };
        return std::array{of("database"), of("globals"), of("config"), of("app-bar")};
    }();
    std::string text(input);
    // The screen's position is searched again in each round because a move shifts it. Since each
    // block goes directly before the screen, they end up in the order database, globals, config.
    for (std::size_t i = 0; i < 3; ++i) {
        const auto screen = screenLine.search(text);
        const std::size_t close = text.find("</screen>");
        if (!screen || close == std::string::npos) break;
        const auto block = blocks[i].second.search(text, screen->end());
        // A block that starts after the screen's end is already outside this page.
        if (!block || block->start() >= close) continue;
        const std::string moved = reindented(block->text(text), block->text(text, 1), screen->text(text, 1)) + "\n";
        // The block lies behind the screen's start, so erasing it first leaves that offset valid
        // for the insertion. The other order would make the block's own offsets stale.
        text.erase(block->start(), block->end() - block->start());
        text.insert(screen->start(), moved);
        repairs.push_back("moved the <" + std::string(blocks[i].first) + "> out of the page to the app");
    }
    static const base::Regex main = ryxPattern(R"re(<main\b)re");
    // Searched again, since the moves above may have shifted the offsets.
    const auto screen = screenLine.search(text);
    const auto mainOpen = main.search(text);
    const std::size_t mainClose = text.find("</main>");
    if (screen && mainOpen && mainClose != std::string::npos && mainOpen->start() < mainClose) {
        const auto bar = blocks[3].second.search(text, mainOpen->start() + 1);
        if (bar && bar->start() < mainClose) {
            const std::string moved =
                reindented(bar->text(text), bar->text(text, 1), std::string(screen->text(text, 1)) + "    ") + "\n";
            text.erase(bar->start(), bar->end() - bar->start());
            text.insert(screen->end(), moved);
            repairs.emplace_back("moved the <app-bar> out of <main> to the top of <screen>");
        }
    }
    return text;
}

std::string fixStyleAttributes(std::string_view text, RyxRepairs& repairs) {
    static const base::Regex style = ryxPattern(R"re(\bstyle="([^"]*)")re");
    static const base::Regex blanks = ryxPattern(R"re(\s+)re");
    return style.replaceAll(text, [&](std::string_view subject, const base::RegexMatch& match) {
        std::vector<std::string> words;
        for (std::string& piece : blanks.split(match.text(subject, 1))) {
            if (!piece.empty()) words.push_back(std::move(piece));
        }
        const auto joinedWords = [](const std::vector<std::string>& list) {
            std::string out;
            for (const std::string& word : list) out += (out.empty() ? "" : " ") + word;
            return out;
        };
        const std::string before = joinedWords(words);
        // The tokens are passed as one list, so a repair can take the neighbouring tokens into
        // account.
        const std::string after = joinedWords(fixStyleTokens(words));
        // Both sides are joined with single spaces, so a difference in spacing alone is neither
        // changed nor reported.
        if (before == after) return std::string(match.text(subject));
        repairs.push_back("style \"" + before + "\" → \"" + after + "\"");
        return "style=\"" + after + "\"";
    });
}

// Works in two steps: it first collects the attributes that the checker reports as unread, then
// removes them. The checker runs once on the unchanged input, so its offsets hold for the text as
// it was before the first removal.
std::string dropUnreadAttributes(std::string_view text, RyxRepairs& repairs) {
    static const base::Regex unread = ryxPattern(R"re(^<([\w@.-]+) ([^\s=]+)="…">)re");
    struct Unread {
        std::size_t offset; // bytes
        std::string name;
    };
    // The checker finds an unread attribute only in a tag it reads whole, up to its ">": a text
    // without any ">" (a reply cut off mid-tag) has none, and is spared the check.
    if (text.find('>') == std::string_view::npos) return std::string(text);
    std::vector<Unread> noted;
    const base::Utf16Index index(text);
    for (const talvo_core::RyxProblem& problem : talvo_core::checkRyx(text).problems()) {
        if (problem.code != "RYX120") continue;
        // The tag and attribute names are read from the wording of the message. A message in
        // another form is skipped, so this pattern has to follow the checker's text.
        const auto match = unread.search(problem.message);
        if (!match) continue;
        // The checker's offsets count UTF-16 code units; only offsets inside the text are trusted.
        const std::size_t offset = index.byteOffset(std::min(problem.offset, index.utf16Length()));
        // An attribute the engine reads somewhere, or the document gives the tag, stays: losing a
        // working attribute costs more than keeping one without effect.
        const std::string name(match->text(problem.message, 2));
        const std::string* tag = ryxTagVocabulary().canonicalTag(base::toLowerAscii(match->text(problem.message, 1)));
        if (talvo_core::attributeKnown(name) || (tag && ryxTagVocabulary().accepts(*tag, name))) continue;
        noted.push_back({std::min(offset, text.size()), name});
    }
    std::string out(text);
    // Goes from the last note to the first, because an erasure shifts only the text behind it and
    // leaves offsets further ahead valid.
    for (auto it = noted.rbegin(); it != noted.rend(); ++it) {
        // The offset may point into the tag, so the search goes back to its "<". The clamp keeps
        // the position inside a text that earlier removals have shortened.
        const std::size_t open = out.rfind('<', std::min(it->offset, out.empty() ? 0 : out.size() - 1));
        if (open == std::string::npos) continue;
        const std::size_t close = out.find('>', open);
        if (close == std::string::npos) continue;
        // The view ends before ">", which is why the pattern below also accepts the end of the
        // subject after an attribute. It points into out and must not be read after the erase.
        const std::string_view tag = std::string_view(out).substr(open, close - open);
        // The name is escaped because it may hold characters with a meaning in patterns. The white
        // space before it and the lookahead after it demand a whole name, so removing "col" does
        // not touch "color".
        const base::Regex attribute =
            ryxPattern(R"re(\s+)re" + base::Regex::escape(it->name) + R"re((?:\s*=\s*"[^"]*")?(?=[\s/>]|$))re");
        const auto match = attribute.search(tag);
        if (!match) continue;
        out.erase(open + match->start(), match->end() - match->start());
        repairs.push_back("dropped " + it->name + ", which the engine never reads");
    }
    return out;
}

// The order carries dependencies: hoistMisplaced looks for the screen that wrapFragment or
// wrapMissingScreen may have added, and the checker in the last pass sees the text with the other
// repairs done.
std::pair<RyxRepairs, std::string> autoFixRyx(std::string_view input) {
    static const base::Regex app = ryxPattern(R"re(<app\b)re");
    RyxRepairs repairs;
    std::string text = dropTextAfterApp(input, repairs);
    // Kept in a flag because the test would give another answer once the text is wrapped.
    const bool fragment = !base::trimAscii(text).empty() && !app.contains(text) && holdsRyxTag(text);
    if (fragment) text = wrapFragment(text, repairs);
    text = foldIconAttributes(text, repairs);
    text = fixIconNames(text, repairs);
    text = fixWebWeights(text, repairs);
    text = balanceTags(text, repairs);
    // A wrapped fragment goes from balancing straight to hoisting. For other text,
    // moveContentIntoMain needs a </screen> and so does nothing on a page that gets its screen
    // only in the step after it.
    if (!fragment) {
        text = declareToggles(text, repairs);
        text = moveContentIntoMain(text, repairs);
        text = wrapMissingScreen(text, repairs);
    }
    text = hoistMisplaced(text, repairs);
    text = fixStyleAttributes(text, repairs);
    text = dropUnreadAttributes(text, repairs);
    return {std::move(repairs), std::move(text)};
}

} // namespace corvane
