#include "corvane/ui/shell/update_bar.h"

#include "base/preferences.h"
#include "corvane/platform/linux_desktop_entry.h"
#include "corvane/services/program/updates.h"
#include "corvane/ui/kit/chrome_services.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "talvo_core/src/project/process_runner.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <cstdlib>
#include <vector>

namespace corvane {

DesktopEntryService::~DesktopEntryService() = default;

namespace {

class LinuxDesktopEntryService final : public DesktopEntryService {
public:
    explicit LinuxDesktopEntryService(const LinuxDesktopEntry& entry) : entry_(entry) {}
    base::Task<void> refresh() override { co_await entry_.refresh(); }
    bool installed() const override { return entry_.installed(); }
    base::Task<void> install() override { co_await entry_.install(); }

private:
    LinuxDesktopEntry entry_;
};

talvo_core::ProcessRunner& systemRunner() {
    static talvo_core::SystemProcessRunner runner;
    return runner;
}

UpdateBarWorld defaultWorld() {
    return UpdateBarWorld{
        .environment = [](std::string_view name) -> std::optional<std::string> {
            const char* value = std::getenv(std::string(name).c_str());
            if (!value) return std::nullopt;
            return std::string(value);
        },
        .desktopEntry = [] { return desktopEntryService(LinuxDesktopEntry(systemRunner())); },
    };
}

class UpdateBarState final : public toolkit::State<UpdateBar> {
public:
    void initState() override {
        world_ = UpdateBar::world().get();
        updates_ = world_.updates ? world_.updates : &Updates::instance();
        listener_ = base::ListenerHandle(*updates_, [this] { setState(); });
        if (env("TALVO_NO_UPDATE") == "1") return;
        // After the first frame, so that a step that finishes at once never sets state mid-build.
        if (toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance()) {
            std::weak_ptr<bool> shown = alive_;
            scheduler->addPostFrameCallback([this, shown] {
                if (!shown.expired()) base::spawn(desktopEntry(shown), "desktop entry");
            });
        }
    }
    void dispose() override {
        listener_.reset();
        alive_.reset();
    }
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override;

private:
    std::string env(std::string_view name) const {
        if (!world_.environment) return {};
        return world_.environment(name).value_or(std::string());
    }

    // Offers the launcher once: only from an AppImage, only while no entry is installed and the
    // question was never answered.
    base::Task<void> desktopEntry(std::weak_ptr<bool> shown) {
        if (env("APPIMAGE").empty() || !world_.desktopEntry) co_return;
        std::shared_ptr<DesktopEntryService> entry = world_.desktopEntry();
        if (!entry) co_return;
        entry_ = entry;
        co_await entry->refresh();
        if (shown.expired() || entry->installed()) co_return;
        if (world_.preferences && world_.preferences->getBool(UpdateBar::kAskedPreference)) co_return;
        setState([&] { offer_ = true; });
    }

    void answerEntry(bool yes) {
        setState([&] { offer_ = false; });
        if (world_.preferences) (void)world_.preferences->setBool(UpdateBar::kAskedPreference, true);
        if (yes && entry_) base::spawn(install(entry_), "desktop entry install");
    }

    /// One strip: the message (its text keyed by `key` when given) and the actions at its end.
    toolkit::WidgetPtr strip(std::string message, toolkit::WidgetList actions, std::string key = {}) const;

    // Holds the service for as long as the install runs, also when the bar goes first.
    static base::Task<void> install(std::shared_ptr<DesktopEntryService> entry) { co_await entry->install(); }

