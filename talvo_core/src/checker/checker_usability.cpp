// The checks that guard the app's users: tap targets too small for a watch (RYX162), padding a
// round watch screen does not need (RYX161), a destructive confirmation whose button says OK
// (RYX154), a sync address over plain http (RYX324) and the reminder that sync shares every
// install's rows (RYX326).

#include "talvo_core/src/checker/checker_elements.h"
#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/language/checker_tables.h"
#include "talvo_core/src/project/url_parts.h"

#include "base/ascii.h"
#include "base/regex.h"

#include <algorithm>
#include <cctype>

namespace talvo_core {

namespace {

// The number of the first NAME-N token of a style, optionally behind "wear:" or "watch:".
std::optional<int> token(std::string_view style, std::string_view name) {
    // Compiled patterns are kept per thread and per token name, since the same few names are asked
    // for on every element. The transparent comparison lets find take a string_view without
    // building a string first.
    thread_local std::map<std::string, base::Regex, std::less<>> patterns;
    auto it = patterns.find(name);
    if (it == patterns.end()) {
        // The name must follow the start, a space or the watch prefix, so asking for "w" does not
        // pick up "min-w-48". The lookahead rejects a number with more text behind it.
        const std::string pattern = "(?:^|\\s)(?:(?:wear|watch):)?" + base::Regex::escape(name) + "-(\\d+)(?=\\s|$)";
        it = patterns.emplace(std::string(name), checkerPattern(pattern)).first;
    }
    auto match = it->second.search(style);
    if (!match) return std::nullopt;
    const std::string_view digits = match->text(style, 1);
    return digits.size() > 6 ? 999999 : std::stoi(std::string(digits));
}

// Values over six digits become 999999, because std::stoi throws when a number does not fit an
// int. The text must hold at least one digit, which the callers' patterns and tests ensure.
int number(std::string_view digits) { return digits.size() > 6 ? 999999 : std::stoi(std::string(digits)); }

// Turns the word behind "size-" into dp: a named step, a plain number as it stands, or 24 for
// anything else. So "lg" gives 30, "40" gives 40 and an unknown word gives 24.
int iconSize(std::string_view word) {
    static constexpr std::pair<std::string_view, int> kSizes[] = {
        {"xs", 12}, {"sm", 18}, {"md", 24}, {"lg", 30}, {"xl", 36}, {"2xl", 44}, {"3xl", 54}, {"4xl", 66}, {"5xl", 80}};
    for (const auto& [name, size] : kSizes) {
        if (name == word) return size;
    }
    if (!word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return number(word);
    }
    return 24;
}

constexpr std::string_view kConfirmWord = "confirm";

} // namespace

// Reports at most one size problem per element. Sizes written in the style are judged for every
// tappable element; only an <icon> also gets a size worked out from its glyph and padding, as the
// extent of other content is not known here.
void Checker::tapTarget(const El& element, const AttributeValues& attributes) {
    static const base::Regex sizes = checkerPattern(R"re((?:^|\s)((?:(?:wear|watch):)?(w|h)-(\d+))(?=\s|$))re");
    static const base::Regex sizeWord = checkerPattern(R"re((?:^|\s)size-(\w+)(?=\s|$))re");
    const bool tappable = std::string_view(element.tag) == "button" || std::string_view(element.tag) == "a" ||
                          attributes.contains("action") ||
                          std::any_of(attributes.begin(), attributes.end(), [](const auto& entry) {
                              const std::string& name = entry.first;
                              // "@on.tap" has to match whole or be followed by a dot, so a longer
                              // event name that merely begins with it does not make the element
                              // tappable.
                              return name.starts_with("@click") || name == "@on.tap" || name.starts_with("@on.tap.");
                          });
    if (!tappable) return;
    std::string style;
    std::size_t styleStart = 0;
    // Each entry holds the value and its offset in the source. Without a style both stay empty and
    // zero, and the offset is not used because no token can match.
    if (auto it = attributes.find("style"); it != attributes.end()) std::tie(style, styleStart) = it->second;
    const int minWidth = token(style, "min-w").value_or(0);
    const int minHeight = token(style, "min-h").value_or(0);
    // The pattern only looks ahead at the space behind a token and does not consume it, so in
    // "w-32 h-32" the second token can still match.
    for (const base::RegexMatch& match : sizes.findAll(style)) {
        const bool wide = match.text(style, 2) == "w";
        const int size = number(match.text(style, 3));
        // A minimum of 48 in the same direction makes up for a small size: "w-32 min-w-48" passes,
        // while "w-32 min-h-48" is reported for its width.
        if (size >= 48 || (wide ? minWidth : minHeight) >= 48) continue;
        const std::string written(match.text(style, 1));
        add("RYX162", RyxSeverity::info,
            written + " makes this tappable <" + element.tag + "> about " + std::to_string(size) + " dp " +
                (wide ? "wide" : "tall") + " on a watch: Wear OS asks for 48 dp touch targets.",
            styleStart + match.group(1)->start,
            std::string("Make it ") + (wide ? "w" : "h") + "-48 or more, or drop " + written + ".");
        // One message is enough, and leaving here also keeps the icon estimate below from
        // reporting the same element again.
        return;
    }
    if (std::string_view(element.tag) != "icon") return;
    int size = 24;
    // "name" is asked before "icon", and the first of them with a "size-" word decides. With
    // neither, the icon counts as 24 dp.
    for (std::string_view key : {"name", "icon"}) {
        auto it = attributes.find(key);
        if (it == attributes.end()) continue;
        const std::string& value = it->second.first;
        if (auto word = sizeWord.search(value)) {
            size = iconSize(word->text(value, 1));
            break;
        }
    }
    // The padding for one axis wins over the general "p", and it counts on both sides. A 24 dp
    // icon with "p-12" comes to 24 + 2 * 12 = 48 and passes; with "p-8" it comes to 40 and is
    // reported.
    const int padX = token(style, "px").value_or(token(style, "p").value_or(0));
    const int padY = token(style, "py").value_or(token(style, "p").value_or(0));
    const int width = std::max({size + 2 * padX, token(style, "w").value_or(0), minWidth});
    const int height = std::max({size + 2 * padY, token(style, "h").value_or(0), minHeight});
    // Both directions must reach 48. With only "px-12" a 24 dp icon is 48 wide but 24 tall, and
    // the message names the smaller number.
    if (width >= 48 && height >= 48) return;
    add("RYX162", RyxSeverity::info,
        "This tapped <icon> is about " + std::to_string(std::min(width, height)) +
            " dp on a watch: Wear OS asks for 48 dp touch targets.",
        element.start,
        "Give it room: style=\"p-12\" around a 24 dp icon makes 48, or w-48 h-48; or put it in a <button>.");
}

// Reports the first padding token that reaches its limit and then stops, so an element gets one
// message however many tokens it has.
void Checker::roundPadding(El& element, std::string_view style, std::size_t valueStart) {
    static const base::Regex padding =
        checkerPattern(R"re((?:^|\s)((?:(wear|watch):)?(p|px|py|pt|pb|pl|pr)-(\d+))(?=\s|$))re");
    for (const base::RegexMatch& match : padding.findAll(style)) {
        const std::string_view side = match.text(style, 3);
        // Vertical padding is allowed up to 23 and the rest up to 11. Plain "p" falls under the
        // lower limit because it pads the sides as well: "py-16" passes, "p-16" is reported.
        const int limit = side == "py" || side == "pt" || side == "pb" ? 24 : 12;
        if (number(match.text(style, 4)) < limit) continue;
        add("RYX161", RyxSeverity::info,
            std::string(match.text(style, 1)) + " on <" + element.tag +
                "> of a watch page: the engine already insets watch pages for the round screen; this padding adds to "
                "it.",
            valueStart + match.group(1)->start, "Drop it, or keep it small (under " + std::to_string(limit) + ").");
        return;
    }
}

// Passes through three gates: the tag has a confirm attribute, that confirmation is destructive,
// and its button label is missing or says OK.
void Checker::destructiveConfirm(El& element, std::string_view name, std::string_view attrs) {
    if (std::string_view(element.tag) == "dismissible") return;
    // Only an attribute named "confirm" (any case) asks: a start tag without the word has none.
    const auto word = std::search(attrs.begin(), attrs.end(), kConfirmWord.begin(), kConfirmWord.end(),
                                  [](char a, char b) { return base::toLowerAscii(a) == b; });
    if (word == attrs.end()) return;
    std::vector<std::string> order;
    std::map<std::string, std::string, std::less<>> values;
    for (const ScannedAttribute& match : scannedAttributesOf(attrs)) {
        const std::string lower = base::toLowerAscii(match.name);
        std::string value(match.rawValue);
        // The raw value still has its quotes. Only the first character is tested, and the last is
        // taken off along with it; unquoted values stay as they are.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
            value = value.substr(1, value.size() - 2);
        // For a repeated attribute the name keeps its first place in the order, but the value is
        // that of the last one.
        if (!values.contains(lower)) order.push_back(lower);
        values[lower] = std::move(value);
    }
    // Accepts "confirm" and forms with modifiers such as "confirm:destructive". "confirm-label"
    // and "confirm-style" do not match, as they go on with a hyphen.
    auto confirm = std::find_if(order.begin(), order.end(),
                                [](const std::string& n) { return n == "confirm" || n.starts_with("confirm:"); });
    if (confirm == order.end()) return;
    bool destructive = false;
    const std::vector<std::string_view> parts = base::splitAt(*confirm, ':');
    // Starts at 1 because part 0 is the word "confirm" itself. The modifier may stand at any place
    // behind it.
    for (std::size_t i = 1; i < parts.size(); ++i) destructive = destructive || parts[i] == "destructive";
    if (auto style = values.find("confirm-style"); !destructive && style != values.end()) {
        for (std::string_view word : base::splitAt(style->second, " \t\r\n"))
            destructive = destructive || word == "destructive";
    }
    if (!destructive) return;
    auto label = values.find("confirm-label");
    // A missing label is treated like "OK"; case and surrounding spaces make no difference. Any
    // other label ends the check.
    if (label != values.end() && !base::equalsIgnoringAsciiCase(base::trimAscii(label->second), "OK")) return;
    // The name was lower-cased, so it is not found when the source writes it in capitals; the
    // message then points at the start of the attributes.
    const std::size_t found = attrs.find(*confirm);
    // element.end lies just behind the tag's ">", and the attributes end right before it. Stepping
    // back over both gives their offset in the source.
    const std::size_t attrsStart = element.end - 1 - attrs.size();
    add("RYX154", RyxSeverity::warning,
        "<" + std::string(name) +
            "> asks before something destructive, and its confirm button says OK: name the action.",
        attrsStart + (found == std::string_view::npos ? 0 : found),
        "confirm-label=\"Erase\" (or Unpair, Remove…): the button that erases should say so.");
}

// Reports a sync address whose scheme is http in any case. Text that does not parse, an address
// without a host and a loopback host pass without a message.
void Checker::syncUrl(El&, std::string_view name, std::string_view value, std::size_t nameOffset,
                      std::size_t valueStart) {
    const std::string_view trimmed = base::trimAscii(value);
    const auto url = UrlParts::parse(trimmed);
    if (!url || base::toLowerAscii(url->scheme) != "http" || !url->host || isLoopbackHost(*url->host)) return;
    // The address is judged without its surrounding spaces, but the fix works on the source, so it
    // has to start behind the leading ones.
    const std::size_t leading = value.size() - base::trimAsciiLeft(value).size();
    // The fix swaps just the five characters of "http:" for "https:" and leaves the rest of the
    // value, spaces included, untouched. The hint builds the same address from the trimmed text,
    // with std::min keeping substr from starting past its end.
    add("RYX324", RyxSeverity::error,
        std::string(name) + "=\"" + std::string(value) +
            "\": apps refuse to sync over plain http: (https only; http to localhost works in debug builds alone).",
        nameOffset,
        "Write " + std::string(name) +
            "=\"https:" + std::string(trimmed.substr(std::min<std::size_t>(5, trimmed.size()))) + "\".",
        fix(valueStart + leading, valueStart + leading + 5, "https:", "use https", false));
}

// Gives the reminder for any sync value that does not turn sync off: empty, "off" and "false" are
// silent in any case, everything else counts as on.
void Checker::syncShares(El& element, std::string_view, std::string_view value, std::size_t nameOffset) {
    static const base::Regex databaseName = checkerPattern(R"re(\bname\s*=\s*["']([^"']*)["'])re");
    const std::string state = base::toLowerAscii(base::trimAscii(value));
    if (state.empty() || state == "off" || state == "false") return;
    auto match = databaseName.search(element.attrs);
    // Only a quoted name is read from the element's attributes. An absent, unquoted or empty one
    // becomes "this database", which fits into the same sentence.
    std::string name = match ? std::string(match->text(element.attrs, 1)) : "";
    if (name.empty()) name = "this database";
    add("RYX326", RyxSeverity::info, kSyncSharesRows(name), nameOffset,
        "If people already use the app, tell them before this update, or sync a database with a new name, so the old "
        "one stays on each device.");
}

// Builds the message text apart from the check. The name is inserted without quotes, so it may be
// a database's name or a phrase such as "this database".
std::string kSyncSharesRows(std::string_view name) {
    return "Sync is on for " + std::string(name) +
           ": every install of the app shares one copy, kept on the sync server. In an app people already use, this "
           "update uploads the rows each of them has, and everyone using the app sees them.";
}

} // namespace talvo_core
