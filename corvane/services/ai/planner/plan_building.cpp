// Plan building: the planner model's tool calls turned into a checked plan of targets. Paths are
// confined and normalised, an edit of a file the request names only as a link target moves to the
// file that holds the link, restatements that invent syntax or lose the user's literals give way to
// the user's words, style changes are completed from the request, instructions with several changes
// are split, and changes that need no writer model carry their exact operations.

#include "base/ascii.h"
#include "corvane/services/ai/generator/create_aware_validator.h"
#include "corvane/services/ai/markup/ryx_patterns.h"
#include "corvane/services/ai/markup/ryx_style_repairs.h"
#include "corvane/services/ai/planner/brain_planner.h"
#include "corvane/services/ai/planner/planner_arguments.h"
#include "corvane/services/ai/project/project_shape.h"
#include "corvane/services/ai/workspace/workspace.h"
#include "talvo_core/src/language/ryx_vocabulary.h"

#include <algorithm>
#include <map>
#include <set>

namespace corvane {

namespace {

// Alternation spliced into two patterns of splitChanges: the lookahead that finds where a change
// starts and the test that a piece leads with a verb. Sharing one list keeps both in step, so text
// cut off before a verb is recognised as a change of its own. Entries are read as regex text.
constexpr std::string_view kVerbs =
    "change|add|make|remove|delete|set|replace|move|put|wrap|insert|swap|turn|give|rename|drop|show|hide";

std::string upperFirst(std::string text) {
    if (!text.empty()) text[0] = base::toUpperAscii(text[0]);
    return text;
}

std::string lowerFirst(std::string text) {
    if (!text.empty()) text[0] = base::toLowerAscii(text[0]);
    return text;
}

// "file" is consulted only when the call has no "path". An empty result covers a missing, blank or
// refused path alike, and toPlan skips such a call.
std::string pathArgument(const base::ValueMap& arguments) {
    std::optional<std::string> path = argumentTextAt(arguments, "path");
    if (!path) path = argumentTextAt(arguments, "file");
    return BrainWorkspacePlanner::ryxPath(path.value_or(""));
}

std::size_t callsNamed(const std::vector<ToolCall>& calls, std::string_view name) {
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const ToolCall& call) { return call.name == name; }));
}

/// A name the description uses (an attribute before "=", a tag after "<") that the request never
/// wrote: the model invented syntax.
bool inventedSyntax(std::string_view description, std::string_view loweredRequest) {
    // Group 1 is an attribute name before "=", group 2 a tag name after "<"; exactly one of them
    // is set per match.
    static const base::Regex names = ryxPattern(R"(([A-Za-z][\w-]*)\s*=|<([A-Za-z][\w-]*))");
    for (const base::RegexMatch& match : names.findAll(description)) {
        const std::string_view name = match.group(1) ? match.text(description, 1) : match.text(description, 2);
        // The lookup is a plain substring test, so part of a longer word counts as written. For
        // the request "add a login button", a description with <Button onPress=...> passes on
        // "button" and fails on "onpress".
        if (loweredRequest.find(base::toLowerAscii(name)) == std::string_view::npos) return true;
    }
    return false;
}

/// Two or more of the request's literals missing from the description: the model lost content.
bool lostContent(std::string_view description, std::string_view request) {
    // One missing literal is tolerated as rewording; the second makes toPlan use the request
    // itself. The comparison is exact, including case.
    int lost = 0;
    for (const std::string& literal : instructionLiterals(request))
        if (description.find(literal) == std::string_view::npos) ++lost;
    return lost >= 2;
}

