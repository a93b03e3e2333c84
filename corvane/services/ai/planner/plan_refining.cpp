// The two refinements of a built plan by the planner model: a request that lists what the app keeps
// gets its rows extracted as one database model, and each plain edit is asked whether it is one of
// four exact operations. Both are cautious: whatever goes wrong leaves the plan or the target as it
// was.

#include "base/ascii.h"
#include "base/json.h"
#include "base/utf16.h"
#include "corvane/services/ai/generator/create_aware_validator.h"
#include "corvane/services/ai/markup/ryx_patterns.h"
#include "corvane/services/ai/markup/ryx_style_repairs.h"
#include "corvane/services/ai/planner/brain_planner.h"
#include "corvane/services/ai/planner/planner_arguments.h"
#include "corvane/services/ai/workspace/workspace.h"

#include <algorithm>

namespace corvane {

namespace {

// The keys model, fields and rows are read by name in withData, so renaming a key here needs the
// same change there. withData also drops a reply with fewer than two object rows, no fields or no
// model name.
constexpr std::string_view kListPrompt =
    "Extract the list the user wants the app to keep, as ONE JSON object: "
    "{\"model\":\"<singular noun>\",\"fields\":[\"name\",...],\"rows\":[{...},...]}. Field names are short "
    "lowercase words; numbers are JSON numbers without units (58° becomes 58); text values exactly as the user "
    "wrote them, capitals included (\"Port Alder\", not \"port alder\"); keep every item the user listed, in "
    "order. Only the JSON.";

// exactTarget compares the op names and reads the keys literally, so a new operation needs a
// branch there, or its replies are treated like "none". The text must end with the file heading,
// because toOps appends the file's text straight after it.
constexpr std::string_view kExactOpPrompt =
    "You turn ONE edit of a RYX file into an exact operation when it is only one of these, else {\"op\":\"none\"}. "
    "Answer ONE JSON object only.\n"
    "{\"op\":\"set_style\",\"text\":\"<the text the element shows>\" or \"has_class\":\"<a class or icon-name word "
    "it has>\",\"add\":[...],\"remove\":[...]} — only classes change (colours, sizes, spacing, backgrounds, "
    "borders); \"text\" is plain words the element shows (never a tag), and add or remove must list the classes. "
    "An <icon> has no text: find it by a word of its name in has_class (\"delete\"), and its colour is a word like "
    "\"red\" in add.\n"
    "{\"op\":\"remove_element\",\"tag\":\"<tag>\",\"has_class\":\"<a class or icon-name word it has>\"} — delete "
    "an element that shows no text (an icon, a divider).\n"
    "{\"op\":\"remove_text\",\"words\":[\"...\"]} — delete exact words from what is shown.\n"
    "{\"op\":\"move\",\"text\":\"<words the element shows>\" or \"tag\":\"<its tag>\",\"before\" or "
    "\"after\":{\"text\":\"…\"} or {\"tag\":\"…\"},\"every\":true|false} — put ONE element just before or after a "
    "sibling in the same parent (\"the low left of the bar\" = move the low's text before "
    "{\"tag\":\"progress-bar\"}); \"every\" when the request says every/each/all rows.\n"
    "Anything that adds, restructures or needs new RYX is {\"op\":\"none\"}.\n"
    "\n"
    "The file:\n";

/// The object from the first "{" to the last "}" of a reply, when it decodes as one.
std::optional<base::ValueMap> replyObject(std::string_view reply) {
    const std::size_t open = reply.find('{');
    const std::size_t close = reply.rfind('}');
    // Text around the object is tolerated: "Sure: {"op":"none"} done" still gives the object. The
    // order test covers a reply like "} {", where the length below would wrap around. Two separate
    // objects are cut out as one piece, which is not valid JSON, so they give none.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    base::Result<base::Value> parsed = base::parseJson(reply.substr(open, close - open + 1));
    if (!parsed.ok() || !parsed.value().isMap()) return std::nullopt;
    return *parsed.value().asMap();
}

bool carriesNoOperation(const TargetFile& target) {
    return !target.style && !target.replace && !target.data && !target.removeWords && !target.move;
}

std::string firstUnitsOf(std::string_view text, std::size_t units) {
    if (base::utf16Length(text) <= units) return std::string(text);
    const std::u16string wide = base::toUtf16(text);
    return base::fromUtf16(std::u16string_view(wide).substr(0, units));
}

/// The words of a list only; anything else gives none.
std::vector<std::string> listWords(const base::Value& value) {
    // A bare string counts as no list: "add":"red" gives nothing, while "add":["red p-2"] gives
    // the two words red and p-2.
    return value.isList() ? argumentWords(value) : std::vector<std::string>();
}

std::optional<std::string> trimmedTextAt(const base::ValueMap& object, std::string_view key) {
    std::optional<std::string> text = argumentTextAt(object, key);
    if (!text) return std::nullopt;
    std::string trimmed(base::trimAscii(*text));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

/// Whether a word to remove names a place in the instruction ("in the cards") rather than the thing
/// to delete.
bool namesAPlace(std::string_view loweredInstruction, std::string_view word) {
    // The word comes from the model's reply and may hold pattern characters such as "$" or ".", so
    // it is escaped; it is lowered because the instruction it is searched in is lowered too.
    const std::string escaped = base::Regex::escape(base::toLowerAscii(word));
    const base::Regex after =
        ryxPattern(R"(\b(in|on|of|from|under|inside)\s+(the\s+)?(\w+\s+(and|or)\s+)?)" + escaped + R"(\b)");
    const base::Regex before =
        ryxPattern(escaped + R"((\s+(and|or)\s+\w+)?\s+(rows?|cards?|screens?|sections?|lines?|tiles?)\b)");
    // In "delete the price in the cards" the word "cards" follows "in the" and is a place, while
    // "price" fits neither pattern. In "clear the price rows", "price" stands right before "rows"
    // and counts as a place too.
    return after.search(loweredInstruction) || before.search(loweredInstruction);
}

/// The exact operation a reply names for one target, or none to leave it alone.
std::optional<TargetFile> exactTarget(const TargetFile& target, const base::ValueMap& reply) {
    const std::string op = argumentText(reply.get("op"));
    TargetFile changed = target;
    if (op == "set_style") {
        std::vector<std::string> add = fixStyleTokens(listWords(reply.get("add")));
        std::vector<std::string> remove = listWords(reply.get("remove"));
        if (add.empty() && remove.empty()) return std::nullopt;
        // One unsound word refuses the whole operation instead of being dropped, so the target is
        // not given half of the change.
        if (std::any_of(add.begin(), add.end(), [](const std::string& word) { return !styleTokenSound(word); }))
            return std::nullopt;
        changed.style = StyleOp{argumentTextAt(reply, "text"), cleanClass(reply.get("has_class")), false,
                                std::move(add), std::move(remove)};
        return changed;
    }
    if (op == "remove_element") {
        const std::optional<std::string> tag = argumentTextAt(reply, "tag");
        if (!tag || tag->empty()) return std::nullopt;
        changed.replace = ReplaceOp{tag, cleanClass(reply.get("has_class")), std::nullopt, ""};
        return changed;
    }
    if (op == "move") {
        static const base::Regex moveWords =
            ryxPattern(R"(\b(move|put|place|swap|before|after|left of|right of|above|below|ahead of)\b)", true);
        const base::Value before = reply.get("before");
        // "before" wins when both are given. If it is present but not an object, the move is
        // refused even when "after" is a valid one.
        const base::Value anchor = before.isNone() ? reply.get("after") : before;
        if (!anchor.isMap()) return std::nullopt;
        MoveOp move;
        move.text = trimmedTextAt(reply, "text");
        move.tag = trimmedTextAt(reply, "tag");
        if (!move.text && !move.tag) return std::nullopt;
        // The instruction itself has to speak of placing something: a move proposed for "make the
        // title red" is refused.
        if (!moveWords.search(target.instruction)) return std::nullopt;
        move.anchorText = trimmedTextAt(*anchor.asMap(), "text");
        move.anchorTag = trimmedTextAt(*anchor.asMap(), "tag");
        move.after = before.isNone() && !reply.get("after").isNone();
        move.every = argumentTrue(reply.get("every"));
        changed.move = std::move(move);
        return changed;
    }
    if (op == "remove_text") {
        const base::Value words = reply.get("words");
        std::vector<std::string> list;
        if (words.isList()) {
            for (const base::Value& word : *words.asList()) list.push_back(argumentText(word));
        } else if (!words.isNone()) {
            // Not a list: the planner's answer cannot be read, and the router plans instead.
            throw base::Exception("the exact-operation reply's words are not a list");
        }
        if (list.empty()) return std::nullopt;
        const std::string lowered = base::toLowerAscii(target.instruction);
        // Each word must occur in the instruction, ignoring ASCII case, and must not name a place.
        // One failing word refuses the whole list: for "remove Beta", ["Beta"] passes but
        // ["Beta","New"] does not.
        for (const std::string& word : list) {
            if (lowered.find(base::toLowerAscii(word)) == std::string::npos) return std::nullopt;
            if (namesAPlace(lowered, word)) return std::nullopt;
        }
        changed.removeWords = std::move(list);
        return changed;
    }
    // "none", a missing op and an unknown one all end here, and the caller then keeps the target
    // as it was.
    return std::nullopt;
}

} // namespace

// Spends a model call only when the request speaks of keeping data and holds at least three
// literals. On success one target is rebuilt with the rows attached and the others stay untouched;
// each early exit returns the plan as it came in.
base::Task<Plan> BrainWorkspacePlanner::withData(Plan plan, std::string request) const {
    static const base::Regex keepsData =
        ryxPattern(R"(\b(database|saved|keep|stores?|my (cities|tasks|items|contacts|notes))\b)", true);
    if (!keepsData.search(request) || instructionLiterals(request).size() < 3) co_return plan;
    auto chosen = std::find_if(plan.targets.begin(), plan.targets.end(), [](const TargetFile& target) {
        return !target.data && !target.style && !target.replace;
    });
    if (chosen == plan.targets.end()) co_return plan;
    const std::size_t index = static_cast<std::size_t>(chosen - plan.targets.begin());

    std::string reply = co_await generate_(std::string(kListPrompt), request);
    const std::optional<base::ValueMap> object = replyObject(reply);
    if (!object) co_return plan;
    const base::Value rows = object->get("rows");
    const base::Value fields = object->get("fields");
    // A missing list passes this test and is caught by the count check below; a value of another
    // type ends here.
    if ((!rows.isNone() && !rows.isList()) || (!fields.isNone() && !fields.isList())) co_return plan;
    DataOp data;
    // Elements that are not objects are dropped, so the minimum of two below counts usable rows:
    // two objects and a stray string still pass.
    data.rows = argumentObjects(rows);
    if (fields.isList())
        for (const base::Value& field : *fields.asList()) data.fields.push_back(argumentText(field));
    data.model = base::toLowerAscii(base::trimAscii(argumentText(object->get("model"))));
    if (data.rows.size() < 2 || data.fields.empty() || data.model.empty()) co_return plan;

    const TargetFile& old = plan.targets[index];
    // For the model "city" with fields name and low, the letter is "c", and the instruction says
    // to loop over city as c and print $c.name, the first field.
    const std::string letter = data.model.substr(0, 1);
    TargetFile target;
    target.path = old.path;
    target.op = old.op;
    target.instruction = old.instruction + " The list is the database model \"" + data.model +
                         "\" (fields: " + joinTexts(data.fields, ", ") +
                         "), already written: show it with <@foreach in=\"" + data.model + "\" as=\"" + letter +
                         "\"> and @{$" + letter + "." + data.fields.front() +
                         "}; do not write the items out by hand and do not write a <database>.";
    // Moved only now, because the instruction above still reads the model and fields from data. In
    // the same way, old must be read before the assignment below overwrites the element it refers
    // to.
    target.data = std::move(data);
    plan.targets[index] = std::move(target);
    plan.question = false;
    plan.fromBrain = true;
    co_return plan;
}

// Asks the model about one target at a time and goes on to the next when a check fails, leaving
// that target a plain edit. The workspace is held by reference across the awaits, so it must
// outlive the task.
base::Task<Plan> BrainWorkspacePlanner::toOps(Plan plan, const Workspace& workspace) const {
    static const base::Regex digit = ryxPattern(R"(\d)");
    bool changed = false;
    // Only targets the turn can run are worth a model call each.
    const std::size_t considered = std::min(plan.targets.size(), kMaxTurnTargets);
    for (std::size_t i = 0; i < considered; ++i) {
        const TargetFile& target = plan.targets[i];
        if (target.op != FileOp::edit || target.instruction.empty() || !carriesNoOperation(target)) continue;
        const RyxFile* file = workspace.file(target.path);
        if (!file || file->text.empty()) continue;
        const std::vector<std::string> literals = instructionLiterals(target.instruction);
        // A number the file does not contain is new content, which the exact operations do not
        // bring in. For an instruction to change 58 to 61, a literal "61" absent from the file
        // saves the model call.
        const bool newNumbers = std::any_of(literals.begin(), literals.end(), [&](const std::string& literal) {
            return digit.search(literal) && file->text.find(literal) == std::string::npos;
        });
        if (newNumbers) continue;
        // The search for new numbers covers the whole file, but the model sees only its first
        // kOpsFileLimit UTF-16 units.
        std::string system = std::string(kExactOpPrompt) + firstUnitsOf(file->text, kOpsFileLimit);
        std::string reply = co_await generate_(std::move(system), target.instruction);
        const std::optional<base::ValueMap> object = replyObject(reply);
        if (!object) continue;
        std::optional<TargetFile> exact = exactTarget(plan.targets[i], *object);
        if (!exact) continue;
        plan.targets[i] = std::move(*exact);
        changed = true;
    }
    // The flags change only when at least one operation was accepted; otherwise the plan keeps the
    // ones it came with.
    if (changed) {
        plan.question = false;
        plan.fromBrain = true;
    }
    co_return plan;
}

} // namespace corvane
