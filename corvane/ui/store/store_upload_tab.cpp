/*
 * Builds two tabs that follow the same check-then-send path for each store, and the folder export
 * behind the first tab's last button. A check asks the source for a store client, awaits its plan
 * and keeps both in that store's entry of stores_; a send hands a copy of the plan back to the
 * same client, then drops it, so another send needs another check. The runs are coroutines that
 * can outlive the tab, so each holds a weak pointer to alive_ and tests it before touching the
 * state again. The views are rebuilt from the entries after each setState, and button labels are
 * derived from which fields are filled.
 */
#include "corvane/ui/store/store_upload_tab.h"

#include "corvane/platform/file_selector.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "talvo_core/src/store/kit/store_file.h"
#include "talvo_core/src/store/kit/store_listing.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/divider.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;
using toolkit::WidgetPtr;

namespace {

// The text comes back bare when `above` is zero or less, so only lines that need space over them
// get a Padding around them. Pass a key for lines that must be found again by name; the others
// leave it null.
WidgetPtr line(std::string text, toolkit::Color color, double size, toolkit::KeyPtr key = nullptr, double above = 0) {
    WidgetPtr shown = toolkit::Text::make(
        {.key = std::move(key), .text = std::move(text), .style = {.color = color, .fontSize = size}});
    if (above <= 0) return shown;
    return toolkit::Padding::make({.padding = toolkit::EdgeInsets::only(0, above), .child = std::move(shown)});
}

/// A store's rounded box.
WidgetPtr storeBox(std::string key, toolkit::WidgetList children) {
    return toolkit::Container::make({
        .key = toolkit::makeKey(std::move(key)),
        .padding = toolkit::EdgeInsets::all(12),
        .decoration = toolkit::BoxDecoration{.border = toolkit::Border::all(Talvo::border()),
                                             .borderRadius = toolkit::BorderRadius::circular(10)},
        .margin = toolkit::EdgeInsets::only(0, 0, 0, 12),
        .child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                        .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                        .children = std::move(children)}),
    });
}

// The title is Expanded, so it takes the width left over and both buttons sit at the end of the
// row.
WidgetPtr buttonsRow(std::string title, WidgetPtr check, WidgetPtr send) {
    return toolkit::Row::make(
        {.children = {
             toolkit::Expanded::make(
                 {.child = toolkit::Text::make(
                      {.text = std::move(title),
                       .style = {.color = Talvo::text(), .fontSize = 14, .fontWeight = toolkit::FontWeight::w700}})}),
             std::move(check),
             kitGap(8),
             std::move(send),
         }});
}

// These ids do several jobs: they are the keys of stores_, they go to the uploader and submitter
// sources, they end the widget keys, and "app_store" is compared by value to choose the wording.
// Changing one here means changing those comparisons too.
constexpr const char* kStores[] = {"app_store", "google_play"};

// ---- Send to the stores -------------------------------------------------------------------------

struct UploadStore {
    // Filled by a check that got an uploader, emptied when a new check starts or a send ends.
    // While busy it also tells the two runs apart: empty means checking, filled means sending.
    std::optional<talvo_core::ListingPlan> plan;
    // Kept from the check so that the send uses the same uploader that made the plan. A later
    // failed check leaves the old one here, which does no harm because the plan is gone and send()
    // needs both.
    std::shared_ptr<talvo_core::ListingUploader> uploader;
    // Set before a run is spawned and cleared in its last setState. check() and send() both return
    // early on it, so one store has one run at a time, while the other store can still work.
    bool busy = false;
    // The outcome line under the buttons: a failure, "nothing to change", or the result of a send.
    // A new check clears it.
    std::optional<std::string> said;
};

