/*
 * Fetches the marketplace's RYX page, shows it in a preview and turns package links from it into
 * installed apps. The state borrows process-wide engine settings while it is shown, so it saves
 * them before changing them and puts the page cache in place before the first fetch. Fetches and
 * installs are spawned tasks that can finish after the pane has gone, so each takes a weak
 * reference to alive_ and checks it before touching the state. Results reach the screen through
 * page_, error_, offline_ and adding_, which build() reads again after each setState().
 */
#include "corvane/ui/market/market_pane.h"

#include "base/ascii.h"
#include "base/file_writer.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/projects/market.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "corvane/ui/preview/devices.h"
#include "corvane/ui/preview/ryx_preview.h"
#include "talvo_core/src/project/service_address.h"
#include "talvo_core/src/project/url_parts.h"
#include "talvoapps/src/controls/device/device_actions.h"
#include "talvoapps/src/controls/network/file_settings.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/controls/network/ryx_fetcher.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <set>

namespace corvane {

namespace {

using toolkit::WidgetPtr;

constexpr const char* kNotAPackage = "That link is not a package download.";

/// The one thread that writes the marketplace's last good copies.
base::FileWriter& copyWriter() {
    // The writer is built at the first call and shared from then on, so a store settles files
    // against the same queue that its writes went into.
    static base::FileWriter writer("Market");
    return writer;
}

/// The engine's last-good-copy store over the marketplace's cache folder. A copy is written on the
/// writer's thread, so the page it keeps is handed over without waiting for the disk; a failed
/// write is logged there and the page stays shown. Reading a copy, and this store's end, wait for
/// the writes of its files.
class MarketCopies final : public talvoapps::LastGoodStore {
public:
    explicit MarketCopies(MarketCache cache) : cache_(std::move(cache)) {}
    ~MarketCopies() override {
        // written_ holds a file once however often it was written, so a page saved five times is
        // waited for once.
        for (const std::string& file : written_) copyWriter().settle(file);
    }
    base::Task<std::optional<std::string>> read(std::string key) override {
        // A write of this key may still be queued. Without this wait the read could return the
        // copy before it, or find nothing after a first write.
        copyWriter().settle(cache_.fileOf(key));
        co_return cache_.read(key);
    }
    base::Task<void> write(std::string key, std::string text) override {
        std::string file = cache_.fileOf(key);
        // The name is copied into the set first, because the call below moves it away.
        written_.insert(file);
        // The job carries its own cache, key and text, so it uses nothing of this store or of the
        // caller's strings when it runs later on the writer's thread.
        copyWriter().write(std::move(file), [cache = cache_, key = std::move(key), text = std::move(text)] {
            return cache.write(key, text);
        });
        co_return;
    }

private:
    MarketCache cache_;
    std::set<std::string> written_; // the files this store has written
};

/// The engine's settings as the pane found them.
struct FoundSettings {
    std::string baseUrl;
    std::optional<std::string> devicePlatform;
    // The store itself, not the factory the engine holds; dispose() wraps it in a new factory.
    std::shared_ptr<talvoapps::LastGoodStore> lastGood;
    std::function<void(const std::string&)> servedOffline;
};

// State of one shown pane. load() and install() each start a static coroutine that gets this
// object as a plain pointer; the pointer may be followed only after the weak reference passed
// beside it proves to be alive.
class MarketPaneState final : public toolkit::State<MarketPane> {
public:
    void initState() override {
        using talvoapps::NetworkManager;
        // Saving must come before the setters below, or dispose() would hand back the pane's own
        // values. lastGood() gives the factory slot and the second pair of parentheses calls the
        // factory, so the store is what gets kept.
        found_.baseUrl = NetworkManager::baseUrl;
        found_.devicePlatform = NetworkManager::devicePlatform;
        found_.lastGood = NetworkManager::lastGood()();
        found_.servedOffline = NetworkManager::onServedLastGood().get();
        NetworkManager::setBaseUrl(site() + "/app/");
        NetworkManager::devicePlatform = "macos";
        std::weak_ptr<bool> shown = alive_;
        // The handler starts the install and completes without waiting for the download. The
        // outcome shows up later as a message from toast() or as a call of onOpen.
        talvoapps::DeviceActions::hostHandlers()["install"] = [this, shown](std::string link) -> base::Task<void> {
            if (!shown.expired()) install(std::move(link));
            co_return;
        };
        // The first copy served after a load raises the badge; later ones return early, so a page
        // made of many files does not rebuild the pane for each of them. load() lowers the flag
        // again.
        NetworkManager::onServedLastGood().set([this, shown](const std::string&) {
            if (shown.expired() || offline_) return;
            offline_ = true;
            setState();
        });
        // The store has to be set before load() starts the fetch, or the first page would be
        // requested with the previous owner's store still in place.
        openCache();
        load();
    }

