// The expression checks: the function calls of `@{…}` texts, expression attributes, style maths and
// particle formulas against the engine's function table (RYX150 to RYX152), an `@{` never closed
// (RYX131), readings the engine never fills (RYX156); and the two text tools that other checks use,
// `actionStatements` and `attrsOf`.

#include "talvo_core/src/checker/checker_elements.h"
#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/language/checker_tables.h"
#include "talvo_core/src/language/expression_functions.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "base/utf16.h"
#include "ryx_markup/statements.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace talvo_core {

namespace {

using Context = ExpressionContext;
// A context is used as a bit: functions() tests it with & against the contexts a table entry
// allows, so one function can be allowed in several.
constexpr Context kText = kTextContext;
constexpr Context kCondition = kConditionContext;
constexpr Context kStyle = kStyleContext;
constexpr Context kParticle = kParticleContext;
constexpr const auto& kFunctions = kExpressionFunctions;

// The contexts in the order the table lists them, with their labels.
constexpr std::array<std::pair<Context, std::string_view>, 4> kContextLabels = {{
    {kCondition, "conditions"},
    {kParticle, "particle formulas"},
    {kStyle, "style maths"},
    {kText, "text"},
}};

// Gives none for an unknown name, and the caller picks the fallback: functions() then checks the
// text as a condition.
std::optional<Context> contextNamed(std::string_view name) {
    if (name == "text") return kText;
    if (name == "condition") return kCondition;
    if (name == "style") return kStyle;
    if (name == "particle") return kParticle;
    return std::nullopt;
}

// Compares for equality, not by bit, so it names a single context; a combination of several would
// match no row and fall through to the last return.
std::string_view labelOf(Context context) {
    for (const auto& [value, label] : kContextLabels) {
        if (value == context) return label;
    }
    return "text";
}

// Joined on the first call and kept for the life of the program, so the returned reference stays
// valid and later hints cost no rebuild.
const std::string& functionList() {
    static const std::string list = [] {
        std::string joined;
        for (const ExpressionFunction& function : kFunctions) {
            joined += (joined.empty() ? "" : ", ") + std::string(function.name) + "()";
        }
        return joined;
    }();
    return list;
}

// The cast matters: std::isalpha is undefined for a negative char, which bytes of non-ASCII text
// can be.
bool isIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The index just behind the quoted text that opens at `at`, or the end of the text.
std::size_t skipQuote(std::string_view text, std::size_t at) {
    // Only the same quote character closes the text, so "it's" in double quotes is one piece; a
    // backslash does not escape. `at` must be the index of the opening quote.
    const std::size_t close = text.find(text[at], at + 1);
    return close == std::string_view::npos ? text.size() : close + 1;
}

} // namespace

// Scans once from left to right and, at each name followed by "(", looks ahead to its closing
// bracket to count arguments. For `max(1, min(a, b))` it gives max at 0 with 2 arguments, then min
// at 7 with 2.
std::vector<ExpressionCall> expressionCalls(std::string_view text) {
    std::vector<ExpressionCall> calls;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Quoted text is jumped over whole, so a word with a bracket inside a string is not taken
        // for a call.
        if (c == '"' || c == '\'') {
            i = skipQuote(text, i);
            continue;
        }
        // A name behind "$", "." or "#" is a variable, member or similar, not a call. Its later
        // letters fail too, since each follows an identifier character: in `$min(1)` neither "min"
        // nor "in" starts a name.
        const bool starts = isIdentifierStart(c) && (i == 0 || !(isIdentifierChar(text[i - 1]) || text[i - 1] == '$' ||
                                                                 text[i - 1] == '.' || text[i - 1] == '#'));
        if (!starts) {
            ++i;
            continue;
        }
        std::size_t nameEnd = i;
        while (nameEnd < text.size() && isIdentifierChar(text[nameEnd])) ++nameEnd;
        const std::string_view name = text.substr(i, nameEnd - i);
        std::size_t open = nameEnd;
        while (open < text.size() && (text[open] == ' ' || text[open] == '\t')) ++open;
        static constexpr std::array<std::string_view, 7> kWords = {"and", "or", "not", "in", "true", "false", "null"};
        // Without the word list, `not (a)` or `a and (b)` would be read as a call of "not" or
        // "and". The comparison is case-sensitive.
        if (open >= text.size() || text[open] != '(' || std::find(kWords.begin(), kWords.end(), name) != kWords.end()) {
            i = nameEnd;
            continue;
        }
        // Starts at 1 because the call's own "(" is already behind the scan.
        int round = 1;
        int other = 0;
        int separators = 0;
        std::size_t j = open + 1;
        // Stays at the end of the text when the call is never closed; its arguments are then
        // counted up to there.
        std::size_t close = text.size();
        while (j < text.size()) {
            const char d = text[j];
            if (d == '"' || d == '\'') {
                j = skipQuote(text, j);
                continue;
            }
            if (d == '(') {
                ++round;
            } else if (d == ')') {
                if (--round == 0) {
                    close = j;
                    break;
                }
            } else if (d == '[' || d == '{') {
                // Square and curly brackets share one counter, which keeps their commas out of the
                // count: `f([1, 2], 3)` has 2 arguments.
                ++other;
            } else if ((d == ']' || d == '}') && other > 0) {
                // The check for `other > 0` above lets a stray closing bracket pass; a negative
                // count would stop every later comma from being counted.
                --other;
            } else if (d == ',' && round == 1 && other == 0) {
                ++separators;
            }
            ++j;
        }
        const std::string_view inside = text.substr(open + 1, close - open - 1);
        // Blank brackets mean no argument, so `f( )` counts 0, while `f(1)` has no comma and
        // counts 1.
        const int args = base::trimAscii(inside).empty() ? 0 : separators + 1;
        calls.push_back(ExpressionCall{std::string(name), i, args});
        // Goes on just behind the name, not behind the closing bracket, so that calls nested in
        // the arguments are found by this same loop.
        i = nameEnd;
    }
    return calls;
}

