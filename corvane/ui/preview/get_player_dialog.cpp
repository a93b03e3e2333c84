/*
 * Asks whether to download a missing player, fetches it and reports the outcome as a task of bool.
 * `show` opens the dialog and ties its closing to a completer. The dialog's state looks up the
 * download size on its own while the user reads, and starts a fetch when the button is pressed.
 * Both coroutines can outlast the dialog, so they hold a weak token and check it after waiting,
 * before they touch the state. A successful fetch closes the dialog with true; a failed one leaves
 * it open for another try.
 */
#include "corvane/ui/preview/get_player_dialog.h"

#include "corvane/services/store/store_settings.h"
#include "corvane/ui/kit/closable_dialog.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/talvo.h"
#include "talvo_core/src/project/url_parts.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/widget_of.h"

#include <cmath>
#include <filesystem>

namespace corvane {

namespace {

using talvo_core::PlayerFlavor;

struct GetPlayerViewArgs {
    PlayerFlavor flavor;
    GetPlayerOptions options;
    std::function<void(bool)> close;
};

class GetPlayerView final : public toolkit::StatefulWidgetOf<GetPlayerView, GetPlayerViewArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

// Moves between three situations: waiting for a choice, busy with a fetch, and showing an error.
// `busy_` and `error_` tell them apart, and `download` and `fetch` switch between them. The size
// lookup runs independently and may finish during any of them.
class GetPlayerViewState final : public toolkit::State<GetPlayerView> {
public:
    void initState() override {
        // The lookup gets empty callbacks because its log and progress are not shown. The size
        // appears in the text once `lookUp` has finished.
        base::spawn(lookUp(players({}, {}), widget().args.flavor, alive_, this), "player size");
    }
    // Drops the only strong reference, so the weak copies held by the coroutines and the progress
    // callback expire at once.
    void dispose() override { alive_.reset(); }

    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        const std::string name = GetPlayerDialog::playerName(widget().args.flavor);
        const std::string size = GetPlayerDialog::sizeText(size_);
        const std::string host = widget().args.options.serviceHost;
        const toolkit::TextStyle body{.color = Talvo::text(), .fontSize = 13};
        toolkit::WidgetList lines = {toolkit::Text::make(
            {.key = toolkit::makeKey("get-player-text"),
             .text = "Running on " + name +
                     " needs the Talvo Apps player for it, which isn't on this computer yet. This downloads it" + size +
                     " from " + host +
                     " into ~/.talvo/players, checks it against the published checksum, and keeps it for every app "
                     "and for the talvo CLI.",
             .style = body})};
        if (busy_) {
            lines.push_back(toolkit::SizedBox::make({.height = 12}));
            lines.push_back(toolkit::LinearProgressIndicator::make(
                {.key = toolkit::makeKey("get-player-progress"), .value = progress_}));
            // Without a known total there is no fraction and so no percentage line. A fraction of
            // 0.426 shows as "43%".
            if (progress_) {
                lines.push_back(toolkit::SizedBox::make({.height = 4}));
                lines.push_back(
                    toolkit::Text::make({.text = std::to_string(static_cast<int>(std::lround(*progress_ * 100))) + "%",
                                         .style = {.color = Talvo::textMuted(), .fontSize = 12}}));
            }
        }
        if (error_) {
            lines.push_back(toolkit::SizedBox::make({.height = 10}));
            lines.push_back(toolkit::Text::make({.key = toolkit::makeKey("get-player-error"),
                                                 .text = *error_,
                                                 .style = {.color = Talvo::danger(), .fontSize = 12.5}}));
        }
        // Waits for the lookup to end, so the warning doesn't flash while the size is still being
        // asked for. A running fetch or its error has its own lines and replaces this one.
        if (sizeLoaded_ && !size_ && !busy_ && !error_) {
            lines.push_back(toolkit::SizedBox::make({.height = 10}));
            lines.push_back(toolkit::Text::make(
                {.key = toolkit::makeKey("get-player-unreachable"),
                 .text = host + " can't be reached right now, or this release has no " + name + " player.",
                 .style = {.color = Talvo::warn(), .fontSize = 12.5}}));
        }
        lines.push_back(toolkit::SizedBox::make({.height = 10}));
        lines.push_back(toolkit::Text::make({.text = "Working on the player itself? player/build-player.sh builds it "
                                                     "from source.",
                                             .style = {.color = Talvo::theme().hint, .fontSize = 11.5}}));
        // Copied so that the "Not now" closure doesn't depend on the state. While busy, both
        // buttons get an empty callback, so a second fetch can't start beside the first and "Not
        // now" can't answer during one.
        auto close = widget().args.close;
        return ScreenMark::mark(
            Screen::getPlayer,
            toolkit::AlertDialog::make(
                {.key = toolkit::makeKey("get-player"),
                 .title = toolkit::Text::make({.key = toolkit::makeKey("get-player-title"),
                                               .text = "Get the " + name + " player" + size,
                                               .style = Talvo::theme().dialogTitle}),
                 .content = toolkit::SizedBox::make(
                     {.width = 420,
                      .child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                                      .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                                      .children = std::move(lines)})}),
                 .actions = {
                     toolkit::TextButton::make({.key = toolkit::makeKey("get-player-not-now"),
                                                .onPressed = busy_ ? std::function<void()>()
                                                                   : std::function<void()>([close] { close(false); }),
                                                .label = "Not now"}),
                     toolkit::FilledButton::make(
                         {.key = toolkit::makeKey("get-player-go"),
                          .onPressed = busy_ ? std::function<void()>() : std::function<void()>([this] { download(); }),
                          .label = error_ ? "Try again" : "Download"})}}));
    }