    void dispose() override {
        // Dropping the sole strong reference comes first: from here on, pending fetches, installs
        // and engine callbacks find their weak reference expired and leave this object alone.
        alive_.reset();
        using talvoapps::NetworkManager;
        talvoapps::DeviceActions::hostHandlers().erase("install");
        // The engine's settings belong to whoever set them before: they get them back.
        NetworkManager::lastGood().set([store = found_.lastGood] { return store; });
        NetworkManager::onServedLastGood().set(found_.servedOffline);
        NetworkManager::setBaseUrl(found_.baseUrl);
        NetworkManager::devicePlatform = found_.devicePlatform;
    }

    WidgetPtr build(toolkit::BuildContext&) override {
        toolkit::WidgetList header = {
            talvoIcon("storefront", 18, Talvo::accent()), kitGap(8),
            kitLine("Marketplace", {.color = Talvo::strong(), .fontSize = 14, .fontWeight = toolkit::FontWeight::w700}),
            kitGap(12),
            toolkit::Expanded::make({.child = kitLine("Apps and templates built with RYX. Buy one, or take a free one, "
                                                      "and it lands in your project.",
                                                      {.color = Talvo::textMuted(), .fontSize = 12.5})})};
        // The badge and the page are independent: an old copy arrives as an ordinary page, and
        // offline_ alone tells that it came from the store.
        if (offline_) {
            header.push_back(toolkit::Tooltip::make(
                {.message = "The store could not be reached, so this is how it last looked. Buying and adding need a "
                            "connection.",
                 .child = toolkit::Row::make({.key = toolkit::makeKey("market-offline"),
                                              .mainAxisSize = toolkit::MainAxisSize::min,
                                              .children = {talvoIcon("cloud_off", 15, Talvo::warn()), kitGap(6),
                                                           kitLine("Offline · as it last looked",
                                                                   {.color = Talvo::warn(), .fontSize = 12})}})}));
            header.push_back(kitGap(12));
        }
        // adding_ counts running installs. With two at once it goes 2, 1, 0, and the indicator
        // stays until the second has ended.
        if (adding_ > 0) {
            header.push_back(toolkit::SizedBox::make(
                {.width = 14, .height = 14, .child = toolkit::CircularProgressIndicator::make({.strokeWidth = 2})}));
            header.push_back(kitGap(6));
            header.push_back(kitLine("Adding…", {.color = Talvo::text(), .fontSize = 12}));
            header.push_back(kitGap(12));
        }
        header.push_back(toolkit::IconButton::make({.key = toolkit::makeKey("market-reload"),
                                                    .icon = talvoIcon("refresh", 16, Talvo::text()),
                                                    .onPressed = [this] { load(); },
                                                    .tooltip = "Reload"}));
        return ScreenMark::mark(
            Screen::market,
            toolkit::Container::make(
                {.key = toolkit::makeKey("market"),
                 .color = Talvo::bg(),
                 .child = toolkit::Column::make(
                     {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                      .children = {
                          toolkit::Container::make(
                              {.padding = toolkit::EdgeInsets::symmetric(10, 16),
                               .decoration =
                                   toolkit::BoxDecoration{.border = toolkit::Border{.bottom = {Talvo::hairline(), 1}}},
                               .child = toolkit::Row::make({.children = std::move(header)})}),
                          toolkit::Expanded::make({.child = body()})}})}));
    }

private:
    // Gives the service's address without trailing slashes, so callers can append "/app/" and get
    // one slash in between. An address ending in "//" loses both, and one made of slashes alone
    // ends up empty, where the loop stops.
    std::string site() const {
        std::string address = widget().args.site.empty() ? talvo_core::ServiceAddress::current() : widget().args.site;
        while (!address.empty() && address.back() == '/') address.pop_back();
        return address;
    }

