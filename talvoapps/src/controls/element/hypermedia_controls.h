#pragma once

// The element view of an active element and its state.
//
// TalvoWidget: the immutable configuration of an element that asks for behaviour (actions, an id,
// a name, bindings, variables, a stream, events, `$` references): its tag, actions, attributes,
// built child and the document build's functions to rebuild it around new content.
//
// TalvoWidgetState: lives from the element's first appearance until its removal and survives
// rebuilds. It runs the element's life cycle — registers its id and anchor, starts its timers,
// runs its load, created and destroyed events and composes its view at each build — and owns the
// parts that hold the rest: variables, readings, bindings, swaps, stream, gestures and device
// events (talvo_widget_*.h). Each part reaches the state only through the small host interface its
// header declares (`TalvoVarsHost`, …), which the state implements without virtual calls or room
// of its own. The trigger run, the statement language and the swaps are installed behind
// `TalvoRunHooks`; the process-wide registries of states are `TalvoWidgetRegistry`.
//
// UI thread only.

#include "talvoapps/src/controls/element/hypermedia_action.h"
#include "talvoapps/src/controls/element/talvo_widget_bindings.h"
#include "talvoapps/src/controls/element/talvo_widget_device.h"
#include "talvoapps/src/controls/element/talvo_widget_gestures.h"
#include "talvoapps/src/controls/element/talvo_widget_phases.h"
#include "talvoapps/src/controls/element/talvo_widget_readings.h"
#include "talvoapps/src/controls/element/talvo_widget_streams.h"
#include "talvoapps/src/controls/element/talvo_widget_swaps.h"
#include "talvoapps/src/controls/element/talvo_widget_vars.h"
#include "talvoapps/src/controls/language/ryx_event_data.h"
#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/controls/language/ryx_var_scope.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include "base/clock.h"
#include "base/hook.h"
#include "base/notifier.h"
#include "base/task.h"
#include "base/value.h"
#include "toolkit/widgets/widget.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {
class BuildContext;
} // namespace toolkit

namespace talvoapps {

class RyxFetcher;
class TalvoWidgetState;

/// What the document build hands to `TalvoWidget::create`.
struct TalvoWidgetArgs {
    std::string tag;                  // tag name, lower case as parsed
    TagAttributes attributes;         // as parsed
    std::vector<TagDataPtr> children; // the child elements (options of a select, …)
    toolkit::WidgetPtr child;         // the element's view as its tag builder made it
    MarkupProcessor htmlProcessor;
    TagDataPtr tagData; // only while the markup peek is on
    /// Wraps a view in the element's style box for a resolved style text.
    std::function<toolkit::WidgetPtr(std::string_view style, toolkit::WidgetPtr view)> styleWrapper;
    /// Rebuilds the element with the view as its only content.
    std::function<toolkit::WidgetPtr(toolkit::WidgetPtr inner)> innerWrap;
    /// Rebuilds the element with leading + children (none: the ones it was built with) + trailing.
    std::function<toolkit::WidgetPtr(std::vector<toolkit::WidgetPtr> leading, std::vector<toolkit::WidgetPtr> trailing,
                                     std::optional<std::vector<toolkit::WidgetPtr>> children)>
        appendWrap;
};

/// The fields of the plain constructor (the peek-only wrapping uses it with no actions).
struct TalvoWidgetFields {
    std::vector<HypermediaAction> actions;
    TagAttributes attributes;
    toolkit::WidgetPtr child;
    std::string tagName;
    std::optional<std::string> id;
    std::shared_ptr<RyxFetcher> fetcher;
    MarkupProcessor htmlProcessor;
    TagDataPtr tagData;
    std::function<toolkit::WidgetPtr(std::string_view style, toolkit::WidgetPtr view)> styleWrapper;
    std::function<toolkit::WidgetPtr(toolkit::WidgetPtr inner)> innerWrap;
    std::function<toolkit::WidgetPtr(std::vector<toolkit::WidgetPtr> leading, std::vector<toolkit::WidgetPtr> trailing,
                                     std::optional<std::vector<toolkit::WidgetPtr>> children)>
        appendWrap;
};

class TalvoWidget final : public toolkit::StatefulWidget {
public:
    explicit TalvoWidget(TalvoWidgetFields fields);
    ~TalvoWidget() override;

    /// Reads the element's actions and rewrites its attributes ("_name-initial", "_options", "@"
    /// attributes) once.
    static std::shared_ptr<const TalvoWidget> create(TalvoWidgetArgs args);
    static std::shared_ptr<const TalvoWidget> plain(TalvoWidgetFields fields);