/// The add and remove lists of one "set_style" call completed from the request's own words.
void completeFromRequest(std::string_view loweredRequest, std::vector<std::string>& add,
                         std::vector<std::string>& remove) {
    // Only words with at least one hyphen are candidates, such as "font-bold"; a style word
    // without a hyphen is never picked up from the request.
    static const base::Regex tokens = ryxPattern(R"(\b[a-z]+(?:-[a-z0-9]+)+\b)");
    static const base::Regex normalWeight = ryxPattern(R"(\b(normal|regular) weight\b)");
    static const base::Regex notThin = ryxPattern(R"(\bnot (so )?(thin|light)\b)");
    static const base::Regex notBold = ryxPattern(R"(\bnot (so )?bold\b)");
    for (const base::RegexMatch& match : tokens.findAll(loweredRequest)) {
        const std::string token(match.text(loweredRequest));
        // A word the model already placed in either list stays where it is, so a word it wants
        // removed is not added back here. Hyphenated words outside the style vocabulary are
        // ordinary prose.
        if (listHolds(add, token) || listHolds(remove, token) || !talvo_core::styleTokenKnown(token)) continue;
        // A removal word up to 20 characters before the token, with no full stop between, means
        // the user wants it gone: in "remove the rounded-lg" the gap is " the ", so rounded-lg is
        // not added. The token is escaped because it becomes part of the pattern.
        const base::Regex removed =
            ryxPattern(R"(\b(remove|without|drop|no)\b[^.]{0,20}\b)" + base::Regex::escape(token));
        if (removed.search(loweredRequest)) continue;
        add.push_back(token);
    }
    const bool normal = normalWeight.search(loweredRequest).has_value();
    // Words in either list are skipped, so this step never repeats a removal and never removes a
    // word that is also being added.
    const auto removeAll = [&](std::initializer_list<std::string_view> words) {
        for (std::string_view word : words)
            if (!listHolds(remove, word) && !listHolds(add, word)) remove.emplace_back(word);
    };
    // The element's present weight is not known here, so every weight on the unwanted side is
    // listed. "Normal weight" clears both the thin and the bold side, and is the only wording that
    // also adds font-normal; "not so bold" just removes the four bold weights.
    if (normal || notThin.search(loweredRequest)) removeAll({"font-thin", "font-extralight", "font-light"});
    if (normal || notBold.search(loweredRequest))
        removeAll({"font-bold", "font-semibold", "font-extrabold", "font-black"});
    if (normal && !listHolds(add, "font-normal")) add.emplace_back("font-normal");
}

/// The targets being built, with what later calls look up kept by path, so a reply of thousands
/// of calls is built in one pass.
struct PlanTargets {
    std::vector<TargetFile> list;
    std::set<std::string, std::less<>> requestEdits;      // paths with a target whose instruction is the request
    std::map<std::string, std::size_t, std::less<>> free; // per path, its last target without style or replace
    std::string_view request;

    // Every target must enter through here, because the two lookups are updated along with the
    // list. The list only grows, which keeps the stored indexes valid.
    void add(TargetFile target) {
        if (target.instruction == request) requestEdits.insert(target.path);
        // The index is the size before the push, and the path is read before the target is moved
        // from. A later target for the same path overwrites the entry, so the lookup gives the
        // most recent one.
        if (!target.style && !target.replace) free[target.path] = list.size();
        list.push_back(std::move(target));
    }
};

/// A call that becomes a plain edit carrying the user's request, once per path.
void addPlainEdit(PlanTargets& targets, const std::string& path) {
    // The path is also present when a create or edit call already carries the whole request, so
    // several rejected calls for one file lead to a single edit.
    if (targets.requestEdits.contains(path)) return;
    targets.add(TargetFile::of(path, FileOp::edit, std::string(targets.request)));
}

