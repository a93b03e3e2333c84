/*
 * Decides, by tag name, whether the preview draws a placeholder or lets the tag's own builder run.
 * Installing hands builderFor to the tag manager's build services; builderFor consults two small
 * name tables and the recorder probe, and its answer is either an empty builder, meaning no
 * replacement, or a closure that makes the replacement widget. The probe is the state shared
 * across calls, so a probe set later changes the answers given for the microphone from then on.
 */
#include "talvoapps/src/tags/builders/native_placeholder.h"

#include "talvoapps/src/controls/language/ryx_run_once.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/styles/icon_manager.h"

#include "base/hook.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <array>

namespace talvoapps {

using namespace toolkit;

namespace {

struct PlaceholderRow {
    std::string_view tag;
    std::string_view icon;
    double height; // logical pixels
};

// The camera and the QR scanners are not here: their own builders show their own placeholder
// where the platform has no camera, and run where it has one.
constexpr std::array<PlaceholderRow, 3> kPlaceholders = {{
    {"mic", "mic outlined", 80},
    {"ad", "campaign outlined", 56},
    {"banner-ad", "campaign outlined", 56},
}};

// Device-only elements that get no placeholder of their own.
constexpr std::array<std::string_view, 3> kWithoutPlaceholder = {"notification", "shake", "accelerometer"};

// Built on first use, so it can be set or read during start-up in whatever order. The default
// answers false, which keeps the microphone on its placeholder until a probe is set.
base::Hook<bool()>& recorderProbe() {
    static base::Hook<bool()> hook("NativePlaceholder recorder probe", [] { return false; });
    return hook;
}

// The pointer refers to the constant table, so it stays valid for the whole run; null means the
// tag has no box of its own.
const PlaceholderRow* rowOf(std::string_view tag) {
    for (const PlaceholderRow& row : kPlaceholders)
        if (row.tag == tag) return &row;
    return nullptr;
}

bool withoutPlaceholder(std::string_view tag) {
    for (std::string_view name : kWithoutPlaceholder)
        if (name == tag) return true;
    return false;
}

} // namespace

NativePlaceholder::~NativePlaceholder() = default;

void NativePlaceholder::setRecorderProbe(std::function<bool()> probe) { recorderProbe().set(std::move(probe)); }

BuiltBuilder NativePlaceholder::builderFor(std::string_view tag) {
    const PlaceholderRow* row = rowOf(tag);
    // A name in neither table gets the empty builder and leaves without a report.
    if (!row && !withoutPlaceholder(tag)) return {};
    // The microphone records for real where a recorder is found.
    if (tag == "mic" && recorderProbe().get()()) return {};
    // The report comes after the recorder check, so a microphone that really records is not
    // reported, and before the next return, so the shake sensors are reported although their own
    // builders run.
    if (RyxRunOnce::first("NativePlaceholder", tag))
        RyxWarnings::warn(RyxWarningKind::preview, "<" + std::string(tag) +
                                                       "> needs a device: preview shows a placeholder. Check it "
                                                       "with talvo run.");
    if (tag == "shake" || tag == "accelerometer") return {};
    // A listed name without a row gets this far just for `notification`, which becomes an empty
    // box.
    if (!row) return [](std::vector<WidgetPtr>) { return SizedBox::shrink(); };
    // The table's views are copied into strings that the closure owns; the children handed to the
    // builder are dropped.
    NativePlaceholderArgs args{.tag = std::string(row->tag), .icon = std::string(row->icon), .height = row->height};
    return [args = std::move(args)](std::vector<WidgetPtr>) { return NativePlaceholder::make(args); };
}

void NativePlaceholder::install() { TagManager::buildServices().placeholderBuilder = &NativePlaceholder::builderFor; }

WidgetPtr NativePlaceholder::build(BuildContext& context) const {
    const bool dark = Theme::of(context).brightness == Brightness::dark;
    const Color ink = dark ? Color(0x99FFFFFF) : Color(0x8A000000);
    WidgetPtr label = Text::make({.text = "<" + args.tag + "> runs on a device (talvo run)",
                                  .style = {.color = ink, .fontSize = 12},
                                  .softWrap = false,
                                  .overflow = TextOverflow::ellipsis,
                                  .maxLines = 1});
    // Flexible limits the label to the width left beside the icon and the gap, which is what lets
    // the ellipsis take effect in a narrow box.
    WidgetPtr row = Row::make({
        .mainAxisSize = MainAxisSize::min,
        .children = {IconManager::getIcon(args.icon, {.color = ink, .size = 18}), SizedBox::make({.width = 8}),
                     Flexible::make({.child = std::move(label)})},
    });
    // The border takes 35 % of the ink's own opacity: in the dark theme 0.6 becomes 0.21.
    return Container::make({
        .key = makeKey("native-placeholder-" + args.tag),
        .alignment = Alignment::center(),
        .decoration = BoxDecoration{.color = dark ? Color(0x14FFFFFF) : Color(0x0F000000),
                                    .border = Border::all(ink.withOpacity(ink.opacity() * 0.35)),
                                    .borderRadius = BorderRadius::circular(8)},
        .width = kInfinity,
        .height = args.height,
        .child = std::move(row),
    });
}

} // namespace talvoapps
