#pragma once

// ModelStore: the on-device AI's model files on this computer. It knows the built-in model table,
// holds the verified model manifest, finds the writer ("writer") and planner ("brain") files on
// disk, downloads them, records the installed manifest version of each role in "state.json",
// promotes a downloaded version over the installed one, rolls a role back to its previous version
// and lists the manifest versions newer than what is installed. Loop-thread object.

#include "base/hook.h"
#include "base/notifier.h"
#include "base/task.h"
#include "base/value.h"
#include "corvane/services/ai/runtime/model_download.h"
#include "corvane/services/ai/runtime/model_manifest.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class Desktop;

/// The writer model's quantisation, in this order (the position is its index).
enum class WriterVariant { q8, q5, q4 };
inline constexpr std::array<WriterVariant, 3> kWriterVariants{WriterVariant::q8, WriterVariant::q5, WriterVariant::q4};

struct WriterVariantInfo {
    const char* name;  // "q8", as the stored model choice holds it
    const char* quant; // compared with a manifest entry's "quant"
    std::int64_t bytes;
    const char* label; // "8-bit"
    const char* file;  // the built-in writer file of this variant
};
const WriterVariantInfo& infoOf(WriterVariant variant);
/// The variant of that name ("q8", "q5", "q4"), or none.
std::optional<WriterVariant> writerVariantNamed(std::string_view name);

/// The built-in model table. The three writer files and the planner have no address of their own:
/// they are only looked for on disk.
namespace builtin_models {
inline constexpr const char* kPlanner = "ryx-brain-q4_k_m.gguf";
inline constexpr std::int64_t kPlannerBytes = 5027779488;
inline constexpr const char* kPublicWriter = "qwen2.5-coder-1.5b-instruct-q4_k_m.gguf";
inline constexpr std::int64_t kPublicWriterBytes = 1117320768;
inline constexpr const char* kPublicPlanner = "qwen3-8b-instruct-q4_k_m.gguf";
inline constexpr std::int64_t kPublicPlannerBytes = 5027783488;
inline constexpr const char* kCalibration = "calibration-qwen3-0.6b-q8_0.gguf";
/// A file of the table by name, with its digest and, for the public files, the model host's address.
ModelFile file(std::string_view name);
ModelFile writer(WriterVariant variant);
ModelFile calibration();
} // namespace builtin_models

class ModelStore : public base::ChangeNotifier {
public:
    using WallTime = std::chrono::system_clock::time_point;
    /// The time of day written into "loaded_at" and compared with it; tests replace it.
    static base::Hook<WallTime()>& wallClock();

    /// `baseUrl` is the family's web service without a trailing "/" (empty switches the manifest
    /// refresh off); `modelsDir` is the models folder, created when an operation needs it.
    ModelStore(std::string baseUrl, std::filesystem::path modelsDir, const Desktop& desktop);
    ~ModelStore() override;

    // --- What the runtime and the AI pane read --------------------------------------------------
    const std::string& baseUrl() const { return baseUrl_; }
    std::optional<WriterVariant> chosenVariant;
    std::optional<bool> brainChoice; // none leaves it to the memory test of `brainFits`
    const std::optional<ModelManifest>& manifest() const { return manifest_; }
    const base::Value& state() const { return state_; }
    const std::optional<std::string>& writerPath() const { return writerPath_; }
    double progress() const { return progress_; }
    bool downloading() const { return downloading_; }
    const std::optional<std::string>& error() const { return error_; }
    std::optional<bool> brainFitsNow() const { return brainFitsNow_; }
    /// When the last refresh of the signed model list failed: one sentence with the host, the
    /// reason and what to do ("Corvane could not download its list of models from … (no
    /// network). Connect to the internet and press Try again."); none after a refresh that worked.
    std::optional<std::string> manifestFailure() const;

    WriterVariant variant() const { return chosenVariant.value_or(WriterVariant::q5); }
    std::int64_t writerBytes() const { return infoOf(variant()).bytes; }
    /// The writer search list, first match wins.
    std::vector<ModelFile> writers() const;
    std::optional<ModelEntry> writerEntry() const;
    std::optional<ModelEntry> brainEntry() const;
    /// The calibration model as the manifest gives it (its address and digest), when a manifest
    /// is held that names one and agrees with the digest the program knows, if it knows one.
    std::optional<ModelFile> calibration() const;
    /// `file` with the digest to check it against: its own, else that of the manifest's entry of
    /// the same file name; empty when neither is known.
    ModelFile checked(ModelFile file) const;
    std::optional<std::string> versionOf() const;
    bool canRollBack(std::string_view role) const;

    /// The models folder, created when missing.
    std::filesystem::path modelsDir() const;

    // --- Operations -----------------------------------------------------------------------------
    /// The writer file to load, or none.
    std::optional<std::string> locate();
    base::Task<std::optional<std::string>> locateBrain();
    base::Task<bool> brainFits();
    /// Reads the stored manifest copy (verified afresh).
    void loadManifest();
    /// Whether a newer (or equally new) verified manifest was taken from the web service.
    base::Task<bool> refreshManifest();
    /// Manifest versions newer than the installed ones, for the roles in use; each keeps its role
    /// and size.
    base::Task<std::vector<ModelEntry>> updates();
    base::Task<std::optional<std::string>> download();
    base::Task<std::optional<std::string>> downloadFineTuned();
    base::Task<std::optional<std::string>> downloadBrain();
    /// Records the first successful load of the role's installed version. Throws when the state
    /// file cannot be written.
    void markLoaded(std::string_view role);
    /// Puts the role's previous version back; whether it did. Throws when the state file cannot be
    /// written.
    bool rollback(std::string_view role);

    /// The manifest request's time limit.
    static constexpr std::int64_t kManifestTimeoutMs = 15000;
    /// A previous version is dropped this long after the current one first loaded.
    static constexpr std::chrono::seconds kKeepPrevious{604800};

private:
    friend class ModelStoreProbe;
    base::Value role(std::string_view name) const;
    std::optional<ModelFile> current(std::string_view name) const;
    std::optional<std::string> onDisk(const ModelFile& file) const;
    std::vector<std::filesystem::path> searchDirs() const;
    std::vector<ModelEntry> entries() const;
    void loadState();
    void saveState();
    base::Task<std::optional<std::string>> downloadTo(ModelFile file, DownloadUrlFor urlFor = {});
    base::Task<std::optional<std::string>> downloadEntry(const ModelEntry& entry);
    DownloadUrlFor serviceAddress(std::string file) const;
    void promote(std::string_view role, const ModelEntry& entry);
    void dropOldPrevious();
    void removeModel(const std::string& name) const;

    std::string baseUrl_;
    std::filesystem::path modelsDir_;
    const Desktop& desktop_;
    std::optional<ModelManifest> manifest_;
    base::Value state_ = base::Value::map();
    std::optional<std::string> writerPath_;
    double progress_ = 0.0;
    bool downloading_ = false;
    std::optional<std::string> error_;
    std::optional<bool> brainFitsNow_;
    std::optional<std::string> manifestProblem_; // why the last manifest refresh failed
};

} // namespace corvane