private:
    // A downloader supplied in the options wins over the program's own. Both the lookup and the
    // fetch go through here, so a replacement serves both.
    talvo_core::Players players(std::function<void(const std::string&)> log, talvo_core::DownloadProgress progress) {
        const auto& make = widget().args.options.players;
        return make ? make(std::move(log), std::move(progress)) : corvanePlayers(std::move(log), std::move(progress));
    }

    // Static, with the downloader taken by value, so the coroutine frame owns what it needs while
    // suspended. `self` is a plain pointer that may be used only after the token check.
    static base::Task<void> lookUp(talvo_core::Players players, PlayerFlavor flavor, std::weak_ptr<bool> alive,
                                   GetPlayerViewState* self) {
        std::optional<std::int64_t> size;
        try {
            size = co_await players.releaseSize(flavor);
        } catch (const std::exception&) {
            // No size: the dialog says the service cannot be reached.
        }
        // Has to stand between the wait and the first use of `self`, because the dialog can close
        // while the size is being looked up.
        if (alive.expired()) co_return;
        self->size_ = size;
        // Set on failure too: a finished lookup with no size is what makes `build` show the
        // warning.
        self->sizeLoaded_ = true;
        self->setState();
    }

    /// What one download's callbacks share with the dialog; outlives the dialog while it runs.
    struct Attempt {
        // Each logged message overwrites the one before, so after a failure this holds the last
        // thing the downloader said, or the exception's text if it threw.
        std::optional<std::string> lastMessage;
    };

    // The shared attempt is passed in so that both the log callback and this coroutine can write
    // to it. A throw and a missing path end in the same error branch, differing only in the
    // sentence shown.
    static base::Task<void> fetch(talvo_core::Players players, std::shared_ptr<Attempt> attempt, PlayerFlavor flavor,
                                  std::weak_ptr<bool> alive, GetPlayerViewState* self) {
        std::optional<std::string> path;
        try {
            path = co_await players.ensure(flavor);
        } catch (const std::exception& error) {
            attempt->lastMessage = std::string("The player download stopped: ") + error.what();
        }
        if (alive.expired()) co_return;
        std::error_code ignored;
        // A returned path counts only if a regular file is there. The error-code overload turns a
        // failed check into false instead of an exception.
        if (path && std::filesystem::is_regular_file(*path, ignored)) {
            // Returns straight after closing, since closing may dispose the state and `self` must
            // not be used again.
            self->widget().args.close(true);
            co_return;
        }
        // Clearing `busy_` gives the buttons their callbacks back, and setting `error_` renames
        // the download button to "Try again".
        self->busy_ = false;
        self->error_ = attempt->lastMessage.value_or("The player could not be fetched.");
        self->setState();
    }

    // Clears the previous try's error and progress and redraws before the fetch starts, so a retry
    // begins with a bar that has no value.
    void download() {
        busy_ = true;
        error_.reset();
        progress_.reset();
        setState();
        // A new one for each try, so a message from an earlier failure can't be shown as the
        // reason for this one.
        auto attempt = std::make_shared<Attempt>();
        std::weak_ptr<bool> alive = alive_;
        auto log = [attempt](const std::string& message) { attempt->lastMessage = message; };
        // Checks the token before it touches any member. Updates without a positive total are
        // skipped, which also avoids dividing by zero; 30 of 120 million bytes gives 0.25.
        auto progress = [alive, this](std::int64_t received, std::optional<std::int64_t> total) {
            if (alive.expired() || !total || *total <= 0) return;
            progress_ = static_cast<double>(received) / static_cast<double>(*total);
            setState();
        };
        base::spawn(fetch(players(log, progress), attempt, widget().args.flavor, alive_, this), "get player");
    }

    std::optional<std::int64_t> size_;
    bool sizeLoaded_ = false;
    bool busy_ = false;
    std::optional<double> progress_;
    std::optional<std::string> error_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<toolkit::State<>> GetPlayerView::createState() const { return std::make_unique<GetPlayerViewState>(); }