    const std::optional<std::string>& id() const { return fields_.id; }
    const std::string& tagName() const { return fields_.tagName; }
    const std::vector<HypermediaAction>& actions() const { return fields_.actions; }
    const toolkit::WidgetPtr& child() const { return fields_.child; }
    const std::shared_ptr<RyxFetcher>& fetcher() const { return fields_.fetcher; }
    const MarkupProcessor& htmlProcessor() const { return fields_.htmlProcessor; }
    const TagAttributes& attributes() const { return fields_.attributes; }
    const TagDataPtr& tagData() const { return fields_.tagData; }
    const TalvoWidgetFields& fields() const { return fields_; }
    /// Made by `plain`: the peek-only wrapping of an element without behaviour.
    bool isPlain() const { return plain_; }
    /// The element as an author's warning names it: `<tag id="…">`, or `<tag>` without an id.
    std::string label() const;

    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "TalvoWidget"; }

private:
    TalvoWidgetFields fields_;
    bool plain_ = false;
};

/// A validity check a form input registers with its form element.
struct RyxFieldCheck {
    std::function<std::optional<std::string>()> check; // the validator's message, or none
    std::function<void(std::string_view message)> reveal;
};

/// The operations of the trigger run, the statement language and the swaps, installed at start by
/// their owners. Until then each does nothing (and `refetchLastSwap` answers false).
struct TalvoRunHooks {
    std::function<void(TalvoWidgetState& state, const HypermediaAction& action)> handleTrigger;
    std::function<void(TalvoWidgetState& state, std::string_view name, const HypermediaAction* action,
                       const std::string* expression)>
        handleEvent;
    std::function<void(TalvoWidgetState& state, std::string_view statements, const std::string* swap,
                       const std::string* target)>
        dispatchAction;
    std::function<void(TalvoWidgetState& state, const HypermediaAction& action)> dispatchAuthoredAction;
    std::function<base::Task<bool>(TalvoWidgetState& state)> refetchLastSwap;
    /// The network fetcher every element view is given.
    std::function<std::shared_ptr<RyxFetcher>()> networkFetcher;
    /// The current page context's id ("context_0" when none).
    std::function<std::string()> pageContextId;
    /// The page (route) a context belongs to, or null when it is on none.
    std::function<const void*(toolkit::BuildContext& context)> routeOf;
    /// Whether a page is the current page of its navigator.
    std::function<bool(const void* route)> isCurrentRoute;
    /// The app database's variables ("me", "me.*", "db.*"), made on demand; null for other names.
    std::function<RyxVariablePtr(std::string_view name)> databaseVar;
    /// A shake sensor's reading "<sensor id>.<path>", made on demand; null for other names.
    std::function<RyxVariablePtr(std::string_view name)> shakeVar;
    /// Puts a view into the element in a swap mode, remembering the markup it came from.
    std::function<void(TalvoWidgetState& state, toolkit::WidgetPtr view, std::string_view mode,
                       std::optional<std::string> sourceHtml)>
        swapWith;
    /// The element state with the id in the newest page context that has it, or null.
    std::function<TalvoWidgetState*(std::string_view id)> findTarget;

    // The stream service.
    /// Listens to a stream address; none (after a warning) when it cannot be resolved.
    std::function<std::optional<std::function<void()>>(std::string_view address,
                                                       std::function<void(const RyxStreamEventRecord&)> onEvent,
                                                       std::function<void(bool connected)> onConnected)>
        listenStream;
    std::function<bool(std::string_view address)> isStreamListened;
    /// The variables of a "vars" event, or none when its data does not read.
    std::function<std::optional<base::ValueMap>(std::string_view attribute, std::string_view data)> decodeStreamVars;
    /// A streamed markup text cut into its top-level `<update>` blocks and the rest.
    std::function<std::vector<RyxStreamPart>(std::string_view markup)> splitStreamUpdates;

    static base::Hook<TalvoRunHooks>& hook();
};

