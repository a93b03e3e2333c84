#include "talvoapps/src/assembly/talvo_widget.h"

namespace talvoapps {

TalvoWidgetArgs talvoWidgetArgsOf(const MarkupNode& element) {
    TalvoWidgetArgs args{.tag = element.name, .attributes = element.attributes};
    for (const MarkupNode& child : element.children) {
        if (child.kind != MarkupNode::Kind::element) continue;
        auto record = std::make_shared<TagData>();
        record->tag = child.name;
        record->attributes = child.attributes;
        record->text = child.textContent();
        args.children.push_back(std::move(record));
    }
    return args;
}

} // namespace talvoapps
