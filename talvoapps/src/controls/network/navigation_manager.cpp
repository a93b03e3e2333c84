#include "talvoapps/src/controls/network/navigation_manager.h"

#include "talvoapps/src/controls/device/device_info.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/talvo_widget_registry.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/network/context_id_manager.h"
#include "talvoapps/src/controls/network/file_settings.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/controls/network/page_transitions.h"
#include "talvoapps/src/controls/network/run_services.h"
#include "talvoapps/src/controls/network/ryx_fetcher.h"
#include "talvoapps/src/controls/network/ryx_load_error.h"
#include "talvoapps/src/controls/network/ryx_watch.h"

#include "base/ascii.h"
#include "base/hook.h"
#include "toolkit/animation/animations.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/transitions.h"
#include "toolkit/animation/tween.h"
#include "toolkit/controls/control_glyph.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/safe_area.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"

#include <charconv>
#include <numbers>

namespace talvoapps {
namespace {

constexpr double kAppBarHeight = 56;

struct NavigationState {
    std::vector<std::pair<RyxRouteRecordPtr, std::weak_ptr<toolkit::Route>>> pushed;
    std::string lastLoadedMarkup;
};

NavigationState& state() {
    static NavigationState s;
    static const std::uint64_t joined = base::ResettableState::join("NavigationManager", [] { s = {}; });
    (void)joined;
    return s;
}

toolkit::NavigatorState* navigator() { return NavigationManager::navigatorKey()->currentState(); }

void prunePushed() {
    std::erase_if(state().pushed, [](const auto& entry) {
        auto route = entry.second.lock();
        return !route || !route->isActive();
    });
}

const NavigationPages& pagesNow() { return NavigationManager::pages().get(); }

std::string attributeText(const base::Value& attributes, std::string_view key, bool& present) {
    base::Value value = attributes.get(key);
    present = value.isString();
    return present ? value.asString() : std::string();
}

std::optional<std::string> optionalAttribute(const base::Value& attributes, std::string_view key) {
    bool present = false;
    std::string text = attributeText(attributes, key, present);
    return present ? std::optional<std::string>(std::move(text)) : std::nullopt;
}

/// The top-level records of a markup, none when it does not parse.
std::vector<TagDataPtr> topLevel(std::string_view markup) {
    const NavigationPages& pages = pagesNow();
    if (!pages.parse) return {};
    try {
        return pages.parse(markup);
    } catch (const std::exception&) {
        return {};
    }
}

bool isPlainText(const TagDataPtr& record) { return record->tag == "text" && !record->attributes.contains("tag"); }

void collectText(const TagData& record, std::string& out) {
    if (record.text) out += *record.text;
    if (const std::string* templ = record.attributes.find("@template")) out += *templ;
    for (const TagDataPtr& child : record.children)
        if (child) collectText(*child, out);
}

/// The page's body under the page's own fixed layers, when the engine provides them.
toolkit::WidgetPtr withFixedLayers(toolkit::WidgetPtr body, bool clearTop, bool clearBottom) {
    const NavigationPages& pages = pagesNow();
    return pages.fixedLayers ? pages.fixedLayers(std::move(body), clearTop, clearBottom) : body;
}

/// The page frame: an app bar with the title and, when the page stack can pop, a back chevron
/// over the page's content (which follows the record's content notifier), and the page's layer
/// of fixed elements over its body. A screen page is shown unchanged: the screen has its own.
toolkit::WidgetPtr pageFrame(toolkit::WidgetPtr child, std::string title, bool showBar,
                             std::shared_ptr<base::ValueNotifier<toolkit::WidgetPtr>> content, bool isScreen) {
    auto body = [child, content]() -> toolkit::WidgetPtr {
        if (!content) return child;
        return toolkit::ValueListenableBuilder<toolkit::WidgetPtr>::make(
            {.valueListenable = content.get(),
             .builder = [](toolkit::BuildContext&, const toolkit::WidgetPtr& page, const toolkit::WidgetPtr&) {
                 return page ? page : toolkit::SizedBox::make({});
             }});
    };
    if (isScreen && content) return NavigationAwareWidget::make({.child = body()});
    if (WearPlatform::watchMode()) {
        // A watch page: no app bar, the page in the watch screen under its fixed layers.
        toolkit::WidgetPtr page =
            pagesNow().watchPage ? pagesNow().watchPage(body())
                                 : toolkit::ColoredBox::make({.color = toolkit::Color(0xff000000), .child = body()});
        return NavigationAwareWidget::make({.child = withFixedLayers(std::move(page), false, false)});
    }
    toolkit::Color primary = pagesNow().primaryColor ? pagesNow().primaryColor() : toolkit::Color(0xff1e3a8a);
    auto bar = toolkit::Builder::make({.builder = [title, primary](toolkit::BuildContext& context) {
        toolkit::WidgetList row;
        toolkit::NavigatorState* stack = toolkit::Navigator::of(context);
        if (stack && stack->canPop()) {
            auto chevron =
                toolkit::Transform::make({.transform = toolkit::Matrix4::rotationZ(std::numbers::pi / 2),
                                          .alignment = toolkit::Alignment::center(),
                                          .child = toolkit::ControlGlyph::make({.kind = toolkit::GlyphKind::chevronDown,
                                                                                .color = toolkit::Color(0xffffffff)})});
            row.push_back(toolkit::GestureDetector::make(
                {.key = toolkit::makeKey("back"),
                 .onTap = [] { NavigationManager::goBack(); },
                 .child = toolkit::SizedBox::make(
                     {.width = 48, .height = kAppBarHeight, .child = toolkit::Center::make({.child = chevron})})}));
        } else {
            row.push_back(toolkit::SizedBox::make({.width = 16}));
        }
        if (!title.empty())
            row.push_back(toolkit::Expanded::make(
                {.child = toolkit::Text::make(
                     {.text = title, .style = {.color = toolkit::Color(0xffffffff), .fontSize = 20}, .maxLines = 1})}));
        return toolkit::ColoredBox::make(
            {.color = primary,
             .child = toolkit::SafeArea::make(
                 {.bottom = false,
                  .child = toolkit::SizedBox::make(
                      {.height = kAppBarHeight, .child = toolkit::Row::make({.children = row})})})});
    }});
    toolkit::WidgetList column;
    if (showBar) column.push_back(bar);
    column.push_back(toolkit::Expanded::make(
        {.child = withFixedLayers(toolkit::SafeArea::make({.top = !showBar, .child = body()}), !showBar, true)}));
    // The page's background is the theme's, as under the first page: dark under a dark theme.
    auto page = toolkit::Builder::make({.builder = [column = std::move(column)](toolkit::BuildContext& context) {
        return toolkit::ColoredBox::make(
            {.color = toolkit::Theme::of(context).backgroundColor,
             .child = toolkit::Column::make(
                 {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = column})});
    }});
    return NavigationAwareWidget::make({.child = std::move(page)});
}

/// The base address of the document `fetcher` belongs to, or the engine's.
const std::string& baseUrlOf(const std::shared_ptr<RyxFetcher>& fetcher) {
    const FileSettings* own = fetcher ? fetcher->fileSettings() : nullptr;
    return own ? own->baseUrl : NetworkManager::baseUrl;
}

base::Task<std::string> fetchWith(const std::shared_ptr<RyxFetcher>& fetcher, RyxFetchRequest request) {
    if (fetcher) return fetcher->fetch(std::move(request));
    return NetworkManager::fetcher(std::move(request));
}

base::Task<std::optional<toolkit::WidgetPtr>> loadHypermediaContent(std::string url, std::string method,
                                                                    std::optional<std::string> source,
                                                                    std::shared_ptr<RyxFetcher> fetcher) {
    DebugLogger::log("NavigationManager: Loading hypermedia from " + url);
    if (!url.starts_with("file:/") && !url.starts_with("http://") && !url.starts_with("https://")) {
        if (!baseUrlOf(fetcher).empty()) {
            source = "network";
        } else {
            url = "file:/" + url;
            source = "file";
        }
    }
    DebugLogger::log("NavigationManager: Processed URL: " + url + ", source: " + source.value_or("none"));
    RyxFetchRequest request;
    request.url = url;
    request.method = method;
    request.source = source;
    base::Task<std::string> fetching = fetchWith(fetcher, std::move(request));
    std::string text = co_await std::move(fetching);
    if (pagesNow().prepare) {
        base::Task<std::string> preparing = pagesNow().prepare(std::move(text), fetcher);
        text = co_await std::move(preparing);
    }
    state().lastLoadedMarkup = text;
    if (NavigationManager::isFullAppDocument(text)) co_return std::nullopt;
    toolkit::WidgetPtr page = pagesNow().build ? pagesNow().build(text, fetcher) : nullptr;
    co_return page ? page : toolkit::SizedBox::make({});
}

toolkit::RoutePtr recordRoute(const RyxRouteRecordPtr& record, std::string title, std::optional<std::string> transition,
                              std::optional<std::string> transitionDuration, bool showBar) {
    const std::string& markup = state().lastLoadedMarkup;
    bool isScreen = NavigationManager::pageIsScreen(markup);
    toolkit::WidgetPtr frame =
        pageFrame(toolkit::SizedBox::make({}), std::move(title), showBar, record->content, isScreen);
    toolkit::RoutePtr route =
        NavigationManager::buildRoute(frame, transition, transitionDuration, {.name = record->url, .arguments = record},
                                      !NavigationManager::screenSaysNoSwipe(markup));
    prunePushed();
    state().pushed.emplace_back(record, route);
    return route;
}

bool routeBar(const std::optional<std::string>& bar, std::string_view markup) {
    if (bar == "none") return false;
    if (markup.empty()) return true;
    return !NavigationManager::pageBringsHeader(markup);
}

/// The toolkit's own page route, also on a watch: error and invalid-link pages take it.
toolkit::RoutePtr standardRoute(toolkit::WidgetPtr frame) {
    return toolkit::PageRoute::make({.builder = [frame](toolkit::BuildContext&) { return frame; }});
}

toolkit::WidgetPtr errorFrame(std::string title, toolkit::WidgetPtr view) {
    return pageFrame(std::move(view), std::move(title), true, nullptr, false);
}

base::Task<void> reloadRecord(RyxRouteRecordPtr record) {
    toolkit::WidgetPtr page;
    try {
        std::optional<toolkit::WidgetPtr> loaded =
            co_await loadHypermediaContent(record->url, record->method, record->source, record->fetcher);
        if (!loaded) co_return;
        page = *loaded;
    } catch (const std::exception& error) {
        DebugLogger::log(std::string("NavigationManager: Error loading hypermedia: ") + error.what());
        page = RyxLoadError::make({.url = record->url, .error = error.what(), .onRetry = [record] {
                                       base::spawn(reloadRecord(record), "reload page");
                                   }});
    }
    record->reloads += 1;
    record->content->setValue(
        toolkit::KeyedSubtree::make(toolkit::makeKey("reload-" + std::to_string(record->reloads)), page));
}

base::Task<void> show(base::Value target, bool replace, std::shared_ptr<RyxFetcher> fetcher) {
    base::Value attributes = target.get("attributes");
    std::optional<std::string> url = optionalAttribute(attributes, "url");
    std::optional<std::string> title = optionalAttribute(attributes, "title");
    std::string method = optionalAttribute(attributes, "method").value_or("GET");
    std::optional<std::string> source = optionalAttribute(attributes, "source");
    std::optional<std::string> transition = optionalAttribute(attributes, "transition");
    std::optional<std::string> duration = optionalAttribute(attributes, "transition-duration");
    std::optional<std::string> bar = optionalAttribute(attributes, "bar");
    if (!url) {
        if (replace) co_return;
        if (toolkit::NavigatorState* stack = navigator()) {
            toolkit::WidgetPtr message =
                toolkit::Center::make({.child = toolkit::Text::make({.text = "No URL provided for navigation."})});
            stack->push(standardRoute(errorFrame("Invalid Link", message)));
        }
        co_return;
    }
    if (replace) {
        DebugLogger::log("NavigationManager: Replacing current page with " + *url);
    } else {
        std::optional<std::string> context = ContextIdManager::instance().getCurrentContextId();
        DebugLogger::log("NavigationManager: Navigating from context: " + context.value_or("none"));
    }
    std::optional<std::string> failure;
    try {
        std::optional<toolkit::WidgetPtr> page = co_await loadHypermediaContent(*url, method, source, fetcher);
        if (!page) co_return;
        if (toolkit::NavigatorState* stack = navigator()) {
            auto record = std::make_shared<RyxRouteRecord>(
                RyxRouteRecord{.url = *url,
                               .method = method,
                               .source = source,
                               .content = std::make_shared<base::ValueNotifier<toolkit::WidgetPtr>>(*page),
                               .fetcher = fetcher});
            const std::string& markup = state().lastLoadedMarkup;
            toolkit::RoutePtr route = recordRoute(record, NavigationManager::titleFor(title, markup), transition,
                                                  duration, routeBar(bar, markup));
            if (replace) {
                stack->pushReplacement(route);
            } else {
                stack->push(route);
            }
        }
        if (!replace && pagesNow().onNavigation) pagesNow().onNavigation();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure) co_return;
    DebugLogger::log("NavigationManager: Error loading hypermedia: " + *failure);
    toolkit::NavigatorState* stack = navigator();
    if (!stack) co_return;
    auto retry = [target, replace, fetcher] {
        if (!replace) {
            if (toolkit::NavigatorState* s = navigator()) s->pop();
        }
        base::spawn(show(target, replace, fetcher), "navigate again");
    };
    toolkit::WidgetPtr frame =
        errorFrame(title.value_or(""), RyxLoadError::make({.url = *url, .error = *failure, .onRetry = retry}));
    toolkit::RoutePtr route = standardRoute(frame);
    if (replace) {
        stack->pushReplacement(route);
    } else {
        stack->push(route);
    }
}

bool isMarkupWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/// Whether the text opens with an `app` element: before it only whitespace, comments and
/// `<!doctype …>` declarations (names in any case), and after its name whitespace, ">" or "/".
/// A comment may close at any of its "-->" marks, so every close is a place the prolog may go on
/// from.
bool opensWithAppElement(std::string_view text) {
    const std::size_t size = text.size();
    std::vector<bool> reachable(size + 1, false);
    reachable[0] = true;
    std::size_t commentsFrom = std::string_view::npos; // the earliest body start of a comment reached
    for (std::size_t at = 0; at <= size; ++at) {
        if (commentsFrom <= at && text.substr(at).starts_with("-->")) reachable[at + 3] = true;
        if (!reachable[at]) continue;
        std::size_t next = at;
        while (next < size && base::isAsciiSpace(text[next])) ++next;
        std::string_view rest = text.substr(next);
        if (base::startsWithIgnoringAsciiCase(rest, "<app") && rest.size() > 4 &&
            (base::isAsciiSpace(rest[4]) || rest[4] == '>' || rest[4] == '/'))
            return true;
        if (rest.starts_with("<!--")) commentsFrom = std::min(commentsFrom, next + 4);
        if (base::startsWithIgnoringAsciiCase(rest, "<!doctype")) {
            std::size_t close = text.find('>', next + 9);
            if (close != std::string_view::npos) reachable[close + 1] = true;
        }
    }
    return false;
}

/// The value of the first double-quoted `style` attribute of the element the text opens with:
/// a name of letters, digits, "_", ":" and "-" after a letter or "@", then ` style="…"` (after
/// whitespace) before the start tag's first ">". None when the text opens otherwise.
std::optional<std::string_view> openingStyle(std::string_view text) {
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.size() < 2 || text[0] != '<' || (!isLetter(text[1]) && text[1] != '@')) return std::nullopt;
    std::size_t nameEnd = 2;
    while (nameEnd < text.size() && (isMarkupWordChar(text[nameEnd]) || text[nameEnd] == ':' || text[nameEnd] == '-'))
        ++nameEnd;
    // The name must end on a word boundary somewhere after its first character.
    auto boundaryAt = [&](std::size_t at) {
        bool before = isMarkupWordChar(text[at - 1]);
        bool after = at < text.size() && isMarkupWordChar(text[at]);
        return before != after;
    };
    bool bounded = false;
    for (std::size_t at = 2; at <= nameEnd && !bounded; ++at) bounded = boundaryAt(at);
    if (!bounded) return std::nullopt;
    constexpr std::string_view kStyle = "style=\"";
    for (std::size_t at = nameEnd; at < text.size() && text[at] != '>'; ++at) {
        if (!base::isAsciiSpace(text[at]) || !text.substr(at + 1).starts_with(kStyle)) continue;
        std::size_t start = at + 1 + kStyle.size();
        std::size_t close = text.find('"', start);
        if (close == std::string_view::npos) return std::nullopt;
        return text.substr(start, close - start);
    }
    return std::nullopt;
}

/// Whether the text holds a `<screen` or `<main` followed by whitespace or ">".
bool holdsScreenOrMain(std::string_view text) {
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        for (std::string_view name : {"screen", "main"}) {
            std::string_view rest = text.substr(at + 1);
            if (rest.size() > name.size() && rest.starts_with(name) &&
                (base::isAsciiSpace(rest[name.size()]) || rest[name.size()] == '>'))
                return true;
        }
    }
    return false;
}