// Holds one UploadStore per store id plus the export caption. The runs are static and take `self`
// explicitly, which makes each use of the state visible: after a co_await, `self` may be used only
// once `shown` has been tested.
class StoreUploadTabState final : public toolkit::State<StoreUploadTab> {
public:
    // alive_ is the only shared owner and the runs hold weak pointers, so this reset is what makes
    // their expired() tests true. Without it a run that finishes late would call setState on a
    // state that is gone.
    void dispose() override { alive_.reset(); }
    WidgetPtr build(toolkit::BuildContext& context) override;

private:
    void check(const std::string& store) {
        // operator[] creates an empty entry on first use, and std::map keeps references to its
        // entries valid when others are added, so `s` can be held while the other store gets its
        // entry.
        UploadStore& s = stores_[store];
        if (s.busy) return;
        setState([&] {
            s.busy = true;
            s.said.reset();
            s.plan.reset();
        });
        // The run gets its own copies of the store id, the kit path and the source. A coroutine
        // that took references could resume after the button handler or widget that owned them was
        // replaced.
        base::spawn(checkRun(this, alive_, store, widget().args.kit, widget().args.uploader),
                    "check the store listing");
    }
    static base::Task<void> checkRun(StoreUploadTabState* self, std::weak_ptr<bool> shown, std::string store,
                                     std::string kit, UploaderSource source) {
        // Results are gathered in locals and written to the entry in one setState at the end, so
        // the view doesn't show a half-filled check.
        std::optional<std::string> said;
        std::optional<talvo_core::ListingPlan> plan;
        std::shared_ptr<talvo_core::ListingUploader> uploader;
        try {
            talvo_core::StoreListing listing = talvo_core::StoreListing::load(kit);
            // Worked out before the listing is moved into plan() below; afterwards `listing` no
            // longer holds it.
            const std::vector<std::string> problems = listing.problems(store);
            UploaderFor got;
            // An empty source leaves `got` without an uploader, and so ends in the same message as
            // a store that has none.
            if (source) got = co_await source(store);
            if (!got.up) {
                said = got.why.value_or("There is no uploader for this store.");
            } else {
                talvo_core::ListingPlan made = co_await got.up->plan(std::move(listing), kit);
                // Adds the listing's own problems to what the uploader found, skipping those
                // already there. With problems {A, B} and blocked {B}, the result is {B, A}: B
                // shows once and the uploader's order is kept.
                for (const std::string& problem : problems)
                    if (std::find(made.blocked.begin(), made.blocked.end(), problem) == made.blocked.end())
                        made.blocked.push_back(problem);
                // Said only if nothing is blocked either; an empty change list beside a blocked
                // line would not mean that the store is up to date.
                if (made.changes.empty() && made.blocked.empty())
                    said = "Nothing to change: the store already has this.";
                plan = std::move(made);
                uploader = got.up;
            }
        } catch (const talvo_core::StoreFileFormatError& error) {
            said = std::string("store/listing.json can't be read: ") + error.what() + ".";
        } catch (const std::exception& error) {
            // Reached by failures from the source and from plan() alike. `plan` is still empty
            // then, so the entry ends with a message and no plan, and Send stays off.
            said = std::string("The store couldn't be read (") + error.what() + ").";
        }
        // Must come before the first use of `self`, as the tab may have been closed during either
        // co_await.
        if (shown.expired()) co_return;
        self->setState([&] {
            UploadStore& s = self->stores_[store];
            s.busy = false;
            // Only filled results are written. check() already emptied `said` and `plan`, so a
            // skipped one stays empty instead of showing an older answer.
            if (said) s.said = std::move(said);
            if (plan) s.plan = std::move(plan);
            if (uploader) s.uploader = std::move(uploader);
        });
    }