    // Picks one of three views: the error with a retry button, a progress indicator while neither
    // error_ nor page_ is set, or the page. load() clears both fields, so a retry passes through
    // the indicator.
    WidgetPtr body() {
        if (error_) {
            return toolkit::Center::make(
                {.child = toolkit::Column::make(
                     {.mainAxisSize = toolkit::MainAxisSize::min,
                      .children = {
                          toolkit::Text::make({.text = "The marketplace could not be reached.",
                                               .style = {.color = Talvo::text(), .fontSize = 14}}),
                          kitGap(0, 4),
                          toolkit::Text::make({.key = toolkit::makeKey("market-error"),
                                               .text = *error_,
                                               .style = {.color = Talvo::textMuted(), .fontSize = 12}}),
                          kitGap(0, 10),
                          toolkit::OutlinedButton::make({.key = toolkit::makeKey("market-retry"),
                                                         .onPressed = [this] { load(); },
                                                         .label = "Try again"}),
                      }})});
        }
        if (!page_) return toolkit::Center::make({.child = toolkit::CircularProgressIndicator::make({})});
        // The builder below can run after this method has returned, so it captures copies of these
        // values instead of reading the state.
        const std::string page = *page_;
        const int generation = generation_;
        const std::string base = site() + "/app/";
        return toolkit::LayoutBuilder::make(
            {.builder = [page, generation, base](toolkit::BuildContext&, const toolkit::BoxConstraints& constraints) {
                DeviceSpec device;
                device.name = "marketplace";
                device.kind = DeviceKind::desktop;
                // The preview takes the pane's own size as its device size. An unbounded axis has
                // no usable maximum, so it falls back to 900 wide or 700 high.
                device.width = constraints.hasBoundedWidth() ? constraints.maxWidth : 900;
                device.height = constraints.hasBoundedHeight() ? constraints.maxHeight : 700;
                // The key carries the load's number: a reload moves from "market-page-1" to
                // "market-page-2", while a resize keeps the key and changes the device alone.
                return RyxPreview::make({.key = toolkit::makeKey("market-page-" + std::to_string(generation)),
                                         .text = page,
                                         .device = device,
                                         .origin = PreviewOrigin::remote,
                                         .baseUrl = base,
                                         .appearance = Talvo::colors().brightness});
            }});
    }

    // Installs a last-good store for the time the pane is shown. The engine's factory lambda holds
    // the shared pointer, so the store lives as long as that factory does.
    void openCache() {
        try {
            MarketCache cache =
                widget().args.cacheFolder.empty() ? MarketCache::open() : MarketCache(widget().args.cacheFolder);
            auto store = std::make_shared<MarketCopies>(std::move(cache));
            talvoapps::NetworkManager::lastGood().set(
                [store] { return std::shared_ptr<talvoapps::LastGoodStore>(store); });
        } catch (const std::exception&) {
            // A cache that cannot be opened does not stop the pane. The factory then returns null,
            // which also keeps the previous owner's store from receiving marketplace pages.
            talvoapps::NetworkManager::lastGood().set([] { return std::shared_ptr<talvoapps::LastGoodStore>(); });
        }
    }

    /// The page's own network settings: the service's "/app/", whatever another preview leaves in
    /// the engine's process-wide ones (a closing editor puts back what it found, and may do so
    /// after this pane has opened).
    std::shared_ptr<const talvoapps::FileSettings> pageSettings() const {
        talvoapps::FileSettings settings;
        settings.baseUrl = site() + "/app/";
        settings.serverMarkup = true;
        return std::make_shared<const talvoapps::FileSettings>(std::move(settings));
    }

