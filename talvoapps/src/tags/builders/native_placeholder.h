#pragma once

// NativePlaceholder: what the preview shows in place of an element that needs a phone's hardware
// or services (the microphone, ads): a framed box of about the element's height saying that it
// runs on a device (the camera and the QR scanner show placeholders of their own). `builderFor` is
// asked for every name of the tag table before the tag's own builder; `notification` takes no
// room, and the shake sensors keep their own builders. Each such name is reported once per run of an app. UI thread
// only.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <string>
#include <string_view>

namespace talvoapps {

struct NativePlaceholderArgs {
    std::string tag;   ///< the element name shown in the box
    std::string icon;  ///< an icon text of the icon font
    double height = 0; ///< logical pixels
};

class NativePlaceholder final : public toolkit::StatelessWidgetOf<NativePlaceholder, NativePlaceholderArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~NativePlaceholder() override;

    /// The builder that replaces the element's own in the preview, or none (the own builder runs).
    static BuiltBuilder builderFor(std::string_view tag);
    /// Whether a recorder is available: the microphone then records for real and gets no
    /// placeholder. None (the default) counts as no recorder.
    static void setRecorderProbe(std::function<bool()> probe);
    /// Puts `builderFor` into the tag lookup.
    static void install();

    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "NativePlaceholder"; }
};

} // namespace talvoapps