    void send(const std::string& store) {
        UploadStore& s = stores_[store];
        // Repeats part of the button's condition, because `*s.plan` below needs a filled plan.
        if (s.busy || !s.plan || !s.uploader) return;
        setState([&] { s.busy = true; });
        // The plan is copied, not moved: the entry keeps its own so the change list stays on
        // screen and the label can read "Sending…" during the run.
        base::spawn(sendRun(this, alive_, store, *s.plan, s.uploader), "send the store listing");
    }
    static base::Task<void> sendRun(StoreUploadTabState* self, std::weak_ptr<bool> shown, std::string store,
                                    talvo_core::ListingPlan plan, std::shared_ptr<talvo_core::ListingUploader> up) {
        // Counted now because the plan is moved into apply(), and the failure message needs the
        // total afterwards.
        const std::size_t steps = plan.steps.size();
        talvo_core::ListingResult result;
        try {
            result = co_await up->apply(std::move(plan));
        } catch (const std::exception& error) {
            // A write that throws past the uploader ends the run as a failed step would.
            result.ok = false;
            result.message = error.what();
        }
        if (shown.expired()) co_return;
        std::string said;
        if (result.ok) {
            said = "Sent: " + std::to_string(result.done) + (result.done == 1 ? " change" : " changes") + ". " +
                   (store == "app_store" ? "It is on the version being prepared in App Store Connect."
                                         : "Google Play has it now.");
        } else {
            // With 5 steps and a result that reports 2 done, this reads "It stopped after 2 of 5:
            // " and then the uploader's message.
            said = "It stopped after " + std::to_string(result.done) + " of " + std::to_string(steps) + ": " +
                   result.message.value_or("no reason given");
        }
        self->setState([&] {
            UploadStore& s = self->stores_[store];
            s.busy = false;
            // Dropped after success and failure alike: some of its steps may have been written, so
            // it no longer describes the difference from the store. Send stays off until a new
            // check.
            s.plan.reset();
            s.said = std::move(said);
        });
    }

    void exportNow() { base::spawn(exportRun(this, alive_, widget().args.kit), "export the store kit"); }
    static base::Task<void> exportRun(StoreUploadTabState* self, std::weak_ptr<bool> shown, std::string kit) {
        FileSelector::FolderOptions options;
        options.title = "Export the store kit";
        options.accept = "Export here";
        // The dialog opens beside the app's folder, where "Export here" can be pressed at once
        // (it cannot in the recent files the dialog shows otherwise).
        options.initialFolder = fs::path(kit).parent_path().string();
        std::optional<std::string> chosen = co_await FileSelector::current().chooseFolder(std::move(options));
        // No folder means the dialog gave no choice, and the earlier caption stays. The tab may
        // also have closed while the dialog was open, in which case nothing is copied.
        if (!chosen || shown.expired()) co_return;
        // A plain call with no co_await, so the copy is finished or has stopped by the time the
        // caption is set.
        std::string caption = StoreUploadTab::exportKit(kit, *chosen);
        self->setState([&] { self->exported_ = std::move(caption); });
    }

    WidgetPtr storeView(const std::string& store);

