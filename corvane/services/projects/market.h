#pragma once

// Marketplace packages: a zip archive downloaded from a listing's Get link, checked against its
// fingerprint, read into memory and installed into the app library as a new app. Every failure the
// developer can meet is a `MarketInstallException` whose message is a finished sentence the
// marketplace pane shows as it is. `MarketCache` keeps the last good copy of each marketplace page.

#include "base/error.h"
#include "base/task.h"
#include "corvane/services/projects/ryx_app.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class AppLibrary;

class MarketInstallException : public base::Exception {
public:
    explicit MarketInstallException(const std::string& message) : base::Exception(message) {}
    ~MarketInstallException() override;
    std::string message() const { return what(); }
};

/// What an install may take in; a package over any of them installs nothing.
struct MarketLimits {
    std::int64_t downloadBytes = 200'000'000;
    std::int64_t entries = 10'000;
    std::int64_t entryBytes = 50'000'000;
    std::int64_t unpackedBytes = 500'000'000;
};

class MarketPackage {
public:
    using Files = std::map<std::string, std::string>;

    /// Reads a package from the bytes of its zip archive.
    static MarketPackage fromZip(std::string_view bytes, const MarketLimits& limits = {});
    /// The top folder shared by every name, with its "/"; empty when there is none.
    static std::string _commonRoot(const std::vector<std::string>& names);
    /// Lower case, runs of other characters as one "-", 3 to 40 characters.
    static std::string _slugify(std::string_view text);

    const std::string& name() const { return name_; }
    const std::string& entry() const { return entry_; }
    /// Relative path to bytes, without the manifest.
    const Files& files() const { return files_; }

private:
    MarketPackage(std::string name, std::string entry, Files files)
        : name_(std::move(name)), entry_(std::move(entry)), files_(std::move(files)) {}

    std::string name_;
    std::string entry_;
    Files files_;
};

struct InstalledPackage {
    RyxApp app;
};

class MarketInstaller {
public:
    explicit MarketInstaller(AppLibrary& library, MarketLimits limits = {}) : library_(library), limits_(limits) {}

    /// Downloads the package at `url` with `headers`, checks and installs it.
    base::Task<InstalledPackage> install(std::string url, std::map<std::string, std::string> headers);
    /// Installs a package already read.
    base::Task<InstalledPackage> place(MarketPackage package);

private:
    AppLibrary& library_;
    MarketLimits limits_;
};

/// The last good copy of each marketplace page, in `market-cache` of the application-support folder.
class MarketCache {
public:
    explicit MarketCache(std::string folder) : folder_(std::move(folder)) {}
    static MarketCache open();

    const std::string& folder() const { return folder_; }
    std::optional<std::string> read(const std::string& address) const;
    /// Writes the address beside the page text, each whole through a rename; the first failure.
    base::Status write(const std::string& address, std::string_view text) const;
    /// The file that keeps the page of `address`.
    std::string fileOf(const std::string& address) const;

private:
    std::string folder_;
};

} // namespace corvane
