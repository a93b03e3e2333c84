#pragma once

// The element view of an active element and its state.
//
// TalvoWidget: the immutable configuration of an element that asks for behaviour (actions, an id,
// a name, bindings, variables, a stream, events, `$` references): its tag, actions, attributes,
// built child and the document build's functions to rebuild it around new content.
//
// TalvoWidgetState: lives from the element's first appearance until its removal and survives
// rebuilds. It keeps the element's variables, timers, readings and swapped content, registers the
// element's id, runs its load, created and destroyed events and composes its view at each build.
// The trigger run, the statement language and the swaps are installed behind `TalvoRunHooks`.
//
// UI thread only.

#include "talvoapps/src/controls/element/hypermedia_action.h"
#include "talvoapps/src/controls/element/reading_table.h"
#include "talvoapps/src/controls/element/ryx_touch.h"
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
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {
class BuildContext;
struct PointerEvent;
} // namespace toolkit

namespace talvoapps {

class PathNotifier;
class RyxFetcher;
class TalvoWidgetState;
struct OnEvent;
struct TalvoGestureHandlers;
class ComputedValue;
class RyxListening;
template <typename T>
class RyxResult;

/// One event of a stream, as the stream service delivers it.
struct RyxStreamEventRecord {
    std::string event = "message";
    std::string data;
};

/// A top-level piece of streamed markup: an `<update>` block (its "target" as written, its "swap"
/// and its inner markup) or markup kept for the element itself.
struct RyxStreamPart {
    bool update = false;
    std::string target;
    std::string swap;
    std::string markup;
};

/// Turns a markup text into a view (fetched and streamed markup).
using MarkupProcessor = std::function<toolkit::WidgetPtr(std::string_view markup)>;
/// A variable lookup: a name as written after `$` to its notifier, or null.
using RyxVarLookup = std::function<RyxVariablePtr(std::string_view name)>;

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

/// The strength of the last tap, 0 to 100. Every pointer down on an active element is recorded.
/// Where the device reports neither pressure nor contact size nor motion, a tap reads 0; the hook
/// is where a device's own reading goes (it is given the time of the down).
class TapStrengthTracker {
public:
    using Strength = double(std::chrono::microseconds downAt);
    static base::Hook<Strength>& hook();
    static void recordDown(const toolkit::PointerEvent& event);
    /// 0 when no down was recorded.
    static double strength();

private:
    static std::optional<std::chrono::microseconds>& lastDown();
};

enum class TalvoOrientation { portrait, landscape };

class TalvoWidgetState final : public toolkit::State<TalvoWidget>, public RyxElementVariables {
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

    // Process-wide registries.
    /// The states that took a swap with a source URL and are still mounted.
    static std::vector<TalvoWidgetState*> swappedStates();
    static void addSwapped(TalvoWidgetState& state);
    /// The states without an enclosing element state, in insertion order.
    static const std::vector<TalvoWidgetState*>& pageTops();
    /// The page-top state of the page that a context belongs to.
    static TalvoWidgetState* pageTopOf(toolkit::BuildContext& context);
    /// "<page context id>:<element id>" → the state that holds the id there.
    static const std::map<std::string, TalvoWidgetState*, std::less<>>& talvoIdMap();
    /// Earlier holders of a key that a newer element took it over from, oldest first.
    static const std::map<std::string, std::vector<TalvoWidgetState*>, std::less<>>& coveredIds();
    /// The state registered under an id in the current page context, or null.
    static TalvoWidgetState* byId(std::string_view id);
    /// Keeps the page variable "scroll.y" at the rounded offset (0 for overscroll).
    static void publishScrollY(double offset);

    /// The element's "action-destroyed", else "@on.destroyed" attribute.
    std::optional<std::string> destroyedExpr() const;
    /// "every 250ms" → 250 ms; at least 100 ms; none when no interval reads.
    static std::optional<std::chrono::milliseconds> parseTimerInterval(std::string_view text);
    void fireLoadTriggers();
    void maybeFireCreated();
    /// Records the element's show result and, when true, tries the "created" event.
    bool shown(bool value);