    std::map<std::string, UploadStore> stores_;
    std::optional<std::string> exported_;
    // Its value is not read; only whether it still exists matters.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

WidgetPtr StoreUploadTabState::storeView(const std::string& store) {
    UploadStore& s = stores_[store];
    // Unlike send(), this also asks canApply(), so a plan that can't be applied is shown with its
    // Send button off.
    const bool canSend = !s.busy && s.plan && s.uploader && s.plan->canApply();
    toolkit::WidgetList children;
    // The button handlers capture `store` by value. The parameter refers to a temporary string
    // that build() makes from a kStores entry, and it is gone long before a press.
    children.push_back(buttonsRow(
        talvo_core::StoreListing::storeName(store),
        toolkit::OutlinedButton::make({.key = toolkit::makeKey("store-upload-check-" + store),
                                       .onPressed = s.busy ? std::function<void()>() : [this, store] { check(store); },
                                       .label = s.busy && !s.plan ? "Checking…" : "Check what would change"}),
        toolkit::FilledButton::make(
            {.key = toolkit::makeKey("store-upload-send-" + store),
             .onPressed = canSend ? std::function<void()>([this, store] { send(store); }) : nullptr,
             .label = s.busy && s.plan ? "Sending…" : "Send these changes"})));
    if (s.said)
        children.push_back(line(*s.said, Talvo::text(), 12.5, toolkit::makeKey("store-upload-said-" + store), 8));
    if (s.plan) {
        // Blocked lines come before notes and changes, so what stands in the way is read first.
        for (const std::string& blocked : s.plan->blocked)
            children.push_back(line("✗ " + blocked, Talvo::danger(), 12.5, nullptr, 6));
        for (const std::string& note : s.plan->notes)
            children.push_back(line(note, Talvo::textMuted(), 12, nullptr, 6));
        // The heading and list are left out at zero, where `said` or the blocked lines explain the
        // result. One gives "1 change:", two give "2 changes:".
        const std::size_t count = s.plan->changes.size();
        if (count > 0) {
            children.push_back(line(std::to_string(count) + (count == 1 ? " change:" : " changes:"), Talvo::textMuted(),
                                    12, toolkit::makeKey("store-upload-count-" + store), 6));
            for (std::size_t i = 0; i < count; ++i)
                children.push_back(line("• " + s.plan->changes[i].toString(), Talvo::text(), 12.5,
                                        toolkit::makeKey("store-upload-change-" + store + "-" + std::to_string(i)), 3));
        }
    }
    return storeBox("store-upload-" + store, std::move(children));
}

WidgetPtr StoreUploadTabState::build(toolkit::BuildContext&) {
    toolkit::WidgetList list;
    list.push_back(line("Sends the listing, the screenshots and Google Play's pictures from the store folder. Check "
                        "first: it reads the store and lists each change; nothing is written until you send.",
                        Talvo::text(), 13));
    list.push_back(kitGap(0, 12));
    for (const char* store : kStores) list.push_back(storeView(store));
    list.push_back(toolkit::Divider::make({.space = 28}));
    list.push_back(toolkit::Row::make(
        {.children = {toolkit::OutlinedButton::make({.key = toolkit::makeKey("store-upload-export"),
                                                     .onPressed = [this] { exportNow(); },
                                                     .label = "Export the store kit…",
                                                     .icon = talvoIcon("folder", 16, Talvo::text())}),
                      kitGap(10),
                      toolkit::Expanded::make(
                          {.child = line(exported_.value_or("Makes a folder of the store files, to upload by hand."),
                                         Talvo::textMuted(), 12, toolkit::makeKey("store-upload-exported"))})}}));
    return toolkit::ListView::make({.padding = toolkit::EdgeInsets::all(16), .children = std::move(list)});
}

// ---- Send for review ----------------------------------------------------------------------------

struct ReviewStore {
    // Copied into the send and kept until it ends, so the steps remain on screen to be ticked.
    std::optional<talvo_core::SubmitPlan> plan;
    std::shared_ptr<talvo_core::StoreSubmitter> submitter;
    bool busy = false;
    std::optional<std::string> said;
    // Empty until a send starts, then a list of the steps reported so far, possibly with none in
    // it. That difference is what tells "Sending…" from "Checking…". It outlasts the send, but
    // ticks are drawn only under a plan, and the next check clears it.
    std::optional<std::vector<std::string>> progress;
};

// The same pattern as the upload tab's state, with one more path: while a send runs, the submitter
// reports each step through a callback that adds to `progress` and redraws the list.
class StoreReviewTabState final : public toolkit::State<StoreReviewTab> {
public:
    void dispose() override { alive_.reset(); }
    WidgetPtr build(toolkit::BuildContext& context) override;

private:
    void check(const std::string& store) {
        ReviewStore& s = stores_[store];
        if (s.busy) return;
        setState([&] {
            s.busy = true;
            s.said.reset();
            s.plan.reset();
            s.progress.reset();
        });
        base::spawn(checkRun(this, alive_, store, widget().args.submitter), "check the review");
    }
    static base::Task<void> checkRun(StoreReviewTabState* self, std::weak_ptr<bool> shown, std::string store,
                                     SubmitterSource source) {
        std::optional<std::string> said;
        std::optional<talvo_core::SubmitPlan> plan;
        std::shared_ptr<talvo_core::StoreSubmitter> submitter;
        try {
            SubmitterFor got;
            if (source) got = co_await source(store);
            if (!got.s) {
                said = got.why.value_or("There is no submitter for this store.");
            } else {
                talvo_core::SubmitPlan made = co_await got.s->plan();
                // If the plan says there is nothing left to send, that text becomes the outcome
                // line, and storeView() hides the missing items, steps and notes.
                said = made.already;
                plan = std::move(made);
                submitter = got.s;
            }
        } catch (const std::exception& error) {
            said = std::string("The store couldn't be read (") + error.what() + ").";
        }
        if (shown.expired()) co_return;
        self->setState([&] {
            ReviewStore& s = self->stores_[store];
            s.busy = false;
            if (said) s.said = std::move(said);
            if (plan) s.plan = std::move(plan);
            if (submitter) s.submitter = std::move(submitter);
        });
    }

