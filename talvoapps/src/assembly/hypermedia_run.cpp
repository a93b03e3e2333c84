#include "talvoapps/src/assembly/hypermedia_run.h"
#include "talvoapps/src/controls/element/talvo_widget_registry.h"

// Sections: the element handle and small helpers; the statement host; statements; commands and
// sign-in; the trigger run; targets; swaps; request and form values; installation.

#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"
#include "talvoapps/src/controls/control_tags/tool_sandbox.h"
#include "talvoapps/src/controls/language/action_statements.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/form_naming.h"
#include "talvoapps/src/controls/language/ryx_event_data.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_var_scope.h"
#include "talvoapps/src/controls/language/ryx_var_scope_widget.h"
#include "talvoapps/src/controls/language/ryx_variable_actions.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/controls/network/request_values.h"
#include "talvoapps/src/controls/network/run_services.h"
#include "talvoapps/src/controls/network/swap_modes.h"
#include "talvoapps/src/controls/transitions/persist_transition.h"
#include "talvoapps/src/document/document_settings.h"
#include "talvoapps/src/document/include_loader.h"
#include "talvoapps/src/document/response_select.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/styles/text_case.h"
#include "talvoapps/src/tags/builders/progressive_children.h"

#include "base/ascii.h"
#include "base/log.h"
#include "base/regex.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/scrolling/scrollable.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/sized_box.h"

#include <algorithm>
#include <deque>

namespace talvoapps {

namespace {

// ---- The element handle and small helpers --------------------------------------------------

/// A state seen across waits: usable only while `mounted` says so.
class StateHandle {
public:
    explicit StateHandle(TalvoWidgetState& state) : alive_(state.aliveToken()), state_(&state) {}
    bool mounted() const {
        auto alive = alive_.lock();
        return alive && *alive && state_->isMounted();
    }
    /// Whether the state still lives (mounted or not).
    bool exists() const {
        auto alive = alive_.lock();
        return alive && *alive;
    }
    TalvoWidgetState& operator*() const { return *state_; }
    TalvoWidgetState* operator->() const { return state_; }
    TalvoWidgetState* get() const { return state_; }

private:
    std::weak_ptr<bool> alive_;
    TalvoWidgetState* state_;
};

const RyxRunServices& services() { return RyxRunServices::hook().get(); }

std::optional<std::string_view> attribute(const TalvoWidgetState& state, std::string_view name) {
    const std::string* value = state.config().attributes().find(name);
    return value ? std::optional<std::string_view>(*value) : std::nullopt;
}

/// The id a target names: trimmed, its first "#" removed; empty when it names none.
std::string targetId(std::string_view text) { return ResponseSelect::cleanId(text).value_or(""); }

const base::Regex& templatePart() {
    static const base::Regex regex = base::Regex::compile(R"(@\{([^{}]*)\})").value();
    return regex;
}

const base::Regex& urlVarRef() {
    static const base::Regex regex = base::Regex::compile(R"(\$([A-Za-z_][\w.]*))").value();
    return regex;
}

const base::Regex& argVarRef() {
    static const base::Regex regex = base::Regex::compile(R"(\$[\w.]+)").value();
    return regex;
}

/// `@{expression}` parts replaced by their values (the text templates' evaluation).
std::string fillTemplates(TalvoWidgetState& state, std::string_view text) {
    if (text.find("@{") == std::string_view::npos) return std::string(text);
    std::string out;
    std::size_t at = 0;
    for (const base::RegexMatch& match : templatePart().findAll(text)) {
        out.append(text.substr(at, match.start() - at));
        auto value = state.vars().evaluateTextExpression(match.text(text, 1));
        if (value) out += RyxExpression::show(value.value());
        at = match.end();
    }
    out.append(text.substr(at));
    return out;
}

/// `$event.*`, `$file.*` and `$name` references filled in, in one pass.
std::string resolveReferences(TalvoWidgetState& state, std::string_view text) {
    if (text.find('$') == std::string_view::npos) return std::string(text);
    const RyxEventData& data = state.eventData();
    return data.resolveReferences(text, [&](std::string_view name) -> std::optional<std::string> {
        const std::string resolved = state.vars().resolveVarsInString("$" + std::string(name));
        if (resolved == "$" + std::string(name)) return std::nullopt;
        return resolved;
    });
}

// ---- Load slots ------------------------------------------------------------------------------

int& loadRunCount() {
    static int count = 0;
    return count;
}

/// A load run's claim on one of the slots. It is given at once or, when all are taken, when a
/// slot frees; whichever way the run ends (also when its task is destroyed while it waits or
/// runs), the claim gives its slot back or leaves the queue.
class LoadSlot {
public:
    LoadSlot() = default;
    LoadSlot(const LoadSlot&) = delete;
    LoadSlot& operator=(const LoadSlot&) = delete;
    ~LoadSlot() {
        if (granted_) {
            release();
        } else {
            std::erase(queue(), this);
        }
    }

    /// Completes at once when a slot is free, else when one is handed over.
    base::Task<void> acquire() {
        if (loadRunCount() < HypermediaRun::kMaxLoadRuns) {
            ++loadRunCount();
            granted_ = true;
            co_return;
        }
        queue().push_back(this);
        co_await ready_.task();
    }

    static int waiting() { return static_cast<int>(queue().size()); }

private:
    static std::deque<LoadSlot*>& queue() {
        static std::deque<LoadSlot*> waiters;
        return waiters;
    }

    /// Frees the slot and hands it to the run that has waited longest.
    static void release() {
        --loadRunCount();
        while (!queue().empty() && loadRunCount() < HypermediaRun::kMaxLoadRuns) {
            LoadSlot* next = queue().front();
            queue().pop_front();
            ++loadRunCount();
            next->granted_ = true;
            next->ready_.complete();
        }
    }

    bool granted_ = false; // the slot is this run's, counted in `loadRunCount`
    base::Completer<void> ready_;
};

// ---- The statement host ------------------------------------------------------------------------

class ElementStatementHost final : public ActionStatementHost {
public:
    ElementStatementHost(TalvoWidgetState& state, const HypermediaAction& action) : state_(state), action_(action) {}