/// The length of the leading part of a markup that renders nothing: whitespace, comments, and
/// `globals`, `config`, `styles` and `database` elements, self-closing or up to their own end tag
/// (names matched in any case). A part left open ends the run before it.
std::size_t leadingNonRendering(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    auto isWord = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    auto skipSpace = [&](std::size_t at) {
        while (at < text.size() && isSpace(text[at])) ++at;
        return at;
    };
    auto startsWithName = [&](std::size_t at, std::string_view name) {
        return text.size() - at >= name.size() && base::equalsIgnoringAsciiCase(text.substr(at, name.size()), name) &&
               (at + name.size() == text.size() || !isWord(text[at + name.size()]));
    };
    std::size_t at = skipSpace(0);
    while (at < text.size()) {
        if (text.substr(at).starts_with("<!--")) {
            std::size_t close = text.find("-->", at + 4);
            if (close == std::string_view::npos) break;
            at = skipSpace(close + 3);
            continue;
        }
        if (text[at] != '<') break;
        std::string_view name;
        for (std::string_view candidate : {"globals", "config", "styles", "database"})
            if (startsWithName(at + 1, candidate)) name = candidate;
        if (name.empty()) break;
        std::size_t tagEnd = text.find('>', at + 1 + name.size());
        if (tagEnd == std::string_view::npos) break;
        if (text[tagEnd - 1] == '/') {
            at = skipSpace(tagEnd + 1);
            continue;
        }
        std::size_t end = std::string_view::npos;
        for (std::size_t search = tagEnd + 1; (search = text.find("</", search)) != std::string_view::npos; ++search) {
            if (text.size() - search - 2 < name.size() ||
                !base::equalsIgnoringAsciiCase(text.substr(search + 2, name.size()), name))
                continue;
            std::size_t after = skipSpace(search + 2 + name.size());
            if (after < text.size() && text[after] == '>') {
                end = after + 1;
                break;
            }
        }
        if (end == std::string_view::npos) break;
        at = skipSpace(end);
    }
    return at;
}