    void send(const std::string& store) {
        ReviewStore& s = stores_[store];
        // canSubmit() is asked here as well as in storeView(), so the rule holds even if send() is
        // called from somewhere other than the button.
        if (s.busy || !s.plan || !s.submitter || !s.plan->canSubmit()) return;
        setState([&] {
            s.busy = true;
            // Creates an empty list, not an absent one: the callback adds steps only if the list
            // exists.
            s.progress.emplace();
        });
        base::spawn(sendRun(this, alive_, store, *s.plan, s.submitter), "send for review");
    }
    static base::Task<void> sendRun(StoreReviewTabState* self, std::weak_ptr<bool> shown, std::string store,
                                    talvo_core::SubmitPlan plan,
                                    std::shared_ptr<talvo_core::StoreSubmitter> submitter) {
        // Taken before the plan is moved into submit(), for the "of N steps" message.
        const std::size_t steps = plan.steps.size();
        std::weak_ptr<bool> watching = shown;
        // The callback carries its own weak pointer and store id, since it can be called while
        // this coroutine is suspended and after the tab has closed. Steps reported after that are
        // ignored.
        talvo_core::SubmitStepCallback onStep = [self, watching, store](const std::string& step) {
            if (watching.expired()) return;
            self->setState([&] {
                ReviewStore& s = self->stores_[store];
                if (s.progress) s.progress->push_back(step);
            });
        };
        talvo_core::SubmitResult result;
        try {
            result = co_await submitter->submit(std::move(plan), onStep);
        } catch (const std::exception& error) {
            result.ok = false;
            result.problem = error.what();
            // The step that had started when it threw is not done.
            if (!shown.expired()) {
                // Works out the finished steps from those started. If three were reported before
                // the throw, the third was under way, so done is 2; if none were, it stays 0
                // instead of going to -1. It reads `self`, hence the test above.
                const std::size_t started = self->stores_[store].progress.value_or(std::vector<std::string>()).size();
                result.done = started > 0 ? static_cast<int>(started) - 1 : 0;
            }
        }
        if (shown.expired()) co_return;
        std::string said;
        // `closing` is optional in both success messages; when absent, its brackets go with it.
        if (result.ok && store == "app_store") {
            said = "Sent to App Review" + (result.closing ? " (" + *result.closing + ")" : std::string()) +
                   ". Apple emails when it is reviewed.";
        } else if (result.ok) {
            said = "Sent for review" + (result.closing ? " (production: " + *result.closing + ")" : std::string()) +
                   ". Play rolls it out once it is approved.";
        } else {
            said = "It stopped after " + std::to_string(result.done) + " of " + std::to_string(steps) +
                   " steps: " + result.problem.value_or("no reason given");
        }
        self->setState([&] {
            ReviewStore& s = self->stores_[store];
            s.busy = false;
            // Takes the step list off the screen together with its ticks, leaving the outcome
            // line, and makes a new check necessary before the next send.
            s.plan.reset();
            s.said = std::move(said);
        });
    }