    // Variables.
    RyxVariablePtr getVar(std::string_view name) override;
    RyxVariablePtr getVarExact(std::string_view name, SkipInstances skipInstances = SkipInstances::no);
    RyxVariablePtr findParentVariable(std::string_view name);
    /// `getVar` handed out as a function; it holds no reference to a state that has gone.
    RyxVarLookup lookup();
    /// The engine-wide page variables by lower-case name.
    static const RyxPageVariables::Map& pageVariables();
    static RyxVariablePtr createPageVariable(std::string_view name, base::Value value);
    RyxVariablePtr assignable(std::string_view name);
    /// Mirrors every element reading into the page variables under "<id>.<reading>" while it is
    /// registered, those registered earlier included. Once per process; later calls return at once.
    static void wireMediaState();
    /// Enters the clock, device, engine, dark-mode, app, ad, sign-in and review variables and
    /// starts the 1-second clock. Once per process.
    static void wireSystemVars();
    /// Enters the notification service's readings as `notify.*`. Once per process.
    static void wireNotifyVars();
    static bool isEngineVariable(std::string_view name);
    static bool isSystemVariable(std::string_view name);
    /// Names the engine's own elements hold ("<id>.alive", …).
    static std::set<std::string, std::less<>>& engineStates();
    static const std::shared_ptr<base::ValueNotifier<std::int64_t>>& variablesCreated();
    std::vector<std::pair<std::string, base::Value>> collectLocalVars() const;
    std::string resolveVars(std::string_view text);
    std::string resolveVarsInString(std::string_view text);
    bool missingRef(std::string_view text);
    /// The notifiers a text depends on (the smoother's tick first when it animates).
    std::vector<std::shared_ptr<base::Listenable>> collectVarNotifiers(std::string_view text);

    // Event data.
    base::Value getEventData(std::string_view key) const { return eventData.getEventData(key); }
    void setEventData(const base::ValueMap& data) { eventData.setEventData(data); }

    // Expressions over the element's variables and event data.
    RyxResult<base::Value> evaluateMathExpression(std::string_view text);
    RyxResult<base::Value> evaluateTextExpression(std::string_view text);
    bool evaluateCondition(std::string_view text);
    /// `evaluateMathExpression` as text, or none when it fails.
    std::optional<std::string> tryMath(std::string_view text);

    // Run operations, installed through `TalvoRunHooks`.
    void handleTrigger(const HypermediaAction& action);
    void handleEvent(std::string_view name, const HypermediaAction* action, const std::string* expression);
    void dispatchAction(std::string_view statements, const std::string* swap = nullptr,
                        const std::string* target = nullptr);
    void dispatchAuthoredAction(const HypermediaAction& action);
    /// Fetches the last swap's source again and swaps it in; true when the element was refreshed.
    base::Task<bool> refetchLastSwap();

    // Bindings at build.
    /// Each reference of the text replaced where it stands by its variable's value as text.
    std::string interpolateRefs(std::string_view text);
    /// What "@text" shows for the values of this moment.
    std::string shownNowText(std::string_view text);
    /// The text view of a binding: the element's text case applied, an empty "p" taking no room.
    toolkit::WidgetPtr caseText(std::string_view text);
    /// Applies a text case ("_text-case") to a text; the style system installs it.
    using TextCaseFn = std::string(std::string_view textCase, std::string_view text);
    static base::Hook<TextCaseFn>& textCaseHook();
    std::string evalTemplatePart(std::string_view part);
    /// The template with each "@{…}" part worked out.
    std::string renderTemplate(std::string_view text);
    toolkit::WidgetPtr buildTemplateText(std::string_view text);
    toolkit::WidgetPtr buildTextBinding(const std::string& text);
    /// "@opacity" from 0 to 1; 1 when it cannot be worked out.
    double evalOpacity(std::string_view text);
    std::string resolveStyleTemplate(std::string_view style);
    /// The element's computed value for a control's value expression, made again only when the
    /// expression or the notifiers it reads change.
    std::shared_ptr<ComputedValue> computedFor(const std::string& expression, bool isChecked);
    /// Each "@{…}" part of a value expression worked out.
    std::string fillTemplate(std::string_view text);
    /// A change a control inside the element reports through its change scope.
    void onControlChange(std::string_view value, const base::Value& previous, const base::Value& extra);
    static std::string formatStyleNumber(double number);

