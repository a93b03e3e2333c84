/*
 * Builds a scrolling board with a card per deploy target: its status or a menu of destinations, a
 * deploy button, the store setup and the blockers with their remedies. The build method copies the
 * arguments once and hands them, with the list item's own context, down through the helpers that
 * make a card. The destination is settled before the card's parts are made, so menu, warning and
 * deploy button work from the same one. Nothing here stores a choice or a running deploy: both
 * come in with the arguments, and presses go out through callbacks, which may be empty and are
 * tested before the call.
 */
#include "corvane/ui/deploy/deploy_board.h"

#include "corvane/platform/desktop.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "corvane/ui/preview/get_player_dialog.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace corvane {

namespace {

using talvo_core::DeployTarget;
using toolkit::WidgetList;
using toolkit::WidgetPtr;

// The switch has no default label, so a compiler that checks enum switches can point out a target
// added later. Icons may repeat, as they do for wearOs and playWatch, since nothing is looked up
// by them.
const char* targetIcon(DeployTarget target) {
    switch (target) {
    case DeployTarget::iosSimulator: return "phone_iphone";
    case DeployTarget::iosDevice: return "smartphone";
    case DeployTarget::androidDevice: return "android";
    case DeployTarget::wearOs: return "watch";
    case DeployTarget::appStore: return "ios";
    case DeployTarget::playStore: return "shop";
    case DeployTarget::playWatch: return "watch";
    }
    // Reached only by a value outside the listed targets.
    return "devices";
}

// These names end up in the widget keys of a card, such as "deploy-card-playStore", so two targets
// must not share one, and renaming one changes the key of every widget built from it.
std::string targetName(DeployTarget target) {
    switch (target) {
    case DeployTarget::iosSimulator: return "iosSimulator";
    case DeployTarget::iosDevice: return "iosDevice";
    case DeployTarget::androidDevice: return "androidDevice";
    case DeployTarget::wearOs: return "wearOs";
    case DeployTarget::appStore: return "appStore";
    case DeployTarget::playStore: return "playStore";
    case DeployTarget::playWatch: return "playWatch";
    }
    return "";
}

toolkit::TextStyle smallText(toolkit::Color color) { return {.color = color, .fontSize = 12, .height = 1.35}; }

WidgetPtr boardText(std::string text, toolkit::TextStyle style, toolkit::KeyPtr key = nullptr) {
    return toolkit::Text::make({.key = std::move(key), .text = std::move(text), .style = std::move(style)});
}

/// What every card needs of the board beside its own target.
struct CardContext {
    // Both members are references, and the object itself is a local of the list's item builder. It
    // serves while a card is being built; a press handler runs later and must take copies of what
    // it needs from the board instead of holding on to this.
    const DeployBoardArgs& board;
    toolkit::BuildContext& context;
};

// Title, detail and fix are always shown; the player button, the command line and the row of links
// appear only when the blocker carries them. The tile and its link buttons derive their keys from
// `keyBase`, so the caller must pass a different one for each blocker.
WidgetPtr blockerTile(const CardContext& card, const talvo_core::Blocker& blocker, const std::string& keyBase) {
    const DeployBoardArgs& a = card.board;
    WidgetList column = {
        toolkit::Row::make(
            {.children = {talvoIcon("error", 15, Talvo::danger()), kitGap(7),
                          toolkit::Expanded::make(
                              {.child = boardText(blocker.title, {.color = Talvo::text(),
                                                                  .fontSize = 13,
                                                                  .fontWeight = toolkit::FontWeight::w700})})}}),
        kitGap(0, 4),
        boardText(blocker.detail, smallText(Talvo::textMuted())),
        kitGap(0, 6),
        boardText(blocker.fix, smallText(Talvo::text())),
    };
    if (blocker.player) {
        const talvo_core::PlayerFlavor flavor = *blocker.player;
        // The callbacks are copied out of the board because the handler below runs long after this
        // function has returned and the card object is gone.
        auto getPlayer = a.getPlayer;
        auto probe = a.onProbe;
        toolkit::BuildContext* context = &card.context;
        column.push_back(kitGap(0, 8));
        column.push_back(toolkit::FilledButton::make(
            {.key = toolkit::makeKey("get-player-" + std::string(talvo_core::playerFlavorName(flavor))),
             .onPressed =
                 [getPlayer, probe, context, flavor] {
                     // The coroutine is a lambda without captures, and its values go in as
                     // parameters on purpose. Parameters are copied into the coroutine's frame and
                     // last across the co_await, whereas captures would live in the lambda object,
                     // a temporary that is destroyed once this statement ends, while the dialog
                     // may still be open.
                     base::spawn(
                         [](decltype(getPlayer) get, std::function<void()> again, toolkit::BuildContext* at,
                            talvo_core::PlayerFlavor wanted) -> base::Task<void> {
                             // The dialog's task is made before it is awaited: the options the
                             // call takes by value are then no temporary of the co_await, whose
                             // string members this compiler destroyed twice as the dialog closed.
                             base::Task<bool> shown =
                                 get ? get(*at, wanted) : GetPlayerDialog::show(*at, wanted, GetPlayerOptions{});
                             const bool fetched = co_await std::move(shown);
                             // The probe is started only after the task gives true; a false result
                             // ends here and leaves the board as it was.
                             if (fetched && again) again();
                         }(getPlayer, probe, context, flavor),
                         "get player");
                 },
             .label = DeployBoard::getPlayerLabel(flavor),
             .icon = talvoIcon("download", 16, toolkit::Color(0xFFFFFFFF))}));
    }
    if (blocker.command) {
        column.push_back(kitGap(0, 8));
        column.push_back(CommandLine::make({.command = *blocker.command}));
    }
    // Section and address are independent, so the row may hold one button or two. The outer test
    // keeps a blocker with neither from getting an empty row and its gap.
    if (blocker.section || blocker.url) {
        WidgetList buttons;
        if (blocker.section) {
            const std::string place = *blocker.section;
            auto navigate = a.onNavigate;
            buttons.push_back(toolkit::TextButton::make({.key = toolkit::makeKey(keyBase + "-open-" + place),
                                                         .onPressed =
                                                             [navigate, place] {
                                                                 if (navigate) navigate(place);
                                                             },
                                                         .label = "Open " + place,
                                                         .icon = talvoIcon("arrow_forward", 15, Talvo::accent())}));
        }
        if (blocker.url) {
            const std::string url = *blocker.url;
            auto open = a.openUrl;
            buttons.push_back(toolkit::TextButton::make({.key = toolkit::makeKey(keyBase + "-web"),
                                                         .onPressed =
                                                             [open, url] {
                                                                 // A callback given by the owner takes the place of
                                                                 // the desktop's own opener; without one the desktop
                                                                 // call is spawned as a task, since a press handler
                                                                 // cannot await it.
                                                                 if (open) open(url);
                                                                 else
                                                                     base::spawn(Desktop::current().openUrl(url),
                                                                                 "open blocker help");
                                                             },
                                                         .label = "Open " + DeployBoard::hostOf(url),
                                                         .icon = talvoIcon("open_in_new", 15, Talvo::accent())}));
        }
        column.push_back(kitGap(0, 6));
        column.push_back(toolkit::Wrap::make({.spacing = 4, .children = std::move(buttons)}));
    }
    return toolkit::Padding::make(
        {.padding = toolkit::EdgeInsets::only(0, 10, 0, 0),
         .child = toolkit::Container::make(
             {.key = toolkit::makeKey(keyBase),
              .padding = toolkit::EdgeInsets::all(12),
              .decoration = toolkit::BoxDecoration{.color = Talvo::surfaceAlt(),
                                                   .border = toolkit::Border::all(Talvo::border()),
                                                   .borderRadius = toolkit::BorderRadius::circular(6)},
              .child = toolkit::Column::make(
                  {.crossAxisAlignment = toolkit::CrossAxisAlignment::start, .children = std::move(column)})})});
}

// Tells two states apart: any busy target blocks the button on every card, but only the busy
// target's own card shows the spinner and "Working…". With iosDevice busy, a ready playStore card
// keeps its "Build & upload" label and simply gets no handler.
WidgetPtr actionButton(const CardContext& card, const talvo_core::TargetReadiness& readiness,
                       const std::optional<talvo_core::Destination>& destination) {
    const DeployBoardArgs& a = card.board;
    const bool store = talvo_core::isStore(readiness.target);
    // `busy` is optional, and an empty one compares unequal to every target, so no card counts as
    // its own while nothing runs.
    const bool mine = a.busy == readiness.target;
    const bool enabled = readiness.ready() && !a.busy;
    std::function<void()> press;
    if (enabled) {
        auto deploy = a.onDeploy;
        // Readiness and destination are captured by value, so a press deploys what the card showed
        // when it was built. The destination is empty for a target that lists none, and the
        // receiver has to accept that.
        press = [deploy, readiness, destination] {
            if (deploy) deploy(readiness, destination);
        };
    }
    const toolkit::Color white(0xFFFFFFFF);
    WidgetPtr icon = mine ? toolkit::SizedBox::make(
                                {.width = 14,
                                 .height = 14,
                                 .child = toolkit::CircularProgressIndicator::make({.color = white, .strokeWidth = 2})})
                          : talvoIcon(store ? "upload" : "play_arrow", 16, white);
    return toolkit::FilledButton::make({.key = toolkit::makeKey("deploy-" + targetName(readiness.target)),
                                        .onPressed = std::move(press),
                                        .label = mine    ? "Working…"
                                                 : store ? "Build & upload"
                                                         : "Run it",
                                        .icon = std::move(icon)});
}

WidgetPtr targetCard(const CardContext& card, const talvo_core::TargetReadiness& readiness) {
    const DeployBoardArgs& a = card.board;
    const DeployTarget target = readiness.target;
    const std::string name = targetName(target);
    const bool ready = readiness.ready();
    const toolkit::Color accent = ready ? Talvo::ok() : Talvo::danger();
    // Settled once for the whole card. The menu's selection, the reason line below and the deploy
    // button all use this value; working it out separately in each could let the menu show one
    // device and the button deploy to another.
    const std::optional<talvo_core::Destination> destination = DeployBoard::effectiveDestination(readiness, a.chosen);
    const toolkit::TextTheme text = Talvo::theme().data.textTheme;

    WidgetPtr middle;
    // The status pill stands in only where there is nothing to choose from. With destinations the
    // menu takes its place, and the readiness still shows in the accent colour and in the blockers
    // further down.
    if (readiness.destinations.empty()) {
        middle = toolkit::Align::make({.alignment = toolkit::Alignment::centerLeft(),
                                       .child = StatusPill::make({.key = toolkit::makeKey("deploy-status-" + name),
                                                                  .label = DeployBoard::statusText(readiness),
                                                                  .kind = ready ? PillKind::ok : PillKind::danger})});
    } else {
        std::vector<SelectOption<std::string>> options;
        for (const auto& candidate : readiness.destinations)
            options.push_back({candidate.id, candidate.label + (candidate.usable ? "" : " — unavailable")});
        // Unusable destinations stay in the menu, marked as unavailable, and this list tells them
        // from the others. It holds copies of the ids because the menu keeps the test that
        // searches it beyond this call.
        std::vector<std::string> usable;
        for (const auto& candidate : readiness.destinations)
            if (candidate.usable) usable.push_back(candidate.id);
        auto choose = a.onChoose;
        middle = TalvoSelect<std::string>::make(
            std::move(options), destination ? std::optional<std::string>(destination->id) : std::nullopt,
            [choose, target](const std::string& id) {
                if (choose) choose(target, id);
            },
            "Choose…", !a.busy || a.busy == target,
            [usable](const std::string& id) { return std::find(usable.begin(), usable.end(), id) != usable.end(); },
            toolkit::makeKey("deploy-destination-" + name));
    }

    WidgetList column = {toolkit::Row::make(
        {.children = {
             talvoIcon(targetIcon(target), 18, accent), kitGap(10),
             toolkit::SizedBox::make(
                 {.width = 150,
                  .child = toolkit::Column::make(
                      {.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                       .children = {kitLine(std::string(talvo_core::deployTargetLabel(target)), text.titleSmall),
                                    // Two lines: the column keeps its width beside a destination's menu.
                                    kitLine(std::string(talvo_core::deployTargetDescription(target)), text.labelSmall,
                                            2)}})}),
             kitGap(10), toolkit::Expanded::make({.child = middle}), kitGap(10),
             actionButton(card, readiness, destination)}})};

    // A target without an entry in the setup map gets no setup line at all. With an entry, `next`
    // decides the rest: while a step remains the line has a rocket and a guide button, otherwise a
    // check mark alone.
    if (auto found = a.setup.find(target); found != a.setup.end()) {
        const StoreSetupProgress& progress = found->second;
        WidgetList line = {
            progress.next ? talvoIcon("rocket_launch", 14, Talvo::textMuted())
                          : talvoIcon("check_circle", 14, Talvo::ok()),
            kitGap(6),
            toolkit::Flexible::make({.child = boardText(DeployBoard::setupLine(progress), smallText(Talvo::textMuted()),
                                                        toolkit::makeKey("deploy-store-setup-" + name))}),
        };
        if (progress.next) {
            auto navigate = a.onNavigate;
            line.push_back(kitGap(6));
            line.push_back(toolkit::TextButton::make({.key = toolkit::makeKey("deploy-open-guide-" + name),
                                                      .onPressed =
                                                          [navigate] {
                                                              if (navigate) navigate("Stores");
                                                          },
                                                      .label = "Open the guide"}));
        }
        column.push_back(kitGap(0, 6));
        column.push_back(toolkit::Row::make({.children = std::move(line)}));
    }
    // The fallback in effectiveDestination picks usable destinations only, so an unusable one gets
    // here just when it was chosen explicitly. The reason then explains that choice.
    if (destination && !destination->usable && !destination->blocker.empty()) {
        column.push_back(kitGap(0, 8));
        column.push_back(
            boardText(destination->blocker, smallText(Talvo::danger()), toolkit::makeKey("deploy-reason-" + name)));
    }
    // The index keeps the keys of one target's blockers apart: the first two of playStore become
    // "blocker-playStore-0" and "blocker-playStore-1".
    for (std::size_t i = 0; i < readiness.blockers.size(); ++i)
        column.push_back(blockerTile(card, readiness.blockers[i], "blocker-" + name + "-" + std::to_string(i)));
    if (!readiness.note.empty()) {
        column.push_back(kitGap(0, 8));
        column.push_back(boardText(readiness.note, smallText(Talvo::textMuted())));
    }
    return TalvoCard::make({.key = toolkit::makeKey("deploy-card-" + name),
                            .body = toolkit::Column::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                                           .children = std::move(column)}),
                            .stripe = accent,
                            .padding = toolkit::EdgeInsets::symmetric(12, 14),
                            .margin = toolkit::EdgeInsets::only(0, 0, 0, 10)});
}