    WidgetPtr storeView(const std::string& store);

    std::map<std::string, ReviewStore> stores_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

WidgetPtr StoreReviewTabState::storeView(const std::string& store) {
    ReviewStore& s = stores_[store];
    const bool apple = store == "app_store";
    const bool canSend = !s.busy && s.plan && s.submitter && s.plan->canSubmit();
    toolkit::WidgetList children;
    children.push_back(buttonsRow(
        apple ? "App Store → App Review" : "Google Play → production",
        toolkit::OutlinedButton::make({.key = toolkit::makeKey("store-review-check-" + store),
                                       .onPressed = s.busy ? std::function<void()>() : [this, store] { check(store); },
                                       .label = s.busy && !s.plan && !s.progress ? "Checking…" : "Check"}),
        toolkit::FilledButton::make(
            {.key = toolkit::makeKey("store-review-send-" + store),
             .onPressed = canSend ? std::function<void()>([this, store] { send(store); }) : nullptr,
             .label = s.busy && s.progress ? "Sending…" : "Send for review"})));
    if (s.plan) {
        // Only the parts the plan knows are joined. App "Demo", version 1.2 and build 7 give "Demo
        // · version 1.2 · build 7"; for Google Play the last part reads "code 7".
        std::vector<std::string> parts;
        if (s.plan->app) parts.push_back(*s.plan->app);
        if (s.plan->version) parts.push_back("version " + *s.plan->version);
        if (s.plan->build) parts.push_back((apple ? "build " : "code ") + *s.plan->build);
        std::string what;
        for (const std::string& part : parts) what += (what.empty() ? "" : " · ") + part;
        children.push_back(line(what, Talvo::text(), 12.5, toolkit::makeKey("store-review-what-" + store), 8));
    }
    if (s.said)
        children.push_back(line(*s.said, Talvo::text(), 12.5, toolkit::makeKey("store-review-said-" + store), 8));
    if (s.plan && !s.plan->already) {
        const talvo_core::SubmitPlan& plan = *s.plan;
        if (!plan.missing.empty()) {
            children.push_back(
                line("The store needs these first (only you can give them):", Talvo::textMuted(), 12, nullptr, 8));
            for (std::size_t i = 0; i < plan.missing.size(); ++i)
                children.push_back(line("✗ " + plan.missing[i], Talvo::danger(), 12.5,
                                        toolkit::makeKey("store-review-missing-" + store + "-" + std::to_string(i)),
                                        4));
        }
        if (!plan.steps.empty()) {
            children.push_back(line(plan.missing.empty() ? "Steps:" : "Then these steps:", Talvo::textMuted(), 12,
                                    toolkit::makeKey("store-review-steps-" + store), 8));
            // The count alone decides the ticks, so this relies on the submitter reporting steps
            // in plan order. With 2 reported, steps 0 and 1 are ticked, though step 1 may still be
            // running.
            const std::size_t ticked = s.progress ? s.progress->size() : 0;
            for (std::size_t i = 0; i < plan.steps.size(); ++i)
                children.push_back(line((i < ticked ? "✓ " : "• ") + plan.steps[i], Talvo::text(), 12.5,
                                        toolkit::makeKey("store-review-step-" + store + "-" + std::to_string(i)), 3));
        }
        for (const std::string& note : plan.notes) children.push_back(line(note, Talvo::textMuted(), 12, nullptr, 8));
    }
    return storeBox("store-review-" + store, std::move(children));
}

WidgetPtr StoreReviewTabState::build(toolkit::BuildContext&) {
    toolkit::WidgetList list;
    list.push_back(line("Sends the build you uploaded to the store's review. Check first: it reads the store, lists "
                        "what it still needs from you and each step; nothing is sent until you press Send.",
                        Talvo::text(), 13));
    list.push_back(kitGap(0, 12));
    // Each id becomes a temporary std::string for the call, so storeView() must not keep a
    // reference to it.
    for (const char* store : kStores) list.push_back(storeView(store));
    return toolkit::ListView::make({.padding = toolkit::EdgeInsets::all(16), .children = std::move(list)});
}

/// Copies the regular files under `from` into `to`; links are left behind. Counts what it copied.
void copyTree(const fs::path& from, const fs::path& to, const fs::path& top, int& copied) {
    // Made before the loop, so empty folders appear in the copy too. A folder that already exists
    // is not an error, which lets a kit be exported twice to one place.
    fs::create_directories(to);
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
        // symlink_status() describes the link itself. status() would follow it, the test below
        // would not match, and the contents of the link's target would be copied.
        const fs::file_status status = entry.symlink_status();
        const fs::path name = entry.path().filename();
        if (fs::is_symlink(status)) continue;
        if (fs::is_directory(status)) {
            // `top` is passed on unchanged, so the name test below matches only in the first
            // folder; a pages.json deeper down is copied.
            copyTree(entry.path(), to / name, top, copied);
        } else if (fs::is_regular_file(status)) {
            // The pages draft and the private review contact stay with the app.
            if (from == top && (name == "pages.json" || name == "private.json")) continue;
            // A second export replaces files of the same name, but nothing is deleted, so files
            // since removed from the store folder remain in an older copy.
            fs::copy_file(entry.path(), to / name, fs::copy_options::overwrite_existing);
            // Counted after the copy returns, so a file whose copy throws is not included. As a
            // reference, the count survives the exception and exportKit() can report it.
            copied++;
        }
    }
}

} // namespace