    bool evaluateCondition(std::string_view condition) override { return state_.vars().evaluateCondition(condition); }
    bool permits(std::string_view statement) override {
        if (!state_.isMounted()) return true;
        const ToolSandbox* sandbox = ToolSandbox::of(state_.context());
        return !sandbox || sandbox->permits(statement);
    }
    std::string aliasTarget(std::string_view statement) override {
        return HypermediaRun::aliasTarget(state_, statement);
    }
    std::string resolveCommandTarget(std::string_view statement) override {
        return HypermediaRun::resolveCommandTarget(state_, statement);
    }
    std::string resolveEventVars(std::string_view statement) override {
        return state_.eventData().resolveEventVars(statement);
    }
    bool isHostDeviceHead(std::string_view statement) override {
        const auto& isHost = services().isHostDeviceHead;
        return isHost && isHost(statement);
    }
    bool takesCommands(std::string_view id) override { return MediaCommandRegistry::hasTarget(id); }

    void auth(std::string_view rest) override {
        base::spawn(HypermediaRun::handleAuthCommand(state_, std::string(rest), action_), "auth");
    }
    void device(std::string_view statement) override {
        if (!services().device) return;
        StateHandle handle(state_);
        services().device(
            statement,
            [handle](std::string_view text) {
                return handle.mounted() ? resolveReferences(*handle, text) : std::string(text);
            },
            [handle](std::string_view name, std::string_view value) {
                if (!handle.mounted()) return;
                if (RyxVariablePtr variable = handle->getVar(name)) variable->setValue(base::Value(value));
            });
    }
    void ad(std::string_view rest, std::string remaining) override {
        if (!services().ad) return;
        base::spawn(runAd(StateHandle(state_), resolveReferences(state_, rest), std::move(remaining)), "ad");
    }
    void navigate(RyxNavigation where) override {
        const auto& s = services();
        const auto& call = where == RyxNavigation::home   ? s.goHome
                           : where == RyxNavigation::back ? s.goBack
                                                          : s.navigateToRoot;
        if (call) call();
    }
    void forgetApp(std::string_view reference) override {
        if (services().forgetApp) services().forgetApp(resolveReferences(state_, reference));
    }
    void reloadCurrent() override {
        if (services().reloadCurrent) services().reloadCurrent();
    }
    void databaseCommand(std::string_view statement) override { runDatabase(statement, false); }
    void meCommand(std::string_view statement) override { runDatabase(statement, true); }
    void elementCommand(std::string_view id, std::string_view command,
                        std::optional<std::string_view> argument) override {
        std::optional<std::string> resolved;
        if (argument) resolved = HypermediaRun::resolveCommandArgument(state_, *argument);
        HypermediaRun::dispatchCommand(id, command, resolved);
    }
    void variable(std::string_view statement) override {
        const RyxEventData& data = state_.eventData();
        auto lookup = state_.vars().lookup();
        auto getVar = [&](std::string_view name) { return lookup(name); };
        auto assignable = [&](std::string_view name) { return state_.vars().assignable(name); };
        RyxVariableScope scope{getVar, assignable, data};
        RyxVariableActions::runStatement(statement, scope);
    }
    void fetch(std::string_view path, std::string_view method, std::string_view source) override {
        HypermediaAction action = action_;
        action.action = std::string(path);
        action.method = std::string(method);
        action.source = std::string(source);
        HypermediaRun::handleTrigger(state_, action);
    }

private:
    static base::Task<void> runAd(StateHandle handle, std::string text, std::string remaining) {
        RyxAdResult result = co_await services().ad(std::move(text));
        if (!handle.mounted()) co_return;
        if (!result.event.empty()) handle->setEventData(result.event);
        if (result.proceed && !remaining.empty()) HypermediaRun::dispatchAction(*handle, remaining, nullptr, nullptr);
    }

    /// "#db.<command>[:<arguments>]" and "#me.<command>[:<arguments>]": the arguments are split at
    /// "," as written, then each piece has its arithmetic and references filled in, so a value can
    /// add no pairs.
    void runDatabase(std::string_view statement, bool me) {
        auto command = MediaCommandRegistry::parse(statement);
        if (!command) return;
        std::optional<std::vector<std::string>> arguments;
        if (command->argument) {
            arguments.emplace();
            for (std::string_view piece : base::splitAt(*command->argument, ',')) {
                arguments->push_back(resolveReferences(state_, HypermediaRun::evaluateArgMath(state_, piece)));
            }
        }
        const auto& s = services();
        const std::string model = base::toLowerAscii(command->verb.substr(0, command->verb.find('.')));
        std::optional<std::vector<std::string>> fields =
            s.modelFields ? s.modelFields(me ? std::string_view("me") : std::string_view(model)) : std::nullopt;
        if (me) {
            std::optional<base::ValueMap> values;
            if (!arguments && fields && s.isOwnRow && s.isOwnRow("me")) values = reduced(*fields);
            if (s.handleMeCommand) s.handleMeCommand(command->verb, arguments, values);
            return;
        }
        std::optional<base::ValueMap> values;
        if (fields) {
            if (!arguments && HypermediaRun::stoppedByInvalidField(state_)) return;
            values = reduced(*fields);
        }
        if (s.handleCommand) s.handleCommand(command->verb, arguments, values, state_.vars().lookup());
    }

    /// The form values of the model's fields, in the model's order.
    base::ValueMap reduced(const std::vector<std::string>& fields) {
        const base::ValueMap all = HypermediaRun::collectFormValues(state_);
        base::ValueMap out;
        for (const std::string& field : fields) {
            if (const base::Value* value = all.find(base::toLowerAscii(field))) out.set(field, *value);
        }
        return out;
    }

