#pragma once

// The speed test: times this computer with a small calibration model, once on the graphics chip
// (when the engine has a device beside the processor) and once on the processor, and from the
// result estimates the writer's time for one screen in each quantisation and the planner's for
// one plan, and recommends a writer variant and whether to run the planner.

#include "base/task.h"
#include "corvane/services/ai/runtime/model_store.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {
class Value;
}

namespace corvane {

class Desktop;

/// One measurement.
struct Speed {
    double read = 0.0;  // prompt tokens read a second
    double write = 0.0; // tokens written a second
    std::string device; // "gpu" or "cpu"

    bool operator==(const Speed&) const = default;
};

/// The tokens one request reads and writes.
struct RequestShape {
    int read;
    int write;
};
inline constexpr RequestShape kScreenRequest{3000, 400};
inline constexpr RequestShape kPlanRequest{3200, 300};
/// Model sizes in billions of parameters.
inline constexpr double kCalibrationParams = 0.6;
inline constexpr double kWriterParams = 4.0;
inline constexpr double kPlannerParams = 8.0;
/// The calibration model's size, which the written speeds are scaled from.
inline constexpr std::int64_t kCalibrationBytes = 639446688;

struct SpeedResult {
    std::vector<Speed> speeds; // the graphics chip's first when present
    std::optional<std::int64_t> memory;
    int cores = 0; // the processors the process could use (base::usableProcessors)
    std::chrono::system_clock::time_point at;

    /// {"speeds", "memory", "cores", "at"}, in that order.
    base::Value toJson() const;
    /// None when anything is missing or mistyped.
    static std::optional<SpeedResult> fromJson(const base::Value& json);
    /// The speed that writes a 4-bit writer screen fastest (the earlier on a tie).
    Speed best() const;
    bool gpuHelps() const { return best().device == "gpu"; }
};

/// The result as compact JSON text.
std::string encodeResult(const SpeedResult& result);

/// `speed` scaled to a model of `bytes` bytes, `quant` and `params` billion parameters.
Speed scaleTo(const Speed& speed, std::int64_t bytes, std::string_view quant, double params);
/// Seconds for one request on the result's fastest device.
double requestSeconds(const SpeedResult& result, std::int64_t bytes, RequestShape shape, double params,
                      std::string_view quant = "q4_k_m");

struct AiRecommendation {
    WriterVariant writer = WriterVariant::q5;
    bool brain = false;
    std::string text;
};
AiRecommendation recommend(const SpeedResult& result, std::int64_t plannerBytes);

class SpeedTest {
public:
    /// Stage text ("download", "measure") and its progress, 0 to 1.
    using Progress = std::function<void(const std::string& stage, double fraction)>;

    /// `calibration` is the calibration model as the manifest gives it; none: the built-in one.
    SpeedTest(std::filesystem::path modelsDir, const Desktop& desktop, std::optional<ModelFile> calibration)
        : modelsDir_(std::move(modelsDir)), desktop_(desktop), calibration_(std::move(calibration)) {}

    /// Downloads the calibration model when it is missing, measures it on a worker thread of its
    /// own and answers the result; fails when the download or the measurement fails.
    base::Task<SpeedResult> run(Progress progress);

    /// Whether a file of exactly the calibration model's size is at `path`.
    static bool isModelSized(const std::filesystem::path& path);
    /// `measure` on a worker thread started for the call.
    static base::Task<std::vector<Speed>> measureApart(std::string library, std::string backends, std::string model,
                                                       int threads);
    /// One pass per device, the graphics chip's first, each at `threads` threads (the model
    /// workers' count, which they also use with the graphics chip); runs on the calling thread.
    static std::vector<Speed> measure(const std::string& library, const std::string& backends, const std::string& model,
                                      int threads);
    /// A short duration: "42 s" below 90 seconds, else minutes with one decimal ("1.5 min").
    static std::string say(double seconds);

    static constexpr int kContextTokens = 1024;

private:
    std::filesystem::path modelsDir_;
    const Desktop& desktop_;
    std::optional<ModelFile> calibration_;
};

} // namespace corvane
