#include "corvane/ui/preview/ryx_preview.h"

#include "base/ascii.h"
#include "base/error.h"
#include "base/hook.h"
#include "base/log.h"
#include "base/regex.h"
#include "base/task.h"
#include "base/value.h"
#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/device/ryx_app_lifecycle.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/controls/network/server_markup.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/document/document_settings.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace corvane {

namespace {

using talvoapps::NetworkManager;

constexpr toolkit::Color kNoteColor{0xFF9AA0A6};
constexpr toolkit::Color kDotColor{0x99A0A6B0};
constexpr double kDotSize = 7;

/// The grey centred note shown instead of an app.
toolkit::WidgetPtr note(std::string text) {
    return toolkit::Padding::make(
        {.padding = toolkit::EdgeInsets::all(16),
         .child = toolkit::Center::make({.child = toolkit::Text::make({.text = std::move(text),
                                                                       .style = {.color = kNoteColor, .fontSize = 12},
                                                                       .textAlign = toolkit::TextAlign::center})})});
}

struct ViewerHold {
    std::string base;
    std::string before;
};

std::vector<ViewerHold>& viewerHolds() {
    static std::vector<ViewerHold> holds;
    return holds;
}

/// Puts the engine's app configuration (`Config` and `TagConfig`, which an app's `<config>` fills)
/// back to its start state, keeping the include folder: an app previewed before leaves none of
/// its settings (its appearance, colours, variables) to the next one.
void forgetAppConfiguration() {
    talvoapps::TagConfig& tags = talvoapps::TagConfig::instance();
    const std::string basePath = tags.basePath;
    tags.reset();
    tags.basePath = basePath;
    talvoapps::Config::instance().reset();
}

bool sameValues(const base::ValueMap& a, const base::ValueMap& b);

/// Values that write the same JSON text: the same kind, numbers to the bit, lists and maps item
/// by item in their order.
bool sameValue(const base::Value& a, const base::Value& b) {
    if (a.kind() != b.kind()) return false;
    if (a.isDouble()) return std::bit_cast<std::uint64_t>(a.asDouble()) == std::bit_cast<std::uint64_t>(b.asDouble());
    if (a.isList()) {
        const base::ValueList& x = *a.asList();
        const base::ValueList& y = *b.asList();
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), sameValue);
    }
    if (a.isMap()) return sameValues(*a.asMap(), *b.asMap());
    return a == b;
}

bool sameValues(const base::ValueMap& a, const base::ValueMap& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.first == y.first && sameValue(x.second, y.second); });
}

/// Records that `TagData::dump` writes alike, field by field as it writes them: what one writes
/// differently, the other does too, so a changed record is never taken for the last one.
bool sameRecord(const talvoapps::TagDataPtr& a, const talvoapps::TagDataPtr& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    if (a->tag != b->tag || a->hasAttributes != b->hasAttributes || a->hasChildren != b->hasChildren ||
        a->text != b->text)
        return false;
    if (a->hasAttributes && !(a->attributes == b->attributes)) return false;
    if (a->hasChildren &&
        !std::equal(a->children.begin(), a->children.end(), b->children.begin(), b->children.end(), sameRecord))
        return false;
    auto samePart = [](const auto& x, const auto& y) { return x.first == y.first && sameRecord(x.second, y.second); };
    if (!std::equal(a->compoundTags.begin(), a->compoundTags.end(), b->compoundTags.begin(), b->compoundTags.end(),
                    samePart))
        return false;
    return sameValues(a->extras, b->extras);
}

/// Lets go of the records of documents a preview no longer shows on a thread of its own: freeing
/// the records of a large document takes milliseconds that a text change would otherwise wait
/// for. The records are immutable and counted atomically, so the last reference may go on any
/// thread; a reset waits until everything handed over is gone.
class RecordRelease {
public:
    /// Lets go of `held` away from the UI thread.
    static void later(std::shared_ptr<const void> held) {
        if (!held) return;
        RecordRelease& release = instance();
        {
            std::lock_guard lock(release.mutex_);
            release.queue_.push_back(std::move(held));
        }
        release.changed_.notify_all();
    }

    RecordRelease(const RecordRelease&) = delete;
    RecordRelease& operator=(const RecordRelease&) = delete;