/// The element state: the element's life cycle (creation, scopes, new configurations, builds and
/// removal), its place among the states (its enclosing state and variable frame, its registered id
/// and anchor), its periodic timers, its one-time events and its event data. What the element
/// holds beside that lives in the parts it owns, each reached through its accessor; each part
/// reaches the state through its host interface.
class TalvoWidgetState final : public toolkit::State<TalvoWidget>,
                               public RyxElementVariables,
                               public TalvoVarsHost,
                               public TalvoReadingsHost,
                               public TalvoBindingsHost,
                               public TalvoSwapsHost,
                               public TalvoStreamsHost,
                               public TalvoGesturesHost,
                               public TalvoDeviceHost {
public:
    TalvoWidgetState();
    ~TalvoWidgetState() override;

    // Lifecycle (the toolkit calls these).
    void initState() override;
    void didChangeDependencies() override;
    void didUpdateWidget(const toolkit::Widget& oldWidget) override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override;
    void dispose() override;

    /// The view's configuration (`widget()` under the name the run time uses).
    const TalvoWidget& config() const { return widget(); }
    bool isMounted() const { return mounted(); }
    using toolkit::State<TalvoWidget>::context;
    /// The nearest enclosing element state, or null.
    TalvoWidgetState* parentState() const { return parent_; }
    /// The nearest loop or user-tag frame while the state is mounted, or null.
    const RyxVarScope* varScope() const { return mounted() ? scope_.get() : nullptr; }

    // The parts.
    TalvoWidgetVars& vars() { return vars_; }
    const TalvoWidgetVars& vars() const { return vars_; }
    TalvoWidgetReadings& readings() { return readings_; }
    TalvoWidgetBindings& bindings() { return bindings_; }
    TalvoWidgetSwaps& swaps() { return swaps_; }
    const TalvoWidgetSwaps& swaps() const { return swaps_; }
    TalvoWidgetStreams& streams() { return streams_; }
    TalvoWidgetGestures& gestures() { return gestures_; }
    TalvoWidgetDevice& device() { return device_; }
    const TalvoWidgetDevice& device() const { return device_; }

    /// The element's variable lookup, as the statement language asks it.
    RyxVariablePtr getVar(std::string_view name) override { return vars_.getVar(name); }

    // Event data (`$event.*`).
    RyxEventData& eventData() { return eventData_; }
    const RyxEventData& eventData() const { return eventData_; }
    base::Value getEventData(std::string_view key) const { return eventData_.getEventData(key); }
    void setEventData(const base::ValueMap& data) { eventData_.setEventData(data); }

    // Run operations, installed through `TalvoRunHooks`.
    void handleTrigger(const HypermediaAction& action);
    void handleEvent(std::string_view name, const HypermediaAction* action, const std::string* expression);
    void dispatchAction(std::string_view statements, const std::string* swap = nullptr,
                        const std::string* target = nullptr);
    void dispatchAuthoredAction(const HypermediaAction& action);
    /// Fetches the last swap's source again and swaps it in; true when the element was refreshed.
    base::Task<bool> refetchLastSwap();

    // One-time events.
    /// The element's "action-destroyed", else "@on.destroyed" attribute.
    std::optional<std::string> destroyedExpr() const;
    /// "every 250ms" → 250 ms; at least 100 ms; none when no interval reads.
    static std::optional<std::chrono::milliseconds> parseTimerInterval(std::string_view text);
    void fireLoadTriggers();
    void maybeFireCreated();
    /// Records the element's show result and, when true, tries the "created" event.
    bool shown(bool value);
    /// A late show ("@@show") that turned true again: the load and created events fire again.
    void startOver();

    // Form checks: an input registers one check and withdraws it when it goes away.
    void registerFieldCheck(std::shared_ptr<RyxFieldCheck> check);
    void unregisterFieldCheck(const RyxFieldCheck* check);
    const std::vector<std::shared_ptr<RyxFieldCheck>>& fieldChecks() const { return fieldChecks_; }

    /// The id registered with `RyxAnchors`, once known.
    const std::optional<std::string>& anchorId() const { return anchorId_; }
    /// Asks an enclosing scrolling list to keep the element from now on.
    void keepAlive() { keepAlive_ = true; }
    /// Stops the element's periodic timers (its content was replaced).
    void stopTimers();
    /// Whether one of the element's periodic timers still runs.
    bool hasRunningTimers() const;

    /// Runs `fn` after the current frame when this state is still mounted then.
    void afterFrame(std::function<void()> fn);
    /// Rebuilds the element in the next frame.
    void markNeedsBuild();
    /// True while the state lives; work that outlasts a wait holds it to check for that.
    std::weak_ptr<bool> aliveToken() const { return alive_; }

private:
    void startEveryTimers();
    void runDestroyed();
    void registerAnchor();
    toolkit::WidgetPtr compose(toolkit::BuildContext& context);
    toolkit::WidgetPtr withRevealed(toolkit::WidgetPtr composed, toolkit::Size screen);
    toolkit::WidgetPtr withDismiss(toolkit::WidgetPtr composed);

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // false once disposed
    // The nearest enclosing state and variable frame, followed through their scopes: a lookup
    // climbs the elements without walking the tree.
    TalvoWidgetState* parent_ = nullptr;
    std::shared_ptr<const RyxVarScope> scope_;
    TalvoWidgetState* destroyHost_ = nullptr; // nearest enclosing state, for a destroyed action
    std::optional<std::string> idKey_;        // "<page context id>:<id>" in the id map, once registered
    std::optional<std::string> anchorId_;
    std::vector<base::Timer> timers_; // periodic timers
    std::vector<std::shared_ptr<RyxFieldCheck>> fieldChecks_;
    RyxEventData eventData_; // `$event.*`
    TalvoLife life_ = TalvoLife::created;
    TalvoOnce load_ = TalvoOnce::pending;
    TalvoOnce created_ = TalvoOnce::pending;
    TalvoOnce revealed_ = TalvoOnce::pending;
    TalvoShown shown_ = TalvoShown::unknown; // the last show result
    bool hiddenByGate_ = false;              // inside a hidden show gate
    bool keepAlive_ = false;                 // asks a scrolling list to keep the element

    TalvoWidgetVars vars_{*this};
    TalvoWidgetReadings readings_{*this};
    TalvoWidgetBindings bindings_{*this};
    TalvoWidgetSwaps swaps_{*this};
    TalvoWidgetStreams streams_{*this};
    TalvoWidgetGestures gestures_{*this};
    TalvoWidgetDevice device_{*this};
};

