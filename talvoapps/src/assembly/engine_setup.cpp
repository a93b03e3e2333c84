#include "talvoapps/src/assembly/engine_setup.h"

#include "talvoapps/src/assembly/hypermedia_run.h"

#include "base/ascii.h"
#include "base/hook.h"
#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/assembly/hypermedia_run.h"
#include "talvoapps/src/assembly/run_time_services.h"
#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/configuration/config_appliers.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/database/ryx_database.h"
#include "talvoapps/src/controls/device/ryx_app_lifecycle.h"
#include "talvoapps/src/controls/element/system_variables.h"
#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/controls/language/ryx_variable_actions.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/network/navigation_manager.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/controls/network/ryx_load_error.h"
#include "talvoapps/src/controls/network/ryx_watch.h"
#include "talvoapps/src/document/document_settings.h"
#include "talvoapps/src/document/include_loader.h"
#include "talvoapps/src/document/path_scope.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "talvoapps/src/icons/symbol_icon.h"
#include "talvoapps/src/media/chapters/chapter_loader.h"
#include "talvoapps/src/media/image_cache.h"
#include "talvoapps/src/scope/ryx_scope.h"
#include "talvoapps/src/scope/ryx_scopes.h"
#include "talvoapps/src/services/ad_service.h"
#include "talvoapps/src/services/auth_manager.h"
#include "talvoapps/src/streams/ryx_streams.h"
#include "talvoapps/src/styles/font_cache.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/tags/builders/compound_builders.h"
#include "talvoapps/src/tags/builders/compound_widgets.h"
#include "talvoapps/src/tags/builders/fixed_layers.h"
#include "talvoapps/src/tags/builders/picture_services.h"
#include "talvoapps/src/tags/user_tags.h"
#include "talvoapps/src/wearable/wear_screen.h"
#include "toolkit/painting/font_registry.h"

#include <memory>
#include <optional>
#include <string>