    UpdateBarWorld world_;
    Updates* updates_ = nullptr;
    base::ListenerHandle listener_;
    std::shared_ptr<DesktopEntryService> entry_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool offer_ = false;
};

// The strips stay one text line high: their buttons take no more room than they show.
toolkit::ButtonStyle compact() {
    toolkit::ButtonStyle style;
    style.tapTargetSize = toolkit::Size{30, 30};
    return style;
}

toolkit::WidgetPtr textAction(std::string label, std::function<void()> onPressed, std::string key = {}) {
    toolkit::ButtonStyle style = compact();
    style.foregroundColor = Talvo::text();
    return toolkit::TextButton::make({.key = key.empty() ? nullptr : toolkit::makeKey(key),
                                      .onPressed = std::move(onPressed),
                                      .style = style,
                                      .label = std::move(label)});
}

void openAddress(std::string address) { ChromeServices::openUrl()(std::move(address), UrlSource::program); }

toolkit::WidgetPtr UpdateBarState::strip(std::string message, toolkit::WidgetList actions, std::string key) const {
    toolkit::WidgetList row;
    row.push_back(toolkit::Expanded::make({.child = toolkit::Text::make({
                                               .key = key.empty() ? nullptr : toolkit::makeKey(std::move(key)),
                                               .text = std::move(message),
                                               .style = {.color = Talvo::text(), .fontSize = 13},
                                           })}));
    for (auto& action : actions) {
        row.push_back(toolkit::SizedBox::make({.width = 8}));
        row.push_back(std::move(action));
    }
    return ScreenMark::mark(Screen::updateBar, toolkit::Container::make({
                                                   .padding = toolkit::EdgeInsets::symmetric(6, 14),
                                                   .color = Talvo::accentSoft(),
                                                   .child = toolkit::Row::make({.children = std::move(row)}),
                                               }));
}

toolkit::WidgetPtr UpdateBarState::build(toolkit::BuildContext&) {
    toolkit::WidgetList strips;
    Updates& updates = *updates_;
    if (const auto& notice = updates.notice()) {
        std::string message = *notice;
        if (updates.whatsNew() && !updates.whatsNew()->empty()) message += ". " + *updates.whatsNew();
        std::string notes = updates.notesUrl().empty() ? ServiceLinks::releaseNotes() : updates.notesUrl();
        Updates* state = &updates;
        strips.push_back(
            strip(std::move(message), {textAction("What's new", [notes] { openAddress(notes); }),
                                       toolkit::IconButton::make({.key = toolkit::makeKey("update-notice-close"),
                                                                  .icon = talvoIcon("close", 16, Talvo::text()),
                                                                  .onPressed = [state] { state->noticeSeen(); },
                                                                  .style = compact(),
                                                                  .tooltip = "Close"})}));
    }
    if (SelfUpdater* updater = updates.selfUpdater()) {
        if (updater->problem())
            strips.push_back(strip(*updater->problem(), {textAction("OK", [updater] { updater->problemSaid(); })}));
        if (updater->answer())
            strips.push_back(strip(*updater->answer(),
                                   {textAction(
                                       "OK", [updater] { updater->answerSaid(); }, "update-answer-ok")},
                                   "update-answer"));
        if (updater->phase() == UpdatePhase::available && !updater->version().empty())
            strips.push_back(
                strip("Corvane " + updater->version() + " is available. " + UpdateBar::why(*updater),
                      {textAction("Open the download page", [] { openAddress(ServiceLinks::downloadPage()); })}));
    }
    if (offer_)
        strips.push_back(
            strip(std::string(UpdateBar::kEntryOffer),
                  {textAction("Not now", [this] { answerEntry(false); }),
                   toolkit::FilledButton::make(
                       {.onPressed = [this] { answerEntry(true); }, .style = compact(), .label = "Add"})}));
    return toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                  .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                  .children = std::move(strips)});
}

} // namespace

std::unique_ptr<DesktopEntryService> desktopEntryService(const LinuxDesktopEntry& entry) {
    return std::make_unique<LinuxDesktopEntryService>(entry);
}

UpdateBar::~UpdateBar() = default;

std::unique_ptr<toolkit::State<>> UpdateBar::createState() const { return std::make_unique<UpdateBarState>(); }

base::Hook<UpdateBarWorld>& UpdateBar::world() {
    static base::Hook<UpdateBarWorld> hook("corvane.updateBar.world", defaultWorld());
    return hook;
}

std::string UpdateBar::why(const SelfUpdater& updater) {
    if (!updater.automatic()) return "Background downloads are off: Check for Updates… fetches it.";
    if (!updater.appImage())
        return "This copy was installed from a tarball, so it doesn't update itself: download the new one and unpack "
               "it over this one.";
    return "This AppImage can't replace itself (its folder isn't writable); download it from " +
           ServiceLinks::siteHost() + ".";
}

} // namespace corvane
