// The statement checks of action and where attributes: a page called home, app switches, commands
// sent to the database, the ripple layer and elements by id, counters set outright, whole pages
// swapped into an element, and word operators in a where.

#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/language/checker_tables.h"
#include "talvo_core/src/language/language_spec.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "base/value.h"

#include <algorithm>
#include <string>
#include <vector>

namespace talvo_core {

namespace {

std::vector<std::string> prefixed(const std::vector<std::string>& names, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& name : names) out.push_back(prefix + name);
    return out;
}

// The offset of a piece of the action text: the action's offset plus the piece's first index in it,
// clamped to the action's length.
std::size_t pieceOffset(std::string_view action, std::string_view piece, std::size_t offset) {
    const std::size_t at = action.find(piece);
    return offset + (at == std::string_view::npos ? action.size() : at);
}

// The names of a command vocabulary: a map's keys and aliases, or a list's texts.
std::vector<std::string> commandVocabulary(const base::Value& commands) {
    // The tables write a vocabulary either as a map or as a list. Entries of a list that are not
    // strings are left out.
    if (!commands.isList()) return commandNames(commands).names();
    std::vector<std::string> names;
    for (const auto& name : *commands.asList()) {
        if (name.isString()) names.push_back(name.asString());
    }
    return names;
}

} // namespace

