#include "corvane/ui/ai/ai_pane.h"

#include "base/log.h"
#include "base/task.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/chip.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvane {

namespace {

using toolkit::WidgetList;
using toolkit::WidgetPtr;

struct ReferenceMachine {
    const char* name;
    double seconds; // one screen with the 4-bit writer
    bool measured;
};

constexpr ReferenceMachine kReferenceMachines[] = {
    {"Intel N150 mini PC", 200, false},
    {"GitHub's Windows runner (1 core, 2 threads)", 156, true},
    {"AMD Ryzen 7 5875U laptop", 50, false},
    {"Apple M4 Pro Mac (Metal)", 11, true},
};

double screenSeconds(const SpeedResult& result, WriterVariant variant) {
    const WriterVariantInfo& info = infoOf(variant);
    return requestSeconds(result, info.bytes, kScreenRequest, kWriterParams, info.quant);
}

WidgetPtr paneText(std::string text, toolkit::Color color, double size = 13,
                   toolkit::FontWeight weight = toolkit::FontWeight::w400, toolkit::KeyPtr key = nullptr) {
    return toolkit::Text::make({.key = std::move(key),
                                .text = std::move(text),
                                .style = {.color = color, .fontSize = size, .fontWeight = weight}});
}

WidgetPtr column(WidgetList children) {
    return toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                  .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                  .children = std::move(children)});
}

/// A progress bar of `fraction`, moving endlessly while it is 0.
WidgetPtr progressBar(double fraction, toolkit::KeyPtr key = nullptr) {
    return toolkit::LinearProgressIndicator::make(
        {.key = std::move(key),
         .value = fraction > 0 ? std::optional<double>(fraction) : std::nullopt,
         .color = Talvo::accentSoft(),
         .backgroundColor = Talvo::border()});
}

struct StatusLook {
    toolkit::Color color;
    const char* icon;
    std::string title;
    std::string description;
};

StatusLook statusLook(const AiFacts& facts) {
    switch (facts.phase) {
    case AiPhase::locked:
    case AiPhase::locating:
        return {Talvo::textMuted(), "search", "Looking for the models", "Checking what is already on this computer."};
    case AiPhase::needsDownload:
        return {Talvo::accentSoft(), "download", "Models not downloaded",
                "About " + AiPane::gb(facts.totalDownload()) +
                    ", once. Everything else in Corvane works without them; the agent in Build needs them."};
    case AiPhase::downloading:
        return {Talvo::accentSoft(), "downloading", "Downloading",
                "The specialist first, then the brain. Keep Corvane open."};
    case AiPhase::idle:
        return {Talvo::ok(), "check_circle", "Downloaded",
                "The models load into memory the first time you use the AI."};
    case AiPhase::starting: return {Talvo::accentSoft(), "memory", "Loading into memory", "A few seconds."};
    case AiPhase::ready:
        if (facts.brainReady)
            return {Talvo::ok(), "check_circle", "Ready", "Both models are loaded. The agent in Build is live."};
        // The brain is promised only when a planner file was found; without one the router plans.
        if (facts.plannerLocated)
            return {Talvo::ok(), "check_circle", "Specialist ready, brain loading",
                    "Screens can already be written; planning upgrades from the built-in router to the brain once "
                    "it lands."};
        return {Talvo::ok(), "check_circle", "Ready",
                "Screens can be written; the built-in router plans, as no brain is installed."};
    case AiPhase::error:
        if (facts.offline()) return {Talvo::danger(), "cloud_off", "Could not download the models", *facts.listFailure};
        return {Talvo::danger(), "error", "Could not start", facts.error.value_or("Unknown error.")};
    }
    return {Talvo::textMuted(), "search", "", ""};
}