/// Carries an element state into content placed outside its branch (the fixed layers' overlay).
class TalvoAncestorBridge final : public toolkit::InheritedWidget {
public:
    TalvoAncestorBridge(TalvoWidgetState* state, toolkit::WidgetPtr child);
    ~TalvoAncestorBridge() override;
    static toolkit::WidgetPtr make(TalvoWidgetState* state, toolkit::WidgetPtr child);
    /// The state of the nearest bridge above, without a dependency; null when none.
    static TalvoWidgetState* maybeOf(toolkit::BuildContext& context);
    TalvoWidgetState* state() const { return state_; }
    bool updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const override;
    std::string debugName() const override { return "TalvoAncestorBridge"; }

private:
    TalvoWidgetState* state_;
};

/// Shows its child and asks an enclosing scrolling list to keep it alive.
class KeepAliveWidget final : public toolkit::StatelessWidget {
public:
    explicit KeepAliveWidget(toolkit::WidgetPtr child);
    ~KeepAliveWidget() override;
    static toolkit::WidgetPtr make(toolkit::WidgetPtr child);
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "KeepAliveWidget"; }
    const toolkit::WidgetPtr& child() const { return child_; }

private:
    toolkit::WidgetPtr child_;
};

// The host interfaces, implemented by the element state. A host is an empty base of the state,
// so each call below is the state's own.

/// The element state a host interface belongs to.
template <typename Host>
TalvoWidgetState& hostState(Host& host) {
    return static_cast<TalvoWidgetState&>(host);
}
template <typename Host>
const TalvoWidgetState& hostState(const Host& host) {
    return static_cast<const TalvoWidgetState&>(host);
}

inline const TalvoWidget& TalvoVarsHost::config() const { return hostState(*this).config(); }
inline RyxEventData& TalvoVarsHost::eventData() { return hostState(*this).eventData(); }
inline bool TalvoVarsHost::isMounted() const { return hostState(*this).isMounted(); }
inline std::weak_ptr<bool> TalvoVarsHost::aliveToken() const { return hostState(*this).aliveToken(); }
inline const RyxVarScope* TalvoVarsHost::varScope() const { return hostState(*this).varScope(); }
inline TalvoWidgetVars* TalvoVarsHost::enclosingVars() const {
    TalvoWidgetState* parent = hostState(*this).parentState();
    return parent ? &parent->vars() : nullptr;
}
inline TalvoWidgetVars* TalvoVarsHost::bridgedVars() {
    TalvoWidgetState* bridged = TalvoAncestorBridge::maybeOf(hostState(*this).context());
    return bridged && bridged->isMounted() ? &bridged->vars() : nullptr;
}
inline RyxVariablePtr TalvoVarsHost::deviceVariable(std::string_view name) {
    return hostState(*this).device().deviceVariable(name);
}

inline const TalvoWidget& TalvoReadingsHost::config() const { return hostState(*this).config(); }
inline std::string TalvoReadingsHost::resolveStyleTemplate(std::string_view style) {
    return hostState(*this).bindings().resolveStyleTemplate(style);
}
inline void TalvoReadingsHost::afterFrame(std::function<void()> fn) { hostState(*this).afterFrame(std::move(fn)); }
inline const void* TalvoReadingsHost::readingOwner() const { return &hostState(*this); }