WidgetPtr appleWatchNote() {
    return toolkit::Row::make(
        {.key = toolkit::makeKey("deploy-apple-watch-note"),
         .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
         .children = {talvoIcon("info", 14, Talvo::textFaint()), kitGap(8),
                      toolkit::Expanded::make(
                          {.child = boardText(DeployBoard::kAppleWatchNote, smallText(Talvo::textFaint()))})}});
}

} // namespace

DeployBoard::~DeployBoard() = default;

// An explicit choice wins even when it is unusable; a chosen id that is no longer listed is passed
// over. With A unusable and B usable, choosing A gives A, while no choice or an unknown id gives
// B. If A were the only one and not chosen, the result would be empty.
std::optional<talvo_core::Destination>
DeployBoard::effectiveDestination(const talvo_core::TargetReadiness& readiness,
                                  const std::map<DeployTarget, std::string>& chosen) {
    if (auto found = chosen.find(readiness.target); found != chosen.end())
        for (const auto& destination : readiness.destinations)
            if (destination.id == found->second) return destination;
    for (const auto& destination : readiness.destinations)
        if (destination.usable) return destination;
    return std::nullopt;
}

// Readiness is asked first, and the count is worded only for a target that is not ready: one gives
// "1 blocker", three give "3 blockers".
std::string DeployBoard::statusText(const talvo_core::TargetReadiness& readiness) {
    if (readiness.ready()) return "Ready";
    const std::size_t count = readiness.blockers.size();
    return std::to_string(count) + (count == 1 ? " blocker" : " blockers");
}