WidgetPtr statusCard(const AiFacts& facts, const AiActions& actions) {
    const StatusLook look = statusLook(facts);
    WidgetList text = {
        paneText(look.title, look.color, 15, toolkit::FontWeight::w600, toolkit::makeKey("ai-status-title")),
        kitGap(0, 4), paneText(look.description, Talvo::textMuted(), 13)};
    if (facts.phase == AiPhase::downloading) {
        text.push_back(kitGap(0, 10));
        text.push_back(progressBar(facts.downloadFraction, toolkit::makeKey("ai-download-progress")));
    }
    WidgetList row = {talvoIcon(look.icon, 22, look.color), kitGap(12),
                      toolkit::Expanded::make({.child = column(std::move(text))})};
    const bool offer = facts.phase == AiPhase::needsDownload || facts.phase == AiPhase::error;
    if (offer) {
        row.push_back(kitGap(12));
        row.push_back(
            toolkit::FilledButton::make({.key = toolkit::makeKey("ai-download"),
                                         .onPressed = actions.downloadAndStart,
                                         .label = facts.phase == AiPhase::error ? "Try again" : "Download the models",
                                         .icon = talvoIcon("download", 16, Talvo::strong())}));
    }
    return TalvoCard::make({.key = toolkit::makeKey("ai-status"),
                            .body = toolkit::Row::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::center,
                                                        .children = std::move(row)}),
                            .stripe = look.color});
}

WidgetPtr updateCard(const AiFacts& facts, const AiActions& actions) {
    const toolkit::Color muted = Talvo::textMuted();
    WidgetList row;
    if (facts.updating) {
        std::string line = "AI update: " + AiPane::gb(facts.updateBytes) +
                           ", downloading beside the models in use. It takes over once checked.";
        if (facts.downloadFraction > 0)
            line += " " + std::to_string(static_cast<int>(std::lround(facts.downloadFraction * 100))) + "%";
        row = {talvoIcon("downloading", 18, muted), kitGap(10),
               toolkit::Expanded::make({.child = paneText(line, muted, 13)})};
    } else {
        std::string line = "Updated";
        if (facts.writerVersion) line += " to " + *facts.writerVersion;
        line += ". The models it replaced are kept for a week, in case you want them back.";
        row = {talvoIcon("update", 18, muted), kitGap(10),
               toolkit::Expanded::make({.child = paneText(line, muted, 13)})};
        if (facts.canRollBack) {
            row.push_back(kitGap(8));
            row.push_back(toolkit::TextButton::make(
                {.key = toolkit::makeKey("ai-rollback"), .onPressed = actions.rollback, .label = "Roll back"}));
        }
    }
    return TalvoCard::make({.key = toolkit::makeKey("ai-update"),
                            .body = toolkit::Row::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::center,
                                                        .children = std::move(row)})});
}

WidgetPtr rankingView(const SpeedResult& result) {
    WidgetList rows = {paneText("Among other machines (each with the 4-bit writer):", Talvo::textMuted(), 12.5),
                       kitGap(0, 6)};
    for (const MachineRow& machine : AiPane::ranking(result)) {
        const toolkit::Color color = machine.thisComputer ? Talvo::text() : Talvo::textMuted();
        const toolkit::FontWeight weight = machine.thisComputer ? toolkit::FontWeight::w700 : toolkit::FontWeight::w400;
        rows.push_back(toolkit::Padding::make(
            {.padding = toolkit::EdgeInsets::symmetric(0, 2),
             .child = toolkit::Row::make(
                 {.children = {toolkit::Expanded::make({.child = paneText(machine.name, color, 12.5, weight)}),
                               paneText("a screen in " + AiPane::time(machine.seconds), color, 12.5, weight)}})}));
    }
    return toolkit::Column::make({.key = toolkit::makeKey("ai-speed-ranking"),
                                  .mainAxisSize = toolkit::MainAxisSize::min,
                                  .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                  .children = std::move(rows)});
}

WidgetPtr choices(const AiFacts& facts, const AiActions& actions) {
    const WriterVariant writer = facts.shownWriter();
    const bool planner = facts.chosenPlanner.value_or(facts.recommendation && facts.recommendation->brain);
    const std::optional<bool> plannerFlag =
        facts.chosenPlanner ? facts.chosenPlanner
                            : (facts.recommendation ? std::optional<bool>(facts.recommendation->brain) : std::nullopt);
    std::vector<ChoiceOption<WriterVariant>> options;
    for (WriterVariant variant : kWriterVariants) {
        const WriterVariantInfo& info = infoOf(variant);
        options.push_back({variant, std::string(info.label) + " writer (" + AiPane::gb(info.bytes) + ")", ""});
    }
    auto choose = actions.choose;
    WidgetPtr segments = Choice<WriterVariant>::make(
        std::move(options), writer,
        [choose, plannerFlag](const WriterVariant& picked) {
            if (choose) choose(plannerFlag, picked);
        },
        toolkit::makeKey("ai-choose-writer"));
    WidgetPtr chip = toolkit::Chip::make({.key = toolkit::makeKey("ai-choose-brain"),
                                          .variant = toolkit::ChipVariant::filter,
                                          .label = "Planner (" + AiPane::gb(builtin_models::kPlannerBytes) + ")",
                                          .selected = planner,
                                          .onSelected = [choose, writer](bool on) {
                                              if (choose) choose(on, writer);
                                          }});
    return toolkit::Wrap::make({.spacing = 12, .runSpacing = 8, .children = {segments, chip}});
}

