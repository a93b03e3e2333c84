/*
 * Runs a submit plan step by step and turns a store's refusal into one sentence for the developer.
 * `addStep` fills two parallel lists, and `runSubmit` walks them by one index: it announces a
 * step, awaits its action and stops at the first problem. The result then holds either that
 * problem or `ok`, plus the text of the closing look if that gave one. `toJson` gives the plan's
 * readable part; the actions themselves are left out.
 */
#include "talvo_core/src/store/review/store_submitter.h"

#include "base/log.h"
#include "talvo_core/src/store/clients/asc_client.h"
#include "talvo_core/src/store/clients/play_client.h"

#include <exception>

namespace talvo_core {

namespace {

constexpr std::string_view kPlayPrefix = "PlayApiException: ";

std::vector<base::Value> textList(const std::vector<std::string>& texts) {
    std::vector<base::Value> items;
    for (const std::string& text : texts) items.emplace_back(text);
    return items;
}

} // namespace

base::Task<void> clockSleep(std::chrono::milliseconds duration) { co_await base::delay(duration); }

SubmitStop::~SubmitStop() = default;
StoreSubmitter::~StoreSubmitter() = default;

// Both lists must grow together, since `runSubmit` reads `steps[i]` for `actions[i]`.
void SubmitPlan::addStep(std::string step, SubmitAction action) {
    steps.push_back(std::move(step));
    actions.push_back(std::move(action));
}

bool SubmitPlan::canSubmit() const { return !already && missing.empty() && !actions.empty(); }

base::Value SubmitPlan::toJson() const {
    base::Value json = base::Value::map({{"store", store},
                                         {"app", base::Value::textOrNone(app)},
                                         {"version", base::Value::textOrNone(version)},
                                         {"build", base::Value::textOrNone(build)},
                                         {"steps", base::Value::list(textList(steps))},
                                         {"missing", base::Value::list(textList(missing))},
                                         {"notes", base::Value::list(textList(notes))}});
    if (already) json.set("already", *already);
    return json;
}

base::Task<SubmitResult> runSubmit(SubmitPlan plan, SubmitStepCallback onStep, SubmitClosing closing) {
    SubmitResult result;
    if (!plan.canSubmit()) {
        // The first reason that applies wins: a plan that is already sent and also lacks two
        // things reports only the `already` sentence.
        result.problem = plan.already            ? *plan.already
                         : !plan.missing.empty() ? plan.missing.front()
                                                 : std::string("Nothing to send.");
        co_return result;
    }
    for (std::size_t i = 0; i < plan.actions.size(); ++i) {
        if (onStep) onStep(plan.steps[i]);
        std::optional<std::string> problem;
        // `SubmitStop` must be caught before `base::Exception`, its base class, or its sentence
        // would be reported as an unreachable store.
        try {
            co_await plan.actions[i]();
        } catch (const SubmitStop& stop) {
            problem = stop.what();
        } catch (const AscError& error) {
            problem = "App Store Connect said no (" + std::to_string(error.status()) + "): " + error.detail();
        } catch (const PlayApiException& error) {
            std::string message = error.what();
            // For example, "PlayApiException: edit expired" becomes "Google Play said no: edit
            // expired".
            if (message.starts_with(kPlayPrefix)) message.erase(0, kPlayPrefix.size());
            problem = "Google Play said no: " + message;
        } catch (const base::Exception& error) {
            // The HTTP client's failures (no connection, a time-out, an answer past the cap).
            problem = std::string("The store could not be reached: ") + error.what();
        }
        if (problem) {
            result.problem = std::move(problem);
            co_return result;
        }
        // Counts finished actions only: when the second of three fails, `done` is 1 although two
        // steps were announced.
        ++result.done;
    }
    result.ok = true;
    if (!closing) co_return result;
    try {
        result.closing = co_await closing();
    } catch (const std::exception& error) {
        base::log("Store", std::string("The look after sending failed: ") + error.what());
    }
    co_return result;
}

} // namespace talvo_core
