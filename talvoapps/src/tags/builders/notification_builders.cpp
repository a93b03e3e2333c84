/*
 * Turns a `notification` tag into its element and binds that builder in the tag registry by name.
 * The attributes and key are worked out once, when the tag's builder is requested.
 */
#include "talvoapps/src/tags/builders/notification_builders.h"

#include "talvoapps/src/services/notification_element.h"
#include "talvoapps/src/tags/tag_registry.h"

#include <cstdint>

namespace talvoapps {

BuiltBuilder NotificationBuilders::buildNotification(const TagDataPtr& record, int, int, const ChildRenderer&) {
    NotificationElementArgs args;
    for (const auto& [name, value] : record->attributes) args.attributes.emplace(name, value);
    std::string name;
    // The first attribute found names the key: id "a" gives "notification_a", even with a `tag`
    // present.
    if (auto id = args.attributes.find("id"); id != args.attributes.end()) name = id->second;
    else if (auto tag = args.attributes.find("tag"); tag != args.attributes.end()) name = tag->second;
    else name = std::to_string(reinterpret_cast<std::uintptr_t>(record.get()));
    args.key = toolkit::makeKey("notification_" + name);
    // The closure holds its own copy of the arguments, not the record.
    return [args](std::vector<toolkit::WidgetPtr>) { return NotificationElement::make(args); };
}

void NotificationBuilders::install() {
    TagRegistry::rebindBuilder("NotificationBuilders::buildNotification", &buildNotification);
}

} // namespace talvoapps