std::string_view trimSlashes(std::string_view text) {
    while (text.starts_with('/')) text.remove_prefix(1);
    while (text.ends_with('/')) text.remove_suffix(1);
    return text;
}

} // namespace

// ---- PageTransitions

std::optional<std::string> PageTransitions::resolve(std::optional<std::string_view> name) {
    if (!name) return std::nullopt;
    std::string word = base::toLowerAscii(base::trimAscii(*name));
    if (word.empty()) return std::nullopt;
    if (word.starts_with("shader-")) return "fade";
    for (std::string_view known : {"slide-left", "slide-right", "slide-up", "slide-down", "scale", "fade", "none"})
        if (word == known) return word;
    return std::nullopt;
}

std::chrono::milliseconds PageTransitions::duration(std::optional<std::string_view> text) {
    constexpr std::chrono::milliseconds kDefault{300};
    if (!text) return kDefault;
    std::string_view digits = base::trimAscii(*text);
    long long value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value < 0) return kDefault;
    return std::chrono::milliseconds(value);
}

toolkit::WidgetPtr PageTransitions::build(std::string_view name, const toolkit::AnimationPtr<double>& animation,
                                          const toolkit::WidgetPtr& page) {
    auto eased = [&] { return std::make_shared<toolkit::CurvedAnimation>(animation, toolkit::Curves::easeOutCubic); };
    auto slide = [&](toolkit::Offset from) {
        return toolkit::SlideTransition::make(
            {.position = std::make_shared<toolkit::OffsetTween>(from, toolkit::Offset{0, 0})->animate(eased()),
             .child = page});
    };
    if (name == "slide-left") return slide({1, 0});
    if (name == "slide-right") return slide({-1, 0});
    if (name == "slide-up") return slide({0, 1});
    if (name == "slide-down") return slide({0, -1});
    if (name == "scale") return toolkit::ScaleTransition::make({.scale = eased(), .child = page});
    if (name == "fade") return toolkit::FadeTransition::make({.opacity = animation, .child = page});
    return page;
}