// Builds both an exact StyleOp and a sentence saying the same thing. Adding font-bold to the text
// Title gives: Add font-bold to the style of "Title". Change nothing else.
void addStyle(const ToolCall& call, const std::string& path, std::size_t styleCalls, PlanTargets& targets) {
    const std::string_view request = targets.request;
    const base::ValueMap& args = call.arguments;
    std::vector<std::string> add = fixStyleTokens(argumentWords(args.get("add")));
    std::vector<std::string> remove = argumentWords(args.get("remove"));
    // Completion runs only for a lone set_style call. With two calls for "make the title font-bold
    // and the card rounded-lg", each element would otherwise receive both classes.
    if (!request.empty() && styleCalls == 1) completeFromRequest(base::toLowerAscii(request), add, remove);
    // One unsound added word discards the whole style operation, and the user's own words go out
    // as a plain edit. Without a request there is nothing to fall back on, so the call is kept.
    if (!request.empty() &&
        std::any_of(add.begin(), add.end(), [](const std::string& word) { return !styleTokenSound(word); })) {
        addPlainEdit(targets, path);
        return;
    }
    StyleOp op;
    op.text = argumentTextAt(args, "text");
    op.hasClass = cleanClass(args.get("has_class"));
    op.allText = argumentTrue(args.get("all_text"));
    std::string subject;
    // When a call gives several ways to find the element, the sentence names just one: all text
    // first, then the class, then the text. The operation keeps all of them.
    if (op.allText) subject = "every line of text";
    else if (op.hasClass && !op.hasClass->empty()) subject = "the element with " + *op.hasClass;
    else subject = "\"" + op.text.value_or("null") + "\"";
    std::string instruction;
    if (!add.empty()) instruction += "Add " + joinTexts(add, " ") + " to the style of " + subject + ". ";
    if (!remove.empty()) instruction += "Remove " + joinTexts(remove, " ") + " from the style of " + subject + ". ";
    instruction += "Change nothing else.";
    // The lists are moved only now, since the sentence above still reads them.
    op.add = std::move(add);
    op.remove = std::move(remove);
    TargetFile target = TargetFile::of(path, FileOp::edit, std::move(instruction));
    target.style = std::move(op);
    targets.add(std::move(target));
}

void addData(const ToolCall& call, const std::string& path, PlanTargets& targets) {
    const base::ValueMap& args = call.arguments;
    DataOp data;
    data.rows = argumentObjects(args.get("rows"));
    const base::Value fields = args.get("fields");
    // An explicit list fixes the fields and their order. Otherwise they are gathered from the row
    // keys at first sight: rows with name and price, then name and stock, give name, price, stock.
    if (fields.isList()) {
        for (const base::Value& field : *fields.asList()) data.fields.push_back(argumentText(field));
    } else {
        std::set<std::string, std::less<>> seen;
        for (const base::ValueMap& row : data.rows)
            for (const auto& [key, value] : row)
                if (seen.insert(key).second) data.fields.push_back(key);
    }
    data.model = argumentTextAt(args, "model").value_or("");
    // Data joins the latest earlier target of the same file that has no style or replace
    // operation, so an edit followed by its data stays one target. Only earlier calls are seen,
    // which makes the order of calls matter. With no such target, the data gets its own edit with
    // an empty instruction.
    if (auto last = targets.free.find(path); last != targets.free.end()) {
        targets.list[last->second].data = std::move(data);
        return;
    }
    TargetFile target = TargetFile::of(path, FileOp::edit, "");
    target.data = std::move(data);
    targets.add(std::move(target));
}

void addReplace(const ToolCall& call, const std::string& path, PlanTargets& targets) {
    const std::string_view request = targets.request;
    const base::ValueMap& args = call.arguments;
    ReplaceOp op;
    op.ryx = argumentTextAt(args, "ryx").value_or("");
    op.tag = argumentTextAt(args, "tag");
    op.text = argumentTextAt(args, "text");
    // A text to search for that the request never mentions, ignoring case and outer blanks, was
    // not taken from the user, so the replacement is dropped for a plain edit. Blank text does not
    // trigger this.
    if (!request.empty() && op.text) {
        const std::string wanted = base::toLowerAscii(base::trimAscii(*op.text));
        if (!wanted.empty() && base::toLowerAscii(request).find(wanted) == std::string::npos) {
            addPlainEdit(targets, path);
            return;
        }
    }
    op.hasClass = cleanClass(args.get("has_class"));
    // Only the hints that are present enter the sentence: tag Button with text Save reads <Button>
    // containing "Save".
    std::vector<std::string> parts;
    if (op.tag && !op.tag->empty()) parts.push_back("<" + *op.tag + ">");
    if (op.text && !op.text->empty()) parts.push_back("containing \"" + *op.text + "\"");
    if (op.hasClass && !op.hasClass->empty()) parts.push_back("with " + *op.hasClass);
    TargetFile target = TargetFile::of(path, FileOp::edit,
                                       "Replace the element " + joinTexts(parts, " ") +
                                           ", and everything inside it, with exactly this RYX: " + op.ryx);
    target.replace = std::move(op);
    targets.add(std::move(target));
}