// Checks each call of `text` against the function table. `offset` is where `text` begins in the
// source, so that findings point at the function's name. An unknown function gets RYX150 alone; a
// known one can get both RYX151 and RYX152.
void Checker::functions(std::string_view text, std::size_t offset, std::string_view contextName,
                        ExpressionPlace place) {
    if (text.find('(') == std::string_view::npos) return;
    const Context context = contextNamed(contextName).value_or(kCondition);
    for (const ExpressionCall& call : expressionCalls(text)) {
        const std::size_t at = offset + call.at;
        auto known = std::find_if(kFunctions.begin(), kFunctions.end(),
                                  [&](const ExpressionFunction& function) { return function.name == call.name; });
        if (known == kFunctions.end()) {
            std::vector<std::string> names;
            for (const ExpressionFunction& function : kFunctions) names.emplace_back(function.name);
            const std::vector<std::string> nearest = near(call.name, names);
            std::string hint = nearest.empty() ? "The functions are " + functionList() + " (talvo ref functions)."
                                               : "Did you mean " + nearest.front() + "()? (" + functionList() + ")";
            // In element text the engine shows the part with its variables filled in; an attribute,
            // a condition or style maths it cannot work out gets no value.
            const std::string shown = place == ExpressionPlace::elementText
                                          ? "the engine shows the call's text there."
                                          : "the engine cannot work the expression out there.";
            add("RYX150", RyxSeverity::warning, call.name + "() is not an expression function: " + shown, at,
                std::move(hint));
            // The checks below read the table entry, and there is none for an unknown name.
            continue;
        }
        // A negative `highest` means no upper limit. With 1 and 3 the message says "1 to 3
        // arguments", with 2 and 2 just "2 arguments".
        if (call.args < known->lowest || (known->highest >= 0 && call.args > known->highest)) {
            const std::string count = known->highest < 0 ? "at least " + std::to_string(known->lowest)
                                      : known->lowest == known->highest
                                          ? std::to_string(known->lowest)
                                          : std::to_string(known->lowest) + " to " + std::to_string(known->highest);
            add("RYX151", RyxSeverity::warning,
                call.name + "() takes " + count + " argument" + (count == "1" ? "" : "s") + "; this has " +
                    std::to_string(call.args) + ".",
                at, "talvo ref functions shows each one with an example.");
        }
        if (!(known->contexts & context)) {
            std::string works;
            for (const auto& [value, label] : kContextLabels) {
                if (known->contexts & value) works += (works.empty() ? "" : " and ") + std::string(label);
            }
            add("RYX152", RyxSeverity::warning,
                call.name + "() does not work in " + std::string(labelOf(context)) + ": it works in " + works + ".",
                at);
        }
    }
}

// Looks only at the stretches between a ">" and the next "<", so a "@{" inside a tag's attributes
// is not read here.
void Checker::interpolations() {
    std::size_t at = 0;
    while (true) {
        const std::size_t gt = source.find('>', at);
        if (gt == std::string::npos) break;
        // With no further "<", find gives npos, and the minimum turns that into the end of the
        // source.
        const std::size_t stretchEnd = std::min(source.find('<', gt + 1), source.size());
        const std::string_view stretch = std::string_view(source).substr(gt + 1, stretchEnd - gt - 1);
        for (std::size_t open = stretch.find("@{"); open != std::string_view::npos;
             open = stretch.find("@{", open + 2)) {
            // The "}" is sought within this stretch only; one that comes after the next tag does
            // not close the "@{".
            const std::size_t close = stretch.find('}', open + 2);
            const std::size_t offset = gt + 1 + open;
            if (close == std::string_view::npos) {
                add("RYX131", RyxSeverity::warning,
                    "This @{ is never closed with \"}\": the engine shows it as written.", offset,
                    "@{$count} shows the variable live, e.g. \"Tapped @{$count} times\".");
                continue;
            }
            // The 2 skips the "@{". In `<p>@{now()}</p>` the stretch starts at 3 and "now()" is
            // handed on with offset 5.
            functions(stretch.substr(open + 2, close - open - 2), offset + 2, "text", ExpressionPlace::elementText);
        }
        // The stretch ends behind its ">", so every round moves forward and the loop ends.
        at = stretchEnd;
    }
}