WidgetPtr speedCard(const AiFacts& facts, const AiActions& actions) {
    WidgetList body;
    const bool testing = facts.speedStage.has_value();
    if (!facts.speed && !testing) {
        body.push_back(
            paneText("A short test of how fast the AI would write here, before anything big is downloaded. It "
                     "fetches a small model once (" +
                         AiPane::gb(kCalibrationBytes) + ") and times it.",
                     Talvo::textMuted(), 13));
    }
    if (testing) {
        const bool download = *facts.speedStage == "download";
        body.push_back(paneText(download ? "Fetching the test model…" : "Timing it…", Talvo::text(), 13));
        body.push_back(kitGap(0, 8));
        body.push_back(progressBar(download ? facts.speedFraction : 0, toolkit::makeKey("ai-speed-progress")));
    }
    if (facts.speedError) {
        if (!body.empty()) body.push_back(kitGap(0, 8));
        body.push_back(paneText("The test could not finish: " + *facts.speedError, Talvo::danger(), 13,
                                toolkit::FontWeight::w400, toolkit::makeKey("ai-speed-error")));
    }
    if (facts.speed && !testing) {
        const auto [first, second] = AiPane::speedLines(facts);
        if (!body.empty()) body.push_back(kitGap(0, 8));
        body.push_back(
            toolkit::Column::make({.key = toolkit::makeKey("ai-speed-result"),
                                   .mainAxisSize = toolkit::MainAxisSize::min,
                                   .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                   .children = {paneText(first, Talvo::text(), 13.5, toolkit::FontWeight::w600),
                                                kitGap(0, 4), paneText(second, Talvo::textMuted(), 12.5)}}));
        body.push_back(kitGap(0, 14));
        body.push_back(rankingView(*facts.speed));
        if (facts.recommendation) {
            body.push_back(kitGap(0, 14));
            body.push_back(paneText(facts.recommendation->text, Talvo::text(), 13, toolkit::FontWeight::w400,
                                    toolkit::makeKey("ai-speed-why")));
        }
        body.push_back(kitGap(0, 10));
        body.push_back(choices(facts, actions));
    }
    body.push_back(kitGap(0, 12));
    const char* label = testing ? "Testing…" : (facts.speed ? "Test again" : "Test this computer");
    body.push_back(toolkit::Row::make({.children = {toolkit::FilledButton::tonal(
                                           {.key = toolkit::makeKey("ai-speed-test"),
                                            .onPressed = testing ? std::function<void()>() : actions.runSpeedTest,
                                            .label = label,
                                            .icon = talvoIcon("speed", 16, Talvo::text())})}}));
    return TalvoCard::make({.key = toolkit::makeKey("ai-speed"), .body = column(std::move(body))});
}

WidgetPtr modelRow(std::string label, std::string help, std::string size, bool loaded, bool last) {
    return FieldRow::make({.label = std::move(label),
                           .help = std::move(help),
                           .field = toolkit::Row::make(
                               {.mainAxisAlignment = toolkit::MainAxisAlignment::end,
                                .children = {paneText(std::move(size), Talvo::textMuted(), 12.5), kitGap(10),
                                             StatusPill::make({.label = loaded ? "Loaded" : "Not loaded",
                                                               .kind = loaded ? PillKind::ok : PillKind::neutral})}}),
                           .last = last});
}