void addEdit(const ToolCall& call, const std::string& path, const std::vector<ToolCall>& calls, std::size_t editCalls,
             PlanTargets& targets) {
    const std::string_view request = targets.request;
    std::optional<std::string> change = argumentTextAt(call.arguments, "change");
    if (!change) change = argumentTextAt(call.arguments, "instruction");
    std::string instruction = change.value_or("");
    // Only a single edit looks at the other calls, so this stays one pass.
    const auto alone = [&] {
        // The caller asks this only when there is a single edit_file call, so the name test passes
        // over that call itself. What remains is whether a call of another kind touches the same
        // file.
        return std::all_of(calls.begin(), calls.end(), [&](const ToolCall& other) {
            return other.name == "edit_file" || pathArgument(other.arguments) != path;
        });
    };
    // A lone edit takes the user's words over the model's restatement. If another call already
    // handles part of the request in this file, the whole request would ask for that part twice,
    // so the model's narrower wording stays.
    if (!request.empty() && editCalls == 1 && alone()) instruction = std::string(request);
    // Each piece becomes its own target, in the order written. Pieces that state an exact removal
    // also carry the operation; the others have only their instruction.
    for (std::string& piece : splitChanges(instruction)) {
        TargetFile target = TargetFile::of(path, FileOp::edit, piece);
        target.style = styleOpFrom(piece);
        target.removeWords = wordsToRemoveFrom(piece);
        targets.add(std::move(target));
    }
}

/// Whether the rest of a change after a removal goes on to another change.
bool goesOnToAnotherChange(std::string_view rest) {
    // The verb counts at the very start of the rest or after "and" or "then": " and make it blue"
    // goes on, " from the header" does not.
    static const base::Regex another = ryxPattern(R"((^\s*|\b(and|then)\s+)(add|make|change|set|put|move|replace)\b)");
    return another.search(base::toLowerAscii(rest)).has_value();
}

} // namespace

std::string BrainWorkspacePlanner::ryxPath(std::string_view path) {
    static const base::Regex extension = ryxPattern(R"(\.\w+$)");
    // Confinement comes before the extension is touched, and a refused path becomes empty, which
    // callers treat as no path.
    const std::optional<std::string> confined = confinedPath(base::toLowerAscii(base::trimAscii(path)));
    if (!confined) return {};
    if (confined->ends_with(".ryx")) return *confined;
    // Only the last extension is replaced, and a name without one simply gains it: "home.tsx" and
    // "home" both give "home.ryx", "home.test.tsx" gives "home.test.ryx".
    return extension.replaceAll(*confined, "") + ".ryx";
}