// Lets `show`, which is not itself a coroutine, return a finished answer when no dialog could be
// opened.
base::Task<bool> noNavigator() { co_return false; }

} // namespace

std::string GetPlayerDialog::playerName(PlayerFlavor flavor) {
    switch (flavor) {
    case PlayerFlavor::android: return "Android";
    case PlayerFlavor::simulator: return "iOS Simulator";
    case PlayerFlavor::device: return "iPhone";
    default: return std::string(talvo_core::playerFlavorName(flavor));
    }
}

// The leading space lets callers append the result directly, and an empty one leaves their
// sentence intact. 48,300,000 bytes gives " (48 MB)", and 950,001 gives " (951 KB)". Rounding up
// keeps a small file of at least one byte from showing as 0 KB.
std::string GetPlayerDialog::sizeText(std::optional<std::int64_t> bytes) {
    if (!bytes) return "";
    if (*bytes >= 1000000) return " (" + std::to_string(std::llround(static_cast<double>(*bytes) / 1e6)) + " MB)";
    return " (" + std::to_string((*bytes + 999) / 1000) + " KB)";
}

base::Task<bool> GetPlayerDialog::show(toolkit::BuildContext& context, PlayerFlavor flavor, GetPlayerOptions options) {
    // Settled before the dialog is built, because its texts name the host. If the default base has
    // no host that can be parsed out, the whole base is shown instead.
    if (options.serviceHost.empty()) {
        std::optional<talvo_core::UrlParts> parts = talvo_core::UrlParts::parse(talvo_core::Players::defaultBase());
        options.serviceHost = parts && parts->host ? *parts->host : talvo_core::Players::defaultBase();
    }
    // The closing callback below captures a copy and completes the answer through it, while the
    // caller waits on the task taken from this one.
    base::Completer<bool> answer;
    const bool opened = showClosableDialog(
        context,
        [flavor, options](toolkit::BuildContext&, const CloseDialog& close) {
            return GetPlayerView::make(
                {.flavor = flavor, .options = options, .close = [close](bool fetched) { close(fetched); }});
        },
        {.barrierDismissible = false, .settings = {.name = "getPlayer"}},
        [answer](std::optional<bool> fetched) {
            // Closing without a value counts as false. The check keeps a second close from
            // completing the answer twice.
            if (!answer.isCompleted()) answer.complete(fetched.value_or(false));
        });
    if (!opened) return noNavigator();
    return answer.task();
}

} // namespace corvane
