#pragma once

// HypermediaRun: what an element does when its actions run. The trigger run (navigate, sign-in,
// element command, delete or fetch: the request built from the element's values, a loading
// indicator, the fetch, the selected part of the reply swapped into its targets across the open
// pages), the statement dispatcher's element side, the swaps themselves with their modes, the
// repeat of the last swap for live reload, and the request and form values of an element.
//
// A run lives in its asynchronous steps: after every wait it checks that its element is still
// mounted. The sandbox is asked before anything else, so no kind of element passes it by; any
// error of a run ends it with one "action" warning, and every end after the indicator was shown
// takes the indicator away again unless new content replaced it.
//
// `install` puts these behind the element state's run hooks. UI thread only.

#include "talvoapps/src/controls/element/hypermedia_controls.h"

#include "base/task.h"
#include "base/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

/// The named values of a swap.
struct TalvoSwapArgs {
    std::optional<std::string> sourceUrl;
    std::optional<std::string> sourceType;
    std::optional<std::string> sourceHtml;
    std::optional<RyxSwapSource> sourceRequest;
    std::optional<std::vector<TagDataPtr>> sourceTagChildren;
    bool scrollTop = false;
};

class HypermediaRun {
public:
    /// Fills the element state's run hooks with the operations below.
    static void install();

    // Trigger run.
    static void handleTrigger(TalvoWidgetState& state, const HypermediaAction& action);
    static base::Task<void> runTrigger(TalvoWidgetState& state, HypermediaAction action);
    static void handleEvent(TalvoWidgetState& state, std::string_view name, const HypermediaAction* action,
                            const std::string* expression);
    static bool isGestureEvent(std::string_view name);
    static void runDefaultAction(TalvoWidgetState& state);
    static std::string interpolateUrl(TalvoWidgetState& state, std::string_view url);
    static std::string pageTitle(TalvoWidgetState& state, const HypermediaAction& action);
    /// The state registered under the id in the newest page context that has it, or null.
    static TalvoWidgetState* findTargetAcrossContexts(std::string_view id);
    /// Load runs started and not yet ended, across all elements.
    static int loadRunsInFlight();
    /// Load runs waiting for one of the ten slots.
    static int loadRunsWaiting();
    static constexpr int kMaxLoadRuns = 10;

    // Statements.
    static void dispatchActionStatements(TalvoWidgetState& state, const HypermediaAction& action);
    static void dispatchAction(TalvoWidgetState& state, std::string_view statements, const std::string* swap,
                               const std::string* target);
    static void dispatchAuthoredAction(TalvoWidgetState& state, const HypermediaAction& action);

    // Commands and sign-in.
    static std::string resolveCommandTarget(TalvoWidgetState& state, std::string_view statement);
    static std::string aliasTarget(TalvoWidgetState& state, std::string_view statement);
    static std::string resolveCommandArgument(TalvoWidgetState& state, std::string_view argument);
    static std::string evaluateArgMath(TalvoWidgetState& state, std::string_view arguments);
    static void dispatchCommand(std::string_view id, std::string_view command,
                                const std::optional<std::string>& argument);
    static base::Task<void> handleAuthCommand(TalvoWidgetState& state, std::string text, HypermediaAction action);

    // Swaps.
    static void swapWith(TalvoWidgetState& state, toolkit::WidgetPtr view, std::string_view mode,
                         TalvoSwapArgs args = {});
    static base::Task<bool> refetchLastSwap(TalvoWidgetState& state);

    // Request and form values.
    static base::ValueMap collectFormValues(TalvoWidgetState& state, bool withGlobals = true);
    static base::ValueMap requestValues(TalvoWidgetState& state);
    static base::ValueMap withOwnField(TalvoWidgetState& state, base::ValueMap values);
    static TalvoWidgetState* formScope(TalvoWidgetState& state);
    static bool stoppedByInvalidField(TalvoWidgetState& state);
    /// The nearest element state above the context, else the one an ancestor bridge carries.
    static TalvoWidgetState* enclosingState(toolkit::BuildContext& context);
};

} // namespace talvoapps
