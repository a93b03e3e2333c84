#pragma once

// The `notification` tag: the notification element with the tag's attributes.

#include "talvoapps/src/controls/records/tag_builder.h"

namespace talvoapps::NotificationBuilders {

/// The element keyed "notification_" and its `id`, else its `tag`, else the tag data's identity.
BuiltBuilder buildNotification(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

void install();

} // namespace talvoapps::NotificationBuilders
