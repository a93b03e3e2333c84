/*
 * Runs an action text as a list of statements and hands each one's work to the host. Run owns the
 * list and walks it: a conditional is reduced to its chosen branch, a group is replaced by its
 * contents, and what is left goes to runOne if the host permits it. runOne tests heads in a fixed
 * order and lets whatever nothing else claims fall through to fetch. The one-fetch rule is state
 * of Run, so it lasts for a single dispatch.
 */
#include "talvoapps/src/controls/language/action_statements.h"

#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/ascii.h"
#include "base/log.h"
#include "base/regex.h"
#include "ryx_markup/statements.h"

#include <array>
#include <cstdlib>

namespace talvoapps {

namespace {

/// Device statements known by their head; "feedback" also stands alone.
constexpr std::array<std::string_view, 13> kDeviceHeads = {
    "clipboard:", "key:",   "haptic:", "open:",   "tel:",  "mailto:",  "sms:",
    "share:",     "speak:", "notify:", "review:", "rate:", "feedback:"};

base::Regex compiled(std::string_view text, base::RegexOptions options = {}) {
    auto result = base::Regex::compile(text, options);
    if (!result) {
        // The patterns are constants of this file; a failure here is a programming error.
        base::log("Statements", "An action pattern does not compile: " + result.error().message);
        std::abort();
    }
    return std::move(result).value();
}

// Needs an operator right after the name: "$n += 1" and "$n = 2" match at the sign, while "$n++"
// matches only with nothing after it.
const base::Regex& variableWrite() {
    static const base::Regex regex = compiled(R"(^\$[\w.\-]+\s*(?:[+\-]?=|(?:\+\+|--)$))");
    return regex;
}

// Group 1 is the method and group 2 the path, which must begin with a slash; "delete:items" does
// not match and keeps the default method.
const base::Regex& methodPrefix() {
    static const base::Regex regex =
        compiled(R"(^(post|put|patch|delete):(/.*)$)", {.caseInsensitive = true, .dotAll = true});
    return regex;
}

/// One run of a statement list: the working list and what the one-fetch rule remembers.
class Run {
public:
    Run(std::string_view text, const ActionStatements::Defaults& defaults, ActionStatementHost& host)
        : list_(ryx_markup::splitStatements(text)), defaults_(defaults), host_(host) {}

    void run() {
        for (std::size_t i = 0; i < list_.size(); ++i) {
            // A condition is evaluated only when its turn comes, after the earlier statements were
            // handed to the host.
            auto chosen = ActionStatements::selectConditionalBranch(list_[i], host_);
            if (!chosen) continue;
            if (auto body = ryx_markup::groupBody(*chosen)) {
                auto inner = ryx_markup::splitStatements(*body);
                list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(i));
                list_.insert(list_.begin() + static_cast<std::ptrdiff_t>(i), inner.begin(), inner.end());
                // Steps back so the loop's increment lands on the first spliced statement, which
                // may itself be a conditional or a group. At i = 0 the unsigned index wraps around
                // and the increment brings it back to 0.
                --i;
                continue;
            }
            // A refusal skips this statement only. The check sees the aliased target, while runOne
            // gets the statement as chosen.
            if (!host_.permits(host_.aliasTarget(*chosen))) continue;
            if (!runOne(*chosen, i)) return;
        }
    }

private:
    /// Runs one statement by its head; false when the rest of the list must not run now.
    bool runOne(const std::string& statement, std::size_t index) {
        std::string_view text = statement;
        if (text.starts_with("auth:")) {
            countFetch();
            host_.auth(std::string_view(host_.resolveEventVars(text)).substr(5));
            return true;
        }
        if (ActionStatements::isDeviceHead(text) || host_.isHostDeviceHead(text)) {
            host_.device(host_.resolveEventVars(text));
            return true;
        }
        if (text.starts_with("ad:")) {
            std::string remaining;
            // The rest is joined with its event references unresolved: after "ad:x", the
            // statements a and b are handed over as "a; b".
            for (std::size_t i = index + 1; i < list_.size(); ++i) {
                if (!remaining.empty()) remaining += "; ";
                remaining += list_[i];
            }
            host_.ad(std::string_view(host_.resolveEventVars(text)).substr(3), std::move(remaining));
            // Ends the run, since the host now holds the remaining statements and running them
            // here too would repeat them.
            return false;
        }
        if (text.starts_with("app:") || text == "reload") {
            countFetch();
            return true;
        }
        if (text == "back" || text == "root" || text.starts_with("go:")) {
            navigate(text);
            return true;
        }
        if (text.starts_with("forget-app:")) {
            const std::string reference = host_.resolveEventVars(text.substr(11));
            host_.forgetApp(RyxText::trim(reference));
            return true;
        }
        if (text == "reload-current") {
            countFetch();
            host_.reloadCurrent();
            return true;
        }
        if (text.starts_with("#db.") && MediaCommandRegistry::parse(text)) {
            host_.databaseCommand(text);
            return true;
        }
        // An element that takes commands under the id "me" has precedence; its commands go on to
        // the general branch below.
        if (text.starts_with("#me.") && !host_.takesCommands("me") && MediaCommandRegistry::parse(text)) {
            host_.meCommand(text);
            return true;
        }
        if (text.starts_with('#')) {
            // References are filled in before aliasing, so the alias lookup sees the final target.
            // If the result is no command, the tests below go on with the written text.
            const std::string target = host_.aliasTarget(host_.resolveCommandTarget(text));
            if (auto command = MediaCommandRegistry::parse(target)) {
                host_.elementCommand(command->id, command->verb, command->argument);
                return true;
            }
        }
        // Must come before the unknown test, which would reject "$n += 1" for its blank and its
        // reference.
        if (ActionStatements::isVariableWrite(text)) {
            host_.variable(text);
            return true;
        }
        if (ActionStatements::isUnknownStatement(text)) {
            RyxWarnings::warn(RyxWarningKind::action,
                              RyxText::quoted(text) +
                                  " is no statement the engine knows and no address, so it was not fetched. Write a "
                                  "variable change as $name += 1, or an address such as /items.");
            return true;
        }
        fetch(text);
        return true;
    }

