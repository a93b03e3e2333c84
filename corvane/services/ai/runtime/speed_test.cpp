#include "corvane/services/ai/runtime/speed_test.h"

#include "base/dynamic_library.h"
#include "base/json.h"
#include "base/processors.h"
#include "base/value.h"
#include "base/worker.h"
#include "corvane/platform/desktop.h"
#include "corvane/services/ai/runtime/llama_ffi.h"
#include "corvane/services/projects/ryx_app.h"
#include "talvo_core/models/project.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace corvane {

namespace {

struct Factors {
    const char* device;
    const char* quant;
    double read;
    double write;
};

constexpr Factors kFactors[] = {
    {"cpu", "q8_0", 1.0, 1.0},   {"cpu", "q5_k_m", 1.5, 1.1},   {"cpu", "q4_k_m", 1.83, 1.19},
    {"gpu", "q8_0", 1.18, 1.72}, {"gpu", "q5_k_m", 1.02, 1.14}, {"gpu", "q4_k_m", 1.12, 1.41},
};

const Factors* factorsOf(std::string_view device, std::string_view quant) {
    for (const Factors& row : kFactors) {
        if (device == row.device && quant == row.quant) return &row;
    }
    return nullptr;
}

double secondsFor(const Speed& speed, std::int64_t bytes, std::string_view quant, RequestShape shape, double params) {
    Speed scaled = scaleTo(speed, bytes, quant, params);
    return shape.read / scaled.read + shape.write / scaled.write;
}

// Runs the measurement on its own thread: it loads the wrapper library and the model there.
class MeasureWorker final : public base::WorkerHandler {
public:
    ~MeasureWorker() override;
    base::Value handle(const base::Value& message) override {
        std::vector<Speed> speeds =
            SpeedTest::measure(message.get("lib").asString(), message.get("backends").asString(),
                               message.get("model").asString(), static_cast<int>(message.get("threads").asInt()));
        base::Value list = base::Value::list();
        for (const Speed& speed : speeds)
            list.push(base::Value::map({{"read", speed.read}, {"write", speed.write}, {"device", speed.device}}));
        return list;
    }
};

MeasureWorker::~MeasureWorker() = default;

// One device's pass; none when the model does not load there or no timed run answers.
std::optional<Speed> measureOn(const std::string& library, const std::string& backends, const std::string& model,
                               int threads, int gpuLayers, const char* device) {
    std::unique_ptr<LlamaEngine> engine =
        LlamaEngine::load(backends, library, model, SpeedTest::kContextTokens, threads, gpuLayers);
    if (!engine) return std::nullopt;
    std::optional<std::pair<double, double>> kept;
    try {
        engine->bench(64, 8);
        for (int run = 0; run < 2; ++run) {
            auto timed = engine->bench(512, 64);
            if (!timed) continue;
            if (!kept || timed->first + timed->second < kept->first + kept->second) kept = timed;
        }
    } catch (...) {
        engine->dispose();
        throw;
    }
    engine->dispose();
    if (!kept) return std::nullopt;
    return Speed{512.0 / kept->first * 1000.0, 64.0 / kept->second * 1000.0, device};
}

} // namespace

base::Value SpeedResult::toJson() const {
    base::Value list = base::Value::list();
    for (const Speed& speed : speeds)
        list.push(base::Value::map({{"read", speed.read}, {"write", speed.write}, {"device", speed.device}}));
    const auto micros = std::chrono::time_point_cast<std::chrono::microseconds>(at);
    return base::Value::map({{"speeds", list},
                             {"memory", memory ? base::Value(*memory) : base::Value()},
                             {"cores", cores},
                             {"at", isoTime(micros, true)}});
}