    ~RecordRelease() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    RecordRelease() : thread_([this] { run(); }) {}

    static RecordRelease& instance() {
        static RecordRelease release;
        static const std::uint64_t joined = base::ResettableState::join("Preview record release", [] {
            RecordRelease& self = instance();
            std::unique_lock lock(self.mutex_);
            self.changed_.wait(lock, [&] { return self.queue_.empty() && !self.releasing_; });
        });
        (void)joined;
        return release;
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            std::deque<std::shared_ptr<const void>> taken = std::exchange(queue_, {});
            releasing_ = true;
            lock.unlock();
            try {
                taken.clear();
            } catch (const std::exception& error) {
                base::log("Preview", std::string("releasing records: ") + error.what());
            }
            lock.lock();
            releasing_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<const void>> queue_;
    bool releasing_ = false;
    bool stopping_ = false;
    std::thread thread_; // last: it starts once the members it reads are made
};

class RyxPreviewState;

class PreviewAppThemeState final : public toolkit::State<PreviewAppTheme> {
public:
    /// The theme of the app shown below now; the pages follow it from the next frame.
    void show(const toolkit::ThemeData& theme) {
        if (theme_ == theme) return;
        setState([&] { theme_ = theme; });
    }

    toolkit::WidgetPtr build(toolkit::BuildContext& context) override {
        // The page stack keeps its state when the wrapping changes (a dark theme adds the icons'
        // colour): its navigator is held by a global key.
        return talvoapps::AppsProcessor::themed(theme_ ? *theme_ : toolkit::Theme::of(context), widget().args.child);
    }

private:
    std::optional<toolkit::ThemeData> theme_;
};

/// The preview whose folder the engine's file settings point at; none while no preview claims them.
RyxPreviewState*& filesOwner() {
    static RyxPreviewState* owner = nullptr;
    return owner;
}

class RyxPreviewState final : public toolkit::State<RyxPreview> {
public:
    void dispose() override;
    void didUpdateWidget(const toolkit::Widget& oldWidget) override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override;

    const std::optional<EngineFileSettings>& saved() const { return saved_; }

private:
    /// The first render's start: the app of a new preview is another app (or file).
    void openApp();
    /// Parses the text shown now and renders it when its structure or the device changed, as a
    /// build did at each key.
    void follow();
    /// The first half of `follow`: the text shown now, noted as followed, and its parse.
    std::optional<RyxPreview::Structure> parseShown();
    /// The second half: renders `text` when `structure` (its parse) or the device changed.
    void settle(const SharedText& text, std::optional<RyxPreview::Structure> structure);
    /// A new text on the same device after the first render: it is followed once the frame that
    /// shows the key is over, so that a key's frame neither parses nor renders the app.
    void followLater();
    base::Task<void> catchUp(std::weak_ptr<bool> alive);
    void startRender(const std::string& text, std::shared_ptr<const talvoapps::ParsedDocument> parsed);
    base::Task<void> render(std::string text, std::shared_ptr<const talvoapps::ParsedDocument> parsed,
                            std::uint64_t generation, std::weak_ptr<bool> alive,
                            std::shared_ptr<talvoapps::DocumentSettings> settings);
    /// The settings the next render runs with: the claimed folder's, a server's, or the engine's.
    talvoapps::DocumentSettings documentSettings() const;
    void claimFiles();
    toolkit::Brightness brightness(toolkit::BuildContext& context);

    // The outcome of the latest render: a view and the settings it was rendered in, a failure, or
    // nothing yet.
    struct Outcome {
        toolkit::WidgetPtr view;
        std::shared_ptr<talvoapps::DocumentSettings> settings;
        std::optional<std::string> error;
        std::shared_ptr<const talvoapps::ParsedDocument> parsed; ///< the records the view was built from
    };

    /// Lets go of `parsed` off the UI thread once this frame is over, when the views and elements
    /// built from its records are gone too.
    void retire(std::shared_ptr<const talvoapps::ParsedDocument> parsed);