WidgetPtr modelsCard(const AiFacts& facts) {
    const bool notUsed = facts.plannerUsed == false;
    return TalvoCard::make(
        {.key = toolkit::makeKey("ai-models"),
         .body = column(
             {modelRow("RYX specialist", AiPane::writerHelp(facts), "~" + AiPane::gb(facts.writerBytes()), facts.ready,
                       false),
              notUsed ? modelRow("Brain",
                                 "Plans the change across files. It needs 16 GB of memory; with less, the built-in "
                                 "planner plans.",
                                 "Not used here", facts.brainReady, true)
                      : modelRow("Brain", "Understands what you asked for and plans the change across files.",
                                 "~" + AiPane::gb(builtin_models::kPlannerBytes), facts.brainReady, true)}),
         .padding = toolkit::EdgeInsets::symmetric(16, 4)});
}

void leave(base::Task<void> task, const char* name) { base::spawn(std::move(task), name); }

} // namespace

// ---- facts ---------------------------------------------------------------------------------------

AiFacts AiFacts::of(const AiRuntime& runtime) {
    const ModelStore& store = runtime.models();
    AiFacts facts;
    facts.phase = runtime.phase();
    facts.error = runtime.error();
    facts.ready = runtime.ready();
    facts.brainReady = runtime.brainReady();
    facts.writerTrained = runtime.writerTrained();
    facts.plannerLocated = runtime.withPlanner();
    facts.updating = runtime.updating();
    facts.updateBytes = runtime.updateBytes();
    facts.canRollBack = runtime.canRollBack();
    facts.writerVersion = store.versionOf();
    facts.downloadFraction = std::clamp(store.progress(), 0.0, 1.0);
    facts.plannerUsed = store.brainChoice ? store.brainChoice : store.brainFitsNow();
    facts.chosenWriter = store.chosenVariant;
    facts.chosenPlanner = store.brainChoice;
    facts.speedStage = runtime.speedStage();
    facts.speedFraction = runtime.speedProgress();
    facts.speedError = runtime.speedError();
    facts.speed = runtime.speedResult();
    facts.recommendation = runtime.recommendation();
    facts.listFailure = store.manifestFailure();
    return facts;
}

std::int64_t AiFacts::writerBytes() const {
    if (standIn()) return builtin_models::kPublicWriterBytes;
    return infoOf(chosenWriter.value_or(WriterVariant::q5)).bytes;
}

std::int64_t AiFacts::totalDownload() const {
    return writerBytes() + (plannerUsed == false ? 0 : builtin_models::kPlannerBytes);
}

WriterVariant AiFacts::shownWriter() const {
    if (chosenWriter) return *chosenWriter;
    if (recommendation) return recommendation->writer;
    return WriterVariant::q5;
}

AiActions AiActions::over(AiRuntime& runtime) {
    AiRuntime* ai = &runtime;
    return {.downloadAndStart = [ai] { leave(ai->downloadAndStart(), "AI download"); },
            .rollback = [ai] { leave(ai->rollback(), "AI rollback"); },
            .runSpeedTest = [ai] { leave(ai->runSpeedTest(), "AI speed test"); },
            .choose = [ai](std::optional<bool> planner,
                           WriterVariant writer) { leave(ai->choose(planner, writer), "AI choice"); }};
}

// ---- StartsAi ------------------------------------------------------------------------------------

namespace {

class StartsAiState final : public toolkit::State<StartsAi> {
public:
    void initState() override {
        if (AiRuntime* runtime = widget().args.runtime) base::spawn(runtime->ensureStarted(), "AI start");
    }
    WidgetPtr build(toolkit::BuildContext&) override { return widget().args.child; }
};

class AiPaneState final : public toolkit::State<AiPane> {
public:
    void initState() override {
        if (AiRuntime* runtime = widget().args.runtime)
            listener_ = base::ListenerHandle(*runtime, [this] {
                if (mounted()) setState([] {});
            });
    }
    void dispose() override { listener_.reset(); }
    WidgetPtr build(toolkit::BuildContext&) override {
        AiRuntime* runtime = widget().args.runtime;
        if (!runtime) return AiPane::content(AiFacts{}, AiActions{});
        return StartsAi::make(
            {.runtime = runtime, .child = AiPane::content(AiFacts::of(*runtime), AiActions::over(*runtime))});
    }

private:
    base::ListenerHandle listener_;
};

} // namespace

StartsAi::~StartsAi() = default;

std::unique_ptr<toolkit::State<>> StartsAi::createState() const { return std::make_unique<StartsAiState>(); }

AiPane::~AiPane() = default;