std::optional<SpeedResult> SpeedResult::fromJson(const base::Value& json) {
    if (!json.isMap()) return std::nullopt;
    base::Value speeds = json.get("speeds");
    base::Value memory = json.get("memory");
    base::Value cores = json.get("cores");
    base::Value at = json.get("at");
    if (!speeds.isList() || !cores.isNumber() || !at.isString()) return std::nullopt;
    if (!memory.isNone() && !memory.isNumber()) return std::nullopt;
    auto time = talvo_core::parseIso8601(at.asString());
    if (!time) return std::nullopt;
    SpeedResult result;
    for (std::size_t i = 0; i < speeds.size(); ++i) {
        base::Value speed = speeds.at(i);
        if (!speed.isMap() || !speed.get("read").isNumber() || !speed.get("write").isNumber()) return std::nullopt;
        base::Value device = speed.get("device");
        std::string text = device.isString() ? device.asString() : device.isNone() ? "" : base::dumpJson(device);
        result.speeds.push_back({speed.get("read").asDouble(), speed.get("write").asDouble(), text});
    }
    if (memory.isNumber()) result.memory = memory.asInt();
    result.cores = static_cast<int>(cores.asInt());
    result.at = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(time->time_since_epoch()));
    return result;
}

Speed SpeedResult::best() const {
    std::optional<Speed> fastest;
    double seconds = std::numeric_limits<double>::infinity();
    for (const Speed& speed : speeds) {
        double these = secondsFor(speed, infoOf(WriterVariant::q4).bytes, "q4_k_m", kScreenRequest, kWriterParams);
        if (!fastest || these < seconds) {
            fastest = speed;
            seconds = these;
        }
    }
    return fastest.value_or(Speed{});
}

std::string encodeResult(const SpeedResult& result) { return base::dumpJson(result.toJson()); }

Speed scaleTo(const Speed& speed, std::int64_t bytes, std::string_view quant, double params) {
    const Factors* factors = factorsOf(speed.device, quant);
    return {speed.read * (kCalibrationParams / params) * (factors ? factors->read : 1.0),
            speed.write * (static_cast<double>(kCalibrationBytes) / static_cast<double>(bytes)) *
                (factors ? factors->write : 1.0),
            speed.device};
}

double requestSeconds(const SpeedResult& result, std::int64_t bytes, RequestShape shape, double params,
                      std::string_view quant) {
    double fastest = std::numeric_limits<double>::infinity();
    for (const Speed& speed : result.speeds)
        fastest = std::min(fastest, secondsFor(speed, bytes, quant, shape, params));
    return fastest;
}

AiRecommendation recommend(const SpeedResult& result, std::int64_t plannerBytes) {
    auto screen = [&](WriterVariant variant) {
        const WriterVariantInfo& info = infoOf(variant);
        return requestSeconds(result, info.bytes, kScreenRequest, kWriterParams, info.quant);
    };
    const double s8 = screen(WriterVariant::q8);
    const double s5 = screen(WriterVariant::q5);
    const double s4 = screen(WriterVariant::q4);
    const std::int64_t memory = result.memory.value_or(0);

    AiRecommendation advice;
    if (s8 < 30 || s8 < 1.2 * s5) advice.writer = WriterVariant::q8;
    else if ((memory > 0 && memory < 8000000000) || s5 > 90) advice.writer = WriterVariant::q4;
    else advice.writer = WriterVariant::q5;

    const double plan = requestSeconds(result, plannerBytes, kPlanRequest, kPlannerParams, "q4_k_m");
    const bool room = result.gpuHelps() || memory > 15999999999;
    advice.brain = room && plan < 120;

    const double writerSeconds = advice.writer == WriterVariant::q8 ? s8 : advice.writer == WriterVariant::q5 ? s5 : s4;
    advice.text = std::string("The ") + infoOf(advice.writer).label + " writer: a screen in about " +
                  SpeedTest::say(writerSeconds);
    if (advice.writer != WriterVariant::q8) advice.text += " (the 8-bit one would take " + SpeedTest::say(s8) + ")";
    advice.text += ". ";
    if (!room)
        advice.text += "No planner: it needs 16 GB of memory beside the writer; the built-in planner plans instead.";
    else if (advice.brain) advice.text += "The planner too: a plan in about " + SpeedTest::say(plan) + ".";
    else
        advice.text += "No planner: a plan would take about " + SpeedTest::say(plan) +
                       " here; the built-in planner plans in an instant.";
    return advice;
}

