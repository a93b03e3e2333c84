// References to element readings and commands: every `#id.name` in an opening tag or in the `@{…}`
// of a text must name something the element publishes, takes as a command or has written as an
// attribute, and an id some element of the app carries (RYX133).

#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/language/checker_tables.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "base/value.h"

#include <algorithm>
#include <string>
#include <vector>

namespace talvo_core {

namespace {

// Compared with the lowercased id, so these entries must stay lowercase. readings() skips a
// reference to one of them before it looks for an element with that id.
constexpr std::string_view kReservedIds[] = {"ad",     "app",    "auth",   "darkmode", "db",    "device",
                                             "engine", "event",  "file",   "fx",       "loop",  "me",
                                             "notify", "review", "scroll", "sensor",   "system"};

// readings() accepts whatever is read from an id that one of these tags carries, so a name missing
// here would have its readings checked against what publishes() and commandsOfTag() give for it.
constexpr std::string_view kControlFlowTags[] = {"ryx-each",    "ryx-else", "ryx-elseif", "ryx-empty", "ryx-for",
                                                 "ryx-foreach", "ryx-if",   "ryx-none",   "ryx-one",   "ryx-repeat"};

template <std::size_t N>
bool namesHold(const std::string_view (&names)[N], std::string_view name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The spans of the comments of a text, "<!--" to the start of the next "-->" (npos when unclosed).
std::vector<std::pair<std::size_t, std::size_t>> commentSpans(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::size_t from = 0;
    while ((from = text.find("<!--", from)) != std::string_view::npos) {
        // The search starts after the four characters of "<!--", so the dashes of the opener
        // cannot serve as part of the closer.
        const std::size_t close = text.find("-->", from + 4);
        spans.emplace_back(from, close);
        // An unclosed comment runs to the end of the text, so no later "<!--" can begin a new
        // span, and npos + 3 would wrap round to a small index.
        if (close == std::string_view::npos) break;
        from = close + 3;
    }
    return spans;
}

} // namespace

bool isReservedId(std::string_view id) { return namesHold(kReservedIds, id); }

bool isControlFlowTag(std::string_view tag) { return namesHold(kControlFlowTags, tag); }

void Checker::readings() {
    // The hint further down turns "_" into "-" to name the attribute, which holds only under this
    // mapping. With another mapping in the table the whole check stays off.
    if (attributeReadings().get("mapping").asString() != "hyphen\u2192underscore") return;
    // An id that is not found can be reported only when the pages of a local app are known.
    // Otherwise the element may sit on a page this run has not read.
    const bool acrossPages = project.pages.has_value() && !project.remote;
    // Maps the lowercase id back to its written spelling, because project.ids is keyed by the
    // written one and is read with at() below.
    std::map<std::string, std::string, std::less<>> idsLower;
    for (const auto& [id, tags] : project.ids) idsLower[base::toLowerAscii(id)] = id;
    const base::Value virtuals = virtualIds();
    // The lookbehind rejects a "#" that continues a path, an entity or a word, as in "page/#top.x"
    // or "&#x". An id may hold hyphens and a name may not: "#my-list.count" gives the id my-list
    // and the name count.
    static const base::Regex reference =
        checkerPattern(R"((?<![A-Za-z0-9_/&#.-])#([A-Za-z_][A-Za-z0-9_-]*)\.([A-Za-z_][A-Za-z0-9_]*))");

    // base is the offset of text within the source. It hides the namespace only as a plain name:
    // in base::toLowerAscii the lookup before "::" ignores variables.
    auto check = [&](std::string_view text, std::size_t base) {
        // Every reference begins with "#": most start tags are answered without a match.
        if (text.find('#') == std::string_view::npos) return;
        for (const auto& match : reference.findAll(text)) {
            const std::string id(match.text(text, 1));
            const std::string name = base::toLowerAscii(match.text(text, 2));
            const std::string lowerId = base::toLowerAscii(id);
            if (isReservedId(lowerId) || virtuals.contains(lowerId)) continue;
            const std::size_t at = base + match.start();
            if (auto found = idsLower.find(lowerId); found != idsLower.end()) {
                const std::string& real = found->second;
                const auto& tags = project.ids.at(real);
                // One such tag among the carriers is enough to give up, since what it publishes is
                // not in the tables and a warning could be false.
                if (std::any_of(tags.begin(), tags.end(), [&](const std::string& tag) {
                        return !kKnownTags().contains(tag) || isControlFlowTag(tag) || custom().contains(tag);
                    }))
                    continue;
                // Collects the names that count as readable: universal state, the readings the
                // project recorded for this id, what each carrying tag publishes, and the
                // commands. When several tags carry the id, a name known to one of them is enough.
                OrderedNames known;
                for (const auto& state : universalState()) known.add(state);
                if (auto readings = project.readings.find(lowerId); readings != project.readings.end()) {
                    for (const auto& reading : readings->second) known.add(reading);
                }
                for (const auto& tag : tags) {
                    for (const auto& published : publishes(tag)) known.add(published);
                }
                for (const auto& tag : tags) {
                    if (const OrderedNames* commands = commandsOfTag(tag)) {
                        for (const auto& command : *commands) known.add(command);
                    }
                }
                for (const auto& command : universalCommands()) known.add(command);
                for (const auto& tag : tags) {
                    if (const OrderedNames* commands = commandsOfTag(tag)) {
                        // The reference pattern ends a name at the next dot, so a command
                        // "page.next" is met as "page" and its first part has to be known too. A
                        // command without a dot is added whole, as find gives npos.
                        for (const auto& command : *commands) known.add(command.substr(0, command.find('.')));
                    }
                }
                if (known.contains(name)) continue;
                std::vector<std::string> shown;
                for (const auto& tag : tags) shown.push_back("<" + tag + ">");
                std::string dashed = name;
                std::replace(dashed.begin(), dashed.end(), '_', '-');
                const auto suggestions = near(name, known.names());
                std::string hint;
                if (!suggestions.empty()) {
                    std::vector<std::string> refs;
                    for (const auto& s : suggestions) refs.push_back("#" + id + "." + s);
                    hint = "Did you mean " + joinNames(refs, "", "", " or ") + "?";
                } else {
                    // Nothing is close enough to suggest, so the hint lists what can be read. The
                    // copy is sorted for a stable, readable order.
                    std::vector<std::string> sorted = known.names();
                    std::sort(sorted.begin(), sorted.end());
                    for (auto& reading : sorted) reading = "." + reading;
                    hint = "It reads " + joinNames(sorted, "", "", ", ") + ".";
                }
                add("RYX133", RyxSeverity::warning,
                    "#" + id + "." + name + ": " + joinNames(shown, "", "", " or ") + " id=\"" + id + "\" has no " +
                        name + " reading and no " + dashed + "= written, so it reads nothing.",
                    at, std::move(hint));
                continue;
            }
            if (!acrossPages) continue;
            std::vector<std::string> ids;
            for (const auto& [written, tags] : project.ids) ids.push_back(written);
            const auto suggestions = near(id, ids);
            std::string hint = "Give the element you mean id=\"" + id + "\".";
            if (!suggestions.empty()) {
                std::vector<std::string> refs;
                for (const auto& s : suggestions) refs.push_back("#" + s + "." + name);
                hint = "Did you mean " + joinNames(refs, "", "", " or ") + "?";
            }
            add("RYX133", RyxSeverity::warning,
                "#" + id + "." + name + ": no element in this app has id=\"" + id + "\", so it reads nothing.", at,
                std::move(hint));
        }
    };

    for (const El& element : elements) {
        // Elements below a <seed> are not checked for references.
        if (element.inSeed) continue;
        check(std::string_view(source).substr(element.start, element.end - element.start), element.start);
    }
    const auto comments = commentSpans(source);
    std::size_t gt = 0;
    while ((gt = source.find('>', gt)) != std::string::npos) {
        // A text run goes from one ">" to the next "<", or to the end of the source when no tag
        // follows.
        const std::size_t runEnd = std::min(source.find('<', gt + 1), source.size());
        // Inside a comment: a "<!--" at or before the ">" whose "-->" begins at or after it.
        auto after = std::upper_bound(comments.begin(), comments.end(), gt,
                                      [](std::size_t at, const auto& span) { return at < span.first; });
        // Spans are in order and do not overlap, so only the last one starting at or before the
        // ">" can cover it. An unclosed span has npos as its end and covers the rest. The ">" of
        // "-->" itself is two past the span's end, so text after a comment is read again.
        const bool commented = after != comments.begin() && std::prev(after)->second >= gt;
        if (!commented) {
            const std::string_view run = std::string_view(source).substr(gt + 1, runEnd - gt - 1);
            std::size_t at = 0;
            while ((at = run.find("@{", at)) != std::string_view::npos) {
                const std::size_t close = run.find('}', at + 2);
                if (close == std::string_view::npos) break;
                // The run begins at gt + 1 and the expression two characters after "@{", hence the
                // 3: with gt 10 and at 4 the expression starts at 17.
                check(run.substr(at + 2, close - at - 2), gt + at + 3);
                at = close + 1;
            }
        }
        // Jumps over any further ">" inside this run, which would otherwise have its tail checked,
        // and reported, a second time.
        gt = runEnd;
    }
}

} // namespace talvo_core
