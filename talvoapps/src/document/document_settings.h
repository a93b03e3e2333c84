#pragma once

// DocumentSettings: what one document renders and runs with: its file settings (base address,
// files folder, server, whether a server sent it), its document source (include loader, app key)
// and its configuration (what its `<config>` set: colours, attributes, variables). A host that
// shows several documents at once keeps one for each and hands it to
// `AppsProcessor::processContent`. The render's synchronous stretches run under `Use`, which makes
// them the process-wide settings for that stretch only and takes back what the stretch changed
// (a `<config server_url>`, the configuration it loaded), so a document never renders with
// another's settings. What a render leaves to build later (a container's children built over the
// next frames, an element built again for a changed value, a control tag's branch) keeps the
// settings through `Use::kept` and builds under `Resume`.
//
// The configuration of the document rendered last stays in force after its render, as it always
// has, for what runs outside any document's stretch; a `Resume` of another document puts that one
// back when it ends.
//
// DocumentFetcher: the fetcher the element views of such a document carry: every request goes
// out under the document's file settings, and replies splice their includes through its loader.
//
// IncludeFetcher: the include loader of markup a server sent: each include is fetched from the
// document's base address through the network layer's fetcher, never read from the disk.
//
// UI thread only.

#include "talvoapps/src/controls/network/file_settings.h"
#include "talvoapps/src/controls/network/ryx_fetcher.h"
#include "talvoapps/src/document/include_loader.h"

#include "base/hook.h"

#include <memory>
#include <optional>
#include <string>

namespace talvoapps {

class DocumentFetcher;

/// A document's configuration as its stretches left it. The configuration layer makes it
/// (`DocumentSettings::keepConfiguration`) and alone knows what it holds.
class KeptConfiguration {
public:
    virtual ~KeptConfiguration();
    /// Makes it the configuration in force.
    virtual void apply() const = 0;
    /// Whether the configuration in force holds the same values.
    virtual bool inForce() const = 0;
};

struct DocumentSettings {
    FileSettings files;
    DocumentSource source;
    /// None before the document's first stretch ends: it starts from the configuration in force.
    std::shared_ptr<const KeptConfiguration> configuration;

    /// The process-wide settings now.
    static DocumentSettings processWide();

    /// Keeps the configuration in force, for a stretch that ends; filled in by the engine at start.
    /// While it is empty a document keeps no configuration of its own.
    static base::Hook<std::shared_ptr<const KeptConfiguration>()>& keepConfiguration();

    class Resume;

    /// Makes `settings` the process-wide ones until it goes; then `settings` takes the
    /// process-wide file settings as they are, and the ones found before are put back. Only
    /// around code that does not suspend.
    class Use {
        struct Resuming {};

    public:
        explicit Use(DocumentSettings& settings);
        /// The same over settings that later builds may keep (`kept`).
        explicit Use(std::shared_ptr<DocumentSettings> settings);
        /// A later build's stretch (`Resume`): the configuration in force before it is put back at
        /// its end.
        Use(std::shared_ptr<DocumentSettings> settings, Resuming);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

        /// The fetcher for the element views built under the innermost `Use`; none outside one.
        static std::shared_ptr<RyxFetcher> fetcher();
        /// The settings of the innermost `Use`, for what its stretch leaves to build later; none
        /// outside one.
        static std::shared_ptr<DocumentSettings> kept();

    private:
        friend class DocumentSettings::Resume;

        void enter();

        DocumentSettings& settings_;
        std::shared_ptr<DocumentSettings> kept_;
        FileSettings filesBefore_;
        DocumentSource sourceBefore_;
        /// The configuration a resumed stretch puts back; none when the document's was in force.
        std::shared_ptr<const KeptConfiguration> configurationBefore_;
        bool resuming_ = false;
        Use* outer_;
        std::shared_ptr<DocumentFetcher> fetcher_;
    };

    /// Makes kept settings the process-wide ones again while it lives, for a build that runs after
    /// their render; nothing when they are in force already or when none were kept. Only around
    /// code that does not suspend.
    class Resume {
    public:
        explicit Resume(const std::shared_ptr<DocumentSettings>& settings);
        Resume(const Resume&) = delete;
        Resume& operator=(const Resume&) = delete;

    private:
        std::optional<Use> use_;
    };
};

class DocumentFetcher final : public RyxFetcher {
public:
    explicit DocumentFetcher(const DocumentSettings& settings);
    ~DocumentFetcher() override;

    base::Task<std::string> fetch(RyxFetchRequest request) override;
    const FileSettings* fileSettings() const override { return files_.get(); }
    const std::shared_ptr<IncludeLoader>& includes() const { return includes_; }
    /// The document's settings whole, for what is built from its replies (a page it opens).
    DocumentSettings settings() const { return {.files = *files_, .source = source_}; }

    /// The include loader for a reply `fetcher` brought: its document's, else the process-wide one.
    static std::shared_ptr<IncludeLoader> includesFor(const RyxFetcher* fetcher);

private:
    std::shared_ptr<const FileSettings> files_;
    std::shared_ptr<IncludeLoader> includes_;
    DocumentSource source_;
};

/// A resolved path "/a/b.ryx" is fetched as "a/b.ryx" under the base address of `settings`.
class IncludeFetcher final : public IncludeLoader {
public:
    explicit IncludeFetcher(std::shared_ptr<const FileSettings> settings);
    ~IncludeFetcher() override;

    std::string root() const override { return "/"; }
    base::Task<base::Result<std::string>> load(std::string path) override;

private:
    std::shared_ptr<const FileSettings> settings_;
};

} // namespace talvoapps