// The missing next step, not the two counts, makes the setup done. With 3 of 7 and a next step
// "Sign" the line reads "Store setup 3 of 7 · next: Sign"; without one it reads "Store setup done
// (3 of 7)".
std::string DeployBoard::setupLine(const StoreSetupProgress& progress) {
    const std::string counts = std::to_string(progress.done) + " of " + std::to_string(progress.total);
    if (!progress.next) return "Store setup done (" + counts + ")";
    return "Store setup " + counts + " · next: " + *progress.next;
}

std::string DeployBoard::getPlayerLabel(talvo_core::PlayerFlavor flavor) {
    return std::string("Get the ") + (flavor == talvo_core::PlayerFlavor::android ? "Android" : "iOS") + " player";
}

// Falls back to the whole address when it cannot be parsed or has no host, so the button label is
// never left without its target. GLib allocates the host string, which is why it is copied into
// the result before being freed.
std::string DeployBoard::hostOf(const std::string& address) {
    char* host = nullptr;
    std::string result = address;
    if (g_uri_split(address.c_str(), G_URI_FLAGS_NONE, nullptr, nullptr, &host, nullptr, nullptr, nullptr, nullptr,
                    nullptr) &&
        host && *host)
        result = host;
    // Also right when the split failed: the pointer started as null, and g_free ignores null.
    g_free(host);
    return result;
}

