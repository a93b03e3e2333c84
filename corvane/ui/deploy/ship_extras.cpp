/*
 * Lays out the doors, the release card and the upload option for the open app, and picks the
 * releases the card lists. The state redraws whenever the controller notifies its listeners, and
 * each build reads the session, releases and store messages afresh from the controller, so the
 * state keeps nothing of its own but the listener handle. The doors hand over to the callbacks of
 * the shared ShipDoors, looked up at the press. The card's rows come from ShipExtras::onTheirWay,
 * a filter over the controller's releases, and without rows there is no card.
 */
#include "corvane/ui/deploy/ship_extras.h"

#include "corvane/models/corvane_controller.h"
#include "corvane/services/projects/store_records.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/text.h"

#include <glib.h>

namespace corvane {

using toolkit::WidgetPtr;

namespace {

/// "10:42" of an ISO 8601 time, in local time; empty when it does not read.
std::string timeOfDay(const std::string& iso) {
    // No default zone is passed, so GLib refuses a time without a zone or offset of its own and
    // the result is empty. Both date objects are references owned here and must be released;
    // g_free accepts the null text left by a failed conversion.
    GDateTime* utc = g_date_time_new_from_iso8601(iso.c_str(), nullptr);
    if (!utc) return {};
    GDateTime* local = g_date_time_to_local(utc);
    gchar* text = local ? g_date_time_format(local, "%X") : nullptr;
    std::string out = text ? text : "";
    g_free(text);
    if (local) g_date_time_unref(local);
    g_date_time_unref(utc);
    return out;
}

/// "ios", "android" or "wear".
std::string targetWord(talvo_core::StoreTarget target) {
    switch (target) {
    case talvo_core::StoreTarget::ios: return "ios";
    case talvo_core::StoreTarget::android: return "android";
    case talvo_core::StoreTarget::wear: return "wear";
    }
    // Reached only by a value outside the enumerators.
    return "android";
}

// Live and approved share the ok kind and a rejection is danger; any other status, including one
// added later, comes out neutral.
PillKind pillOf(ReleaseStatus status) {
    if (status == ReleaseStatus::live || status == ReleaseStatus::approved) return PillKind::ok;
    if (status == ReleaseStatus::rejected) return PillKind::danger;
    return PillKind::neutral;
}

class ShipExtrasState final : public toolkit::State<ShipExtras> {
public:
    void initState() override {
        // Any notification rebuilds the whole widget, so the doors and the card follow the session
        // and releases they read from the controller. Without a controller there is nothing to
        // follow.
        if (widget().args.controller) watch_ = base::ListenerHandle(*widget().args.controller, [this] { setState(); });
    }
    // Giving up the handle ends the subscription with the state, so a later notification cannot
    // call setState on a state that is gone.
    void dispose() override { watch_ = {}; }

    // Two tests are needed here and in the next two methods: the shared pointer may be null, and
    // calling a std::function left unset would throw.
    void openStoreKit(toolkit::BuildContext& context, bool review) const {
        if (const auto& doors = widget().args.doors; doors && doors->storeKit) doors->storeKit(context, review);
    }
    // Reads the audits at the press, so the sheet gets those of the current widget and not those
    // of the build that made the button.
    void openPages(toolkit::BuildContext& context) const {
        if (const auto& doors = widget().args.doors; doors && doors->pages) doors->pages(context, widget().args.audits);
    }
    void openStoreForms(toolkit::BuildContext& context, const talvo_core::StoreAuditReport& report) const {
        if (const auto& doors = widget().args.doors; doors && doors->storeForms) doors->storeForms(context, report);
    }
    WidgetPtr build(toolkit::BuildContext& context) override;

private:
    WidgetPtr onTheirWay(CorvaneController& controller);
    base::ListenerHandle watch_;
};

// Gives null when no app is open or none of its releases qualify; build relies on that to leave
// the card out.
WidgetPtr ShipExtrasState::onTheirWay(CorvaneController& controller) {
    if (!controller.session()) return nullptr;
    const std::vector<Release> rows = ShipExtras::onTheirWay(controller.releases(), controller.session()->app().id);
    if (rows.empty()) return nullptr;
    toolkit::WidgetList heading = {
        toolkit::Text::make(
            {.text = "In the stores",
             .style = {.color = Talvo::text(), .fontSize = 14, .fontWeight = toolkit::FontWeight::w600}}),
        toolkit::Spacer::make({})};
    if (controller.releasesCheckedAt())
        heading.push_back(toolkit::Text::make({.key = toolkit::makeKey("releases-checked"),
                                               .text = "checked " + timeOfDay(*controller.releasesCheckedAt()),
                                               .style = {.color = Talvo::textMuted(), .fontSize = 11.5}}));
    // The press comes after this method has returned, so the callback holds the controller's
    // address, which must stay valid as long as the button.
    CorvaneController* c = &controller;
    heading.push_back(
        toolkit::TextButton::make({.key = toolkit::makeKey("releases-check"),
                                   .onPressed = [c] { base::spawn(c->checkReleases(), "check releases"); },
                                   .label = "Check now"}));
    toolkit::WidgetList lines = {toolkit::Row::make({.children = std::move(heading)})};
    for (const Release& release : rows) {
        // A store message held under the release's id replaces the version text; without one,
        // version 1.4 with build 27 reads "1.4 (27)".
        auto message = controller.storeMessages().find(release.id);
        const std::string said = message != controller.storeMessages().end()
                                     ? message->second
                                     : release.versionName + " (" + std::to_string(release.buildNumber) + ")";
        lines.push_back(toolkit::Padding::make({
            .padding = toolkit::EdgeInsets::only(0, 8),
            .child = toolkit::Row::make({
                .key = toolkit::makeKey("release-row-" + release.id),
                .children =
                    {talvoIcon(release.platform == talvo_core::AppPlatform::ios ? "phone_iphone" : "shop", 18,
                               Talvo::textMuted()),
                     kitGap(8),
                     StatusPill::make({.label = std::string(labelOf(release.status)), .kind = pillOf(release.status)}),
                     kitGap(10),
                     toolkit::Expanded::make({.child = kitLine(said, {.color = Talvo::text(), .fontSize = 12.5}, 2)})},
            }),
        }));
    }
    return TalvoCard::make({.key = toolkit::makeKey("releases-on-their-way"),
                            .body = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                                           .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                                           .children = std::move(lines)}),
                            .margin = toolkit::EdgeInsets::only(0, 12)});
}

