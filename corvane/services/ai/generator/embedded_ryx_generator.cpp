/*
 * Builds the chat prompts for the on-device models, runs them, and turns raw replies into markup
 * or a tutor answer. A generation goes through generate, which refuses early or turns an exception
 * into a failed result, then through run, which calls the model and cleans the reply. A tutor
 * question goes through answer and ask in a similar way, but falls back to reference text where
 * the generator reports an error. Both share clean and the design rules, and the with... methods
 * return altered copies, so an existing object keeps its own settings.
 */
#include "corvane/services/ai/generator/embedded_ryx_generator.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "base/utf16.h"
#include "corvane/services/ai/generator/ryx_design_rules.h"
#include "corvane/services/ai/grounding/ryx_grounding.h"
#include "corvane/services/ai/runtime/embedded_ai.h"

#include <exception>

namespace corvane {

namespace {

constexpr double kWriterTemperature = 0.3;
// Takes the place of maxTokens_ for the planner role, where the budget given to the constructor
// has no effect.
constexpr int kGeneratorBrainTokens = 1200;
constexpr int kTutorTokens = 400;
constexpr double kTutorTemperature = 0.3;
constexpr int kExcerptBudget = 3500;
constexpr std::size_t kRawPreview = 80;

constexpr std::string_view kWriterOpening =
    "You are a RYX (Ryx Screen Notation) generator for the TalvoApps framework. Given a plain-English "
    "description of a mobile screen, output ONLY valid RYX markup — no explanation, no code fences.";
constexpr std::string_view kTutorOpening =
    "You are a TalvoApps expert who helps developers build apps with RYX (Ryx Screen Language). Answer "
    "accurately and concisely, using only real RYX tags, styles, controls, and reactivity. If something is not "
    "part of RYX, say so.";
constexpr std::string_view kTutorGuidance =
    "Answer from the RYX rules and reference excerpts below; show a short RYX snippet when it helps. Never use "
    "another framework's syntax (v-for, {{ }}, JSX, onclick, CSS): RYX loops are <@foreach>, values are @{$x.y} "
    "or @text, state is var-x / $x.";
constexpr std::string_view kStillLoading = "On-device model is still loading.";
constexpr const char* kNotLoaded = "The on-device assistant is not loaded.";

// The lazy body stops at the nearest closing tag, so text between two think blocks survives. A
// block that is never closed does not match and stays in the reply.
const base::Regex& thinkBlock() {
    static const base::Regex regex = base::Regex::compile("<think>[\\s\\S]*?</think>").value();
    return regex;
}

// One fenced block, with an optional language word, as the whole text.
const base::Regex& wholeFence() {
    static const base::Regex regex = base::Regex::compile("^```[a-zA-Z]*\\s*\\n([\\s\\S]*?)\\n```$").value();
    return regex;
}

// "no output (N raw chars: first characters)", N counted in UTF-16 code units.
std::string noOutput(const std::string& raw) {
    std::string error = "no output (" + std::to_string(base::utf16Length(raw)) + " raw chars";
    if (!raw.empty()) {
        // A raw reply of "<think>x</think>" gives "no output (16 raw chars: <think>x</think>)"; an
        // empty one gives "no output (0 raw chars)" without a preview.
        std::u16string units = base::toUtf16(raw);
        std::string preview = base::fromUtf16(std::u16string_view(units).substr(0, kRawPreview));
        for (char& c : preview)
            if (c == '\n') c = ' ';
        error += ": " + preview;
    }
    return error + ")";
}

} // namespace

// The order of steps matters. Think blocks go first, so a chat marker inside one does not cut off
// the markup behind it, and the trim comes before the fence test, whose pattern has to start and
// end exactly at the fence.
std::string EmbeddedRyxGenerator::clean(std::string_view reply) {
    std::string text = thinkBlock().replaceAll(reply, "");
    if (auto marker = text.find("<|"); marker != std::string::npos) text.resize(marker);
    text = std::string(base::trimAscii(text));
    if (auto fenced = wholeFence().search(text); fenced && fenced->start() == 0 && fenced->end() == text.size())
        text = std::string(fenced->text(text, 1));
    return std::string(base::trimAscii(text));
}

std::string EmbeddedRyxGenerator::systemPrompt() {
    return std::string(kWriterOpening) + "\n\n" + std::string(ryxDesignRules());
}

bool EmbeddedRyxGenerator::isAvailable() const {
    // A role other than the planner's, whatever its text, depends on the writer model.
    return role_ == EmbeddedAi::kPlannerRole ? ai_.brainReady() : ai_.isReady();
}

EmbeddedRyxGenerator EmbeddedRyxGenerator::withStop(std::shared_ptr<ModelStop> stop) const {
    EmbeddedRyxGenerator stopped = *this;
    stopped.stop_ = std::move(stop);
    return stopped;
}

EmbeddedRyxGenerator EmbeddedRyxGenerator::withUnavailable(std::function<std::string()> why) const {
    EmbeddedRyxGenerator told = *this;
    told.unavailable_ = std::move(why);
    return told;
}

EmbeddedRyxGenerator EmbeddedRyxGenerator::withGrammar(std::shared_ptr<WriterGrammar> grammar) const {
    EmbeddedRyxGenerator held = *this;
    // A null argument keeps the current grammar, so grammar_ stays non-null and run can
    // dereference it without a test.
    if (grammar) held.grammar_ = std::move(grammar);
    return held;
}

base::Task<RyxGeneration> EmbeddedRyxGenerator::generate(std::string prompt, std::optional<double> temperature) {
    // A stop that was thrown before the call wins over the readiness tests, so the caller sees the
    // stop and not a loading message.
    if (stop_ && stop_->stopped()) co_return RyxGeneration{false, "", ModelStop::kStopped};
    const bool brain = role_ == EmbeddedAi::kPlannerRole;
    // The limit counts UTF-16 code units and is inclusive: 18000 passes, 18001 is refused before
    // the model is called.
    if (brain && (!ai_.brainReady() || base::utf16Length(prompt) > kBrainPromptLimit))
        co_return RyxGeneration{false, "", "too long for the brain"};
    if (!brain && !ai_.isReady())
        co_return RyxGeneration{false, "", unavailable_ ? unavailable_() : std::string(kStillLoading)};
    try {
        // Awaiting inside the try brings an exception from run to the handler below. An explicit
        // temperature of 0 is kept; only an absent one takes the default.
        co_return co_await run(std::move(prompt), temperature.value_or(kWriterTemperature));
    } catch (const std::exception& failure) {
        co_return RyxGeneration{false, "", failure.what()};
    }
}

base::Task<RyxGeneration> EmbeddedRyxGenerator::run(std::string prompt, double temperature) {
    const int budget = role_ == EmbeddedAi::kPlannerRole ? kGeneratorBrainTokens : maxTokens_;
    // The grammar is read anew for each call, so a change made through another holder of the
    // shared object applies from the next generation on.
    std::string raw = co_await ai_.generate(budget, EmbeddedAi::chat(systemPrompt(), prompt), role_, temperature,
                                            grammar_->current(), stop_);
    std::string cleaned = clean(raw);
    // A reply can hold text and still clean to nothing, for example when it is one think block, so
    // the error is built from the raw reply.
    if (cleaned.empty()) co_return RyxGeneration{false, "", noOutput(raw)};
    co_return RyxGeneration{true, std::move(cleaned), std::nullopt};
}

std::string EmbeddedTutor::systemText(std::string_view excerpts, std::string_view files, std::string_view openFile) {
    std::string text = std::string(kTutorOpening) + " " + std::string(kTutorGuidance) + "\n\nRYX rules:\n" +
                       std::string(ryxDesignRules());
    if (!excerpts.empty()) text += "\n\nFrom the RYX reference:\n" + std::string(excerpts);
    if (!files.empty()) text += "\n\nFiles in the project: " + std::string(files) + ".";
    if (!openFile.empty()) text += "\n\nThe open file is:\n" + std::string(openFile);
    return text;
}

base::Task<std::string> EmbeddedTutor::ask(std::string question, std::string openFile, std::string files) {
    // The excerpts are looked up with the bare question; the suffix added below reaches only the
    // model.
    const std::string excerpts = RyxGrounding::excerpts()(question, kExcerptBudget);
    std::string reply = co_await ai_.generate(
        kTutorTokens, EmbeddedAi::chat(systemText(excerpts, files, openFile), question + " /no_think"),
        EmbeddedAi::kPlannerRole, kTutorTemperature, std::nullopt, stop_);
    co_return EmbeddedRyxGenerator::clean(reply);
}

EmbeddedTutor EmbeddedTutor::withStop(std::shared_ptr<ModelStop> stop) const {
    EmbeddedTutor stopped = *this;
    stopped.stop_ = std::move(stop);
    return stopped;
}

base::Task<QaAnswer> EmbeddedTutor::answer(std::string question, std::string openFile, std::string files) {
    // A stop gives the reference text without a reason, while a model that is not loaded is named
    // as the reason.
    if (stop_ && stop_->stopped()) co_return QaAnswer::fromManual(RyxGrounding::fallback()(question));
    if (!ai_.brainReady()) co_return QaAnswer::fromManual(RyxGrounding::fallback()(question), kNotLoaded);
    std::string cleaned;
    std::optional<std::string> refused;
    try {
        // The question is copied because the fallbacks below still need it; the other two
        // arguments are moved at their last use.
        cleaned = co_await ask(question, std::move(openFile), std::move(files));
    } catch (const std::exception& failure) {
        cleaned.clear();
        // A stop is recognised by its message and leaves refused empty, so it is not reported as a
        // failure.
        if (std::string_view(failure.what()) != ModelStop::kStopped) refused = failure.what();
    }
    // A refusal (a question too long for the context, a failed engine) is said before the docs.
    if (cleaned.empty() && refused) co_return QaAnswer::fromManual(RyxGrounding::fallback()(question), *refused);
    if (cleaned.empty()) co_return QaAnswer::fromManual(RyxGrounding::fallback()(question));
    co_return QaAnswer{std::move(cleaned), true};
}

} // namespace corvane