    TalvoWidgetState& state_;
    const HypermediaAction& action_;
};

// ---- The trigger run ------------------------------------------------------------------------------

/// Where the run's indicator stands, so that every end can take it away again.
struct Indicator {
    std::optional<StateHandle> place;
    bool replaced = false; // new content took the indicator's place

    void remove() {
        if (!place || replaced || !place->mounted()) return;
        replaced = true;
        HypermediaRun::swapWith(**place, toolkit::SizedBox::shrink(), "inner");
    }
};

toolkit::WidgetPtr indicatorView(const std::optional<std::string>& name) {
    if (name) {
        if (const auto* factory = ControlsConfig::indicator(*name)) return (*factory)();
    }
    if (const auto* factory = ControlsConfig::indicator("default")) return (*factory)();
    return toolkit::Center::make({.child = toolkit::CircularProgressIndicator::make({})});
}

/// C3: shows the indicator the element asks for, in its place.
void showIndicator(TalvoWidgetState& state, const HypermediaAction& action, Indicator& indicator) {
    auto value = attribute(state, "loading");
    if (!value) value = attribute(state, "indicator");
    if (!value) return;
    std::optional<std::string> name;
    std::optional<std::string> placeId;
    const std::string_view text = base::trimAscii(*value);
    if (text.starts_with('#')) {
        auto words = RyxText::words(text);
        name = targetId(words.front());
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (words[i].starts_with("target:")) {
                placeId = targetId(words[i].substr(7));
                break;
            }
        }
    }
    TalvoWidgetState* place = nullptr;
    if (placeId) place = HypermediaRun::findTargetAcrossContexts(*placeId);
    if (!place && action.target) place = HypermediaRun::findTargetAcrossContexts(targetId(*action.target));
    if (!place) place = &state;
    indicator.place.emplace(*place);
    HypermediaRun::swapWith(*place, indicatorView(name), "inner");
}

bool isBodyMethod(std::string_view method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

/// C6: the form and file values of a POST, PUT or PATCH.
RequestBody requestBody(TalvoWidgetState& state) {
    RequestBody body;
    for (const auto& [name, value] : HypermediaRun::requestValues(state)) body.add(name, value);
    const std::string event = RequestValues::textOf(state.getEventData("value"));
    const auto name = attribute(state, "name");
    body.addEventValue(name ? std::string(*name) : std::string("file"), event);
    if (auto include = attribute(state, "include")) {
        std::string id(*include);
        std::erase(id, '#');
        if (TalvoWidgetState* other = HypermediaRun::findTargetAcrossContexts(id)) {
            for (const auto& [key, value] : other->vars().collectLocalVars()) body.add(key, value);
        }
    }
    return body;
}

/// The ids of the action's targets; empty when it swaps into the element itself.
std::vector<std::string> targetIds(const HypermediaAction& action) {
    std::vector<std::string> ids;
    if (!action.target || *action.target == "this") return ids;
    for (std::string_view part : base::splitAt(*action.target, ',')) ids.push_back(targetId(part));
    return ids;
}

/// What the element's requests are told apart by: the targets they swap into.
std::string requestTarget(const std::vector<std::string>& ids) {
    if (ids.empty()) return "this";
    std::string key;
    for (const std::string& id : ids) key += (key.empty() ? "#" : ",#") + id;
    return key;
}

bool isRepeating(const HypermediaAction& action) { return action.trigger.starts_with("every"); }

/// A run's request for its targets, from the fetch until the run ends however it ends. A newer
/// request of the element for the same targets supersedes it.
class RequestTicket {
public:
    RequestTicket(const StateHandle& handle, std::string target)
        : handle_(handle), target_(std::move(target)), ticket_(handle->swaps().openRequest(target_)) {}
    RequestTicket(const RequestTicket&) = delete;
    RequestTicket& operator=(const RequestTicket&) = delete;
    ~RequestTicket() {
        if (handle_.exists()) handle_->swaps().closeRequest(target_);
    }
    bool superseded() const { return !handle_->swaps().isNewestRequest(target_, ticket_); }

private:
    StateHandle handle_;
    std::string target_;
    std::uint64_t ticket_;
};

/// The element with the id, looked up `attempts` times 50 ms apart; null when it never appears or
/// the running element goes meanwhile.
base::Task<TalvoWidgetState*> awaitTarget(StateHandle handle, std::string id, int attempts) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (TalvoWidgetState* target = HypermediaRun::findTargetAcrossContexts(id)) co_return target;
        co_await base::delay(50);
        if (!handle.mounted()) co_return nullptr;
    }
    co_return nullptr;
}

void warnMissingTarget(const TalvoWidgetState& state, std::string_view id, std::string_view url, bool sent) {
    RyxWarnings::warn(RyxWarningKind::swap, state.config().label() + ": target \"#" + std::string(id) +
                                                "\" names no element on this screen, so " + RyxText::quoted(url) +
                                                (sent ? " was not swapped into it" : " was not requested") +
                                                ". Give the element to fill id=\"" + std::string(id) +
                                                "\", or correct the target.");
}

void warnNothingSelected(const TalvoWidgetState& state, const HypermediaAction& action, std::string_view url) {
    const std::optional<std::string> select = ResponseSelect::cleanId(action.select);
    const std::optional<std::string> target = ResponseSelect::cleanId(ResponseSelect::firstTarget(action.target));
    std::string message = state.config().label() + ": " + RyxText::quoted(url) + " answered a whole app, and ";
    if (select) {
        message += "select=\"#" + *select + "\" matches no element in it, so nothing changed. Give the part id=\"" +
                   *select + "\" in that page, or correct select.";
    } else if (target) {
        message += "it has no element with the target's id \"" + *target +
                   "\", so nothing changed. Add select=\"#id\" naming the part to show.";
    } else {
        message += "a whole app is never swapped into an element, so nothing changed. Add select=\"#id\" naming the "
                   "part to show.";
    }
    RyxWarnings::warn(RyxWarningKind::swap, message);
}