    // The device and text of the last build: a text shared with the last one is known equal
    // without a compare.
    std::optional<std::string> lastInputDevice_;
    SharedText lastInputText_;
    std::optional<RyxPreview::Structure> lastStructure_; ///< of the last render started
    std::optional<std::string> lastDeviceName_;
    SharedText lastRenderedText_;
    SharedText darkModeOf_;               ///< the text darkMode_ was read from
    std::optional<std::string> darkMode_; ///< its `<config>` dark-mode value
    bool darkModeRead_ = false;
    toolkit::WidgetPtr lastGood_;
    std::shared_ptr<talvoapps::DocumentSettings> lastGoodSettings_;
    std::shared_ptr<const talvoapps::ParsedDocument> lastGoodParsed_;
    std::vector<std::shared_ptr<const talvoapps::ParsedDocument>> retired_; ///< until the frame ends
    Outcome outcome_;
    bool stale_ = false;
    bool building_ = false;
    bool rendered_ = false; ///< a render has started: this preview's app owns the configuration
    std::uint64_t generation_ = 0;
    std::uint64_t keys_ = 0;    ///< texts given since the start, the followed ones among them
    bool catchUpArmed_ = false; ///< a catch-up waits to follow the newest text
    SharedText followedText_;   ///< the text `follow` read last
    std::optional<EngineFileSettings> saved_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

void RyxPreviewState::dispose() {
    alive_.reset();
    ++generation_;
    const bool owned = filesOwner() == this;
    if (owned) filesOwner() = nullptr;
    if (!saved_ || (!owned && filesOwner() != nullptr)) return;
    const std::optional<std::string>& folder = widget().args.filesFolder;
    if (!folder || NetworkManager::filesFolder != *folder) return;
    saved_->apply();
}

void RyxPreviewState::didUpdateWidget(const toolkit::Widget& oldWidget) {
    const auto& old = static_cast<const RyxPreview&>(oldWidget).args;
    const auto& now = widget().args;
    if (now.filesFolder != old.filesFolder && old.filesFolder && NetworkManager::filesFolder == *old.filesFolder)
        claimFiles();
}

void RyxPreviewState::claimFiles() {
    const std::optional<std::string>& folder = widget().args.filesFolder;
    if (!folder) return;
    if (!saved_) {
        RyxPreviewState* owner = filesOwner();
        if (!owner || owner == this || !owner->saved()) saved_ = EngineFileSettings::current();
        else saved_ = owner->saved();
    }
    filesOwner() = this;
    NetworkManager::runFromFiles(*folder);
    // Each previewed app stores into its own scope (its media folder, its kept values), never into
    // another app's or the program's own.
    talvoapps::RyxScope::setCurrent(EngineFileSettings::scopeOfFolder(widget().args.scopeFolder.value_or(*folder)));
}

void RyxPreviewState::openApp() {
    // It starts from the configuration of none, and later renders of the same text build on their
    // own `<config>` as it was loaded.
    forgetAppConfiguration();
    rendered_ = true;
    claimFiles();
    // Its text is parsed ahead of its render under the tables its render starts from, not those
    // of the app shown before: the render then takes that parse.
    (void)talvoapps::AppsProcessor::beginDocument(std::make_shared<talvoapps::DocumentSettings>(documentSettings()));
}

void RyxPreviewState::startRender(const std::string& text, std::shared_ptr<const talvoapps::ParsedDocument> parsed) {
    const std::uint64_t generation = ++generation_;
    if (base::trimAscii(text).empty()) {
        outcome_ = {.view = note("empty")};
        return;
    }
    outcome_ = {};
    if (!rendered_) openApp();
    claimFiles();
    auto settings = std::make_shared<talvoapps::DocumentSettings>(documentSettings());
    // What the app does once shown (its pages, its later fetches) still reads the engine's
    // process-wide settings: a server's markup leaves them refusing the disk.
    const bool remote = widget().args.origin == PreviewOrigin::remote;
    talvoapps::ServerMarkup::active() = remote;
    if (remote) {
        talvoapps::DocumentSource::set(settings->source);
    } else if (talvoapps::DocumentSource::current().remote) {
        talvoapps::DocumentSource::set({});
    }
    base::spawn(render(text, std::move(parsed), generation, alive_, std::move(settings)), "preview render");
}

talvoapps::DocumentSettings RyxPreviewState::documentSettings() const {
    const RyxPreviewArgs& args = widget().args;
    talvoapps::DocumentSettings settings = talvoapps::DocumentSettings::processWide();
    if (args.origin == PreviewOrigin::remote) {
        // A server's markup reads nothing of the developer's disk: its includes come from its
        // server, and the network layer refuses its "file:" and "folder:" sources.
        settings.files = {.baseUrl = args.baseUrl.value_or(NetworkManager::baseUrl), .serverMarkup = true};
        auto files = std::make_shared<const talvoapps::FileSettings>(settings.files);
        settings.source = {.includes = std::make_shared<talvoapps::IncludeFetcher>(std::move(files)),
                           .appKey = "remote-preview",
                           .remote = true};
        return settings;
    }
    if (args.filesFolder) {
        // Just claimed: the engine runs from the folder, and the markup is the developer's own,
        // whatever a server's preview left in the process-wide settings.
        settings.files.serverMarkup = false;
        return settings;
    }
    settings.files.baseUrl = ViewerBase::underlying(settings.files.baseUrl);
    settings.files.serverMarkup = false;
    if (settings.source.remote) settings.source = {};
    return settings;
}

base::Task<void> RyxPreviewState::render(std::string text, std::shared_ptr<const talvoapps::ParsedDocument> parsed,
                                         std::uint64_t generation, std::weak_ptr<bool> alive,
                                         std::shared_ptr<talvoapps::DocumentSettings> settings) {
    Outcome outcome;
    outcome.parsed = parsed;
    try {
        base::Task<toolkit::WidgetPtr> processing =
            talvoapps::AppsProcessor::processContent(std::move(text), settings, std::move(parsed));
        outcome.view = co_await std::move(processing);
        outcome.settings = settings;
    } catch (...) {
        outcome.error = base::exceptionMessage(std::current_exception());
    }
    // The app's `<config server_url>` stays with the engine while this preview owns its folder.
    if (!alive.expired() && filesOwner() == this && NetworkManager::filesFolder == settings->files.filesFolder)
        NetworkManager::serverUrl = settings->files.serverUrl;
    // A render that was replaced, or whose preview went away, is dropped.
    if (alive.expired() || generation != generation_) co_return;
    if (building_) {
        outcome_ = std::move(outcome);
        co_return;
    }
    setState([&] { outcome_ = std::move(outcome); });
}

void RyxPreviewState::follow() {
    std::optional<RyxPreview::Structure> structure = parseShown();
    settle(followedText_, std::move(structure));
}

std::optional<RyxPreview::Structure> RyxPreviewState::parseShown() {
    const RyxPreviewArgs& args = widget().args;
    ++keys_;
    followedText_ = args.text;
    if (!rendered_ && !base::trimAscii(args.text.str()).empty()) openApp();
    return RyxPreview::structure(args.text.str());
}

void RyxPreviewState::settle(const SharedText& text, std::optional<RyxPreview::Structure> structure) {
    const DeviceSpec& device = widget().args.device;
    if (!structure && lastGood_) {
        stale_ = true;
        return;
    }
    stale_ = false;
    if (!structure || structure != lastStructure_ || device.name != lastDeviceName_) {
        std::shared_ptr<const talvoapps::ParsedDocument> parsed = structure ? structure->parsed : nullptr;
        if (lastStructure_) retire(std::move(lastStructure_->parsed));
        lastStructure_ = std::move(structure);
        lastDeviceName_ = device.name;
        lastRenderedText_ = text;
        startRender(text, std::move(parsed));
    } else if (structure) {
        // The same records as the last render's: this parse of them is not needed.
        retire(std::move(structure->parsed));
    }
}

void RyxPreviewState::followLater() {
    ++keys_;
    if (std::exchange(catchUpArmed_, true)) return;
    std::weak_ptr<bool> alive = alive_;
    auto start = [this, alive] {
        if (!alive.expired()) base::spawn(catchUp(alive), "preview catch-up");
    };
    toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
    if (!scheduler) {
        start();
        return;
    }
    scheduler->addPostFrameCallback(std::move(start));
}

base::Task<void> RyxPreviewState::catchUp(std::weak_ptr<bool> alive) {
    // At the loop's next turn after the key's frame; a key that came in the meantime (its frame
    // built this preview again) is waited for the same way, so that typing is followed at its pauses.
    std::uint64_t seen = 0;
    do {
        seen = keys_;
        co_await base::delay(0);
        if (alive.expired()) co_return;
    } while (seen != keys_);
    catchUpArmed_ = false;
    // A build in between (another device) followed this very text already.
    if (widget().args.text.shares(followedText_)) co_return;
    // The parse and the render take a turn of the loop each, so that a key typed meanwhile waits
    // for one of them only. A key that comes between them arms a catch-up of its own, for the
    // newer text: this parse is let go unrendered.
    std::optional<RyxPreview::Structure> structure = parseShown();
    const SharedText parsedText = followedText_;
    seen = keys_;
    co_await base::delay(0);
    if (alive.expired()) {
        if (structure) RecordRelease::later(std::move(structure->parsed));
        co_return;
    }
    if (seen != keys_ || !followedText_.shares(parsedText)) {
        if (structure) retire(std::move(structure->parsed));
        co_return;
    }
    // A render that ends at once leaves its outcome for the build this asks for, as within a build.
    building_ = true;
    settle(parsedText, std::move(structure));
    building_ = false;
    setState([] {});
}

void RyxPreviewState::retire(std::shared_ptr<const talvoapps::ParsedDocument> parsed) {
    if (!parsed) return;
    toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
    if (!scheduler) {
        RecordRelease::later(std::move(parsed));
        return;
    }
    retired_.push_back(std::move(parsed));
    if (retired_.size() > 1) return;
    // Whatever this state still holds when it goes is let go of with it.
    scheduler->addPostFrameCallback([alive = std::weak_ptr<bool>(alive_), this] {
        if (alive.expired()) return;
        for (auto& parsed : std::exchange(retired_, {})) RecordRelease::later(std::move(parsed));
    });
}

toolkit::Brightness RyxPreviewState::brightness(toolkit::BuildContext& context) {
    const SharedText& text = lastRenderedText_.empty() ? widget().args.text : lastRenderedText_;
    // The text's own setting is looked for once a text, not at every build.
    if (!darkModeRead_ || !text.shares(darkModeOf_)) {
        darkModeOf_ = text;
        darkMode_ = RyxPreview::configDarkMode(text.str());
        darkModeRead_ = true;
    }
    // A page drawn in a given appearance (one of the IDE's own) takes it unless its own text names
    // one: the engine's process-wide setting is what the last app previewed left there.
    if (!darkMode_ && widget().args.appearance) return *widget().args.appearance;
    std::string value = darkMode_.value_or(talvoapps::Config::instance().darkMode);
    value = base::toLowerAscii(value);
    if (value == "dark" || value == "true") return toolkit::Brightness::dark;
    if (value == "light" || value == "false") return toolkit::Brightness::light;
    if (widget().args.appearance) return *widget().args.appearance;
    return toolkit::MediaQuery::platformBrightnessOf(context);
}

toolkit::WidgetPtr RyxPreviewState::build(toolkit::BuildContext& context) {
    const RyxPreviewArgs& args = widget().args;
    const DeviceSpec& device = args.device;
    building_ = true;
    if (device.name != lastInputDevice_ || !(args.text == lastInputText_)) {
        // Another text on the device shown is a key: the app shown stays until the catch-up.
        const bool keyed = rendered_ && lastInputDevice_ == device.name;
        lastInputDevice_ = device.name;
        lastInputText_ = args.text;
        if (keyed) followLater();
        else follow();
    }
    building_ = false;

    if (outcome_.view) {
        if (outcome_.view != lastGood_) {
            retire(std::move(lastGoodParsed_));
            lastGoodParsed_ = outcome_.parsed;
        }
        lastGood_ = outcome_.view;
        lastGoodSettings_ = outcome_.settings;
    }
    toolkit::WidgetPtr shown = outcome_.view ? outcome_.view : lastGood_;
    if (!shown && outcome_.error) shown = note("preview error:\n" + *outcome_.error);
    if (!shown) shown = toolkit::SizedBox::expand();
    const bool dot = stale_ || (outcome_.error && lastGood_ && shown == lastGood_);

    const toolkit::MediaQueryData media = RyxPreview::deviceMedia(toolkit::MediaQuery::of(context), device);

    // The theme takes the colours of the app shown here, whichever preview rendered last.
    std::optional<talvoapps::DocumentSettings::Resume> shownSettings;
    if (shown == lastGood_) shownSettings.emplace(lastGoodSettings_);
    const toolkit::Brightness chosen = brightness(context);
    const toolkit::ThemeData theme = talvoapps::AppsProcessor::ryxTheme(chosen);
    shownSettings.reset();
    // The pages the app opens stack above this screen, under the theme above their navigator.
    if (auto* pages = context.findAncestorStateOfType<PreviewAppThemeState>()) pages->show(theme);
    toolkit::WidgetList layers;
    layers.push_back(toolkit::AnimatedContainer::make({
        .color = theme.backgroundColor,
        .animation = {.duration = std::chrono::milliseconds(200)},
        .child = PhoneScrollBehavior::wrap(talvoapps::AppsProcessor::themed(theme, shown)),
    }));
    if (dot) {
        layers.push_back(toolkit::Positioned::make({
            .top = device.safeTop + 6,
            .right = 10,
            .child = toolkit::IgnorePointer::make(
                {.child = toolkit::Container::make(
                     {.key = toolkit::makeKey(std::string(RyxPreview::kEditingDotKey)),
                      .decoration = toolkit::BoxDecoration{.color = kDotColor, .shape = toolkit::BoxShape::circle},
                      .width = kDotSize,
                      .height = kDotSize})}),
        }));
    }
    return toolkit::MediaQuery::make({
        .data = media,
        .child = toolkit::ClipRect::make(
            {.child = toolkit::Stack::make({.fit = toolkit::StackFit::expand, .children = std::move(layers)})}),
    });
}

/// The previews on screen, each with whether its tickers may run; one app lifecycle for them all.
class PreviewSurfaces {
public:
    static void set(const void* surface, bool seen) {
        surfaces()[surface] = seen;
        report();
    }
    static void remove(const void* surface) {
        surfaces().erase(surface);
        report();
    }

private:
    static std::map<const void*, bool>& surfaces() {
        static std::map<const void*, bool> held;
        return held;
    }