// Without a controller or an open session the doors and the card are both left out, but the option
// still shows, as it is tested on its own.
WidgetPtr ShipExtrasState::build(toolkit::BuildContext& context) {
    CorvaneController* controller = widget().args.controller;
    toolkit::WidgetList column;
    if (controller && controller->session()) {
        toolkit::BuildContext* at = &context;
        toolkit::WidgetList doors = {
            toolkit::OutlinedButton::make({.key = toolkit::makeKey("store-kit-open"),
                                           .onPressed = [this, at] { openStoreKit(*at, false); },
                                           .label = "Store kit",
                                           .icon = talvoIcon("storefront", 16, Talvo::text())}),
            toolkit::OutlinedButton::make({.key = toolkit::makeKey("store-review-open"),
                                           .onPressed = [this, at] { openStoreKit(*at, true); },
                                           .label = "Send for review"}),
            toolkit::OutlinedButton::make({.key = toolkit::makeKey("app-pages-open"),
                                           .onPressed = [this, at] { openPages(*at); },
                                           .label = "Privacy policy and support page",
                                           .icon = talvoIcon("policy", 16, Talvo::text())}),
        };
        for (const auto& [target, report] : widget().args.audits) {
            // Copied for the callback, because `report` refers into the widget's map, which may be
            // gone by the press if the widget was replaced meanwhile.
            const talvo_core::StoreAuditReport shown = report;
            doors.push_back(toolkit::OutlinedButton::make(
                {.key = toolkit::makeKey("store-forms-" + targetWord(target)),
                 .onPressed = [this, at, shown] { openStoreForms(*at, shown); },
                 .label = "Store forms · " + std::string(talvo_core::storeLabel(target))}));
        }
        column.push_back(toolkit::Wrap::make({.spacing = 8, .runSpacing = 8, .children = std::move(doors)}));
        if (WidgetPtr card = onTheirWay(*controller)) column.push_back(std::move(card));
    }
    if (widget().args.options) {
        column.push_back(kitGap(0, 12));
        column.push_back(widget().args.options);
    }
    return toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                  .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                  .children = std::move(column)});
}

} // namespace

ShipExtras::~ShipExtras() = default;

std::unique_ptr<toolkit::State<>> ShipExtras::createState() const { return std::make_unique<ShipExtrasState>(); }

// Gathers finished and followed releases of the app, then keeps one per platform. For example, a
// live iOS release created at 5, a live Android one and a followed iOS one created at 9 give the
// followed iOS release first, then the Android one.
std::vector<Release> ShipExtras::onTheirWay(const std::vector<Release>& releases, const std::string& appId) {
    std::vector<Release> finished;
    for (const Release& release : releases)
        if (release.projectId == appId &&
            (release.status == ReleaseStatus::live || release.status == ReleaseStatus::rejected))
            finished.push_back(release);
    // A release that is in both lists does no harm: its second meeting has an equal createdAt and
    // changes nothing.
    std::vector<Release> followed;
    for (const Release& release : watched(releases))
        if (release.projectId == appId) followed.push_back(release);
    std::vector<Release> places;
    for (const auto* list : {&finished, &followed}) {
        for (const Release& release : *list) {
            auto place = std::find_if(places.begin(), places.end(),
                                      [&](const Release& held) { return held.platform == release.platform; });
            if (place == places.end()) {
                // The first release met opens its platform's slot. A later one takes the slot over
                // in place only when strictly newer, so the order holds and a tie keeps the
                // finished release.
                places.push_back(release);
            } else if (place->createdAt < release.createdAt) {
                *place = release;
            }
        }
    }
    return places;
}

} // namespace corvane