base::Task<void> fetchRun(StateHandle handle, HypermediaAction action, Indicator& indicator) {
    TalvoWidgetState& state = *handle;
    const std::string written = action.action.value_or("");
    if (RyxText::trim(written).empty() || RyxText::trim(state.vars().resolveVarsInString(written)).empty()) co_return;
    if (HypermediaRun::stoppedByInvalidField(state)) co_return;
    const std::vector<std::string> ids = targetIds(action);
    const std::string requestFor = requestTarget(ids);
    // A repeating trigger waits for its previous request instead of piling up more.
    if (isRepeating(action) && state.swaps().hasRequestOut(requestFor)) co_return;
    const int attempts = action.trigger == "load" || action.trigger == "revealed" ? 10 : 3;
    if (!ids.empty()) {
        // A reply that could land nowhere is not asked for.
        bool anyFound = false;
        for (const std::string& id : ids) {
            TalvoWidgetState* target = co_await awaitTarget(handle, id, attempts);
            if (!handle.mounted()) co_return;
            if (!target) warnMissingTarget(state, id, written, ids.size() > 1);
            anyFound = anyFound || target;
        }
        if (!anyFound) co_return;
    }
    showIndicator(state, action, indicator);
    std::string url = HypermediaRun::interpolateUrl(state, written);
    RyxFetchRequest request;
    request.method = action.method;
    request.source = action.source;
    if (isBodyMethod(action.method)) {
        RequestBody body = requestBody(state);
        if (!body.formData.empty()) request.formData = std::move(body.formData);
        if (!body.fileData.empty()) request.fileData = std::move(body.fileData);
    } else {
        url = RequestValues::withQuery(url, HypermediaRun::requestValues(state));
    }
    request.url = url;
    std::shared_ptr<RyxFetcher> fetcher = state.config().fetcher();
    const RequestTicket ticket(handle, requestFor);
    std::string reply = co_await fetcher->fetch(std::move(request));
    std::shared_ptr<IncludeLoader> includes = DocumentFetcher::includesFor(fetcher.get());
    if (!handle.mounted()) co_return;
    if (auto delay = attribute(state, "delay")) {
        auto number = RyxText::parse(RyxText::trim(*delay));
        if (number && number->isInt && number->i >= 1) {
            co_await base::delay(number->i);
        }
    }
    if (!handle.mounted()) co_return;
    reply = co_await TagManager::preprocessIncludes(std::move(reply), includes);
    if (!handle.mounted()) co_return;
    if (ticket.superseded()) {
        // The newer request's run owns the targets and their indicator now.
        indicator.replaced = true;
        RyxWarnings::warn(RyxWarningKind::swap, state.config().label() + ": the reply of " + RyxText::quoted(written) +
                                                    " was dropped: a newer request of the element for " +
                                                    (ids.empty() ? std::string("itself") : requestFor) +
                                                    " supersedes it.");
        co_return;
    }
    if (auto part = ResponseSelect::apply(reply, action.select, action.target)) {
        if (action.swap == "outer") {
            // The action keeps the inner mode for its later runs.
            state.swaps().keepInner(action);
            action.swap = "inner";
        }
        reply = std::move(*part);
    } else if (isFullAppDocument(reply)) {
        warnNothingSelected(state, action, written);
        co_return;
    }
    const MarkupProcessor& processor = state.config().htmlProcessor();
    toolkit::WidgetPtr view = processor ? processor(reply) : toolkit::SizedBox::shrink();
    RyxSwapSource record{url, action.method, action.source, action.swap, action.select, action.target};
    TalvoSwapArgs swap{.sourceUrl = written,
                       .sourceType = action.source,
                       .sourceHtml = reply,
                       .sourceRequest = record,
                       .scrollTop = attribute(state, "scroll") == std::optional<std::string_view>("top")};
    if (ids.empty()) {
        if (indicator.place && indicator.place->get() == &state) indicator.replaced = true;
        HypermediaRun::swapWith(state, view, action.swap, swap);
        co_return;
    }
    for (const std::string& id : ids) {
        TalvoWidgetState* target = co_await awaitTarget(handle, id, attempts);
        if (!handle.mounted()) co_return;
        if (!target) {
            warnMissingTarget(state, id, written, true);
            continue;
        }
        if (indicator.place && indicator.place->get() == target) indicator.replaced = true;
        HypermediaRun::swapWith(*target, view, action.swap, swap);
    }
}

void navigateByRoute(TalvoWidgetState& state, const HypermediaAction& action, const std::string& url,
                     std::optional<std::string> source) {
    base::ValueMap attributes{
        {"url", url}, {"title", HypermediaRun::pageTitle(state, action)}, {"method", action.method}};
    if (source) attributes.set("source", *source);
    if (auto transition = attribute(state, "transition")) attributes.set("transition", *transition);
    for (std::string_view key : {"transition-duration", "bar"}) {
        if (auto value = attribute(state, key); value && !value->empty()) attributes.set(key, *value);
    }
    const base::Value route = base::Value::map({{"attributes", base::Value::map(std::move(attributes))}});
    const auto& call = action.swap == "replace" ? services().replaceCurrent : services().navigateTo;
    if (call) call(route, state.config().fetcher());
}

void handleNavigateTag(TalvoWidgetState& state, const HypermediaAction& action) {
    const std::optional<std::string> url =
        action.action ? std::optional<std::string>(HypermediaRun::interpolateUrl(state, *action.action)) : std::nullopt;
    if (url == "back") {
        if (services().goBack) services().goBack();
        return;
    }
    if (url == "root") {
        if (services().navigateToRoot) services().navigateToRoot();
        return;
    }
    if (url && !url->empty()) {
        navigateByRoute(state, action, *url, action.source);
        return;
    }
    if (!services().navigateToWidget) return;
    auto optionalAttribute = [&](std::string_view name) -> std::optional<std::string> {
        auto value = attribute(state, name);
        return value ? std::optional<std::string>(*value) : std::nullopt;
    };
    services().navigateToWidget(state.config().child(), optionalAttribute("transition-duration"),
                                HypermediaRun::pageTitle(state, action), optionalAttribute("transition"));
}