    // Gestures.
    static std::optional<int> fingersOf(std::optional<std::string_view> qualifier);
    /// The nearest enclosing element state whose tag is "navigate" (not this one), or null.
    TalvoWidgetState* navigateAncestor();
    /// Runs `fn` now, or after the user confirmed when the element asks for a confirmation.
    void confirmThen(std::function<void()> fn);
    /// "@click" and the first action, after the element's confirmation.
    void triggerDefaultAction();
    /// Plays a "haptic" attribute of "light", "medium", "heavy" or "selection"; nothing for others.
    void triggerHaptic(std::string_view value);
    void fireSwipeEvents(toolkit::Offset velocity, const std::vector<OnEvent>& events,
                         const std::vector<HypermediaAction>& actions, double threshold);
    void firePhase(std::string_view phase, toolkit::Offset focal, int pointers, const TalvoGestureHandlers& handlers,
                   double scale, double rotation, double velocity);
    void fireScaleEnd(double speed, const TalvoGestureHandlers& handlers);
    void fireTouch(std::string_view phase, const TalvoGestureHandlers& handlers);
    void touchUp(const toolkit::PointerEvent& event, bool cancelled, const TalvoGestureHandlers& handlers);
    /// The two-finger start rule: |scale - 1| at least 0.1, or a turn of at least 20 degrees.
    static bool scaleGestureStarts(double scale, double rotationRadians);
    TalvoWidgetState* parentState() const { return parent_; }

    // Readings of an element with an id.
    using NamedValues = std::vector<std::pair<std::string, base::Value>>;
    /// Adds a control's own readings (settings, derived, per tag) with their first values to `out`.
    void idReadingValues(const base::Value& initial, NamedValues& out);
    /// Keeps the derived readings in step with the value reading.
    void followValueReading();
    void publishIdSettings();
    void publishAttrReadings();
    void setReading(std::string_view name, const base::Value& value);
    void idReadingsFromExtra(const base::Value& extra);
    void deriveIdReadings();
    /// Add the settings readings, or those derived from the value, to `out`.
    void idSettings(const TagAttributes& attributes, NamedValues& out);
    void idDerived(const base::Value& value, NamedValues& out);
    const std::vector<std::pair<std::string, std::string>>& optionList();
    static std::optional<base::Value> numAttr(const std::string* text);
    /// "event", "connected" and the readings the tag's table entry publishes.
    static const std::set<std::string, std::less<>>& declaredReadings(std::string_view tag);
    /// Adds the attribute readings to `out`: those not among the control's own readings.
    void attrReadingValues(NamedValues& out);
    /// Where the tag table's published readings and the attribute reading names come from.
    struct ReadingSpecs {
        std::function<std::vector<std::string>(std::string_view tag)> tagReadings;
        std::function<std::optional<std::string>(std::string_view attribute)> readingName;
    };
    static base::Hook<ReadingSpecs>& readingSpecs();
    void mirrorBoundToIdValue();
    void mirrorIdValueToBound();
    /// The value reading and id readings of a form control with an id, then the attribute
    /// readings of any element with an id; once, when the state is created.
    void registerReadings();

    // Streams.
    void startStream();
    void onStreamEvent(const RyxStreamEventRecord& event);
    void scheduleStreamFlush();
    void flushStream();
    std::string routeStreamUpdates(std::string_view html, const MarkupProcessor& processor);
    void stopStream();
    /// Streamed text an "append-text" element keeps at most (the last 64 KiB).
    static constexpr std::size_t kStreamTextCap = 64 * 1024;

