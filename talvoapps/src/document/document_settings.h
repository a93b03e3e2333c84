#pragma once

// DocumentSettings: what one document renders and runs with: its file settings (base address,
// files folder, server, whether a server sent it) and its document source (include loader, app
// key). A host that shows several documents at once keeps one for each and hands it to
// `AppsProcessor::processContent`. The render's synchronous stretches run under `Use`, which makes
// them the process-wide settings for that stretch only and takes back what the stretch changed
// (a `<config server_url>`), so a document never renders with another's settings. What a render
// leaves to build later (a container's children built over the next frames, an element built
// again for a changed value, a control tag's branch) keeps the settings through `Use::kept` and
// builds under `Resume`.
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

#include <memory>
#include <optional>
#include <string>

namespace talvoapps {

class DocumentFetcher;

struct DocumentSettings {
    FileSettings files;
    DocumentSource source;

    /// The process-wide settings now.
    static DocumentSettings processWide();

    class Resume;

    /// Makes `settings` the process-wide ones until it goes; then `settings` takes the
    /// process-wide file settings as they are, and the ones found before are put back. Only
    /// around code that does not suspend.
    class Use {
    public:
        explicit Use(DocumentSettings& settings);
        /// The same over settings that later builds may keep (`kept`).
        explicit Use(std::shared_ptr<DocumentSettings> settings);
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

        DocumentSettings& settings_;
        std::shared_ptr<DocumentSettings> kept_;
        FileSettings filesBefore_;
        DocumentSource sourceBefore_;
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
