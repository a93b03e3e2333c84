/*
 * Connects an editor pane to the run area. paneRunArgs packs the pane's live state into callbacks,
 * and makePaneRunArea turns them, the session and the controller into a RunContext, a factory for
 * the device watcher and, given both session and controller, a preview publisher. The context's
 * callbacks read the app's record when they run, while the publisher takes its settings from the
 * record once, at construction. Quick runs and watchers share one process runner.
 */
#include "corvane/ui/editor/pane_run.h"

#include "base/notifier.h"
#include "corvane/models/app_session.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/platform/desktop.h"
#include "corvane/services/ai/workspace/workspace.h"
#include "corvane/services/run/plug_watcher.h"
#include "corvane/services/run/preview_publisher.h"
#include "corvane/services/run/quick_run.h"
#include "corvane/ui/editor/editor_pane_state.h"
#include "corvane/ui/preview/editor_services.h"
#include "corvane/ui/preview/launch_panel.h"
#include "corvane/ui/preview/run_area.h"
#include "talvo_core/src/project/file_secret_store.h"
#include "talvo_core/src/project/process_runner.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/sized_box.h"

#include <glib.h>

#include <cstdlib>

namespace corvane {

namespace {

// Built on the first call and kept until the program exits, so the reference stays valid for
// watchers and quick runs that outlast the call that asked for it.
talvo_core::ProcessRunner& systemRunner() {
    static talvo_core::SystemProcessRunner runner;
    return runner;
}

// An unset variable leaves the map empty, while one set to an empty string still gets an entry.
std::map<std::string, std::string> siteEnvironment() {
    std::map<std::string, std::string> environment;
    if (const char* site = std::getenv("TALVO_SITE")) environment["TALVO_SITE"] = site;
    return environment;
}

std::shared_ptr<PreviewPublisher> publisherFor(CorvaneController& controller, const RyxApp& app) {
    PreviewPublisher::Args args;
    args.dir = app.dir;
    // The id stays unset unless the app is linked and its id is non-empty.
    if (app.linked && !app.bundleId.empty()) args.bundleId = app.bundleId;
    args.name = app.name;
    args.entry = app.only ? app.only : std::optional<std::string>(app.entry);
    args.flagPath = controller.library().stateFile(app, "preview.json");
    args.store = controller.secretStore();
    args.site = PreviewPublisher::siteFrom(siteEnvironment());
    args.home = Desktop::current().home();
    args.hostName = g_get_host_name();
    return std::make_shared<PreviewPublisher>(std::move(args));
}

} // namespace

std::shared_ptr<RunArea> makePaneRunArea(PaneRunArgs args) {
    CorvaneController* controller = args.controller;
    std::shared_ptr<AppSession> session = args.session;
    // The context's callbacks hold the session weakly, so they don't keep it alive; each locks it
    // anew and has an answer for when it is gone.
    std::weak_ptr<AppSession> weakSession = session;
    RunContext context;
    context.fileOpen = args.fileOpen;
    context.reviewing = args.reviewing;
    context.texts = args.texts;
    if (args.syncPreviewDir)
        context.syncPreviewDir = [sync = args.syncPreviewDir]() -> base::Task<void> {
            sync();
            co_return;
        };
    context.app = [weakSession, controller]() -> std::optional<RunApp> {
        auto open = weakSession.lock();
        if (!open) return std::nullopt;
        // The reference points into the session, which `open` keeps alive until the RunApp is
        // built. `only` wins over `entry`: with only "demo" and entry "main", the run gets "demo".
        const RyxApp& app = open->app();
        return RunApp{.id = app.id,
                      .name = app.name,
                      .folder = app.dir,
                      .entry = app.only ? app.only : std::optional<std::string>(app.entry),
                      .syncAppId = controller ? controller->syncAppId() : std::nullopt};
    };
    if (controller) {
        // The data key is asked for at each call, but devSyncKey is called once, here. The
        // callbacks keep the controller as a plain pointer, so it must outlive them.
        context.dataKey = [controller] { return controller->syncDataKey(); };
        context.syncKey = controller->devSyncKey();
    }
    if (session && controller) {
        // The Launch tool: rebuilt from the record whenever the session notifies.
        context.launchPanel = [weakSession, controller, restart = args.restartPreview]() -> toolkit::WidgetPtr {
            std::shared_ptr<AppSession> open = weakSession.lock();
            if (!open) return nullptr;
            return toolkit::ListenableBuilder::make(
                {.listenable = open.get(),
                 .builder = [weakSession, controller, restart](toolkit::BuildContext&,
                                                               const toolkit::WidgetPtr&) -> toolkit::WidgetPtr {
                     // The builder can run long after the outer callback returned, so it locks
                     // again and shows an empty box once the session is gone.
                     std::shared_ptr<AppSession> shown = weakSession.lock();
                     if (!shown) return toolkit::SizedBox::make({});
                     return LaunchPanel::make({.app = shown->app(),
                                               .library = &controller->library(),
                                               .update = [weakSession](RyxApp app) -> base::Task<void> {
                                                   // The locked pointer lives in the coroutine's frame,
                                                   // which keeps the session alive until updateApp
                                                   // finishes. With the session gone, the update does
                                                   // nothing.
                                                   if (std::shared_ptr<AppSession> session = weakSession.lock())
                                                       co_await session->updateApp(std::move(app));
                                               },
                                               .play = restart});
                 }});
        };
    }
    context.quickRun = [](QuickRunRequest request) -> base::Task<QuickRunResult> {
        // Each request gets its own QuickRun, which stays in the coroutine's frame until the
        // result is ready.
        QuickRun run(QuickRun::systemServices(systemRunner()));
        co_return co_await run.run(std::move(request));
    };
    std::shared_ptr<PreviewPublisher> publisher =
        session && controller ? publisherFor(*controller, session->app()) : nullptr;
    // `context` is moved away here, so it must be complete by now. `publisher` is copied because
    // it is used again below, and may be null.
    auto area = std::make_shared<RunArea>(
        std::move(context),
        [preferences = args.preferences] { return RunArea::systemWatcher(systemRunner(), preferences); }, publisher);
    if (publisher) {
        // Every write of the session (and every change taken in from outside) publishes again,
        // 50 ms after the last one.
        area->publishAfterSaves(*session);
        // Publishes the current state without waiting for a save; the area is returned without
        // awaiting the result.
        if (publisher->enabled()) base::spawn(publisher->publishNow(), "PreviewPublisher.publish");
    }
    return area;
}

} // namespace corvane

namespace corvane {

PaneRunArgs EditorPaneState::paneRunArgs() {
    // The callbacks capture a plain `this`, so each must test `shown` before it touches a member;
    // in the two conditions below, the order of the && operands ensures that.
    std::weak_ptr<bool> shown = alive_;
    return PaneRunArgs{
        .controller = args().controller,
        .session = session_,
        .preferences = args().preferences,
        .fileOpen = [this, shown] { return !shown.expired() && file_.has_value(); },
        .reviewing = [this, shown] { return !shown.expired() && editsRefused(); },
        .texts =
            [this, shown] {
                std::map<std::string, std::string> texts;
                if (shown.expired()) return texts;
                for (const std::string& path : ws_.paths()) {
                    const RyxFile* file = ws_.file(path);
                    // A listed path whose file can't be found keeps its entry, with empty text.
                    texts[path] = file ? file->text.str() : std::string();
                }
                return texts;
            },
        .syncPreviewDir =
            [this, shown] {
                if (!shown.expired()) preview_->syncPreviewDir(ws_);
            },
        .restartPreview =
            [this, shown] {
                if (!shown.expired()) preview_->restartPreview();
            },
    };
}

} // namespace corvane