// Splits at commas outside quotes and keeps the quotes: a="x,y",b=2 gives a="x,y" and b=2. An
// empty text gives one empty part, a trailing comma adds one, and an unclosed quote takes the rest
// into its part.
std::vector<std::string> splitOutside(std::string_view text) {
    std::vector<std::string> parts;
    std::string current;
    char quote = 0;
    for (char c : text) {
        if (quote) {
            // Only the quote character that opened the text closes it, so an apostrophe inside
            // double quotes is an ordinary character.
            if (c == quote) quote = 0;
            current += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            current += c;
        } else if (c == ',') {
            parts.push_back(std::move(current));
            // A string that was moved from has an unspecified value, so it is cleared before it
            // collects the next part.
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(std::move(current));
    return parts;
}

// Tells whether verb fits a command name in which "{n}" stands for a number or a name. With
// "tab.{n}", both "tab.3" and "tab.home" fit, while "tab." does not.
bool numberedCommand(std::string_view name, std::string_view verb) {
    if (name.find("{n}") == std::string_view::npos) return false;
    // The name and the marker are escaped alike, so the marker is still found whatever escaping
    // does to its braces, and a dot in the name matches only a dot.
    const std::string escaped = base::Regex::escape(name);
    const std::string marker = base::Regex::escape("{n}");
    std::string pattern = "^";
    for (std::size_t at = 0;;) {
        const std::size_t next = escaped.find(marker, at);
        pattern += escaped.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (next == std::string::npos) break;
        pattern += "(?:\\d+|[A-Za-z_][\\w-]*)";
        at = next + marker.size();
    }
    // The anchors make the whole verb count. The pattern depends on the name, so it is built on
    // each call, which the "{n}" test at the top limits to names that need it.
    return checkerPattern(pattern + "$").matches(verb);
}

// offset is where action begins in the source. The home and app: checks need only the project,
// while the command checks after them need the language tables.
void Checker::commands(std::string_view action, std::size_t offset, bool onNavigate) {
    const auto statements = actionStatements(action);
    if (project.pages && !project.pages->contains("home") && !onNavigate) {
        for (const auto& statement : statements) {
            if (statement != "home") continue;
            std::optional<RyxFix> write;
            // The fix replaces the entire action, so it is offered only when "home" is all there
            // is. With other statements beside it only the warning is given.
            if (base::trimAscii(action) == "home")
                write = fix(offset, offset + action.size(), "go:home", "write go:home", false);
            add("RYX141", RyxSeverity::warning,
                "\"home\" fetches the page home from the app's base, and this app has no home page.",
                pieceOffset(action, "home", offset), "To go back to the shelf, write go:home.", std::move(write));
        }
    }
    if (project.appDocs && !project.appDocs->empty()) {
        for (const auto& statement : statements) {
            if (!statement.starts_with("app:")) continue;
            // Reduces the target to a bare document name: "app:/shop?x=1" becomes "/shop?x=1",
            // then "shop?x=1", then "shop". An empty name, or one that still holds a slash, is not
            // looked up.
            std::string_view doc = base::trimAscii(std::string_view(statement).substr(4));
            if (doc.starts_with('/')) doc.remove_prefix(1);
            doc = doc.substr(0, doc.find_first_of("?#"));
            if (doc.empty() || doc.find('/') != std::string_view::npos) continue;
            auto entry = project.appDocs->find(doc);
            if (entry == project.appDocs->end()) continue;
            const std::string d(doc);
            // front() on an empty list is undefined, so a document without recorded refs gives an
            // empty example.
            const std::string first = entry->second.empty() ? "" : entry->second.front();
            add("RYX142", RyxSeverity::warning,
                "app:/" + d + " re-bases the app to /" + d + "/, and " + d +
                    " is one document beside its pages: its bare refs (" + joinNames(entry->second, "", "", ", ") +
                    ") will load from under it (/" + d + "/" + first + ").",
                pieceOffset(action, statement, offset),
                "Give " + d + " <config base_path=\"/\">, or point app: at the folder its pages are in.");
        }
    }
    const base::Value& spec = languageSpec();
    // Without the tables every command would look unknown, so the checks below are left out.
    if (!spec.isMap() || spec.asMap()->empty()) return;
    static const base::Regex elementCommand = checkerPattern(R"(^#([A-Za-z][\w-]*)\.([A-Za-z][\w.-]*))");
    const base::Value virtuals = virtualIds();
    const auto dbCommands = commandVocabulary(virtuals.get("db").get("commands"));
    const auto modelVerbs = commandVocabulary(virtuals.get("db").get("model_verbs"));
    const auto fxCommands = commandVocabulary(virtuals.get("fx").get("commands"));
    const OrderedNames universal = universalCommands();
    const std::vector<std::string> models(project.models.begin(), project.models.end());
    for (const auto& statement : statements) {
        const auto match = elementCommand.search(statement);
        if (!match || match->start() != 0) continue;
        const std::string id(match->text(statement, 1));
        const std::string verb(match->text(statement, 2));
        const std::size_t at = pieceOffset(action, match->text(statement), offset);
        auto warn = [&](std::string message, const std::vector<std::string>& suggestions) {
            add("RYX140", RyxSeverity::warning, std::move(message), at,
                suggestions.empty() ? "talvo ref has the commands."
                                    : "Did you mean " + joinNames(suggestions, "\"", "\"", " or ") + "?");
        };
        auto holds = [](const std::vector<std::string>& names, std::string_view name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        if (id == "db") {
            // Compared whole, dots included, before the verb is split into model and rest, so a
            // database command that contains a dot is not mistaken for a model.
            if (holds(dbCommands, verb)) continue;
            // Without a dot, find gives npos, so model becomes the whole verb and rest stays
            // empty.
            const std::size_t dot = verb.find('.');
            const std::string model = verb.substr(0, dot);
            const std::string rest = dot == std::string::npos ? "" : verb.substr(dot + 1);
            std::vector<std::string> matching;
            for (const auto& command : dbCommands) {
                if (command.starts_with(model + ".")) matching.push_back(command);
            }
            // The first part is shared with a real database command and no model has that name, so
            // this is read as a mistyped command. With a command "backup.start", "backup.strat" is
            // answered here and not as a missing model.
            if (dot != std::string::npos && !matching.empty() && !project.models.contains(model)) {
                warn("#db." + verb + ": not a database command (" + joinNames(matching, "#db.", "", ", ") + ").",
                     prefixed(near(verb, matching), "#db."));
            } else if (dot != std::string::npos) {
                // Has its own conditions and may report beside the verb check that follows.
                counterSet(model, rest, statement, at);
                // When no models are known the name cannot be judged, so only the verb is checked.
                if (project.models.empty() || project.models.contains(model)) {
                    if (!holds(modelVerbs, rest))
                        warn("#db." + model + "." + rest + ": not a database verb.",
                             prefixed(near(rest, modelVerbs), "#db." + model + "."));
                } else {
                    warn("#db." + model + ": no <model name=\"" + model + "\"> in this app.", near(model, models));
                }
            } else if (!project.models.contains(verb)) {
                // A single word may be meant as a command or as a model, so suggestions are drawn
                // from both.
                std::vector<std::string> candidates = dbCommands;
                candidates.insert(candidates.end(), models.begin(), models.end());
                warn("#db." + verb + ": not a database command (" + joinNames(dbCommands, "", "", ", ") +
                         ") or a declared model.",
                     near(verb, candidates));
            }
            continue;
        }
        if (id == "fx") {
            if (!holds(fxCommands, verb))
                warn("#fx." + verb + ": not an effect command.", prefixed(near(verb, fxCommands), "#fx."));
            continue;
        }
        // A universal command goes on to the check of its argument below. Another verb is measured
        // against the commands of the element's own tag and ends here.
        if (!universal.contains(verb)) {
            auto carried = project.ids.find(id);
            // The tag must be certain: an id that is unknown, or carried by several kinds of tag,
            // is passed over.
            if (carried == project.ids.end() || carried->second.size() != 1) continue;
            const std::string& tag = *carried->second.begin();
            const OrderedNames* commands = commandsOfTag(tag);
            // A tag with no listed commands gives nothing to compare with, so nothing is reported
            // for it.
            if (!commands || commands->empty() || commands->contains(verb)) continue;
            if (std::any_of(commands->begin(), commands->end(),
                            [&](const std::string& name) { return numberedCommand(name, verb); }))
                continue;
            warn("#" + id + "." + verb + ": <" + tag + "> has no ." + verb + " command.",
                 prefixed(near(verb, commands->names()), "#" + id + "."));
            continue;
        }
        std::vector<std::string> values;
        // Finds the entry whose name or alias is the verb and takes its allowed values. The first
        // such entry ends the search. An entry without a list leaves values empty, and then any
        // argument is accepted.
        for (const auto& [name, entry] : *universalCommandSpecs().asMap()) {
            bool named = name == verb;
            const base::Value aliases = entry.get("aliases");
            if (!named && aliases.isList()) {
                for (const auto& alias : *aliases.asList())
                    named = named || (alias.isString() && alias.asString() == verb);
            }
            if (!named) continue;
            const base::Value list = entry.get("values");
            if (list.isList()) {
                for (const auto& value : *list.asList()) {
                    if (value.isString()) values.push_back(value.asString());
                }
            }
            break;
        }
        // The text right after the matched "#id.verb". Only a colon here introduces an argument.
        const std::string_view after = std::string_view(statement).substr(match->end());
        if (!after.starts_with(':') || values.empty()) continue;
        const std::string argument(base::trimAscii(after.substr(1)));
        static const base::Regex numberedTail = checkerPattern(R"((-\d+)+$)");
        // Drops trailing numbers before the comparison, so "fade-200-50" is looked up as "fade".
        // The message keeps the argument as written.
        const std::string base = numberedTail.replaceAll(argument, "");
        if (holds(values, base)) continue;
        warn("#" + id + "." + verb + ":" + argument + ": " + verb + " takes " + joinNames(values, "", "", ", ") + ".",
             prefixed(near(base, values), "#" + id + "." + verb + ":"));
    }
}

void Checker::counterSet(const std::string& model, std::string_view verb, std::string_view statement,
                         std::size_t offset) {
    auto fields = project.counters.find(model);
    if (fields == project.counters.end() || fields->second.empty() || verb != "update") return;
    const std::size_t colon = statement.find(':');
    if (colon == std::string_view::npos) return;
    // Splitting outside quotes keeps a comma in a quoted value from being read as the start of
    // another assignment.
    for (const auto& part : splitOutside(statement.substr(colon + 1))) {
        const std::size_t eq = part.find('=');
        if (eq == std::string::npos) continue;
        const std::string field(base::trimAscii(std::string_view(part).substr(0, eq)));
        const std::string value(base::trimAscii(std::string_view(part).substr(eq + 1)));
        if (!fields->second.contains(field)) continue;
        // Accepts the field itself, with any dotted prefix after the "$", plus or minus a plain
        // number: "$count - 1" and "$row.count + 1.5" count, "$row.other + 1" does not. The field
        // name is escaped because it becomes part of the pattern.
        const auto counting =
            checkerPattern("^\\$(?:\\w+\\.)*" + base::Regex::escape(field) + "\\s*[-+]\\s*\\d+(?:\\.\\d+)?$");
        if (counting.matches(value)) continue;
        add("RYX325", RyxSeverity::warning,
            field + " is a counter on " + model + ": \"" + field + "=" + value +
                "\" sets it, and a counter syncs what each device adds, so two devices that each set it to 3 offline "
                "end at 6.",
            offset,
            "Count with #db." + model + ".increment:<id>," + field + " (or " + field + "=$row." + field + " + 1).");
    }
}

// Reports a bare page reference that would put a whole app or screen into the element. wholePages
// maps a page name without its extension to its kind.
void Checker::wholePageSwap(const El& element, std::string_view action, std::size_t offset) {
    if (!project.wholePages || project.wholePages->empty()) return;
    if (std::string_view(element.tag) == "navigate" || std::string_view(element.tag) == "bottom-nav-item" ||
        std::string_view(element.tag) == "tab")
        return;
    static const base::Regex target = checkerPattern(R"(\starget\s*=)");
    static const base::Regex swapsNothing = checkerPattern(R"(\sswap\s*=\s*["']?none)");
    static const base::Regex pageName = checkerPattern(R"(^[A-Za-z0-9_][\w\-.]*$)");
    const std::string_view openTag = std::string_view(source).substr(element.start, element.end - element.start);
    // An element that names a target, or swaps nothing, does not receive the page itself. Both
    // patterns require a blank before the name, so "data-target=" is not taken for "target=".
    if (target.contains(openTag) || swapsNothing.contains(openTag)) return;
    for (const auto& statement : actionStatements(action)) {
        std::string_view s = base::trimAscii(statement);
        for (std::string_view scheme : {"file:", "get:", "post:"}) {
            if (s.starts_with(scheme)) s.remove_prefix(scheme.size());
        }
        // A leading slash marks a path rather than a page name, except after "file:". So "/shop"
        // and "get:/shop" are skipped, while "file:/shop" goes on as "shop".
        if (s.starts_with('/') && !statement.starts_with("file:")) continue;
        if (s.starts_with('/')) s.remove_prefix(1);
        const std::string page(s.substr(0, s.find_first_of("?#")));
        // No colon or slash fits this pattern, so statements such as "go:home" and nested paths
        // drop out here.
        if (!pageName.matches(page)) continue;
        // The lookup uses the part before the first dot, so "shop.html" is found under "shop". The
        // messages keep the extension.
        auto kind = project.wholePages->find(page.substr(0, page.find('.')));
        if (kind == project.wholePages->end()) continue;
        const std::size_t at = pieceOffset(action, statement, offset);
        if (kind->second != "screen") {
            add("RYX153", RyxSeverity::warning,
                page + " is a whole app: app:" + page +
                    " replaces the app with it; a bare URL swaps it into this element.",
                at,
                "Swapped into <" + element.tag +
                    ">, a whole <app> has no page to fill: the engine draws a notice there instead.");
            continue;
        }
        std::optional<RyxFix> write;
        // As the fix rewrites the whole action, it is offered only when this statement is the only
        // one.
        if (base::trimAscii(action) == base::trimAscii(statement))
            write = fix(offset, offset + action.size(), "navigate:" + page, "write navigate:" + page, false);
        add("RYX153", RyxSeverity::warning,
            page + " is a whole screen: navigate:" + page + " pushes it; a bare URL swaps it into this element.", at,
            "Swapped into <" + element.tag +
                ">, a whole <screen> has no page to fill: the engine draws a notice there instead.",
            std::move(write));
    }
}

void Checker::wordOperators(std::string_view where, std::size_t offset) {
    // The lookbehind leaves out words that are part of a name, such as "$in", "#or" or "row.is".
    // "not in" comes before "in" and "not" so that the pair is reported as one operator.
    static const base::Regex detector =
        checkerPattern(R"((?<![\w$#.])(not\s+in|in|not|and|or|is|like)(?![\w\x{0}]))", true);
    static const base::Regex literal = checkerPattern(R"("[^"]*"|'[^']*')");
    // Literals are overwritten with blanks of the same length, so 'salt and pepper' hides its
    // "and" while offsets in blanked remain valid in where.
    std::string blanked(where);
    std::vector<std::string> literals;
    for (const auto& match : literal.findAll(where)) {
        std::fill(blanked.begin() + match.start(), blanked.begin() + match.end(), ' ');
        literals.emplace_back(match.text(where));
    }
    // The first word operator gives the position. A where gets one report, however many it holds.
    const auto found = detector.search(blanked);
    if (!found) return;
    std::size_t index = 0;
    // Each literal becomes its index between two NUL characters, so the steps cannot change its
    // content yet can still treat it as an operand. The same pattern over the same text yields the
    // order in which literals was filled.
    std::string rewrite = literal.replaceAll(where, [&](std::string_view, const base::RegexMatch&) {
        return std::string(1, '\0') + std::to_string(index++) + std::string(1, '\0');
    });
    // The order matters: "id not in $list and done" first becomes "!($list contains id) and done"
    // and then gets its "&&". If the plain "in" step ran first, it would take "not" as the left
    // operand.
    static const std::pair<base::Regex, std::string_view> steps[] = {
        {checkerPattern(R"((\x{0}\d+\x{0}|[$#]?[\w.]+)\s+not\s+in\s+(\x{0}\d+\x{0}|[$#]?[\w.]+))", true),
         "!($2 contains $1)"},
        {checkerPattern(R"((\x{0}\d+\x{0}|[$#]?[\w.]+)\s+in\s+(\x{0}\d+\x{0}|[$#]?[\w.]+))", true), "$2 contains $1"},
        {checkerPattern(R"((?<![\w$#.])not\s*(?=\())", true), "!"},
        {checkerPattern(R"((?<![\w$#.])and(?!\w))", true), "&&"},
        {checkerPattern(R"((?<![\w$#.])or(?!\w))", true), "||"},
    };
    for (const auto& [pattern, replacement] : steps) rewrite = pattern.replaceAll(rewrite, replacement);
    // "is", "like" and a "not" without a parenthesis have no step, so they are still found here
    // and no rewrite is offered. The test must precede the return of the literals, whose text may
    // contain such words.
    const bool usable = !detector.contains(rewrite);
    static const base::Regex marker = checkerPattern(R"(\x{0}(\d+)\x{0})");
    rewrite = marker.replaceAll(rewrite, [&](std::string_view subject, const base::RegexMatch& match) {
        const std::size_t i = std::stoul(std::string(match.text(subject, 1)));
        return i < literals.size() ? literals[i] : std::string();
    });
    static const base::Regex blanks = checkerPattern(R"(\s+)");
    // Brings the operator to one form for the message, so "NOT   IN" is shown as "not in".
    const std::string op = blanks.replaceAll(base::toLowerAscii(found->text(blanked)), " ");
    const std::size_t at = offset + found->start();
    const std::string message = "\"" + op + "\" is not a RYX operator: this where matches no row.";
    if (usable) {
        add("RYX155", RyxSeverity::error, message, at, "Write " + rewrite + ".",
            fix(offset, offset + where.size(), rewrite, "write " + rewrite, false));
    } else {
        add("RYX155", RyxSeverity::error, message, at,
            "The operators are || && ! ( ) == != <= >= < > and contains (where=\"!($list contains id)\").");
    }
}

} // namespace talvo_core