// ---- NavigationManager

base::Hook<NavigationPages>& NavigationManager::pages() {
    static base::Hook<NavigationPages> hook("NavigationManager::pages");
    return hook;
}

const std::shared_ptr<toolkit::GlobalKey<toolkit::NavigatorState>>& NavigationManager::navigatorKey() {
    static const auto key = toolkit::makeGlobalKey<toolkit::NavigatorState>("engine pages");
    return key;
}

const std::string& NavigationManager::lastLoadedMarkup() { return state().lastLoadedMarkup; }

void NavigationManager::reset() { state() = {}; }

toolkit::RoutePtr NavigationManager::buildRoute(toolkit::WidgetPtr frame, std::optional<std::string_view> transition,
                                                std::optional<std::string_view> transitionDuration,
                                                toolkit::RouteSettings settings, bool swipeDismiss) {
    std::optional<std::string> name = PageTransitions::resolve(transition);
    auto builder = [frame](toolkit::BuildContext&) { return frame; };
    if (WearPlatform::watchMode()) {
        bool appAllows = !pagesNow().watchSwipeDismiss || pagesNow().watchSwipeDismiss();
        return WearPageRoute::make({.builder = builder,
                                    .transition = name,
                                    .transitionDuration = PageTransitions::duration(transitionDuration),
                                    .settings = std::move(settings),
                                    .swipeDismiss = swipeDismiss && appAllows});
    }
    if (!name) return toolkit::PageRoute::make({.settings = std::move(settings), .builder = builder});
    toolkit::Duration length = PageTransitions::duration(transitionDuration);
    return toolkit::PageRoute::make(
        {.settings = std::move(settings),
         .builder = builder,
         .transitionsBuilder =
             [name = *name](toolkit::BuildContext&, const toolkit::AnimationPtr<double>& animation,
                            const toolkit::WidgetPtr& child) { return PageTransitions::build(name, animation, child); },
         .transitionDuration = length,
         .reverseTransitionDuration = length});
}