/// B: the body of a run, after the sandbox has let it through.
base::Task<void> runInner(StateHandle handle, HypermediaAction action, Indicator& indicator) {
    TalvoWidgetState& state = *handle;
    if (state.config().tagName() == "navigate") {
        handleNavigateTag(state, action);
        co_return;
    }
    const std::string text = action.action.value_or("");
    if (text.starts_with("navigate:")) {
        const std::string rest = HypermediaRun::interpolateUrl(state, std::string_view(text).substr(9));
        if (rest == "back") {
            if (services().goBack) services().goBack();
        } else if (rest == "root") {
            if (services().navigateToRoot) services().navigateToRoot();
        } else if (!rest.empty()) {
            std::optional<std::string> source;
            if (rest.starts_with("file:/")) source = "file";
            if (rest.starts_with("folder:/")) source = "folder";
            navigateByRoute(state, action, rest, source);
        }
        co_return;
    }
    if (text.starts_with("auth:")) {
        co_await HypermediaRun::handleAuthCommand(state, text.substr(5), action);
        co_return;
    }
    if (auto command = MediaCommandRegistry::parse(HypermediaRun::resolveCommandTarget(state, text))) {
        std::optional<std::string> argument = command->argument;
        if (argument) {
            if (command->id == "db") argument = HypermediaRun::evaluateArgMath(state, *argument);
            argument = HypermediaRun::resolveCommandArgument(state, *argument);
        }
        HypermediaRun::dispatchCommand(command->id, command->verb, argument);
        co_return;
    }
    if (action.swap == "delete") {
        TalvoWidgetState* target = &state;
        if (action.target && *action.target != "this") {
            target = HypermediaRun::findTargetAcrossContexts(targetId(*action.target));
        }
        if (target) HypermediaRun::swapWith(*target, toolkit::SizedBox::shrink(), "delete");
        co_return;
    }
    if (!state.config().fetcher() || !action.action) co_return;
    co_await fetchRun(handle, std::move(action), indicator);
}

} // namespace

// ---- Trigger run -------------------------------------------------------------------------------

void HypermediaRun::handleTrigger(TalvoWidgetState& state, const HypermediaAction& action) {
    base::spawn(runTrigger(state, action), "trigger");
}

base::Task<void> HypermediaRun::runTrigger(TalvoWidgetState& state, HypermediaAction action) {
    StateHandle handle(state);
    if (!handle.mounted()) co_return;
    if (action.swap == "outer" && state.swaps().swapsInner(action)) action.swap = "inner";
    if (action.delay && action.delay->count() > 0) {
        co_await base::delay(*action.delay);
        if (!handle.mounted()) co_return;
    }
    // The sandbox comes first, so navigate elements, chips and bars cannot pass it by.
    if (const ToolSandbox* sandbox = ToolSandbox::of(state.context())) {
        if (!sandbox->permits(action.action.value_or(""))) co_return;
    }
    // Past ten load runs in flight, a load run waits for a slot instead of being dropped.
    std::optional<LoadSlot> slot;
    if (action.trigger == "load") {
        co_await slot.emplace().acquire();
        if (!handle.mounted()) co_return;
    }
    Indicator indicator;
    std::exception_ptr failure;
    try {
        co_await runInner(handle, action, indicator);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        RyxWarnings::warn(RyxWarningKind::action,
                          RyxText::quoted(action.action.value_or("")) + " stopped: " + base::exceptionMessage(failure));
    }
    indicator.remove();
}

int HypermediaRun::loadRunsInFlight() { return loadRunCount(); }

int HypermediaRun::loadRunsWaiting() { return LoadSlot::waiting(); }

void HypermediaRun::handleEvent(TalvoWidgetState& state, std::string_view name, const HypermediaAction* action,
                                const std::string* expression) {
    if (expression) {
        HypermediaAction run;
        run.action = *expression;
        if (auto target = attribute(state, "target")) run.target = std::string(*target);
        auto swap = attribute(state, "swap");
        run.swap = swap ? std::string(*swap) : std::string("outer");
        run.trigger = std::string(name);
        run.method = "GET";
        run.source = "network";
        run.tagName = state.config().tagName();
        dispatchActionStatements(state, run);
    }
    if (!action) return;
    if (action->action) {
        dispatchActionStatements(state, *action);
        return;
    }
    handleTrigger(state, *action);
}

bool HypermediaRun::isGestureEvent(std::string_view name) {
    if (name.ends_with(".start") || name.ends_with(".move") || name.starts_with("touch")) return false;
    for (std::string_view prefix : {"swipe", "shake", "pinch", "twist"}) {
        if (name.starts_with(prefix)) return true;
    }
    return name == "rotate" || name == "drag";
}

void HypermediaRun::runDefaultAction(TalvoWidgetState& state) {
    if (auto click = attribute(state, "@click")) {
        const std::string expression(*click);
        handleEvent(state, "click", nullptr, &expression);
    }
    if (!state.config().actions().empty()) handleTrigger(state, state.config().actions().front());
}

std::string HypermediaRun::interpolateUrl(TalvoWidgetState& state, std::string_view url) {
    if (url.find('$') == std::string_view::npos) return std::string(url);
    const RyxEventData& data = state.eventData();
    std::string out;
    std::size_t at = 0;
    for (std::size_t pos = url.find('$'); pos != std::string_view::npos; pos = url.find('$', at)) {
        out.append(url.substr(at, pos - at));
        // Event values go in as data, in the same pass as the variables.
        if (auto ref = data.eventRefAt(url, pos)) {
            out += RequestValues::encodeComponent(RequestValues::textOf(data.getEventData(ref->key)));
            at = ref->end;
            continue;
        }
        auto match = urlVarRef().search(url, pos);
        if (!match || match->start() != pos) {
            out += '$';
            at = pos + 1;
            continue;
        }
        at = match->end();
        const std::string path = base::toLowerAscii(match->text(url, 1));
        auto lookup = state.vars().lookup();
        auto found = longestVarRef(path, [&](std::string_view name) { return lookup(name); });
        if (!found) {
            out.append(match->text(url));
            continue;
        }
        const std::string name = path.substr(0, path.size() - found->rest.size());
        if (TalvoWidgetVars::isEngineVariable(name)) {
            RyxWarnings::warn(RyxWarningKind::attribute, "action=\"" + std::string(url) + "\": $" + name +
                                                             " is the engine's own and never goes into a URL.");
            out += found->rest;
            continue;
        }
        out += RequestValues::encodeComponent(RequestValues::textOf(found->variable->value()));
        out += found->rest;
    }
    out.append(url.substr(at));
    return out;
}

