#pragma once

// NavigationManager: moves a running app from page to page on the page stack that
// `navigatorKey` names. A page is fetched through the engine's fetcher, its includes and user
// tags prepared, built into an element tree and shown in a page frame on a route with its
// transition. Recorded pages can be reloaded in place (the content goes under the subtree key
// "reload-<n>", so every state of the page is made afresh).
// `PageTransitions` turns the markup's transition names and durations into motion.
//
// UI thread only; every operation is static and its state process-wide.

#include "talvoapps/src/controls/records/tag_data.h"

#include "base/hook.h"
#include "base/notifier.h"
#include "base/task.h"
#include "base/value.h"
#include "toolkit/animation/animation.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/global_key.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

class RyxFetcher;

/// One recorded page; the argument of its route.
struct RyxRouteRecord {
    std::string url;
    std::string method = "GET";
    std::optional<std::string> source;
    std::shared_ptr<base::ValueNotifier<toolkit::WidgetPtr>> content;
    int reloads = 0;
    /// The fetcher of the element that opened the page: its reloads keep that document's settings.
    std::shared_ptr<RyxFetcher> fetcher;
};
using RyxRouteRecordPtr = std::shared_ptr<RyxRouteRecord>;

/// What the navigation asks of the document pipeline above it (the engine fills it in at start).
struct NavigationPages {
    /// Expands the includes and prepares the user tags of a fetched text; `fetcher` brought it
    /// (none: the engine's, whose includes are the process-wide ones).
    std::function<base::Task<std::string>(std::string text, std::shared_ptr<RyxFetcher> fetcher)> prepare;
    /// The top-level records of a text; throws when it does not parse.
    std::function<std::vector<TagDataPtr>(std::string_view text)> parse;
    /// The element tree of a page's text, in the settings of the document `fetcher` belongs to.
    std::function<toolkit::WidgetPtr(std::string_view text, const std::shared_ptr<RyxFetcher>& fetcher)> build;
    /// A fragment page's body with the page's own layer of fixed elements over it, kept clear of
    /// the top and bottom safe-area insets as asked. None: the body alone.
    std::function<toolkit::WidgetPtr(toolkit::WidgetPtr body, bool clearTop, bool clearBottom)> fixedLayers;
    /// The app bar's background (the app's primary colour).
    std::function<toolkit::Color()> primaryColor;
    /// Counts a navigation (ads).
    std::function<void()> onNavigation;
    /// The frame of a fragment page in a portal's window: its root's style tokens, the room kept
    /// for the close button, the page. None: the page unframed.
    std::function<toolkit::WidgetPtr(std::vector<std::string> rootBackgroundTokens, double topInset,
                                     toolkit::WidgetPtr page)>
        portalFrame;
    /// The app's `<config swipe_dismiss>`: whether watch pages may be swiped away. None: they may.
    std::function<bool()> watchSwipeDismiss;
    /// A watch page's frame: its content in the watch screen (no overlays, the app's watch
    /// background and round-safe setting, swipe-out on). None: the content on black.
    std::function<toolkit::WidgetPtr(toolkit::WidgetPtr content)> watchPage;
};

namespace PageTransitions {
/// The trimmed, lower-cased name when it is one of the page transitions ("shader-…" fades), else none.
std::optional<std::string> resolve(std::optional<std::string_view> name);
/// Whole milliseconds; 300 ms for no text or one that is not a whole number.
std::chrono::milliseconds duration(std::optional<std::string_view> text);
/// The page in its transition; `animation` runs from 0 (hidden) to 1 (shown).
toolkit::WidgetPtr build(std::string_view name, const toolkit::AnimationPtr<double>& animation,
                         const toolkit::WidgetPtr& page);
} // namespace PageTransitions

class NavigationManager {
public:
    static base::Hook<NavigationPages>& pages();
    /// The page stack the manager drives; the host attaches it to its navigator.
    static const std::shared_ptr<toolkit::GlobalKey<toolkit::NavigatorState>>& navigatorKey();

    static base::Task<void> navigateTo(base::Value target);
    /// The page fetched with `fetcher` (an element's) and built in its document's settings.
    static base::Task<void> navigateTo(base::Value target, std::shared_ptr<RyxFetcher> fetcher);
    static base::Task<void> navigateToSimple(base::ValueMap attributes);
    static base::Task<void> replaceCurrent(base::Value target);
    static base::Task<void> replaceCurrent(base::Value target, std::shared_ptr<RyxFetcher> fetcher);
    static void navigateToWidget(toolkit::WidgetPtr content, std::optional<std::string> title = std::nullopt,
                                 std::optional<std::string> transition = std::nullopt,
                                 std::optional<std::string> transitionDuration = std::nullopt);
    static void goBack();
    static void navigateToRoot();
    static base::Task<bool> reloadCurrent();
    static base::Task<bool> reloadPushedPage();
    /// Reloads every recorded page and every swapped element that shows the document at `path`
    /// (relative to the app's folder); the number of places refreshed.
    static base::Task<int> refetch(std::string path);
    /// Fetches and builds the page a portal shows: a fragment (no `screen` or `main`) goes into the
    /// portal frame; a full `app` document warns and gives none. A failure reaches the caller.
    static base::Task<std::optional<toolkit::WidgetPtr>> loadPortalPage(std::string src, double topInset);
    /// The same for a portal of the document `fetcher` belongs to: fetched, prepared and built
    /// in that document's settings.
    static base::Task<std::optional<toolkit::WidgetPtr>> loadPortalPage(std::string src, double topInset,
                                                                        std::shared_ptr<RyxFetcher> fetcher);
    /// The style tokens of a markup's first rendering element (after comments and the `globals`,
    /// `config`, `styles` and `database` elements), when it has a double-quoted `style`.
    static std::vector<std::string> rootBgTokens(std::string_view markup);

    static bool isFullAppDocument(std::string_view text);
    static std::string titleFor(std::optional<std::string_view> title, std::optional<std::string_view> markup);
    static bool pageIsScreen(std::string_view markup);
    static bool pageBringsHeader(std::string_view markup);
    static bool screenSaysNoSwipe(std::string_view markup);
    static std::vector<RyxRouteRecordPtr> pushedPages();
    static std::string documentKey(std::string_view reference);
    /// Whether `reference` names the document at `path`, directly or once resolved.
    static bool sameDocument(std::string_view reference, std::string_view path);
    static const std::string& lastLoadedMarkup();

    /// The route for a page frame: the standard page route without a known transition.
    /// In watch mode a `WearPageRoute` (swipe dismissal when `swipeDismiss` and the app allow it).
    static toolkit::RoutePtr buildRoute(toolkit::WidgetPtr frame, std::optional<std::string_view> transition,
                                        std::optional<std::string_view> transitionDuration,
                                        toolkit::RouteSettings settings = {}, bool swipeDismiss = true);

    /// Fills the run services' navigation members and the live reload's reload.
    static void installRunServices();
    /// Forgets the records and the last markup (tests).
    static void reset();
};

} // namespace talvoapps
