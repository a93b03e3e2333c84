/*
 * Merges tag files, shared tags and the app's present entries into one list of tickable rows, and
 * hands back the ticked refs when the user confirms. The rows are worked out once, before the
 * dialog opens; the widget's state then keeps the ticked refs in a set that starts as the present
 * entries. A tap changes only that set. Confirming filters the rows by the set and pops the result
 * through the navigator to the caller's callback, while cancelling pops no value.
 */
#include "corvane/ui/tags/config_tags_sheet.h"

#include "base/ascii.h"
#include "corvane/ui/code/code_font.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/checkbox.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <limits>
#include <set>

namespace corvane {

// With tag files {a}, shared tags {("Card", b), ("", c)} and current entries {b, d}, the rows are
// a, Card (ref b), c and d. The current b adds no second row because its ref is already taken.
std::vector<ConfigTagsRow> configTagsRows(const std::vector<std::string>& current,
                                          const std::vector<std::string>& tagFiles,
                                          const std::vector<std::pair<std::string, std::string>>& sharedTags) {
    std::vector<ConfigTagsRow> rows;
    std::set<std::string, std::less<>> seen;
    // The first row to claim a ref keeps it, so the order of the three loops decides which name is
    // shown. Current entries must come last, or a shared tag in use would appear under its bare
    // ref instead of its name.
    auto add = [&](std::string name, std::string ref) {
        // Trimming serves only the blank test. The ref is compared and stored as given, so "a" and
        // "a " make two rows.
        if (base::trimAscii(ref).empty() || !seen.insert(ref).second) return;
        rows.push_back({std::move(name), std::move(ref)});
    };
    for (const std::string& file : tagFiles) add(file, file);
    // A shared tag without a name shows its ref, which also makes its row a single line.
    for (const auto& [name, ref] : sharedTags) add(name.empty() ? ref : name, ref);
    for (const std::string& entry : current) add(entry, entry);
    return rows;
}

namespace {

using toolkit::WidgetPtr;

struct ConfigTagsArgs {
    toolkit::KeyPtr key;
    std::vector<ConfigTagsRow> rows;
    std::vector<std::string> current;
};

class ConfigTags final : public toolkit::StatefulWidgetOf<ConfigTags, ConfigTagsArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~ConfigTags() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

class ConfigTagsState final : public toolkit::State<ConfigTags> {
public:
    // Seeded once, so later rebuilds keep the user's ticks. A blank current entry lands in the set
    // too but has no row, so it is not in the result.
    void initState() override { ticked_.insert(widget().args.current.begin(), widget().args.current.end()); }
    WidgetPtr build(toolkit::BuildContext& context) override;

private:
    // erase reports 0 when the ref was not ticked, and only then is it inserted; one call
    // therefore flips the tick either way.
    void toggle(const std::string& ref) {
        setState([&] {
            if (!ticked_.erase(ref)) ticked_.insert(ref);
        });
    }
    WidgetPtr row(const ConfigTagsRow& row) {
        const bool on = ticked_.contains(row.ref);
        toolkit::WidgetList lines = {kitLine(row.name, {.color = Talvo::text(), .fontSize = 13})};
        // Tag files and plain current entries have the same name and ref; the second line would
        // only repeat the first.
        if (row.ref != row.name)
            lines.push_back(kitLine(
                row.ref, {.color = Talvo::textMuted(), .fontSize = 11, .fontFamily = std::string(kCodeFontFamily)}));
        // The detector around the row does the toggling and the checkbox is made non-interactive.
        // If both reacted to one tap, the ref would flip twice and end where it began. The
        // closures copy the ref, so they do not depend on the row object.
        return toolkit::GestureDetector::make(
            {.key = toolkit::makeKey("tags-config-" + row.ref),
             .onTap = [this, ref = row.ref] { toggle(ref); },
             .behavior = toolkit::HitTestBehavior::opaque, // the whole row takes the tap
             .child = toolkit::Container::make(
                 {.padding = toolkit::EdgeInsets::symmetric(0, 3),
                  .child = toolkit::Row::make(
                      {.children = {
                           toolkit::Checkbox::make(
                               {.value = on,
                                .onChanged = [this, ref = row.ref](std::optional<bool>) { toggle(ref); },
                                .interactive = false}),
                           kitGap(6),
                           toolkit::Expanded::make({.child = toolkit::Column::make(
                                                        {.mainAxisSize = toolkit::MainAxisSize::min,
                                                         .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                                         .children = std::move(lines)})})}})})});
    }
    // Sorted by ref, not in the order shown, so it can't serve as the result directly.
    std::set<std::string> ticked_;
};

ConfigTags::~ConfigTags() = default;

std::unique_ptr<toolkit::State<>> ConfigTags::createState() const { return std::make_unique<ConfigTagsState>(); }

WidgetPtr ConfigTagsState::build(toolkit::BuildContext&) {
    const toolkit::TextStyle small = {.color = Talvo::textMuted(), .fontSize = 12, .height = 1.35};
    toolkit::WidgetList column = {
        toolkit::Text::make({.text = "Its own tags/ folder is always in. Tick a file or a shared tag to add it to "
                                     "the app's <config tags>.",
                             .style = small}),
        kitGap(0, 10)};
    if (widget().args.rows.empty()) {
        column.push_back(toolkit::Text::make({.key = toolkit::makeKey("tags-config-none"),
                                              .text = "No tags files or shared tags yet.",
                                              .style = {.color = Talvo::textMuted(), .fontSize = 12}}));
    } else {
        toolkit::WidgetList rows;
        for (const ConfigTagsRow& each : widget().args.rows) rows.push_back(row(each));
        // Up to 420 high the list takes its own height; beyond that it scrolls, which keeps the
        // buttons in reach.
        column.push_back(toolkit::ConstrainedBox::make(
            {.constraints = toolkit::BoxConstraints(0, std::numeric_limits<double>::infinity(), 0, 420),
             .child = toolkit::SingleChildScrollView::make(
                 {.key = toolkit::makeKey("tags-config-rows"),
                  .child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                                  .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                                  .children = std::move(rows)})})}));
    }
    // Walks the rows rather than the set to keep the order shown: rows b, a, both ticked, give {b,
    // a}. With nothing ticked the result is an empty list, which the caller can tell from the none
    // of a cancelled sheet.
    auto use = [this] {
        std::vector<std::string> refs;
        for (const ConfigTagsRow& each : widget().args.rows)
            if (ticked_.contains(each.ref)) refs.push_back(each.ref);
        if (auto* navigator = toolkit::Navigator::of(context())) navigator->pop(std::move(refs));
    };
    return toolkit::AlertDialog::make(
        {.title = toolkit::Text::make({.text = "Tags This App Uses", .style = Talvo::theme().dialogTitle}),
         .content = toolkit::SizedBox::make(
             {.width = 420,
              .child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                              .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                              .children = std::move(column)})}),
         .actions = {toolkit::TextButton::make({.key = toolkit::makeKey("tags-config-cancel"),
                                                .onPressed =
                                                    [this] {
                                                        if (auto* navigator = toolkit::Navigator::of(context()))
                                                            navigator->pop();
                                                    },
                                                .label = "Cancel"}),
                     toolkit::FilledButton::make(
                         {.key = toolkit::makeKey("tags-config-yes"), .onPressed = use, .label = "Use These"})}});
}

} // namespace

void showConfigTagsSheet(toolkit::BuildContext& context, std::vector<std::string> current,
                         std::vector<std::string> tagFiles, std::vector<std::pair<std::string, std::string>> sharedTags,
                         std::function<void(std::optional<std::vector<std::string>>)> closed) {
    // Must run before the dialog is set up below, where `current` is moved into the builder.
    std::vector<ConfigTagsRow> rows = configTagsRows(current, tagFiles, sharedTags);
    toolkit::showDialog<std::vector<std::string>>(
        context,
        {.builder = [rows = std::move(rows), current = std::move(current)](
                        toolkit::BuildContext&) { return ConfigTags::make({.rows = rows, .current = current}); },
         .settings = {.name = "tags-config"}},
        [closed = std::move(closed)](std::optional<std::vector<std::string>> refs) {
            // An empty `closed` is accepted; the choice is then dropped.
            if (closed) closed(std::move(refs));
        });
}

} // namespace corvane