base::Task<void> NavigationManager::navigateTo(base::Value target) { return show(std::move(target), false, nullptr); }

base::Task<void> NavigationManager::navigateTo(base::Value target, std::shared_ptr<RyxFetcher> fetcher) {
    return show(std::move(target), false, std::move(fetcher));
}

base::Task<void> NavigationManager::navigateToSimple(base::ValueMap attributes) {
    base::ValueMap target;
    target.set("attributes", base::Value::map(std::move(attributes)));
    return navigateTo(base::Value::map(std::move(target)));
}

base::Task<void> NavigationManager::replaceCurrent(base::Value target) {
    return show(std::move(target), true, nullptr);
}

base::Task<void> NavigationManager::replaceCurrent(base::Value target, std::shared_ptr<RyxFetcher> fetcher) {
    return show(std::move(target), true, std::move(fetcher));
}

void NavigationManager::navigateToWidget(toolkit::WidgetPtr content, std::optional<std::string> title,
                                         std::optional<std::string> transition,
                                         std::optional<std::string> transitionDuration) {
    toolkit::NavigatorState* stack = navigator();
    if (!stack) return;
    stack->push(buildRoute(pageFrame(std::move(content), title.value_or(""), false, nullptr, false), transition,
                           transitionDuration));
}

void NavigationManager::goBack() {
    toolkit::NavigatorState* stack = navigator();
    if (stack && !stack->canPop()) return;
    std::vector<std::string> history = ContextIdManager::instance().navigationHistory();
    DebugLogger::log("NavigationManager: Going back to context: " +
                     (history.size() < 2 ? std::string("none") : history[history.size() - 2]));
    ContextIdManager::instance().goBack();
    if (stack) stack->pop();
}