void Checker::unwired() {
    static const base::Regex steps = checkerPattern(R"re(\$sensor\.steps\b)re");
    // The comments of the source, in order, as (start, end) with end just behind "-->" or at the end.
    std::vector<std::pair<std::size_t, std::size_t>> comments;
    // Collects the comments in ascending order without overlap, which the binary search below
    // relies on. The second value is the index where "-->" begins, or npos for a comment left
    // open, which hides everything after it.
    for (std::size_t open = source.find("<!--"); open != std::string::npos;) {
        const std::size_t close = source.find("-->", open + 4);
        comments.emplace_back(open, close == std::string::npos ? std::string::npos : close);
        if (close == std::string::npos) break;
        open = source.find("<!--", close + 3);
    }
    for (const base::RegexMatch& match : steps.findAll(source)) {
        // The last comment that begins at or before the match hides it when its "-->" begins after it.
        auto after = std::upper_bound(comments.begin(), comments.end(), match.start(),
                                      [](std::size_t at, const auto& comment) { return at < comment.first; });
        bool hidden = false;
        if (after != comments.begin()) {
            const auto& comment = *(after - 1);
            // In `<!-- $sensor.steps -->` the comment is (0, 19) and the match starts at 5, so it
            // is hidden.
            hidden = comment.second == std::string::npos || comment.second > match.start();
        }
        if (hidden) continue;
        add("RYX156", RyxSeverity::warning, "$sensor.steps is not wired in this engine yet: it stays empty.",
            match.start(), "There is no pedometer in the engine yet; don't build on step counts.");
    }
}

std::map<std::string, std::string, std::less<>> attrsOf(const Checker::El& element) {
    std::map<std::string, std::string, std::less<>> attributes;
    const std::string_view attrs = element.attrs;
    for (const TagAttributeText& attribute : tagAttributesOf(attrs))
        attributes[base::toLowerAscii(attribute.name)] = std::string(attribute.value);
    // Names are lower-cased before they become keys, so `Class` and `class` share one entry. The
    // values are copies and do not depend on the element.
    return attributes;
}

// Takes an action apart until only single statements are left, in the order written. Each part
// goes back through the same loop, so a group inside a branch is split as well; an empty action
// gives an empty list.
std::vector<std::string> actionStatements(std::string_view action) {
    // The pieces still to take, the next one last: a group, a list or a conditional is replaced by
    // its parts, so nesting takes no stack.
    std::vector<std::string> pending{std::string(action)};
    std::vector<std::string> statements;
    // Parts are pushed from last to first because the loop takes from the back: for `a; b`, b goes
    // in first and a comes out first.
    auto takeNext = [&pending](std::vector<std::string> parts) {
        for (auto part = parts.rbegin(); part != parts.rend(); ++part) pending.push_back(std::move(*part));
    };
    while (!pending.empty()) {
        // The piece is moved out into its own string because `text` is a view into it and
        // `pending` may reallocate while parts are pushed.
        const std::string piece = std::move(pending.back());
        pending.pop_back();
        const std::string_view text = base::trimUnicodeSpace(piece);
        if (text.empty()) continue;
        if (auto body = ryx_markup::groupBody(text)) {
            takeNext(ryx_markup::splitStatements(*body));
            continue;
        }
        // A lone statement with a ";" before or after it is taken without it, as the engine runs it.
        if (auto list = ryx_markup::splitStatements(text); list.size() != 1 || list.front() != text) {
            // Only a list that differs from the text itself is put back; pushing an identical
            // single piece again would loop for ever.
            takeNext(std::move(list));
            continue;
        }
        // The condition is no statement: only the branches are taken, the then-branch first.
        if (auto conditional = ryx_markup::splitConditional(text)) {
            // The else-branch goes in first so that the then-branch, pushed after it, is taken
            // first.
            if (conditional->elseBranch) pending.push_back(std::move(*conditional->elseBranch));
            pending.push_back(std::move(conditional->thenBranch));
            continue;
        }
        statements.emplace_back(text);
    }
    return statements;
}

} // namespace talvo_core
