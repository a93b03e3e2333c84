#pragma once

// MyComponentsSection: the "Your tags" section of the tag palette: a collapsible header with the
// number of tiles and a "+" menu (new tag, add by code, the tags the app uses), then small tiles
// for the open app's own tags and for every component of the user's store, each with a menu to
// edit, share, update, rename or remove it. It follows the store's list. The section heads a lazy
// list of rows of tiles, and what the palette shows below it follows in the same list, so only the
// rows in view are built. Loop-thread only.

#include "talvo_core/src/checker/user_tag_files.h"
#include "talvo_core/src/components/component_library.h"
#include "toolkit/scrolling/lazy_list.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class UserComponents;

/// What a tile's menu asks for.
enum class ComponentAction { edit, share, update, rename, remove };

struct MyComponentsSectionArgs {
    toolkit::KeyPtr key;
    std::vector<talvo_core::FoundTag> appTagList; ///< the open app's own tags, in order
    std::function<void(const talvo_core::TagDefinition&)> onInsertAppTag;
    /// Opens a file of the app; it is given the file as `appTagList` names it.
    std::function<void(const std::string& file)> onOpenFile;
    std::function<void()> onConfigTags;
    std::shared_ptr<UserComponents> components;
    std::function<void(const talvo_core::UserComponent&)> onInsertComponent;
    std::function<void()> onNewTag;
    std::function<void(const talvo_core::UserComponent&)> onEditTag;
    int tilesPerRow = 3;
    /// The items that follow the section in its list (the palette's groups), built as they come
    /// into view.
    int afterCount = 0;
    toolkit::IndexedWidgetBuilder after;
};

class MyComponentsSection final : public toolkit::StatefulWidgetOf<MyComponentsSection, MyComponentsSectionArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~MyComponentsSection() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// The tile's component for one of the app's own tags.
    static talvo_core::UserComponent appTagComponent(const talvo_core::FoundTag& tag);
    /// The app's own tags that get a tile of their own: not one whose definition a tag of the
    /// store holds as it is (inserted from the store, it would show as a second, identical tile).
    static std::vector<talvo_core::FoundTag> ownTagsShown(const std::vector<talvo_core::FoundTag>& appTags,
                                                          const std::vector<talvo_core::UserComponent>& stored);
    /// The remove confirmation's text for `component`.
    static std::string removeText(const talvo_core::UserComponent& component);
};

} // namespace corvane
