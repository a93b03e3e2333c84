#pragma once

// StoreAudit: compares a built store artifact with what the app's markup really uses. The Android
// audit opens a bundle (.aab) and reads its compiled manifest, shrinker map, library version files,
// network security config and Firebase settings; the iOS audit reads an .ipa or .app through Apple's
// tools (`ditto`, `plutil`, `codesign`, as argument vectors through the process runner) and searches
// its binaries. Both give a `StoreAuditReport` of advice: they never change the artifact and never
// stop a release. Nothing is kept between calls; every temporary folder and file an audit makes is
// private to the user and gone before it returns or fails.

#include "base/task.h"
#include "talvo_core/src/store/audit/audit_report.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace talvo_core {

class ProcessRunner;
struct RyxUse;

/// The player's configuration inside a store bundle ("assets/store/player_config.json" under the
/// player's asset root "base/assets/player/"); the Android repack writes it there.
inline constexpr std::string_view kBundlePlayerConfigEntry = "base/assets/player/assets/store/player_config.json";
/// The largest compiled XML entry the audit inflates.
inline constexpr std::size_t kMostCompiledXmlBytes = 16 * 1024 * 1024;
/// The largest player configuration the audit inflates.
inline constexpr std::size_t kMostPlayerConfigBytes = 1024 * 1024;
/// Shrinker map lines longer than this are passed over.
inline constexpr std::size_t kLongestMapLine = 64 * 1024;

class StoreAudit {
public:
    explicit StoreAudit(ProcessRunner& runner) : runner_(&runner) {}

    /// The audit with the system's process runner.
    static const StoreAudit& system();

    /// Audits the bundle at `path`, read from disk synchronously. `FormatError` when it is not a ZIP
    /// archive or not a bundle, when a compiled XML file in it cannot be decoded, or when an entry it
    /// reads inflates past its cap.
    StoreAuditReport android(const std::string& path, std::shared_ptr<const RyxUse> use) const;
    /// Audits the .ipa file or .app folder at `path`. `FormatError` when an .ipa cannot be unpacked or
    /// holds no app; where Apple's tools are missing an .app reads as an empty Info.plist with no
    /// entitlements and no privacy manifests.
    base::Task<StoreAuditReport> ios(std::string path, std::shared_ptr<const RyxUse> use) const;

private:
    ProcessRunner* runner_;
};

} // namespace talvo_core