    /// Resumed while some preview can be seen, paused while none can, detached when none is left.
    /// The engine hears every step between, in the order an app goes through them: resumed,
    /// inactive, hidden, paused one way, and back the other.
    static void report() {
        using talvoapps::RyxAppLifecycle;
        RyxAppLifecycle target = RyxAppLifecycle::detached;
        for (const auto& [surface, seen] : surfaces()) {
            target = seen ? RyxAppLifecycle::resumed : RyxAppLifecycle::paused;
            if (seen) break;
        }
        static constexpr std::array kOrder = {RyxAppLifecycle::resumed, RyxAppLifecycle::inactive,
                                              RyxAppLifecycle::hidden, RyxAppLifecycle::paused};
        auto place = [](RyxAppLifecycle state) {
            return static_cast<int>(std::find(kOrder.begin(), kOrder.end(), state) - kOrder.begin());
        };
        RyxAppLifecycle now = talvoapps::RyxAppLifecycleNotices::current();
        // A detached app starts again as resumed or paused, with no steps between.
        if (now != RyxAppLifecycle::detached && target != RyxAppLifecycle::detached) {
            int from = place(now);
            int to = place(target);
            int step = to > from ? 1 : -1;
            for (int at = from + step; from != to && at != to; at += step)
                talvoapps::RyxAppLifecycleNotices::notify(kOrder[static_cast<std::size_t>(at)]);
        } else if (target == RyxAppLifecycle::detached && now != RyxAppLifecycle::detached) {
            for (int at = place(now) + 1; at < static_cast<int>(kOrder.size()); ++at)
                talvoapps::RyxAppLifecycleNotices::notify(kOrder[static_cast<std::size_t>(at)]);
        }
        talvoapps::RyxAppLifecycleNotices::notify(target);
    }
};

class PreviewLifecycleState final : public toolkit::State<PreviewLifecycle> {
public:
    void didChangeDependencies() override { PreviewSurfaces::set(this, toolkit::TickerMode::of(context())); }
    void dispose() override { PreviewSurfaces::remove(this); }
    toolkit::WidgetPtr build(toolkit::BuildContext&) override { return widget().args.child; }
};

} // namespace

PreviewAppTheme::~PreviewAppTheme() = default;

std::unique_ptr<toolkit::State<>> PreviewAppTheme::createState() const {
    return std::make_unique<PreviewAppThemeState>();
}

PreviewLifecycle::~PreviewLifecycle() = default;

std::unique_ptr<toolkit::State<>> PreviewLifecycle::createState() const {
    return std::make_unique<PreviewLifecycleState>();
}

RyxPreview::~RyxPreview() = default;

std::unique_ptr<toolkit::State<>> RyxPreview::createState() const { return std::make_unique<RyxPreviewState>(); }

std::optional<RyxPreview::Structure> RyxPreview::structure(std::string_view text) {
    if (base::trimAscii(text).empty()) return std::nullopt;
    Structure parsed;
    try {
        parsed.parsed = talvoapps::AppsProcessor::parseAhead(text);
    } catch (...) {
        return std::nullopt;
    }
    if (parsed.roots().empty()) return std::nullopt;
    return parsed;
}

const std::vector<talvoapps::TagDataPtr>& RyxPreview::Structure::roots() const { return parsed->roots(); }

bool operator==(const RyxPreview::Structure& a, const RyxPreview::Structure& b) {
    const auto& x = a.roots();
    const auto& y = b.roots();
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), sameRecord);
}