std::unique_ptr<toolkit::State<>> AiPane::createState() const { return std::make_unique<AiPaneState>(); }

// ---- the pane ------------------------------------------------------------------------------------

WidgetPtr AiPane::content(const AiFacts& facts, const AiActions& actions) {
    WidgetList cards = {statusCard(facts, actions)};
    if (facts.updating || facts.canRollBack) {
        cards.push_back(kitGap(0, 12));
        cards.push_back(updateCard(facts, actions));
    }
    cards.push_back(kitGap(0, 20));
    cards.push_back(SectionLabel::make({.text = "How fast it is on this computer"}));
    cards.push_back(speedCard(facts, actions));
    cards.push_back(kitGap(0, 20));
    cards.push_back(SectionLabel::make({.text = "The models"}));
    cards.push_back(modelsCard(facts));
    return ScreenMark::mark(Screen::ai,
                            PaneScaffold::make({.icon = "psychology",
                                                .title = "AI",
                                                .subtitle = "Fully on this computer. Nothing you write leaves it.",
                                                .body = column(std::move(cards)),
                                                .scroll = true,
                                                .maxWidth = 860}));
}

std::string AiPane::writerHelp(const AiFacts& facts) {
    // Trained only when the loaded writer is: before one loads, the trained one is what a download
    // brings, and it is named as that.
    if (facts.standIn())
        return "Writes and edits screens. An untrained coding model (Qwen2.5 Coder 1.5B) stands in until the trained "
               "one is here.";
    if (facts.ready) return "Writes and edits screens. Small, fast, trained on RYX.";
    return "Writes and edits screens. Not loaded yet; the trained one is small, fast and fine-tuned on RYX.";
}

std::string AiPane::gb(std::int64_t bytes) {
    const double x = static_cast<double>(bytes) / 1e9;
    char text[32];
    if (x >= 10) std::snprintf(text, sizeof text, "%.0f GB", std::round(x));
    else std::snprintf(text, sizeof text, "%.1f GB", x);
    return text;
}

std::string AiPane::time(double seconds) {
    char text[32];
    if (!std::isfinite(seconds)) return "—";
    if (seconds < 90) std::snprintf(text, sizeof text, "%.0f s", std::round(seconds));
    else if (seconds < 600) std::snprintf(text, sizeof text, "%.1f min", seconds / 60);
    else std::snprintf(text, sizeof text, "%.0f min", std::round(seconds / 60));
    return text;
}

std::vector<MachineRow> AiPane::ranking(const SpeedResult& result) {
    std::vector<MachineRow> rows;
    for (const ReferenceMachine& machine : kReferenceMachines)
        rows.push_back({std::string(machine.name) + (machine.measured ? "" : " (estimated)"), machine.seconds, false});
    rows.push_back({"This computer", screenSeconds(result, WriterVariant::q4), true});
    std::stable_sort(rows.begin(), rows.end(),
                     [](const MachineRow& a, const MachineRow& b) { return a.seconds > b.seconds; });
    return rows;
}

std::pair<std::string, std::string> AiPane::speedLines(const AiFacts& facts) {
    if (!facts.speed || facts.speed->speeds.empty()) return {};
    const SpeedResult& result = *facts.speed;
    const double screen = screenSeconds(result, facts.shownWriter());
    const double plan = requestSeconds(result, builtin_models::kPlannerBytes, kPlanRequest, kPlannerParams);
    std::string first = "A screen: about " + time(screen) + ". A plan: about " + time(plan) + ".";

    const Speed best = result.best();
    auto deviceName = [](const std::string& device) { return device == "gpu" ? "graphics chip" : "processor"; };
    std::string second = std::string("On the ") + deviceName(best.device);
    if (result.speeds.size() == 2) {
        const Speed& other =
            &result.speeds[0] == &best || result.speeds[0] == best ? result.speeds[1] : result.speeds[0];
        second += std::string(" (faster here than the ") + deviceName(other.device) + ")";
    }
    second += " · reads " + std::to_string(std::lround(best.read)) + " and writes " +
              std::to_string(std::lround(best.write)) + " words a second with the test model";
    if (result.memory) second += " · " + gb(*result.memory) + " of memory";
    second += ". Estimates, within about a third.";
    return {first, second};
}

} // namespace corvane