std::optional<std::string> cleanClass(const base::Value& value) {
    if (value.isNone()) return std::nullopt;
    static const base::Regex styleValue = ryxPattern(R"re(style\s*=\s*"([^"]*)")re");
    static const base::Regex marks = ryxPattern(R"(["'.])");
    std::string text(base::trimAscii(argumentText(value)));
    // The attribute's value has to be taken out before the quotes are stripped, since the pattern
    // relies on them: style="bg-red-500 p-4" becomes bg-red-500 p-4 here and bg-red-500 at the
    // end.
    if (auto match = styleValue.search(text)) text = std::string(match->text(text, 1));
    text = std::string(base::trimAscii(marks.replaceAll(text, "")));
    if (text.empty()) return std::nullopt;
    // With no blank the position is npos, and substr then returns the whole text.
    const std::size_t blank = text.find_first_of(" \t\n\r\f\v");
    return text.substr(0, blank);
}

std::string BrainWorkspacePlanner::notTheLinkTarget(const std::string& path, std::string_view request,
                                                    const Workspace& workspace) {
    // toPlan skips this wrapper and calls linkHolder directly, so a long request is lower-cased
    // once rather than for each call.
    return linkHolder(path, base::toLowerAscii(request), workspace);
}

// Expects the request already lower-cased. For "add a button to the home screen that opens
// profile" and the path profile.ryx, the link phrase is found, profile is named nowhere else, and
// home.ryx is returned if the workspace has it.
std::string BrainWorkspacePlanner::linkHolder(const std::string& path, std::string_view lowered,
                                              const Workspace& workspace) {
    static const base::Regex ryxEnd = ryxPattern(R"(\.ryx$)");
    const std::string stem = base::toLowerAscii(ryxEnd.replaceAll(path, ""));
    // Without the stem in the request no link pattern can match; most calls end here at once.
    if (stem.empty() || lowered.find(stem) == std::string_view::npos) return path;
    const std::string escaped = base::Regex::escape(stem);
    const base::Regex link = ryxPattern(R"(\b(?:opens?|open up|goes to|go to|links? to|navigates? to|takes you to|)"
                                        R"(leads to)\s+(?:the\s+)?)" +
                                        escaped + R"((?:\.ryx)?\b)");
    if (!link.search(lowered)) return path;
    // Cutting out the link phrases shows whether the file is also named in its own right. "On the
    // profile screen, add a button that opens profile" still has "profile screen" afterwards, so
    // the path is kept.
    const std::string rest = link.replaceAll(lowered, " ");
    // A name counts only when followed by ".ryx", " screen" or " page", so an ordinary word that
    // happens to equal a file's name does not redirect the edit.
    const auto named = [&](const std::string& escapedStem, std::string_view text) {
        return ryxPattern(R"(\b)" + escapedStem + R"((?:\.ryx| screen| page)\b)").search(text).has_value();
    };
    if (named(escaped, rest)) return path;
    for (const std::string& other : workspace.paths()) {
        if (other == path) continue;
        const std::string otherStem = base::toLowerAscii(ryxEnd.replaceAll(other, ""));
        // The plain search comes first so that a pattern is compiled only for files whose name
        // occurs in the request. The first file that qualifies, in workspace order, wins.
        if (otherStem.empty() || lowered.find(otherStem) == std::string_view::npos) continue;
        if (named(base::Regex::escape(otherStem), lowered)) return other;
    }
    // The button that opens the screen is in the file the developer has open, unless that is the
    // link's target itself; then in the entry file.
    if (const std::optional<std::string>& active = workspace.activePath();
        active && *active != path && workspace.has(*active))
        return *active;
    // With no entry file either, the original path stands.
    return entryFileOf(workspace.paths()).value_or(path);
}

std::optional<Plan> BrainWorkspacePlanner::toPlan(const std::vector<ToolCall>& calls, const Workspace& workspace,
                                                  std::string_view request) {
    if (calls.empty()) return std::nullopt;
    // One such call anywhere decides the whole reply: the other calls are dropped and the plan has
    // no targets.
    if (callsNamed(calls, "answer_question") > 0) return Plan{true, {}, true};
    // Counted over the whole reply before the loop, because how a call is handled depends on
    // whether it is the only one of its kind.
    const std::size_t createCalls = callsNamed(calls, "create_file");
    const std::size_t styleCalls = callsNamed(calls, "set_style");
    const std::size_t editCalls = callsNamed(calls, "edit_file");
    const std::string loweredRequest = base::toLowerAscii(request);
    std::set<std::string, std::less<>> seen;
    PlanTargets targets;
    targets.request = request;
    for (const ToolCall& call : calls) {
        std::string path = pathArgument(call.arguments);
        if (path.empty()) continue;
        const bool create = call.name == "create_file";
        // A create call keeps its path, since the screen a new link opens may be the very file to
        // create. Other calls are redirected before the path is recorded, so duplicates are judged
        // by the final path.
        if (!create) path = linkHolder(path, loweredRequest, workspace);
        const bool known = !seen.insert(path).second;
        // A create is dropped once any earlier call has claimed its path, while edits to a known
        // path still go through.
        if (create && known) continue;
        if (create) {
            std::optional<std::string> description = argumentTextAt(call.arguments, "description");
            if (!description) description = argumentTextAt(call.arguments, "instruction");
            std::string instruction = description.value_or("a screen");
            // The whole request replaces the description only for a lone create call; with
            // several, each new file would be told to contain everything.
            if (!request.empty() && createCalls == 1 &&
                (inventedSyntax(instruction, loweredRequest) || lostContent(instruction, request)))
                instruction = std::string(request);
            // Creating a file that already exists is planned as an edit of it.
            targets.add(
                TargetFile::of(path, workspace.has(path) ? FileOp::edit : FileOp::create, std::move(instruction)));
        } else if (call.name == "set_style") {
            addStyle(call, path, styleCalls, targets);
        } else if (call.name == "set_data") {
            addData(call, path, targets);
        } else if (call.name == "replace_element") {
            addReplace(call, path, targets);
        } else if (call.name == "edit_file") {
            addEdit(call, path, calls, editCalls, targets);
        }
    }
    // Calls were present but none could be used; the empty result lets the offline router take
    // over.
    if (targets.list.empty()) return std::nullopt;
    return Plan{false, std::move(targets.list), true};
}

std::vector<std::string> splitChanges(std::string_view instruction) {
    // A separator is a cut only when a listed verb and then a word like "the" or "it" follow, so
    // "icons and labels" stays whole. The lookahead consumes nothing, which leaves the verb at the
    // head of the next piece.
    static const base::Regex changeStart =
        ryxPattern(std::string(R"((?:(?<=[.!;])\s+|,\s*(?:and\s+|then\s+)?|\s+and\s+then\s+|\s+and\s+)(?=()") +
                       std::string(kVerbs) + R"()\s+(the|a|an|all|it|every|its|this|that|just)\b))",
                   true);
    static const base::Regex verbLed = ryxPattern("^(" + std::string(kVerbs) + ")\\b", true);
    static const base::Regex scoped = ryxPattern(R"(^(in|on|inside|under|below|above|for|within)\b)", true);
    static const base::Regex trailingCommas = ryxPattern(R"([,\s]+$)");
    static const base::Regex trailingStops = ryxPattern(R"([.\s]+$)");
    const std::vector<std::string> whole{std::string(instruction)};
    std::vector<std::string> changes;
    std::string carry;
    std::optional<std::string> scope;
    // With "On the profile screen, change the title and remove the icon", the first piece has no
    // verb and is carried. The results are "On the profile screen, change the title" and "Remove
    // the icon, on the profile screen."
    for (const std::string& raw : changeStart.split(instruction)) {
        std::string piece(base::trimAscii(raw));
        if (piece.empty()) continue;
        if (!verbLed.search(piece)) {
            carry += (carry.empty() ? "" : " ") + piece;
            continue;
        }
        // Only text before the first change that opens with a place word becomes a scope. Other
        // leading text is still put before the first change but is not repeated on later ones.
        if (changes.empty() && scoped.search(carry)) scope = trailingCommas.replaceAll(carry, "");
        if (!carry.empty()) piece = carry + ", " + piece;
        else if (scope && !changes.empty())
            piece = trailingStops.replaceAll(piece, "") + ", " + lowerFirst(*scope) + ".";
        changes.push_back(upperFirst(std::move(piece)));
        carry.clear();
    }
    if (!carry.empty()) {
        // No piece leads with a verb, as in "the title is too small", so the text is returned
        // untouched.
        if (changes.empty()) return whole;
        changes.back() += " " + carry;
    }
    // One change needs no split, and more than four are kept together; either way the original
    // wording comes back, without the capitals added above.
    if (changes.size() < 2 || changes.size() > 4) return whole;
    return changes;
}

// For "remove bg-gray-700 and rounded-lg from the card" both classes go into the removal list.
// Each class must contain a hyphen, so "remove the icon from the card" does not match and is left
// to its instruction.
std::optional<StyleOp> styleOpFrom(std::string_view change) {
    static const base::Regex removeClasses = ryxPattern(
        R"(^\s*remove (?:the )?((?:[a-z][\w:/#.-]*-[\w:/#.-]+)(?:(?:,\s*|\s+and\s+|\s+)(?:[a-z][\w:/#.-]*-[\w:/#.-]+))*))"
        R"((?: class(?:es)?)? from (?:the |its )?(.+?)(?:[,.;]|$))",
        true);
    static const base::Regex leaves = ryxPattern(R"(^(leav|keep|chang|do not|don))");
    static const base::Regex goesOn =
        ryxPattern(R"(\b(and|then)\s+(add|make|change|set|put|move|give|replace)\b)", true);
    static const base::Regex classWord = ryxPattern(R"([a-z][\w:/#.-]*-[\w:/#.-]+)", true);
    const auto match = removeClasses.search(change);
    if (!match) return std::nullopt;
    const std::string rest = base::toLowerAscii(base::trimAscii(change.substr(match->end())));
    // Text after the match may only be a reminder such as "leave the rest". Anything else could be
    // a further change that an exact operation would silently lose.
    if (!rest.empty() && !leaves.search(rest)) return std::nullopt;
    // The place runs on to the first comma, full stop or semicolon, so "the card and make it blue"
    // is captured as one place and has to be checked here.
    if (goesOn.search(match->text(change, 2))) return std::nullopt;
    const std::string_view classes = match->text(change, 1);
    StyleOp op;
    for (const base::RegexMatch& word : classWord.findAll(classes)) op.remove.emplace_back(word.text(classes));
    if (op.remove.empty()) return std::nullopt;
    // The place as worded is not stored; the element is identified by the first class being
    // removed.
    op.hasClass = op.remove.front();
    return op;
}

std::optional<std::vector<std::string>> wordsToRemoveFrom(std::string_view change) {
    static const base::Regex bare =
        ryxPattern(R"re(^\s*(?:[^,"“]{0,60},\s*)?(?:remove|drop|delete|take out)\s+(?:the\s+)?(?:words?|labels?)\s+)re"
                   R"re(([a-z][\w'-]*(?:\s*(?:/|,|\band\b|\bor\b)\s*[a-z][\w'-]*)+)(?=[\s,.;]|$))re",
                   true);
    // Must accept the same separators as the bare pattern, or a list matched there would come
    // apart differently here.
    static const base::Regex separator = ryxPattern(R"(\s*(?:/|,|\band\b|\bor\b)\s*)", true);
    static const base::Regex place =
        ryxPattern(R"(^(in|on|at|under|below|above|from|for|of|to|the|inside|within)$)", true);
    static const base::Regex verb = ryxPattern(R"(^(make|add|change|set|put|move|replace|show|hide|turn|give)$)", true);
    static const base::Regex quotedForm = ryxPattern(
        R"re(^\s*(?:[^,"“]{0,60},\s*)?(?:remove|drop|delete|take out)\s+(?:the\s+)?(?:words?|labels?|text)\s+)re"
        R"re(((?:["“][^"”]+["”][,\s]*(?:and\s+)?)+))re",
        true);
    static const base::Regex quoted = ryxPattern(R"re(["“]([^"”]+)["”])re");
    if (auto match = bare.search(change); match && !goesOnToAnotherChange(change.substr(match->end()))) {
        std::vector<std::string> words;
        bool stopped = false;
        for (const std::string& piece : separator.split(match->text(change, 1))) {
            // The list pattern can swallow a place word: "remove the labels Save, Cancel, in the
            // header" captures "in" as a third item. The list ends there and keeps Save and
            // Cancel.
            if (place.search(piece)) break;
            // In "remove the words Save and Cancel, make it blue" the capture includes "make", so
            // the check on the remaining text sees only " it blue". Finding the verb here rejects
            // the change as an exact removal.
            if (verb.search(piece)) {
                stopped = true;
                break;
            }
            if (!piece.empty()) words.push_back(piece);
        }
        if (stopped) return std::nullopt;
        // With fewer than two words left, the quoted form below still gets its chance.
        if (words.size() >= 2) return words;
    }
    // Quotes mark the words beyond doubt, so a single one is enough here, and "text" is accepted
    // beside "words" and "labels". The words keep the case they were written in.
    if (auto match = quotedForm.search(change); match && !goesOnToAnotherChange(change.substr(match->end()))) {
        const std::string_view inside = match->text(change, 1);
        std::vector<std::string> words;
        for (const base::RegexMatch& word : quoted.findAll(inside)) words.emplace_back(word.text(inside, 1));
        if (words.empty()) return std::nullopt;
        return words;
    }
    return std::nullopt;
}

} // namespace corvane
