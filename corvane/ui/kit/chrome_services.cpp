/*
 * Supplies the chrome's links, its ways to open an address and to quit, the key of the root
 * navigator and the licence page. `openUrl` and `quit` each return one hook for the whole process,
 * so a body put into it also serves later callers. The built-in opener hands the desktop call to a
 * spawned task and returns without its outcome, while the built-in quit goes to the default
 * GApplication. `licensePage` reads LicenseRegistry as it builds and closes through the navigator
 * found at its own context, not through `appNavigator`.
 */
#include "corvane/ui/kit/chrome_services.h"

#include "base/log.h"
#include "base/task.h"
#include "corvane/platform/bundled_licenses.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "talvo_core/src/project/service_address.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gio/gio.h>

namespace corvane {

namespace {

// The address is taken by value so that the coroutine owns its text: the hook's call has usually
// returned before the desktop answers.
base::Task<void> openQuietly(std::string address, UrlSource source) {
    try {
        co_await Desktop::current().openUrl(std::move(address), source);
    } catch (const std::exception&) {
        // Addresses that cannot be opened are not reported.
    }
}

} // namespace

std::string ServiceLinks::siteHost() {
    return talvo_core::ServiceAddress::hostOf(talvo_core::ServiceAddress::current());
}

// The base address is read on each call, so a changed one shows in the next link. The path brings
// its own slash, so a base ending in a slash would give two in a row.
std::string ServiceLinks::downloadPage() { return talvo_core::ServiceAddress::current() + "/corvane/download"; }

std::string ServiceLinks::releaseNotes() { return talvo_core::ServiceAddress::current() + "/corvane/releases"; }

base::Hook<void(std::string, UrlSource)>& ChromeServices::openUrl() {
    static base::Hook<void(std::string, UrlSource)> hook(
        "corvane.chrome.openUrl", [](std::string address, UrlSource source) {
            base::spawn(openQuietly(std::move(address), source), "open url");
        });
    return hook;
}

base::Hook<void()>& ChromeServices::quit() {
    static base::Hook<void()> hook("corvane.chrome.quit", [] {
        // `g_application_get_default` returns null when the process has no default application,
        // and the call then does nothing.
        if (GApplication* application = g_application_get_default()) g_application_quit(application);
    });
    return hook;
}

// Each call returns the same key object, which is what lets code elsewhere find the navigator that
// was built with it.
const std::shared_ptr<toolkit::GlobalKey<toolkit::NavigatorState>>& appNavigator() {
    static const auto key = toolkit::makeGlobalKey<toolkit::NavigatorState>("app-navigator");
    return key;
}

toolkit::WidgetPtr licensePage() {
    // Built at its context so the back button and Escape pop the page from its own navigator.
    return toolkit::Builder::make([](toolkit::BuildContext& context) -> toolkit::WidgetPtr {
        const TalvoTheme theme = Talvo::theme();
        // Shared by the Back button and Escape, so both leave the page in the same way. Without a
        // navigator at this context it does nothing.
        auto back = [&context] {
            if (toolkit::NavigatorState* navigator = toolkit::Navigator::of(context)) navigator->pop();
        };
        toolkit::WidgetList rows;
        for (const LicenseNotice& notice : LicenseRegistry::notices()) {
            std::string packages;
            // The separator depends on what is already joined: for packages "a" and "b" the first
            // pass adds "a" alone and the second adds ", b", giving "a, b".
            for (const std::string& package : notice.packages) packages += (packages.empty() ? "" : ", ") + package;
            // `rows` is empty only before the first notice, so the first heading gets no space
            // above it and the later ones get 22. The key comes from the first package name, so a
            // notice must list at least one package.
            rows.push_back(toolkit::Padding::make(
                {.padding = toolkit::EdgeInsets::only(0, rows.empty() ? 0 : 22, 0, 6),
                 .child = toolkit::Text::make({.key = toolkit::makeKey("license-" + notice.packages.front()),
                                               .text = packages,
                                               .style = theme.data.textTheme.titleSmall})}));
            rows.push_back(toolkit::Text::make({.text = notice.text, .style = theme.data.textTheme.bodySmall}));
        }
        if (rows.empty())
            rows.push_back(toolkit::Text::make(
                {.text = "This installation carries no licence notices.", .style = theme.data.textTheme.bodySmall}));
        // The header stands beside the list in the column, not inside it, so Back stays in view
        // while the notices scroll.
        toolkit::WidgetPtr
            header =
                toolkit::Container::make(
                    {
                        .padding = toolkit::EdgeInsets::fromLTRB(12, 8, 24, 8),
                        .decoration =
                            toolkit::BoxDecoration{
                                .color = Talvo::surface(),
                                .border = toolkit::Border{.bottom = toolkit::BorderSide{.color = Talvo::border(),
                                                                                        .width = 1}}},
                        .child =
                            toolkit::
                                Row::make({.children =
                                               {
                                                   toolkit::TextButton::make({.key = toolkit::makeKey("licenses-back"),
                                                                              .onPressed = back,
                                                                              .label = "Back",
                                                                              .icon = talvoIcon("arrow_back",
                                                                                                16, Talvo::textMuted()),
                                                                              .tooltip = "Back (Esc)"}),
                                                   toolkit::SizedBox::make({.width = 12}),
                                                   toolkit::Text::make(
                                                       {.text = "Licenses", .style = theme.data.textTheme.titleMedium}),
                                               }}),
                    });
        // Autofocus brings key events to this page as soon as it opens; otherwise Escape would
        // need the focus to be moved here first.
        return toolkit::Focus::make({
            .autofocus = true,
            .onKeyEvent =
                [back](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
                    // Other keys and the release of Escape are passed on as ignored, so letting go
                    // of the key does not pop a second page.
                    if (!event.isDown() || event.logicalKey != toolkit::LogicalKeyboardKey::escape)
                        return toolkit::KeyEventResult::ignored;
                    back();
                    return toolkit::KeyEventResult::handled;
                },
            .child = toolkit::Container::make({
                .key = toolkit::makeKey("licenses-page"),
                .color = Talvo::bg(),
                .child = toolkit::Column::make(
                    {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                     .children = {header,
                                  toolkit::Expanded::make({.child = toolkit::ListView::make(
                                                               {.padding = toolkit::EdgeInsets::symmetric(20, 28),
                                                                .children = std::move(rows)})})}}),
            }),
        });
    });
}

} // namespace corvane