void NavigationManager::navigateToRoot() {
    ContextIdManager::instance().clearAll();
    if (toolkit::NavigatorState* stack = navigator())
        stack->popUntil([](const toolkit::Route& r) { return r.isFirst(); });
}

base::Task<bool> NavigationManager::reloadPushedPage() {
    toolkit::NavigatorState* stack = navigator();
    if (!stack || stack->history().empty()) co_return false;
    const std::any& argument = stack->history().back()->settings().arguments;
    const RyxRouteRecordPtr* record = std::any_cast<RyxRouteRecordPtr>(&argument);
    if (!record || !*record) co_return false;
    RyxRouteRecordPtr kept = *record;
    DebugLogger::log("NavigationManager: reloadCurrent → " + kept->url);
    co_await reloadRecord(kept);
    co_return true;
}

base::Task<bool> NavigationManager::reloadCurrent() { return reloadPushedPage(); }

bool NavigationManager::isFullAppDocument(std::string_view text) { return opensWithAppElement(text); }

std::string NavigationManager::titleFor(std::optional<std::string_view> title, std::optional<std::string_view> markup) {
    if (title) {
        std::string_view trimmed = base::trimAscii(*title);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    if (!markup || base::trimAscii(*markup).empty()) return "";
    std::vector<TagDataPtr> records = topLevel(*markup);
    auto first = std::find_if(records.begin(), records.end(), [](const TagDataPtr& r) { return r && !isPlainText(r); });
    if (first == records.end()) return "";
    const auto& children = (*first)->children;
    auto heading =
        std::find_if(children.begin(), children.end(), [](const TagDataPtr& r) { return r && !isPlainText(r); });
    if (heading == children.end() || (*heading)->tag != "h1") return "";
    std::string raw;
    collectText(**heading, raw);
    std::string text;
    for (std::string_view word : base::splitAt(raw, " \t\n\r\f")) {
        if (word.empty()) continue;
        if (!text.empty()) text += ' ';
        text += word;
    }
    if (text.find('$') != std::string::npos || text.find("@{") != std::string::npos) return "";
    return text;
}

bool NavigationManager::pageBringsHeader(std::string_view markup) {
    for (const TagDataPtr& r : topLevel(markup))
        if (r && (r->tag == "app-bar" || r->tag == "screen" || r->tag == "header")) return true;
    return false;
}

bool NavigationManager::pageIsScreen(std::string_view markup) {
    for (const TagDataPtr& r : topLevel(markup))
        if (r && r->tag == "screen") return true;
    return false;
}

bool NavigationManager::screenSaysNoSwipe(std::string_view markup) {
    for (const TagDataPtr& r : topLevel(markup)) {
        if (!r || r->tag != "screen") continue;
        const std::string* value = r->attributes.find("swipe-dismiss");
        if (!value) value = r->attributes.find("swipe_dismiss");
        if (value && base::toLowerAscii(base::trimAscii(*value)) == "false") return true;
    }
    return false;
}

std::vector<RyxRouteRecordPtr> NavigationManager::pushedPages() {
    prunePushed();
    std::vector<RyxRouteRecordPtr> records;
    for (const auto& entry : state().pushed) records.push_back(entry.first);
    return records;
}

std::string NavigationManager::documentKey(std::string_view reference) {
    std::string_view text = base::trimAscii(reference);
    text = text.substr(0, text.find('#'));
    text = text.substr(0, text.find('?'));
    if (text.starts_with("file:")) text.remove_prefix(5);
    if (text.starts_with("folder:")) text.remove_prefix(7);
    if (!NetworkManager::baseUrl.empty() && text.starts_with(NetworkManager::baseUrl))
        text.remove_prefix(NetworkManager::baseUrl.size());
    text = trimSlashes(text);
    std::string_view folder = trimSlashes(NetworkManager::filesFolder);
    if (!folder.empty()) {
        if (text == folder) return "";
        if (text.starts_with(folder) && text.substr(folder.size()).starts_with('/'))
            text.remove_prefix(folder.size() + 1);
    }
    std::vector<std::string_view> kept;
    for (std::string_view segment : base::splitAt(text, '/')) {
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(segment);
    }
    std::string key;
    for (std::string_view segment : kept) {
        if (!key.empty()) key += '/';
        key += segment;
    }
    return key;
}

bool NavigationManager::sameDocument(std::string_view reference, std::string_view path) {
    std::string key = documentKey(path);
    if (key.empty()) return false;
    if (documentKey(reference) == key) return true;
    const auto& resolve = NetworkManager::services().get().resolveReference;
    if (!resolve) return false;
    std::string resolved = resolve(reference);
    return resolved != reference && documentKey(resolved) == key;
}

base::Task<int> NavigationManager::refetch(std::string path) {
    int count = 0;
    for (const RyxRouteRecordPtr& record : pushedPages()) {
        if (!sameDocument(record->url, path)) continue;
        co_await reloadRecord(record);
        ++count;
    }
    // A state may go while an earlier one reloads: each is taken only while it still shows a swap.
    for (TalvoWidgetState* candidate : TalvoWidgetRegistry::swappedStates()) {
        std::vector<TalvoWidgetState*> now = TalvoWidgetRegistry::swappedStates();
        if (std::find(now.begin(), now.end(), candidate) == now.end()) continue;
        const std::optional<std::string>& url = candidate->swaps().sourceUrl();
        if (!url || !sameDocument(*url, path)) continue;
        base::Task<bool> swapping = candidate->refetchLastSwap();
        bool swapped = co_await std::move(swapping);
        if (swapped) ++count;
    }
    DebugLogger::log("NavigationManager: refetch " + path + " → " + std::to_string(count) + " place(s)");
    co_return count;
}

std::vector<std::string> NavigationManager::rootBgTokens(std::string_view markup) {
    std::optional<std::string_view> value = openingStyle(markup.substr(leadingNonRendering(markup)));
    if (!value) return {};
    std::vector<std::string> tokens;
    for (std::string_view token : base::splitAt(*value, " \t\n\r\f\v"))
        if (!token.empty()) tokens.emplace_back(token);
    return tokens;
}

base::Task<std::optional<toolkit::WidgetPtr>> NavigationManager::loadPortalPage(std::string src, double topInset) {
    return loadPortalPage(std::move(src), topInset, nullptr);
}

base::Task<std::optional<toolkit::WidgetPtr>> NavigationManager::loadPortalPage(std::string src, double topInset,
                                                                                std::shared_ptr<RyxFetcher> fetcher) {
    RyxFetchRequest request;
    request.url = src;
    request.method = "GET";
    if (!src.starts_with("file:/") && !src.starts_with("http://") && !src.starts_with("https://")) {
        if (!baseUrlOf(fetcher).empty()) {
            request.source = "network";
        } else {
            request.url = "file:/" + src;
            request.source = "file";
        }
    }
    base::Task<std::string> fetching = fetchWith(fetcher, std::move(request));
    std::string text = co_await std::move(fetching);
    if (pagesNow().prepare) {
        base::Task<std::string> preparing = pagesNow().prepare(std::move(text), fetcher);
        text = co_await std::move(preparing);
    }
    if (isFullAppDocument(text)) {
        RyxWarnings::warn("portal", "<portal src=\"" + src +
                                        "\"> returned a full <app> document; a portal shows a page (a fragment, "
                                        "like a navigate: page).");
        co_return std::nullopt;
    }
    toolkit::WidgetPtr page = pagesNow().build ? pagesNow().build(text, fetcher) : nullptr;
    if (!page) page = toolkit::SizedBox::make({});
    if (holdsScreenOrMain(text) || !pagesNow().portalFrame) co_return page;
    co_return pagesNow().portalFrame(rootBgTokens(text), topInset, page);
}

void NavigationManager::installRunServices() {
    RyxRunServices& services = RyxRunServices::hook().get();
    services.goBack = [] { goBack(); };
    services.navigateToRoot = [] { navigateToRoot(); };
    services.navigateTo = [](const base::Value& route, std::shared_ptr<RyxFetcher> fetcher) {
        base::spawn(navigateTo(route, std::move(fetcher)), "navigate");
    };
    services.replaceCurrent = [](const base::Value& route, std::shared_ptr<RyxFetcher> fetcher) {
        base::spawn(replaceCurrent(route, std::move(fetcher)), "replace page");
    };
    services.navigateToWidget = [](toolkit::WidgetPtr page, std::optional<std::string> duration, std::string title,
                                   std::optional<std::string> transition) {
        navigateToWidget(std::move(page), std::move(title), std::move(transition), std::move(duration));
    };
    services.reloadCurrent = [] { base::spawn(reloadCurrent(), "reload page"); };
    services.navigationHistory = [] { return ContextIdManager::instance().navigationHistory(); };
    RyxWatch::reloadCurrent().set([]() -> base::Task<void> { co_await NavigationManager::reloadCurrent(); });
}

} // namespace talvoapps