std::optional<std::string> RyxPreview::signature(std::string_view text) {
    std::optional<Structure> parsed = structure(text);
    if (!parsed) return std::nullopt;
    const auto& roots = parsed->roots();
    std::string json = "[";
    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (i) json += ',';
        json += roots[i] ? roots[i]->dump() : "null";
    }
    return json + "]";
}

toolkit::MediaQueryData RyxPreview::deviceMedia(toolkit::MediaQueryData around, const DeviceSpec& device) {
    around.size = {device.width, device.height};
    around.devicePixelRatio = device.pixelRatio;
    around.padding = toolkit::EdgeInsets::only(0, device.safeTop, 0, device.safeBottom);
    around.viewPadding = around.padding;
    around.viewInsets = {};
    return around;
}

std::optional<std::string> RyxPreview::configDarkMode(std::string_view text) {
    static const base::Regex pattern =
        base::Regex::compile(R"(<config\b[^>]*\bdark-mode\s*=\s*["']([^"']*)["'])", {.caseInsensitive = true}).value();
    std::optional<base::RegexMatch> match = pattern.search(text);
    if (!match) return std::nullopt;
    return std::string(match->text(text, 1));
}

EngineFileSettings EngineFileSettings::current() {
    return {
        .runningFromFiles = NetworkManager::runningFromFiles,
        .filesFolder = NetworkManager::filesFolder,
        .baseUrl = ViewerBase::underlying(NetworkManager::baseUrl),
        .serverUrl = NetworkManager::serverUrl,
        .serverMarkup = talvoapps::ServerMarkup::active(),
        .documentSource = talvoapps::DocumentSource::current(),
        .scope = talvoapps::RyxScope::current(),
    };
}