std::string HypermediaRun::pageTitle(TalvoWidgetState& state, const HypermediaAction& action) {
    std::string title;
    if (auto value = attribute(state, "title")) {
        title = std::string(*value);
    } else if (action.target) {
        title = *action.target;
    }
    if (title.find('$') != std::string::npos)
        title = std::string(RyxText::trim(state.vars().resolveVarsInString(title)));
    return title;
}

TalvoWidgetState* HypermediaRun::findTargetAcrossContexts(std::string_view id) {
    const auto& ids = TalvoWidgetRegistry::talvoIdMap();
    auto search = [&]() -> TalvoWidgetState* {
        if (!services().navigationHistory) return nullptr;
        const std::vector<std::string> history = services().navigationHistory();
        for (auto context = history.rbegin(); context != history.rend(); ++context) {
            if (auto found = ids.find(*context + ":" + std::string(id)); found != ids.end()) return found->second;
        }
        return nullptr;
    };
    if (TalvoWidgetState* found = search()) return found;
    if (ProgressiveChildren::hasPending()) {
        ProgressiveChildren::finishAllNow();
        if (TalvoWidgetState* found = search()) return found;
    }
    if (auto found = ids.find("context_0:" + std::string(id)); found != ids.end()) return found->second;
    return nullptr;
}

// ---- Statements --------------------------------------------------------------------------------

void HypermediaRun::dispatchActionStatements(TalvoWidgetState& state, const HypermediaAction& action) {
    ElementStatementHost host(state, action);
    ActionStatements::dispatch(action.action.value_or(""), {action.method, action.source}, host);
}

void HypermediaRun::dispatchAction(TalvoWidgetState& state, std::string_view statements, const std::string* swap,
                                   const std::string* target) {
    const auto& actions = state.config().actions();
    HypermediaAction action;
    action.action = std::string(statements);
    if (target) {
        action.target = *target;
    } else if (!actions.empty()) {
        action.target = actions.front().target;
    }
    action.swap = swap ? *swap : !actions.empty() ? actions.front().swap : std::string("inner");
    action.trigger = "click";
    action.method = "GET";
    action.source = "network";
    action.tagName = state.config().tagName();
    dispatchActionStatements(state, action);
}

void HypermediaRun::dispatchAuthoredAction(TalvoWidgetState& state, const HypermediaAction& action) {
    if (action.delay && action.delay->count() >= 1) {
        StateHandle handle(state);
        base::spawn(
            [](StateHandle handle, HypermediaAction action) -> base::Task<void> {
                co_await base::delay(*action.delay);
                if (handle.mounted()) dispatchAuthoredAction(*handle, action.copyWith({.clearDelay = true}));
            }(handle, action),
            "delayed action");
        return;
    }
    if (!action.action) {
        handleTrigger(state, action);
        return;
    }
    dispatchActionStatements(state, action);
}

// ---- Commands and sign-in ---------------------------------------------------------------------

std::string HypermediaRun::resolveCommandTarget(TalvoWidgetState& state, std::string_view statement) {
    const std::string_view text = RyxText::trim(statement);
    if (!text.starts_with('#') || text.find('$') == std::string_view::npos) return std::string(text);
    std::size_t end = text.size();
    bool inTemplate = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!inTemplate && text.compare(i, 2, "@{") == 0) {
            inTemplate = true;
            ++i;
        } else if (inTemplate && text[i] == '}') {
            inTemplate = false;
        } else if (!inTemplate && text[i] == ':') {
            end = i;
            break;
        }
    }
    const std::string_view head = text.substr(0, end);
    if (head.find('$') == std::string_view::npos) return std::string(text);
    return resolveReferences(state, fillTemplates(state, head)) + std::string(text.substr(end));
}

std::string HypermediaRun::aliasTarget(TalvoWidgetState& state, std::string_view statement) {
    const std::string_view text = RyxText::trim(statement);
    if (!text.starts_with('#') || !state.isMounted()) return std::string(statement);
    const std::size_t colon = text.find(':');
    const std::string_view head = text.substr(1, colon == std::string_view::npos ? text.size() - 1 : colon - 1);
    const auto* frame = state.context().getInheritedWidgetOfExactType<RyxVarScopeWidget>();
    const RyxVarScope* scope = frame ? frame->frame().get() : nullptr;
    std::string out = "#" + (scope ? RyxVarScope::aliased(scope, head) : std::string(head));
    if (colon != std::string_view::npos) out.append(text.substr(colon));
    return out;
}

std::string HypermediaRun::resolveCommandArgument(TalvoWidgetState& state, std::string_view argument) {
    return resolveReferences(state, fillTemplates(state, argument));
}

std::string HypermediaRun::evaluateArgMath(TalvoWidgetState& state, std::string_view arguments) {
    if (arguments.find('$') == std::string_view::npos) return std::string(arguments);
    std::string out;
    for (std::string_view piece : base::splitAt(arguments, ',')) {
        if (!out.empty() || piece.data() != arguments.data()) out += ',';
        const std::size_t equals = piece.find('=');
        std::string_view value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
        if (value.find('$') == std::string_view::npos) {
            out.append(piece);
            continue;
        }
        std::string bare;
        std::size_t at = 0;
        for (const base::RegexMatch& match : argVarRef().findAll(value)) {
            bare.append(value.substr(at, match.start() - at));
            at = match.end();
        }
        bare.append(value.substr(at));
        if (bare.find_first_of("+-*/%") == std::string::npos) {
            out.append(piece);
            continue;
        }
        auto result = state.vars().evaluateMathExpression(RyxText::trim(value));
        if (!result) {
            out.append(piece);
            continue;
        }
        out.append(piece.substr(0, equals)).append("=");
        out += result.value().isNumber() ? RyxExpression::show(result.value()) : RyxExpression::text(result.value());
    }
    return out;
}

