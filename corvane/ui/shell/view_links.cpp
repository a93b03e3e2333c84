#include "corvane/ui/shell/view_links.h"

#include "base/ascii.h"
#include "base/hook.h"
#include "base/log.h"
#include "corvane/platform/command_line_events.h"
#include "corvane/platform/opened_paths.h"
#include "corvane/ui/kit/chrome_services.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/preview/url_viewer_page.h"
#include "talvo_core/src/components/component_registry.h"
#include "talvo_core/src/project/url_parts.h"
#include "talvoapps/src/services/auth_manager.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <cctype>
#include <filesystem>

namespace corvane {

namespace {

struct LinkState {
    std::function<void(const std::string&)> handler;
    std::optional<std::string> pendingCode;
    std::optional<std::string> pendingView;
    bool flushAsked = false;
    base::ListenerHandle subscription;
};

LinkState& state() {
    static LinkState shared;
    // Forgets the handler, the pending slots and the subscription.
    static const std::uint64_t joined = base::ResettableState::join("ViewLinks", [] { shared = {}; });
    (void)joined;
    return shared;
}

toolkit::NavigatorState* navigator() {
    toolkit::NavigatorState* found = appNavigator()->currentState();
    return found && found->mounted() ? found : nullptr;
}

/// Calls `flush` after the next frame, once however often it is asked before that frame.
void flushAfterFrame() {
    LinkState& shared = state();
    toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
    if (shared.flushAsked || !scheduler) return;
    shared.flushAsked = true;
    scheduler->addPostFrameCallback([] {
        state().flushAsked = false;
        ViewLinks::flush();
    });
    scheduler->scheduleFrame();
}

toolkit::WidgetPtr confirmView(const std::string& address) {
    toolkit::TextStyle body = Talvo::theme().data.textTheme.bodyMedium;
    body.color = Talvo::text();
    return toolkit::AlertDialog::make(
        {
            .title = toolkit::Text::make({.text = "Open this address?", .style = Talvo::theme().dialogTitle}),
            .content = toolkit::SizedBox::make({
                .width = 420,
                .child = toolkit::Text::make({.text = "A link asks to show " + address +
                                                      " in the URL viewer. The markup that server sends runs here.",
                                              .style = body}),
            }),
            .actions = {toolkit::TextButton::make({.key = toolkit::makeKey("view-link-cancel"),
                                                   .onPressed =
                                                       [] {
                                                           if (toolkit::NavigatorState* shown = navigator())
                                                               shown->pop(false);
                                                       },
                                                   .label = "Cancel"}),
                        toolkit::FilledButton::make({.key = toolkit::makeKey("view-link-open"),
                                                     .onPressed =
                                                         [] {
                                                             if (toolkit::NavigatorState* shown = navigator())
                                                                 shown->pop(true);
                                                         },
                                                     .label = "Open"})},
        });
}

void askThenView(std::string address) {
    toolkit::NavigatorState* shown = navigator();
    if (!shown) return;
    auto dialog = std::make_shared<toolkit::DialogRoute>(toolkit::DialogArgs{
        .builder = [address](toolkit::BuildContext&) { return confirmView(address); },
        .settings = {.name = "view-link"},
    });
    shown->pushFor<bool>(std::move(dialog), [address](std::optional<bool> open) {
        if (!open.value_or(false)) return;
        toolkit::NavigatorState* again = navigator();
        if (!again) return;
        again->push(
            toolkit::PageRoute::make({.settings = {.name = "url-viewer"}, .builder = [address](toolkit::BuildContext&) {
                                          return UrlViewerPage::make({.url = address});
                                      }}));
    });
}

/// The value of `name` in a query ("a=1&b=2"), %XX escapes and "+" decoded.
std::optional<std::string> queryValue(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        std::size_t equals = pair.find('=');
        if (pair.substr(0, equals) != name) continue;
        std::string_view raw = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        std::string value;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '+') {
                value += ' ';
            } else if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
                value += char(std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                value += raw[i];
            }
        }
        return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> ViewLinks::pathFromLink(std::string_view link) {
    std::optional<talvo_core::UrlParts> parts = talvo_core::UrlParts::parse(base::trimAscii(link));
    if (!parts || base::toLowerAscii(parts->scheme) != "file") return std::nullopt;
    // A "file:" link with a query or a fragment names no path of its own.
    if (parts->query || parts->fragment) return std::nullopt;
    std::string path;
    for (const std::string& segment : parts->pathSegments()) path += "/" + segment;
    std::vector<std::string> paths = OpenedPaths::fromArgs({path});
    if (paths.empty()) return std::nullopt;
    return paths.front();
}

std::optional<std::string> ViewLinks::componentCodeFromLink(std::string_view link) {
    std::optional<talvo_core::UrlParts> parts = talvo_core::UrlParts::parse(base::trimAscii(link));
    if (!parts) return std::nullopt;
    const std::string scheme = base::toLowerAscii(parts->scheme);
    const std::string host = base::toLowerAscii(parts->host.value_or(""));
    if ((scheme != "corvane" && scheme != "talvoapps") || host != "component") return std::nullopt;
    std::optional<std::string> code;
    for (const std::string& segment : parts->pathSegments()) {
        if (!segment.empty()) {
            code = segment;
            break;
        }
    }
    if (!code && parts->query) code = queryValue(*parts->query, "code");
    // The registry's own reading checks that the code is one.
    if (!code) return std::nullopt;
    return talvo_core::ComponentRegistry::codeFrom(*code);
}

std::optional<std::string> ViewLinks::viewUrlFromLink(std::string_view link) {
    std::optional<talvo_core::UrlParts> parts = talvo_core::UrlParts::parse(base::trimAscii(link));
    if (!parts || base::toLowerAscii(parts->scheme) != "talvoapps" ||
        base::toLowerAscii(parts->host.value_or("")) != "view" || !parts->query)
        return std::nullopt;
    std::optional<std::string> url = queryValue(*parts->query, "url");
    if (!url) return std::nullopt;
    std::optional<talvo_core::UrlParts> address = talvo_core::UrlParts::parse(*url);
    if (!address || !address->host || address->host->empty()) return std::nullopt;
    const std::string scheme = base::toLowerAscii(address->scheme);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    return url;
}

std::optional<ViewLinks::Link> ViewLinks::parse(std::string_view link) {
    if (std::optional<std::string> path = pathFromLink(link)) return Link{Link::Kind::path, *path};
    if (std::optional<std::string> code = componentCodeFromLink(link)) return Link{Link::Kind::component, *code};
    if (std::optional<std::string> url = viewUrlFromLink(link)) return Link{Link::Kind::view, *url};
    return std::nullopt;
}

void ViewLinks::open(std::string_view link) {
    // A sign-in callback of the app in the preview ("talvoapps-auth:…") goes to that sign-in.
    if (talvoapps::AuthManager::takeCallback(link)) return;
    std::optional<Link> parsed = parse(link);
    if (!parsed) return;
    LinkState& shared = state();
    switch (parsed->kind) {
    case Link::Kind::path: OpenedPaths::open(parsed->value); return;
    case Link::Kind::component:
        if (shared.handler) shared.handler(parsed->value);
        else shared.pendingCode = parsed->value;
        return;
    case Link::Kind::view:
        if (navigator()) {
            openView()(parsed->value);
            return;
        }
        shared.pendingView = parsed->value;
        flushAfterFrame();
        return;
    }
}

void ViewLinks::flush() {
    LinkState& shared = state();
    if (!shared.pendingView) return;
    if (!navigator()) {
        flushAfterFrame();
        return;
    }
    std::string address = std::move(*shared.pendingView);
    shared.pendingView.reset();
    openView()(std::move(address));
}

void ViewLinks::start() {
    LinkState& shared = state();
    if (shared.subscription.isListening()) return;
    shared.subscription = CommandLineEvents::instance().listen([](const CommandLineEvents::Arguments& arguments) {
        if (!arguments.empty()) open(arguments.front());
    });
}

void ViewLinks::onComponent(std::function<void(const std::string&)> handler) {
    LinkState& shared = state();
    shared.handler = std::move(handler);
    if (!shared.handler || !shared.pendingCode) return;
    std::string code = std::move(*shared.pendingCode);
    shared.pendingCode.reset();
    shared.handler(code);
}

base::Hook<void(std::string)>& ViewLinks::openView() {
    static base::Hook<void(std::string)> hook("corvane.links.openView", askThenView);
    return hook;
}

} // namespace corvane