    // The fetch slot is taken before the target is examined, so even a refused one such as
    // "go:shop" blocks a later fetch. "back" and "go: back" end in the same host call.
    void navigate(std::string_view statement) {
        countFetch();
        std::string_view where = statement;
        if (where.starts_with("go:")) where = RyxText::trim(where.substr(3));
        if (where == "home") {
            host_.navigate(RyxNavigation::home);
        } else if (where == "back") {
            host_.navigate(RyxNavigation::back);
        } else if (where == "root") {
            host_.navigate(RyxNavigation::root);
        } else {
            RyxWarnings::warn(RyxWarningKind::action, RyxText::quoted(statement) + ": go: takes home, back or root");
        }
    }

    // Passes on the first fetch of a run and warns about later ones, without stopping the list.
    // "post:/items" becomes method POST and path /items; a path starting with "file:/" or
    // "folder:/" replaces the default source.
    void fetch(std::string_view statement) {
        if (fetched_) {
            std::string message = RyxText::quoted(statement) + " was not fetched: one action fetches once, and ";
            message += lastFetch_ ? RyxText::quoted(*lastFetch_) + " already did" : "an earlier statement already did";
            message += ". Put the fetch first, or chain it from the response.";
            RyxWarnings::warn(RyxWarningKind::action, message);
            return;
        }
        std::string method = defaults_.method;
        std::string_view path = statement;
        if (auto match = methodPrefix().search(statement)) {
            method = base::toUpperAscii(match->text(statement, 1));
            path = match->text(statement, 2);
        }
        std::string source = defaults_.source;
        if (path.starts_with("file:/")) {
            source = "file";
        } else if (path.starts_with("folder:/")) {
            source = "folder";
        }
        fetched_ = true;
        lastFetch_ = std::string(statement);
        host_.fetch(path, method, source);
    }

    // Takes the slot without recording a text, so the warning speaks of an earlier statement
    // instead of quoting one.
    void countFetch() { fetched_ = true; }

    std::vector<std::string> list_;
    // Held by reference, so the caller's defaults and host must outlive the Run.
    const ActionStatements::Defaults& defaults_;
    ActionStatementHost& host_;
    bool fetched_ = false;
    std::optional<std::string> lastFetch_;
};

} // namespace

ActionStatementHost::~ActionStatementHost() = default;

void ActionStatements::dispatch(std::string_view text, const Defaults& defaults, ActionStatementHost& host) {
    Run(text, defaults, host).run();
}

// Calls itself on the chosen branch until no conditional is left, so nested ones collapse in one
// call. A missing or empty branch gives none, and run then skips the statement.
std::optional<std::string> ActionStatements::selectConditionalBranch(std::string_view statement,
                                                                     ActionStatementHost& host) {
    auto conditional = ryx_markup::splitConditional(statement);
    if (!conditional) return std::string(statement);
    const bool holds = host.evaluateCondition(conditional->condition);
    const std::optional<std::string>& branch =
        holds ? std::optional<std::string>(conditional->thenBranch) : conditional->elseBranch;
    if (!branch || branch->empty()) return std::nullopt;
    return selectConditionalBranch(*branch, host);
}

bool ActionStatements::isDeviceHead(std::string_view statement) {
    if (statement == "feedback") return true;
    for (std::string_view head : kDeviceHeads) {
        if (statement.starts_with(head)) return true;
    }
    return false;
}

bool ActionStatements::isUnknownStatement(std::string_view statement) {
    // Blanks inside "@{…}" templates belong to their expressions; an address has none elsewhere.
    std::string_view firstWord;
    bool blank = false;
    int templates = 0;
    for (std::size_t i = 0; i < statement.size(); ++i) {
        // Counts open templates, so "/items?q=@{a + b}" shows no blank outside them and passes as
        // an address.
        if (statement.compare(i, 2, "@{") == 0) {
            ++templates;
            ++i;
        } else if (templates > 0 && statement[i] == '}') {
            --templates;
        } else if (templates == 0 && base::isAsciiSpace(statement[i])) {
            if (!blank) firstWord = statement.substr(0, i);
            blank = true;
        }
    }
    if (!blank) return false;
    // "incr $n", "$n + 1": a reference after a blank or at the start is a statement, not a path.
    static const base::Regex reference = compiled(R"((?:^|\s)\$[A-Za-z_])");
    if (reference.search(statement)) return true;
    // "toggle open": a first word that is no path, file name or scheme.
    return firstWord.find_first_of("/.:?#=&@") == std::string_view::npos;
}

bool ActionStatements::isVariableWrite(std::string_view statement) {
    return variableWrite().search(statement).has_value();
}

} // namespace talvoapps