    // Device events, keys and focus.
    void initializeDeviceEvents();
    void setRotationVariables();
    void setOrientationVariables();
    /// Makes the rotation and orientation variables not made yet, with the values last published;
    /// they are made when first read or changed, as few elements ever read them.
    void makeDeviceVariables();
    /// The device variable of that name, made now if it was not yet; null for other names.
    RyxVariablePtr deviceVariable(std::string_view name);
    /// The rotation and orientation event values, read where the element keeps them.
    static base::Value deviceEventData(const void* state, std::string_view key);
    /// One gyroscope reading (radians per second).
    void onGyroscope(double x, double y, double z);
    /// One accelerometer sample with gravity removed (metres per second squared).
    void onAcceleration(std::chrono::milliseconds at, double x, double y, double z);
    toolkit::WidgetPtr withKeys(toolkit::WidgetPtr view, const std::vector<OnEvent>& events);
    std::function<void()> focusHandler(const std::vector<OnEvent>& events, std::string_view name);
    static std::chrono::milliseconds dwellTime(const std::vector<OnEvent>& events);

    // Form checks: an input registers one check and withdraws it when it goes away.
    void registerFieldCheck(std::shared_ptr<RyxFieldCheck> check);
    void unregisterFieldCheck(const RyxFieldCheck* check);

    /// Runs `fn` after the current frame when this state is still mounted then.
    void afterFrame(std::function<void()> fn);
    /// Rebuilds the element in the next frame.
    void markNeedsBuild();
    /// True while the state lives; work that outlasts a wait holds it to check for that.
    std::weak_ptr<bool> aliveToken() const { return alive_; }