void EngineFileSettings::apply() const {
    NetworkManager::runningFromFiles = runningFromFiles;
    NetworkManager::filesFolder = filesFolder;
    NetworkManager::setBaseUrl(baseUrl);
    NetworkManager::serverUrl = serverUrl;
    talvoapps::ServerMarkup::active() = serverMarkup;
    talvoapps::DocumentSource::set(documentSource);
    talvoapps::RyxScope::setCurrent(scope);
}

talvoapps::RyxScope EngineFileSettings::scopeOfFolder(const std::string& folder) {
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
    std::string address = uri ? uri : folder;
    g_free(uri);
    if (!address.ends_with('/')) address += '/';
    return talvoapps::RyxScope::forUrl(address);
}

void ViewerBase::hold(std::string base, std::string before) {
    viewerHolds().push_back({std::move(base), std::move(before)});
}

void ViewerBase::release(const std::string& base) {
    auto& holds = viewerHolds();
    for (auto it = holds.rbegin(); it != holds.rend(); ++it) {
        if (it->base != base) continue;
        holds.erase(std::next(it).base());
        return;
    }
}

std::string ViewerBase::underlying(std::string base) {
    const auto& holds = viewerHolds();
    for (auto it = holds.rbegin(); it != holds.rend(); ++it)
        if (!base.empty() && it->base == base) base = it->before;
    return base;
}

} // namespace corvane