    // Fetches the page and publishes the result if it is still wanted. An exception becomes the
    // text of error_ with page_ left empty, and a success clears error_. Being static, it reaches
    // the state only through self.
    static base::Task<void> fetchPage(std::shared_ptr<const talvoapps::FileSettings> settings,
                                      std::weak_ptr<bool> shown, int generation, MarketPaneState* self) {
        std::optional<std::string> page;
        std::optional<std::string> error;
        try {
            talvoapps::RyxFetchRequest request;
            request.url = "market-shell";
            request.settings = std::move(settings);
            page = co_await talvoapps::NetworkManager::fetcher(std::move(request));
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        // The order matters: self may be gone once shown has expired, so generation_ is read
        // second. If Reload is pressed while load 1 is running, generation_ becomes 2 and the
        // answer to load 1 is dropped when it arrives.
        if (shown.expired() || generation != self->generation_) co_return;
        self->page_ = std::move(page);
        self->error_ = std::move(error);
        self->setState();
    }

    // Starts over from the progress indicator. A fetch already running is not cancelled; raising
    // generation_ before the new task is spawned makes the old result stale.
    void load() {
        page_.reset();
        error_.reset();
        offline_ = false;
        ++generation_;
        if (mounted()) setState();
        base::spawn(fetchPage(pageSettings(), alive_, generation_, this), "market page");
    }

    // Shows one message at a time: the current one is removed so that the new one need not wait
    // for it. The mounted() check comes first because context() is used right after it.
    void toast(const std::string& message) {
        if (!mounted()) return;
        if (toolkit::ScaffoldMessengerState* messenger = toolkit::ScaffoldMessenger::of(context())) {
            messenger->removeCurrentSnackBar();
        }
        kitSnack(context(), "Market", message);
    }

    // Downloads and installs the package, then reports to the pane. The library work goes on if
    // the pane closes meanwhile, and only the reporting is skipped. The controller is used after
    // an await without a check, so it has to outlive the install.
    static base::Task<void> installNow(CorvaneController* controller, std::string link,
                                       std::map<std::string, std::string> headers, std::weak_ptr<bool> shown,
                                       MarketPaneState* self) {
        std::optional<std::string> failure;
        std::optional<RyxApp> app;
        try {
            MarketInstaller installer(controller->library());
            InstalledPackage installed = co_await installer.install(std::move(link), std::move(headers));
            co_await controller->refreshApps();
            // app is set last, so onOpen is reached only after the refresh of the app list has
            // succeeded too.
            app = installed.app;
        } catch (const MarketInstallException& error) {
            // The installer's own message is shown as it is. Other exceptions get a prefix, so
            // "disk full" is shown as "Could not install: disk full".
            failure = error.message();
        } catch (const std::exception& error) {
            failure = std::string("Could not install: ") + error.what();
        }
        if (shown.expired()) co_return;
        // Matches the increment in install(), on success and on failure alike.
        --self->adding_;
        self->setState();
        if (failure) {
            self->toast(*failure);
            co_return;
        }
        // Nothing of self is used after this call, which matters if opening the app takes the pane
        // away.
        if (app && self->widget().args.onOpen) self->widget().args.onOpen(*app);
    }

    // Entry point for links chosen by the page. A refused link ends here with a message, before it
    // is counted or any request is made.
    void install(std::string link) {
        if (!MarketPane::isPackageLink(link)) {
            toast(kNotAPackage);
            return;
        }
        std::map<std::string, std::string> headers = {{"X-Device-Platform", "linux"}};
        // The install's device id goes to the family's own service only.
        if (MarketPane::sameHost(link, site())) {
            // Without a known id the header is still sent, with the value "unknown".
            headers["X-Device-Id"] = talvoapps::NetworkManager::deviceId().value_or("unknown");
        }
        // Counted before the task is spawned, so the decrement in installNow() cannot come first.
        ++adding_;
        setState();
        base::spawn(installNow(widget().args.controller, std::move(link), std::move(headers), alive_, this),
                    "market install");
    }

    FoundSettings found_;
    // Neither page_ nor error_ set means that a load is running; fetchPage() fills one of them.
    std::optional<std::string> page_;
    std::optional<std::string> error_;
    bool offline_ = false;
    int adding_ = 0;
    int generation_ = 0;
    // Held strongly here alone; other holders keep weak references, so resetting it in dispose()
    // expires them all at once.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

MarketPane::~MarketPane() = default;

std::unique_ptr<toolkit::State<>> MarketPane::createState() const { return std::make_unique<MarketPaneState>(); }

bool MarketPane::isPackageLink(std::string_view link) {
    if (!talvo_core::ServiceAddress::isSafe(link)) return false;
    std::optional<talvo_core::UrlParts> parts = talvo_core::UrlParts::parse(link);
    // Only a segment that is exactly ".." is refused: "a/../b" fails, while a name such as "a..b"
    // passes.
    for (const std::string& segment : parts->pathSegments()) {
        if (segment == "..") return false;
    }
    return true;
}

// Compares the whole origin, not just the host. Letter case is ignored in host and scheme, but an
// http link to an https service gives false, as does a different port. A link or site that cannot
// be parsed or has no host also gives false, which keeps the device id out of the request.
bool MarketPane::sameHost(std::string_view link, std::string_view site) {
    std::optional<talvo_core::UrlParts> a = talvo_core::UrlParts::parse(link);
    std::optional<talvo_core::UrlParts> b = talvo_core::UrlParts::parse(site);
    if (!a || !b || !a->host || !b->host) return false;
    return base::toLowerAscii(*a->host) == base::toLowerAscii(*b->host) && a->port == b->port &&
           base::toLowerAscii(a->scheme) == base::toLowerAscii(b->scheme);
}

} // namespace corvane
