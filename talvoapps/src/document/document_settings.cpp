#include "talvoapps/src/document/document_settings.h"

#include "talvoapps/src/controls/network/network_manager.h"

#include <utility>

namespace talvoapps {

namespace {

DocumentSettings::Use*& innermost() {
    static DocumentSettings::Use* use = nullptr;
    return use;
}

std::shared_ptr<const KeptConfiguration> configurationNow() {
    const auto& keep = DocumentSettings::keepConfiguration();
    return keep ? keep() : nullptr;
}

} // namespace

KeptConfiguration::~KeptConfiguration() = default;

DocumentSettings DocumentSettings::processWide() {
    return {.files = FileSettings::processWide(), .source = DocumentSource::current()};
}

base::Hook<std::shared_ptr<const KeptConfiguration>()>& DocumentSettings::keepConfiguration() {
    static base::Hook<std::shared_ptr<const KeptConfiguration>()> hook("DocumentSettings keepConfiguration");
    return hook;
}

DocumentSettings::Use::Use(DocumentSettings& settings)
    : settings_(settings), filesBefore_(FileSettings::processWide()), sourceBefore_(DocumentSource::current()),
      outer_(innermost()) {
    enter();
}

DocumentSettings::Use::Use(std::shared_ptr<DocumentSettings> settings) : Use(*settings) { kept_ = std::move(settings); }

DocumentSettings::Use::Use(std::shared_ptr<DocumentSettings> settings, Resuming)
    : settings_(*settings), kept_(std::move(settings)), filesBefore_(FileSettings::processWide()),
      sourceBefore_(DocumentSource::current()), resuming_(true), outer_(innermost()) {
    enter();
}

void DocumentSettings::Use::enter() {
    settings_.files.applyProcessWide();
    DocumentSource::set(settings_.source);
    if (settings_.configuration && !settings_.configuration->inForce()) {
        // A render leaves its document's configuration in force; a later build gives it back.
        if (resuming_) configurationBefore_ = configurationNow();
        settings_.configuration->apply();
    }
    innermost() = this;
}

DocumentSettings::Use::~Use() {
    settings_.files = FileSettings::processWide();
    // What the stretch loaded stays the document's; a copy is made only when it changed.
    if (!settings_.configuration || !settings_.configuration->inForce()) settings_.configuration = configurationNow();
    filesBefore_.applyProcessWide();
    DocumentSource::set(std::move(sourceBefore_));
    if (configurationBefore_) configurationBefore_->apply();
    innermost() = outer_;
}

std::shared_ptr<RyxFetcher> DocumentSettings::Use::fetcher() {
    Use* use = innermost();
    if (!use) return nullptr;
    // Made once a stretch, from the settings in force now (a `<config server_url>` included).
    if (!use->fetcher_) {
        DocumentSettings now{.files = FileSettings::processWide(), .source = use->settings_.source};
        use->fetcher_ = std::make_shared<DocumentFetcher>(now);
    }
    return use->fetcher_;
}

std::shared_ptr<DocumentSettings> DocumentSettings::Use::kept() {
    Use* use = innermost();
    if (!use) return nullptr;
    if (!use->kept_) {
        // Settings of a stretch that were not shared: later builds keep a copy of them as they
        // are now (a `<config server_url>` included), which their own stretches update.
        use->kept_ = std::make_shared<DocumentSettings>(DocumentSettings{.files = FileSettings::processWide(),
                                                                         .source = use->settings_.source,
                                                                         .configuration = configurationNow()});
    }
    return use->kept_;
}

DocumentSettings::Resume::Resume(const std::shared_ptr<DocumentSettings>& settings) {
    if (!settings) return;
    Use* use = innermost();
    if (use && use->kept_ == settings) return;
    use_.emplace(settings, Use::Resuming{});
}

DocumentFetcher::DocumentFetcher(const DocumentSettings& settings)
    : files_(std::make_shared<const FileSettings>(settings.files)), includes_(settings.source.includes),
      source_(settings.source) {}

DocumentFetcher::~DocumentFetcher() = default;

base::Task<std::string> DocumentFetcher::fetch(RyxFetchRequest request) {
    if (!request.settings) request.settings = files_;
    return NetworkManager::fetcher(std::move(request));
}

std::shared_ptr<IncludeLoader> DocumentFetcher::includesFor(const RyxFetcher* fetcher) {
    if (const auto* own = dynamic_cast<const DocumentFetcher*>(fetcher)) return own->includes();
    return DocumentSource::current().includes;
}

IncludeFetcher::IncludeFetcher(std::shared_ptr<const FileSettings> settings) : settings_(std::move(settings)) {}

IncludeFetcher::~IncludeFetcher() = default;

base::Task<base::Result<std::string>> IncludeFetcher::load(std::string path) {
    if (!path.starts_with('/') || settings_->baseUrl.empty())
        co_return base::Error("The include " + path + " has no server to come from.");
    RyxFetchRequest request{.url = path.substr(1), .source = "network", .settings = settings_};
    base::Task<std::string> fetching = NetworkManager::fetcher(std::move(request));
    std::string text = co_await std::move(fetching);
    if (text == RyxFetcher::kFailureMarkup) co_return base::Error("The include " + path + " could not be loaded.");
    co_return text;
}

} // namespace talvoapps