void HypermediaRun::dispatchCommand(std::string_view id, std::string_view command,
                                    const std::optional<std::string>& argument) {
    if (MediaCommandRegistry::dispatch(id, command, argument)) return;
    RyxWarnings::warn(RyxWarningKind::command, MediaCommandRegistry::noTargetMessage(id, command));
}

base::Task<void> HypermediaRun::handleAuthCommand(TalvoWidgetState& state, std::string text, HypermediaAction action) {
    StateHandle handle(state);
    const auto& s = services();
    std::optional<std::string> reply;
    if (text.starts_with("pair:")) {
        if (!s.pair) co_return;
        const std::string code = resolveReferences(state, std::string_view(text).substr(5));
        std::optional<std::string> error = co_await s.pair(code);
        if (!error && s.reloadCurrent) s.reloadCurrent();
        co_return;
    }
    if (text == "login") {
        if (!s.login) co_return;
        reply = co_await s.login();
    } else if (text == "logout") {
        const bool scheme = s.hasSignInScheme && s.hasSignInScheme();
        const bool session = s.hasSession ? co_await s.hasSession() : false;
        if (!scheme && !session) co_return;
        if (!s.logout) co_return;
        reply = co_await s.logout();
    } else {
        co_return;
    }
    if (!reply || !handle.mounted()) co_return;
    try {
        const MarkupProcessor& processor = handle->config().htmlProcessor();
        toolkit::WidgetPtr view = processor ? processor(*reply) : toolkit::SizedBox::shrink();
        TalvoWidgetState* target = handle.get();
        if (action.target && *action.target != "this") {
            target = findTargetAcrossContexts(targetId(resolveReferences(*handle, *action.target)));
        }
        if (target) swapWith(*target, view, action.swap, {.sourceHtml = *reply});
    } catch (...) {
        // A reply that cannot be built or swapped changes nothing on the screen.
    }
}

// ---- Swaps ------------------------------------------------------------------------------------

void HypermediaRun::swapWith(TalvoWidgetState& state, toolkit::WidgetPtr view, std::string_view mode,
                             TalvoSwapArgs args) {
    const bool changes = mode != "delete" && mode != "none";
    if (args.scrollTop && changes) {
        StateHandle handle(state);
        state.afterFrame([handle] {
            if (!handle.mounted()) return;
            toolkit::ScrollableState* scrollable = toolkit::ScrollableState::maybeOf(handle->context());
            if (!scrollable || !scrollable->position()) return;
            const auto& position = scrollable->position();
            if (position->pixels() != 0) position->jumpTo(position->minScrollExtent());
        });
    }
    TalvoWidgetSwaps& swaps = state.swaps();
    if (changes) {
        if (args.sourceUrl) swaps.recordFetch(args.sourceUrl, args.sourceType, args.sourceRequest);
        swaps.recordMarkup(args.sourceHtml, args.sourceTagChildren);
    }
    if (!state.isMounted()) return;
    PersistTransitionRegistry::captureAll();
    if (mode == "none") return;
    if (mode == "delete") {
        swaps.remove();
        state.markNeedsBuild();
        return;
    }
    const auto& fields = state.config().fields();
    const toolkit::WidgetPtr& shown = swaps.currentChild() ? swaps.currentChild() : state.config().child();
    toolkit::WidgetPtr content;
    if (mode == "inner") {
        content = fields.innerWrap ? fields.innerWrap(view) : nullptr;
        if (!content) content = view;
        swaps.startInner(view);
    } else if (SwapModes::isAppend(mode) && fields.appendWrap) {
        swaps.append(view);
        content = fields.appendWrap(swaps.prepended(), swaps.appended(), swaps.innerChildren());
    } else if (SwapModes::isPrepend(mode) && fields.appendWrap) {
        swaps.prepend(view);
        content = fields.appendWrap(swaps.prepended(), swaps.appended(), swaps.innerChildren());
    } else if (mode == "after" || SwapModes::isAppend(mode)) {
        content = SwapModes::columnWith(shown, view, SwapModes::Place::after);
    } else if (mode == "before" || SwapModes::isPrepend(mode)) {
        content = SwapModes::columnWith(shown, view, SwapModes::Place::before);
    } else {
        content = view;
    }
    if (mode == "outer" && state.hasRunningTimers()) {
        RyxWarnings::warn(RyxWarningKind::swap,
                          state.config().label() +
                              ": an outer swap puts the reply in the element's place and stops its repeating "
                              "(every) triggers, so they ran once. Use swap=\"inner\" to keep them repeating.");
    }
    swaps.show(std::move(content),
               SwapModes::raisesVersion(mode) ? TalvoWidgetSwaps::Subtree::fresh : TalvoWidgetSwaps::Subtree::kept,
               mode == "outer" ? TalvoWidgetSwaps::Place::whole : TalvoWidgetSwaps::Place::inside);
    state.markNeedsBuild();
}