    // Fields. Other parts of the run time read and write them as named here.
    std::optional<std::string> anchorId;     // the id registered with RyxAnchors
    bool dismissed = false;                  // swiped away: shows nothing
    TalvoWidgetState* destroyHost = nullptr; // nearest enclosing state, for a destroyed action
    bool pageTopChecked = false;
    bool idRegistered = false;
    std::optional<std::string> idKey; // "<page context id>:<id>" in talvoIdMap
    std::vector<base::Timer> timers;  // periodic timers
    bool revealed = false;
    bool loadFired = false;
    int remountCount = 0;          // remounts of a late-show element
    std::optional<bool> lateShown; // last "@@show" result
    bool everyTimersStarted = false;
    bool replacedOuter = false;      // content arrived by an outer or delete swap
    bool keepAlive = false;          // asks a scrolling list to keep the element
    toolkit::WidgetPtr currentChild; // the content shown; null after a delete swap
    int contentVersion = 0;          // counts inner, outer and delete swaps
    std::map<std::string, RyxVariablePtr, std::less<>> localVars;
    std::vector<std::string> localOrder; // localVars' names in insertion order
    std::vector<std::shared_ptr<RyxFieldCheck>> fieldChecks;
    std::map<std::string, RyxVariablePtr, std::less<>> globalVars;
    std::optional<TalvoOrientation> orientation; // at the last build
    RyxEventData eventData;                      // `$event.*`
    RyxVariablePtr valueReading;                 // "value" reading of a control with an id
    std::optional<std::string> valueReadingId;
    ReadingTable idReadings;
    ReadingTable attrReadings;
    std::optional<std::string> attrReadingsId;
    // The attributes the attribute readings were last worked out from, and what they gave: a
    // build with the same attributes (and no variables in the style) reuses them.
    TagAttributes attrReadingsSource;
    NamedValues attrReadingsLast;
    RyxVariablePtr boundNotifier;  // the notifier a control's value is bound to
    RyxVariablePtr nameVar;        // the variable a control's name names
    std::set<std::string> sensors; // sensor names held from the sensor bridge
    bool createdFired = false;
    std::optional<bool> isShown; // last show result
    bool hiddenByGate = false;   // inside a hidden show gate
    bool selfBindingWarned = false;
    std::map<std::string, std::shared_ptr<PathNotifier>, std::less<>> pathNotifiers;
    std::function<void()> streamCancel; // stops the element's stream
    RyxVariablePtr streamConnected;     // the "connected" reading
    base::ValueMap pendingStreamVars;
    std::vector<RyxStreamEventRecord> pendingStreamEvents;
    bool streamFlushScheduled = false;
    std::string streamText; // "append-text": the last 64 KiB streamed
    std::optional<std::vector<std::pair<std::string, std::string>>> optionListCache;
    std::optional<std::string> optionListSource;
    base::ListenerHandle deriveListening; // the value reading, for the derived readings
    // Motion.
    struct ShakeHandler {
        std::function<void()> fire;
        std::optional<std::string> axis;
        double threshold = 15;
        std::int64_t lastFiredMs = 946684800000; // 2000-01-01
    };
    std::vector<ShakeHandler> shakeHandlers;
    std::function<void()> shakeSubscription;
    std::function<void()> gyroSubscription;
    double rotationX = 0, rotationY = 0, rotationZ = 0;
    double totalRotationX = 0, totalRotationY = 0, totalRotationZ = 0;
    bool rotationVarsMade = false;              // the six rotation variables exist
    bool orientationVarsMade = false;           // the three orientation variables exist
    bool deviceVarsDeclared = false;            // a `var-`/`data-` attribute names one of them
    std::optional<std::string> sourceUrl;       // URL of the last swap that had one
    std::optional<std::string> sourceType;      // its source kind
    std::optional<RyxSwapSource> sourceRequest; // the fetch of that swap, to repeat it
    std::optional<std::string> sourceHtml;      // markup of the last swap
    std::optional<std::vector<TagDataPtr>> sourceTagChildren;
    std::vector<toolkit::WidgetPtr> prependedChildren;
    std::vector<toolkit::WidgetPtr> appendedChildren;
    std::optional<std::vector<toolkit::WidgetPtr>> innerChildren;
    std::shared_ptr<ComputedValue> computedValue; // of a control's value expression
    std::optional<std::string> computedExpr;
    RyxVariablePtr mirroredNotifier; // the bound notifier mirrored into valueReading
    std::shared_ptr<RyxListening> boundToIdListening;
    std::shared_ptr<RyxListening> idToBoundListening;
    RyxTouchSequence touch;   // the pointers of the current touch sequence
    double pinchScale = 1;    // the running two-finger gesture
    double pinchRotation = 0; // radians
    bool pinchActive = false;
    toolkit::Offset pinchFocal; // global
    // Actions whose "outer" swap a reply selection turned into "inner"; their later runs swap inner.
    std::vector<HypermediaAction> innerSwapActions;

private:
    void registerId();
    void unregisterId();
    void startEveryTimers();
    void runDestroyed();
    void initializeVariables();
    /// `getVar` of a name already lower-cased.
    RyxVariablePtr getVarLower(std::string_view name);
    RyxVariablePtr getVarExactLower(std::string_view name, SkipInstances skipInstances);
    /// The element's own variable: local, declared global, or from the enclosing frames.
    RyxVariablePtr ownVar(std::string_view name, SkipInstances skipInstances);
    /// A path notifier over the longest prefix `find` knows (made once per name); null when that
    /// prefix holds no map, list or text; none when no prefix is known.
    std::optional<RyxVariablePtr> dottedVar(std::string_view name, const RyxVarLookup& find);
    const RyxVarScope* varScope() const;
    toolkit::WidgetPtr compose(toolkit::BuildContext& context);
    toolkit::WidgetPtr withBindings(toolkit::WidgetPtr composed);
    toolkit::WidgetPtr withValueBinding(toolkit::WidgetPtr composed);
    void updateMirrors();
    toolkit::WidgetPtr withShowBinding(toolkit::WidgetPtr view);
    toolkit::WidgetPtr withGestures(toolkit::WidgetPtr view);
    void runTap(const TalvoGestureHandlers& handlers);
    void runNamed(std::string_view trigger, const std::vector<OnEvent>& events,
                  const std::vector<HypermediaAction>& actions);

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // false once disposed
    // The nearest enclosing state and variable frame, followed through their scopes: a lookup
    // climbs the elements without walking the tree.
    TalvoWidgetState* parent_ = nullptr;
    std::shared_ptr<const RyxVarScope> scope_;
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