StoreUploadTab::~StoreUploadTab() = default;
std::unique_ptr<toolkit::State<>> StoreUploadTab::createState() const {
    return std::make_unique<StoreUploadTabState>();
}
StoreReviewTab::~StoreReviewTab() = default;
std::unique_ptr<toolkit::State<>> StoreReviewTab::createState() const {
    return std::make_unique<StoreReviewTabState>();
}

std::string StoreUploadTab::exportKit(const std::string& kit, const std::string& chosen) {
    std::error_code error;
    // Both paths are resolved through links and ".." before they are compared, so that one folder
    // written two ways is still recognised. The error_code forms turn a bad path into a caption
    // instead of an exception.
    const fs::path store = fs::weakly_canonical(fs::path(kit) / "store", error);
    if (error || !fs::is_directory(store, error)) return "There is no store kit yet.";
    const fs::path place = fs::weakly_canonical(chosen, error);
    if (error) return "That folder can't be used: " + error.message() + ".";
    // Keeps the copy from being written into the folder it is reading. For a store at /k/store,
    // choosing /k/store gives "." and /k/store/x gives "x", both refused; /k gives ".." and is
    // accepted. An empty result means no relative path exists, so the place is outside.
    const fs::path inside = place.lexically_relative(store);
    if (!inside.empty() && *inside.begin() != "..")
        return "Choose a folder outside the store folder: the kit is copied from there.";
    fs::path name = fs::path(kit).filename();
    // A path ending in a slash has an empty filename. "/a/game/" falls back to its parent path
    // "/a/game" and so yields "game", the same as "/a/game" does, for a target named
    // "game-store-kit".
    if (name.empty()) name = fs::path(kit).parent_path().filename();
    const fs::path target = place / (name.string() + "-store-kit");
    int copied = 0;
    try {
        // The store is passed as both `from` and `top`, which marks this first level as the one
        // where the two private files are held back.
        copyTree(store, target, store, copied);
    } catch (const fs::filesystem_error& failure) {
        // Files copied before the failure are left in place, so the caption gives their number and
        // the target along with the reason.
        return "Copied " + std::to_string(copied) + (copied == 1 ? " file" : " files") + " to " + target.string() +
               ", then stopped: " + failure.code().message() + " (" + failure.path1().filename().string() + ").";
    }
    return std::to_string(copied) + " files in " + target.string() + ".";
}

} // namespace corvane