inline const TalvoWidget& TalvoBindingsHost::config() const { return hostState(*this).config(); }
inline bool TalvoBindingsHost::isMounted() const { return hostState(*this).isMounted(); }
inline std::weak_ptr<bool> TalvoBindingsHost::aliveToken() const { return hostState(*this).aliveToken(); }
inline RyxEventData& TalvoBindingsHost::eventData() { return hostState(*this).eventData(); }
inline TalvoWidgetVars& TalvoBindingsHost::vars() { return hostState(*this).vars(); }
inline TalvoWidgetReadings& TalvoBindingsHost::readings() { return hostState(*this).readings(); }
inline void TalvoBindingsHost::handleEvent(std::string_view name, const HypermediaAction* action,
                                           const std::string* expression) {
    hostState(*this).handleEvent(name, action, expression);
}
inline bool TalvoBindingsHost::shown(bool value) { return hostState(*this).shown(value); }
inline void TalvoBindingsHost::startOver() { hostState(*this).startOver(); }
inline void TalvoBindingsHost::fireLoadTriggers() { hostState(*this).fireLoadTriggers(); }
inline void TalvoBindingsHost::afterFrame(std::function<void()> fn) { hostState(*this).afterFrame(std::move(fn)); }

inline void TalvoSwapsHost::stopTimers() { hostState(*this).stopTimers(); }
inline void TalvoSwapsHost::keepAlive() { hostState(*this).keepAlive(); }

inline const TalvoWidget& TalvoStreamsHost::config() const { return hostState(*this).config(); }
inline TalvoWidgetVars& TalvoStreamsHost::vars() { return hostState(*this).vars(); }
inline bool TalvoStreamsHost::isMounted() const { return hostState(*this).isMounted(); }
inline std::weak_ptr<bool> TalvoStreamsHost::aliveToken() const { return hostState(*this).aliveToken(); }
inline toolkit::WidgetPtr TalvoStreamsHost::caseText(std::string_view text) {
    return hostState(*this).bindings().caseText(text);
}

inline const TalvoWidget& TalvoGesturesHost::config() const { return hostState(*this).config(); }
inline toolkit::BuildContext& TalvoGesturesHost::context() const { return hostState(*this).context(); }
inline bool TalvoGesturesHost::isMounted() const { return hostState(*this).isMounted(); }
inline std::weak_ptr<bool> TalvoGesturesHost::aliveToken() const { return hostState(*this).aliveToken(); }
inline RyxEventData& TalvoGesturesHost::eventData() { return hostState(*this).eventData(); }
inline void TalvoGesturesHost::handleEvent(std::string_view name, const HypermediaAction* action,
                                           const std::string* expression) {
    hostState(*this).handleEvent(name, action, expression);
}
inline void TalvoGesturesHost::handleTrigger(const HypermediaAction& action) { hostState(*this).handleTrigger(action); }
inline std::string TalvoGesturesHost::resolveVarsInString(std::string_view text) {
    return hostState(*this).vars().resolveVarsInString(text);
}
inline TalvoWidgetGestures* TalvoGesturesHost::enclosingGestures() const {
    TalvoWidgetState* parent = hostState(*this).parentState();
    return parent ? &parent->gestures() : nullptr;
}

inline const TalvoWidget& TalvoDeviceHost::config() const { return hostState(*this).config(); }
inline std::weak_ptr<bool> TalvoDeviceHost::aliveToken() const { return hostState(*this).aliveToken(); }
inline RyxEventData& TalvoDeviceHost::eventData() { return hostState(*this).eventData(); }
inline TalvoWidgetVars& TalvoDeviceHost::vars() { return hostState(*this).vars(); }
inline void TalvoDeviceHost::handleEvent(std::string_view name, const HypermediaAction* action,
                                         const std::string* expression) {
    hostState(*this).handleEvent(name, action, expression);
}

/// The variable lookup from a context that may lie outside any element state (charts, show gates,
/// attribute templates): the loop and user-tag frames, the enclosing element state, then the page
/// variables (dotted names through a map, list or text prefix) and the database.
RyxVariablePtr resolveVarFromContext(toolkit::BuildContext& context, std::string_view name);

/// The text of exactly this attribute name (no other spelling), or null.
const std::string* exactAttribute(const TagAttributes& attributes, std::string_view name);

/// The names of all "$name" and "#name" references in a text.
std::vector<std::string> refNamesIn(std::string_view text);
/// Whether some reference of the expression names a variable the element declares itself.
bool declaresOwnRef(const TagData& tagData, std::string_view expression);
/// Runs `fn` after the frame while a frame is being built, laid out or drawn; else at once.
void outsideBuild(std::function<void()> fn);

} // namespace talvoapps