std::string SpeedTest::say(double seconds) {
    char text[32];
    if (seconds >= 90) std::snprintf(text, sizeof text, "%.1f min", seconds / 60.0);
    else std::snprintf(text, sizeof text, "%.0f s", std::round(seconds));
    return text;
}

bool SpeedTest::isModelSized(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    auto size = std::filesystem::file_size(path, error);
    return !error && static_cast<std::int64_t>(size) == modelServiceSettings->calibrationBytes;
}

base::Task<SpeedResult> SpeedTest::run(Progress progress) {
    auto report = [&](const char* stage, double fraction) {
        if (progress) progress(stage, fraction);
    };
    const std::filesystem::path model = modelsDir_ / builtin_models::kCalibration;
    if (!isModelSized(model)) {
        report("download", 0.0);
        const ModelFile file = calibration_ ? *calibration_ : builtin_models::calibration();
        co_await downloadModel(file, model, [&](std::int64_t received, std::int64_t total) {
            report("download", total > 0 ? static_cast<double>(received) / static_cast<double>(total) : 0.0);
        });
    }
    report("measure", 0.0);
    // The processors this process may use, and the threads the model workers will run on them: a
    // measurement with more threads than processors would time threads waiting for each other.
    const int cores = base::usableProcessors();
    std::vector<Speed> speeds =
        co_await measureApart(desktop_.llamaLibrary(), desktop_.llamaBackends(), model.string(), desktop_.aiThreads());
    report("measure", 1.0);
    SpeedResult result;
    result.speeds = std::move(speeds);
    try {
        result.memory = co_await desktop_.memoryBytes();
    } catch (const std::exception&) {}
    result.cores = cores;
    result.at = std::chrono::system_clock::now();
    co_return result;
}

base::Task<std::vector<Speed>> SpeedTest::measureApart(std::string library, std::string backends, std::string model,
                                                       int threads) {
    std::unique_ptr<base::Worker> worker =
        base::Worker::start("speed test", [] { return std::make_unique<MeasureWorker>(); });
    base::Value message = base::Value::map();
    message.set("lib", library);
    message.set("backends", backends);
    message.set("model", model);
    message.set("threads", threads);
    base::Value reply;
    std::optional<std::string> failure;
    try {
        reply = co_await worker->call(message);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    worker->stop();
    if (failure) throw base::Exception(*failure);
    std::vector<Speed> speeds;
    for (std::size_t i = 0; i < reply.size(); ++i) {
        base::Value speed = reply.at(i);
        speeds.push_back({speed.get("read").asDouble(), speed.get("write").asDouble(), speed.get("device").asString()});
    }
    co_return speeds;
}

std::vector<Speed> SpeedTest::measure(const std::string& library, const std::string& backends, const std::string& model,
                                      int threads) {
    // Held for the whole measurement, so both passes share one load of the engine and its backends.
    auto opened = base::DynamicLibrary::open(library);
    if (!opened) throw base::Exception(opened.error().message);
    std::vector<Speed> speeds;
    // The graphics-chip pass only when the engine has a device beside the processor: with the
    // processor alone, 999 layers "on the graphics chip" would run on the processor and be
    // recorded as a graphics-chip speed.
    if (LlamaEngine::backendDevices(backends, library) > 1) {
        if (auto gpu = measureOn(library, backends, model, threads, 999, "gpu")) speeds.push_back(*gpu);
    }
    if (auto cpu = measureOn(library, backends, model, threads, 0, "cpu")) speeds.push_back(*cpu);
    if (speeds.size() == 2 && std::abs(speeds[0].read - speeds[1].read) / speeds[1].read < 0.1) speeds = {speeds[1]};
    if (speeds.empty()) throw base::Exception("the test model would not load");
    return speeds;
}

} // namespace corvane
