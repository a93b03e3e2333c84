#pragma once

// The notification element (`notification`): on mounting it may ask for permission, schedule one
// local notification, register the push token at a server and take the tap that launched the
// app; while mounted it runs `on-receive` for each notification arriving and `on-tap` for each one
// tapped, with the payload's values written into the action. It draws nothing.
//
// A payload's values are outside input: each value's text is written so that it can never end a
// statement or begin a reference or command (";", line breaks, "$", "#", "@", quotes and "\" are
// percent-encoded), so "file:/$notify.data.user.id" still gives "file:/7" but no payload adds a
// statement.
//
// UI thread only.

#include "talvoapps/src/controls/device/notification_service.h"
#include "talvoapps/src/controls/records/tag_builder.h"

#include "base/value.h"
#include "toolkit/widgets/widget_of.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

struct NotificationElementArgs {
    toolkit::KeyPtr key;
    std::map<std::string, std::string, std::less<>> attributes;
};

class NotificationElement final : public toolkit::StatefulWidgetOf<NotificationElement, NotificationElementArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~NotificationElement() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "NotificationElement"; }
};

namespace NotificationBuilders {

/// The action with "$notify.title", "$notify.body" and every "$notify.data.<key>" (longest key
/// first) replaced by the payload's values, each made safe as said above.
std::string substituteNotifyVars(std::string_view action, const NotificationPayload& payload);
/// Dotted keys under `prefix` for every value, maps flattened in their turn; nesting stops at a
/// depth of 32 (deeper maps are left out).
std::map<std::string, base::Value> flattenNotifyData(const base::Value& data, const std::string& prefix);
/// A value's text as it goes into an action.
std::string actionText(const base::Value& value);
/// When an `at` of an ISO date-time or "H:mm" ("HH:mm") falls, seen at the local time `now`: an
/// hour and minute give today at that time, the next day once it is past (25:00 rolls over).
std::optional<RyxDateTime> scheduleAt(std::string_view at, const RyxDateTime& now);

} // namespace NotificationBuilders

} // namespace talvoapps