WidgetPtr DeployBoard::build(toolkit::BuildContext&) const {
    const DeployBoardArgs& a = args;
    // The cards, then the note and the extra block, in one lazy list: only what is in view is built.
    const std::size_t cards = a.readiness.size();
    // With seven cards, a note and an extra block the count is nine: indices 0 to 6 are cards, 7
    // the note and 8 the extra. The item builder must follow the same order and conditions as this
    // sum.
    const std::size_t count = cards + (a.appleWatchNote ? 1 : 0) + (a.extra ? 1 : 0);
    // The list calls its item builder after this method has returned, so the builder shares
    // ownership of one copy of the arguments instead of referring to the widget's own.
    auto board = std::make_shared<DeployBoardArgs>(a);
    return toolkit::ListView::builder(
        {.key = toolkit::makeKey("deploy-board"),
         .itemCount = static_cast<int>(count),
         .itemBuilder = [board, cards](toolkit::BuildContext& itemContext, int index) -> WidgetPtr {
             const std::size_t i = static_cast<std::size_t>(index);
             CardContext card{*board, itemContext};
             if (i < cards) return targetCard(card, board->readiness[i]);
             if (i == cards && board->appleWatchNote)
                 return toolkit::Padding::make(
                     {.padding = toolkit::EdgeInsets::only(0, 10, 0, 0), .child = appleWatchNote()});
             // Whatever is neither card nor note is the extra block. Without a note it moves up to
             // the index right behind the cards, and since the count includes it only when it is
             // set, this line is not reached with a null widget.
             return toolkit::Padding::make({.padding = toolkit::EdgeInsets::only(0, 12, 0, 0), .child = board->extra});
         }});
}

} // namespace corvane
