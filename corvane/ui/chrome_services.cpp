/*
 * Provides the interface's replaceable actions for opening an address and quitting, the key of the
 * app's navigator, and the licenses page. The hooks and the key are function-local statics, made
 * at the first call and shared by later callers. By default an address is opened in a spawned
 * task, so the caller does not wait and learns of no failure.
 */
#include "corvane/ui/chrome_services.h"

#include "base/log.h"
#include "base/task.h"
#include "corvane/platform/bundled_licenses.h"
#include "corvane/ui/talvo.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/text.h"

#include <gio/gio.h>

namespace corvane {

namespace {

// Takes its parameters by value: the coroutine may be suspended after the hook's call has
// returned, and references would then dangle.
base::Task<void> openQuietly(std::string address, UrlSource source) {
    try {
        co_await Desktop::current().openUrl(std::move(address), source);
    } catch (const std::exception&) {
        // Addresses that cannot be opened are not reported.
    }
}

} // namespace

base::Hook<void(std::string, UrlSource)>& ChromeServices::openUrl() {
    static base::Hook<void(std::string, UrlSource)> hook(
        "corvane.chrome.openUrl", [](std::string address, UrlSource source) {
            base::spawn(openQuietly(std::move(address), source), "open url");
        });
    return hook;
}

base::Hook<void()>& ChromeServices::quit() {
    static base::Hook<void()> hook("corvane.chrome.quit", [] {
        // Without a default GApplication the pointer is null and the call does nothing.
        if (GApplication* application = g_application_get_default()) g_application_quit(application);
    });
    return hook;
}

const std::shared_ptr<toolkit::GlobalKey<toolkit::NavigatorState>>& appNavigator() {
    // One key for the whole process, so the code that mounts the navigator and the code that looks
    // it up mean the same one.
    static const auto key = toolkit::makeGlobalKey<toolkit::NavigatorState>("app-navigator");
    return key;
}

toolkit::WidgetPtr licensePage() {
    toolkit::WidgetList rows;
    const TalvoTheme theme = Talvo::theme();
    rows.push_back(toolkit::Text::make({.text = "Licenses", .style = theme.data.textTheme.headlineSmall}));
    for (const LicenseNotice& notice : LicenseRegistry::notices()) {
        std::string packages;
        // The separator goes before each name but the first: "a" and "b" become "a, b".
        for (const std::string& package : notice.packages) packages += (packages.empty() ? "" : ", ") + package;
        rows.push_back(toolkit::Padding::make(
            {.padding = toolkit::EdgeInsets::only(0, 18),
             .child = toolkit::Text::make({.text = packages, .style = theme.data.textTheme.titleSmall})}));
        rows.push_back(toolkit::Text::make({.text = notice.text, .style = theme.data.textTheme.bodySmall}));
    }
    return toolkit::Container::make({
        .color = Talvo::bg(),
        .child =
            toolkit::ListView::make({.padding = toolkit::EdgeInsets::symmetric(24, 28), .children = std::move(rows)}),
    });
}

} // namespace corvane