namespace talvoapps {

namespace {

/// The settings of the last `install`, which a reset installs again.
std::optional<EngineSettings>& installedSettings() {
    static std::optional<EngineSettings> settings;
    return settings;
}

/// The swaps the screen scaffolding asks of the element run time.
void installScaffoldRunHooks() {
    ScaffoldRunHooks::hook().set({
        .swapWith =
            [](TalvoWidgetState& state, toolkit::WidgetPtr view, std::string_view mode, ScaffoldRunHooks::Swap source) {
                HypermediaRun::swapWith(state, std::move(view), mode,
                                        {.sourceUrl = std::move(source.sourceUrl),
                                         .sourceType = std::move(source.sourceType),
                                         .sourceHtml = std::move(source.sourceHtml),
                                         .sourceTagChildren = std::move(source.sourceTagChildren)});
            },
    });
}

/// What the network layer asks of the document pipeline and the element run time.
void installNetworkServices() {
    NetworkManager::Services& services = NetworkManager::services().get();
    services.resolveReference = [](std::string_view reference) { return PathScope::resolve(reference); };
    services.setIncludeFolder = [](const std::string& folder) {
        // A preview claims its folder at every render: the loader made for the folder stays, so
        // that the documents read from it build alike and keep what they built.
        static std::weak_ptr<IncludeLoader> made;
        static std::string madeFor;
        const DocumentSource& current = DocumentSource::current();
        if (madeFor == folder && current.includes && current.includes == made.lock() && current.appKey == folder &&
            !current.remote)
            return;
        auto loader = std::make_shared<FolderIncludeLoader>(folder);
        made = loader;
        madeFor = folder;
        AppsProcessor::setDocumentSource({std::move(loader), folder});
    };
    services.pageVariableNames = [] {
        std::vector<std::string> names;
        for (const auto& [name, variable] : RyxPageVariables::all()) names.push_back(name);
        return names;
    };
    RyxLoadError::icon().set([](double size, toolkit::Color color) {
        return SymbolIcon::make({.glyph = IconManager::getIconData("cloud_off"), .size = size, .color = color});
    });
    RyxScopes::Services& scopes = RyxScopes::services().get();
    scopes.warn = [](std::string_view kind, std::string_view message) { RyxWarnings::warn(kind, message); };
    scopes.resolveReference = [](std::string_view reference) { return PathScope::resolve(reference); };
    scopes.baseUrl = [] { return NetworkManager::baseUrl; };
    scopes.resolveToBase = [](std::string_view path) { return NetworkManager::resolveToBase(path); };
    scopes.forgetScopeStorage = [](RyxScope scope) { return NetworkManager::forgetScopeStorage(std::move(scope)); };
    NavigationManager::pages().set({
        .prepare = [](std::string text, std::shared_ptr<RyxFetcher> fetcher) -> base::Task<std::string> {
            // A page's includes come from where the document that opened it reads its own.
            std::shared_ptr<IncludeLoader> includes = DocumentFetcher::includesFor(fetcher.get());
            base::Task<std::string> including = TagManager::preprocessIncludes(std::move(text), std::move(includes));
            text = co_await std::move(including);
            // Its `<config tags>` files too, in that document's settings.
            base::Task<void> preparing = UserTags::prepare(text, std::move(fetcher));
            co_await std::move(preparing);
            co_return text;
        },
        .parse = [](std::string_view text) { return TagManager::parseHtmlToTagData(text); },
        .build =
            [](std::string_view text, const std::shared_ptr<RyxFetcher>& fetcher) {
                // Through the tag table, as the document's own screens are, so a page looks and
                // behaves the same however it is reached; in the opening document's settings, so
                // its styles, configuration and element views are that document's.
                const auto* own = dynamic_cast<const DocumentFetcher*>(fetcher.get());
                if (!own) return AppsProcessor::htmlProcessor(text);
                DocumentSettings settings = own->settings();
                DocumentSettings::Use use(settings);
                return AppsProcessor::htmlProcessor(text);
            },
        .fixedLayers = [](toolkit::WidgetPtr body, bool clearTop, bool clearBottom) -> toolkit::WidgetPtr {
            return FixedPage::make({.child = std::move(body), .clearTop = clearTop, .clearBottom = clearBottom});
        },
        .primaryColor = [] { return toolkit::Color(Config::instance().primaryColorFor(ColorBrightness::light)); },
        .onNavigation = [] { AdService::onNavigation(); },
        .portalFrame = [](std::vector<std::string> tokens, double topInset,
                          toolkit::WidgetPtr page) -> toolkit::WidgetPtr {
            return PortalFragmentPage::make(
                {.rootBackgroundTokens = std::move(tokens), .topInset = topInset, .child = std::move(page)});
        },
        .watchSwipeDismiss = [] { return WearScreen::appSwipeDismiss(); },
        .watchPage = [](toolkit::WidgetPtr content) -> toolkit::WidgetPtr {
            return WearScreen::make({.child = std::move(content),
                                     .background = WearScreen::appBackground(),
                                     .roundSafe = WearScreen::appRoundSafe(),
                                     .swipeDismiss = true});
        },
    });
    NavigationManager::installRunServices();
    ConfigApplierServices& config = ConfigAppliers::services();
    if (!config.setServerUrl)
        config.setServerUrl = [](std::optional<std::string> url) {
            return NetworkManager::setServerUrl(std::move(url));
        };
    config.configureAuth = [](const AuthSettings& settings) {
        AuthManager::configure(settings.callbackScheme, settings.exchangePath, settings.loginPath, settings.logoutPath,
                               settings.tokenPath);
    };
    config.markAuthConfigApplied = [] { AuthManager::markConfigApplied(); };
}

/// The media layer's hooks: chapter and cue sources confined as pictures are, and the image
/// cache's settings from the app configuration.
void installMediaServices(const std::optional<EngineSettings>& settings) {
    ChapterLoader::confinement().set({
        .confine = [](std::string_view reference) { return PictureServices::confinedSource(reference); },
        .remote = [] { return DocumentSource::current().remote; },
    });
    if (settings && !settings->cacheFolder.empty()) {
        std::filesystem::path cache = settings->cacheFolder;
        ImageCacheManager::cacheRoot().set([cache] { return cache; });
    }
    ConfigApplierServices& config = ConfigAppliers::services();
    config.applyImageCache = [](const ImageCacheSettings& wanted) {
        ImageCacheManager& cache = ImageCacheManager::instance();
        if (wanted.maxAgeDays) cache.maxAgeDays = *wanted.maxAgeDays;
        if (wanted.maxSizeBytes) cache.maxSizeBytes = *wanted.maxSizeBytes;
        if (wanted.mediumWidth) cache.mediumWidth = *wanted.mediumWidth;
        if (wanted.smallWidth) cache.smallWidth = *wanted.smallWidth;
        if (wanted.cleanupIntervalMinutes) cache.cleanupIntervalSeconds = *wanted.cleanupIntervalMinutes * 60;
    };
}

} // namespace

void EngineSetup::install(const EngineSettings& settings) {
    installedSettings() = settings;
    install();
}

void EngineSetup::install() {
    const std::optional<EngineSettings>& settings = installedSettings();
    if (settings) {
        RyxScope::setSupportFolder(settings->supportFolder);
        if (!settings->cacheFolder.empty())
            toolkit::FontRegistry::setCacheDirectory((settings->cacheFolder / "fonts").string());
        ColorManager::installAsConfigResolver();
        IconFontTable::setFontDirectory((settings->bundledDataFolder / "material-symbols").string());
        FontCacheManager::instance().configure({
            .cacheFolder = settings->cacheFolder,
            .supportFolder = settings->supportFolder,
            .cssApiBase = settings->webFontService,
        });
        FontCacheManager::installTextHooks();
        AppsProcessor::installEngineServices();
    }
    HypermediaRun::install();
    RunTimeServices::install();
    installNetworkServices();
    installScaffoldRunHooks();
    installMediaServices(settings);
    // The builders come with the engine's services above when there are settings, else here.
    AppsProcessor::installBuilders();
    RyxDatabase::installEngineHooks();
    if (!settings) return;
    RyxVariableActions::darkModeSetter.set([](std::string_view value) { Config::instance().setDarkMode(value); });
    // The live reload and the streams follow the host's lifecycle for the whole run.
    static const int followsLifecycle = RyxAppLifecycleNotices::listen([](RyxAppLifecycle state) {
        RyxWatch::instance().didChangeAppLifecycleState(state);
        RyxStreams::didChangeAppLifecycleState(state);
    });
    (void)followsLifecycle;
}

base::Result<std::vector<std::string>> EngineSetup::registerBundledFonts(const EngineSettings& settings) {
    return toolkit::FontRegistry::registerBundledFonts(settings.bundledDataFolder.string());
}

void EngineSetup::resetAll() {
    base::ResettableState::resetAll();
    RyxDatabase::dropInstance();
    install();
}

} // namespace talvoapps