base::Task<bool> HypermediaRun::refetchLastSwap(TalvoWidgetState& state) {
    StateHandle handle(state);
    const std::optional<RyxSwapSource>& source = state.swaps().sourceRequest();
    if (!source || !state.config().fetcher() || !state.config().htmlProcessor() || !handle.mounted()) co_return false;
    const RyxSwapSource record = *source;
    if (base::toLowerAscii(record.method) != "get" || (record.swap != "inner" && record.swap != "outer")) {
        co_return false;
    }
    std::shared_ptr<RyxFetcher> fetcher = state.config().fetcher();
    // A named request: a braced temporary inside a co_await expression is destroyed twice by the
    // compiler this is built with.
    RyxFetchRequest request{.url = record.url, .method = record.method, .source = record.source};
    std::string reply = co_await fetcher->fetch(std::move(request));
    if (!handle.mounted()) co_return false;
    std::shared_ptr<IncludeLoader> includes = DocumentFetcher::includesFor(fetcher.get());
    reply = co_await TagManager::preprocessIncludes(std::move(reply), includes);
    std::string mode = record.swap;
    if (auto part = ResponseSelect::apply(reply, record.select, record.target)) {
        reply = std::move(*part);
        if (mode == "outer") mode = "inner";
    } else if (isFullAppDocument(reply)) {
        co_return true;
    }
    if (!handle.mounted()) co_return false;
    swapWith(*handle, handle->config().htmlProcessor()(reply), mode,
             {.sourceUrl = handle->swaps().sourceUrl(),
              .sourceType = handle->swaps().sourceType(),
              .sourceHtml = reply,
              .sourceRequest = record});
    co_return true;
}

// ---- Request and form values ------------------------------------------------------------------

TalvoWidgetState* HypermediaRun::enclosingState(toolkit::BuildContext& context) {
    if (auto* state = context.findAncestorStateOfType<TalvoWidgetState>()) return state;
    return TalvoAncestorBridge::maybeOf(context);
}

base::ValueMap HypermediaRun::collectFormValues(TalvoWidgetState& state, bool withGlobals) {
    base::ValueMap values;
    auto addMissing = [&](const std::vector<std::pair<std::string, base::Value>>& locals) {
        for (const auto& [name, value] : locals) {
            if (!values.contains(name)) values.set(name, value);
        }
    };
    addMissing(state.vars().collectLocalVars());
    TalvoWidgetState* current = state.isMounted() ? enclosingState(state.context()) : nullptr;
    for (int depth = 0; current && depth < 10000; ++depth) {
        addMissing(current->vars().collectLocalVars());
        if (current->config().tagName() == "form" || !current->isMounted()) break;
        current = enclosingState(current->context());
    }
    for (const auto& [name, variable] : state.vars().globalVars()) {
        if (!values.contains(name) && variable) values.set(name, variable->value());
    }
    if (withGlobals) {
        for (const auto& [name, variable] : RyxPageVariables::all()) {
            if (!values.contains(name) && variable && !TalvoWidgetVars::isEngineVariable(name)) {
                values.set(name, variable->value());
            }
        }
    }
    return values;
}

base::ValueMap HypermediaRun::requestValues(TalvoWidgetState& state) {
    RequestValueSource source{
        [&](bool withGlobals) { return collectFormValues(state, withGlobals); },
        [&](base::ValueMap values) { return withOwnField(state, std::move(values)); },
    };
    return talvoapps::requestValues(RequestParams::parse(attribute(state, "params")), source);
}

base::ValueMap HypermediaRun::withOwnField(TalvoWidgetState& state, base::ValueMap values) {
    static constexpr std::array<std::string_view, 12> kNoOwnField = {
        "icon", "model", "field", "database", "count", "sum", "min", "max", "avg", "aggregate", "series", "meta"};
    auto name = attribute(state, "name");
    if (!name || name->empty()) return values;
    const std::string& tag = state.config().tagName();
    for (std::string_view skipped : kNoOwnField) {
        if (tag == skipped) return values;
    }
    const std::string key = base::toLowerAscii(*name);
    if (values.contains(key)) return values;
    RyxVariablePtr variable = state.getVar(key);
    if (!variable || variable->value().isNone()) return values;
    values.set(key, variable->value());
    return values;
}

TalvoWidgetState* HypermediaRun::formScope(TalvoWidgetState& state) {
    if (state.config().tagName() == "form") return &state;
    TalvoWidgetState* current = state.isMounted() ? enclosingState(state.context()) : nullptr;
    for (int depth = 0; current && depth < 10000; ++depth) {
        if (current->config().tagName() == "form") return current;
        if (!current->isMounted()) return nullptr;
        current = enclosingState(current->context());
    }
    return nullptr;
}

bool HypermediaRun::stoppedByInvalidField(TalvoWidgetState& state) {
    TalvoWidgetState* form = formScope(state);
    if (!form) return false;
    const std::vector<std::shared_ptr<RyxFieldCheck>> checks = form->fieldChecks();
    for (const auto& check : checks) {
        if (!check || !check->check) continue;
        if (auto message = check->check()) {
            if (check->reveal) check->reveal(*message);
            return true;
        }
    }
    return false;
}

// ---- Installation -----------------------------------------------------------------------------

void HypermediaRun::install() {
    TalvoRunHooks& hooks = TalvoRunHooks::hook().get();
    hooks.handleTrigger = [](TalvoWidgetState& state, const HypermediaAction& action) { handleTrigger(state, action); };
    hooks.handleEvent = [](TalvoWidgetState& state, std::string_view name, const HypermediaAction* action,
                           const std::string* expression) { handleEvent(state, name, action, expression); };
    hooks.dispatchAction = [](TalvoWidgetState& state, std::string_view statements, const std::string* swap,
                              const std::string* target) { dispatchAction(state, statements, swap, target); };
    hooks.dispatchAuthoredAction = [](TalvoWidgetState& state, const HypermediaAction& action) {
        dispatchAuthoredAction(state, action);
    };
    hooks.refetchLastSwap = [](TalvoWidgetState& state) { return refetchLastSwap(state); };
    // Element views built in a document's own settings fetch with them.
    hooks.networkFetcher = [] {
        std::shared_ptr<RyxFetcher> own = DocumentSettings::Use::fetcher();
        return own ? own : NetworkManager::sharedFetcher();
    };
    // Bindings show their texts in the case the element's style names.
    TalvoWidgetBindings::textCaseHook().set([](std::string_view textCase, std::string_view text) {
        return TextCase::apply(textCase.empty() ? std::nullopt : std::optional(textCase), text);
    });
}

} // namespace talvoapps
