/*
 * Builds the dialog shown when an app has gone live in a store and saves its share card as a PNG.
 * `show()` frames a `LiveSheet` and opens it; the sheet's state draws the card under a repaint
 * boundary whose global key lets the saving code find the rendered card again. A press on the save
 * button runs `saveCard()`, which waits for a frame to end, and then `writeCard()` turns the card
 * into pixels, encodes them and writes the file. Success puts the path into `saved_`, and the
 * rebuild shows it under the card.
 */
#include "corvane/ui/apps/live_sheet.h"

#include "base/files.h"
#include "base/log.h"
#include "corvane/ui/kit/chrome_services.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/shell_capture.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/png_encoder.h"
#include "toolkit/painting/shader.h"
#include "toolkit/rendering/proxy_box.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <filesystem>

namespace corvane {

using toolkit::Color;
using toolkit::EdgeInsets;
using toolkit::WidgetPtr;

namespace {

// Picture pixels per logical pixel: the card, 300 wide in the layout, is saved 900 pixels wide, so
// that it stays sharp where it is shared.
constexpr double kCardPixelRatio = 3;

// The card's icon slot. Both results are 64 by 64 with the same corners, so the row is laid out
// alike with or without an icon. The file is looked up at each build, so an icon that appears
// later is picked up by the next rebuild.
WidgetPtr cardIcon(const std::optional<std::string>& iconPath) {
    // With an error code the check answers false instead of throwing, so an unreadable path ends
    // in the placeholder and no exception leaves `build()`.
    std::error_code error;
    if (iconPath && std::filesystem::is_regular_file(*iconPath, error))
        return toolkit::ClipRRect::make(
            {.borderRadius = toolkit::BorderRadius::circular(14),
             .child = toolkit::ImageWidget::make(
                 {.path = *iconPath, .width = 64, .height = 64, .fit = toolkit::BoxFit::cover})});
    // Reached with no path, a missing file or a path that names a folder. The translucent white
    // lets the card's gradient show through.
    return toolkit::Container::make({
        .alignment = toolkit::Alignment::center(),
        .decoration = toolkit::BoxDecoration{.color = Color(0xFFFFFFFF).withOpacity(0.12),
                                             .borderRadius = toolkit::BorderRadius::circular(14)},
        .width = 64,
        .height = 64,
        .child = talvoIcon("apps", 30, Color(0xFFFFFFFF), toolkit::makeKey("went-live-placeholder")),
    });
}

// Keeps what has to survive a rebuild: the card's key, the path of the last saved card and the
// token that tells a waiting callback whether the sheet still exists.
class LiveSheetState final : public toolkit::State<LiveSheet> {
public:
    // The state holds the only strong reference, so this reset expires the weak one in a callback
    // still queued for the end of a frame.
    void dispose() override { alive_.reset(); }
    WidgetPtr build(toolkit::BuildContext&) override;

private:
    void saveCard();
    void writeCard();

    // Made once per state, not in `build()`: a new key at each build would give the card a new
    // identity every time, and a key read before a rebuild would no longer lead to it.
    std::shared_ptr<toolkit::GlobalKey<>> cardKey_ = toolkit::makeGlobalKey("share-card");
    // Empty until the first successful save. A later save that fails leaves the earlier path on
    // show.
    std::optional<std::string> saved_;
    // Its lifetime is the signal; the bool's value is not read.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The card is drawn after the frame being drawn has ended, so that it is laid out and painted.
void LiveSheetState::saveCard() {
    // `writeCard()` dereferences the folder without asking again, so a sheet without one has to
    // stop here, as does one whose card is not mounted.
    if (!widget().args.cardFolder || !cardKey_->currentElement()) return;
    toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
    if (!scheduler) return;
    // Has to be weak: a shared copy inside the callback would keep the token alive past
    // `dispose()`, and the check below would pass for a state that is gone.
    std::weak_ptr<bool> shown = alive_;
    scheduler->addPostFrameCallback([this, shown] {
        // The token is tested before anything is reached through `this`, which may be dangling by
        // the time the frame ends.
        if (!shown.expired()) writeCard();
    });
    // The callback runs at the end of a frame, and an idle sheet may have none coming, so one is
    // asked for.
    scheduler->scheduleFrame();
}

// Runs after a frame, from the callback above. Each step that fails returns early and leaves
// `saved_` as it was; a failed write is also logged.
void LiveSheetState::writeCard() {
    // Looked up afresh, because the frame just drawn may have removed the card that `saveCard()`
    // saw.
    toolkit::Element* element = cardKey_->currentElement();
    // `toImage()` belongs to the repaint boundary, so the general render object is cast; a missing
    // element and another kind of object both end as null.
    auto* boundary = element ? dynamic_cast<toolkit::RenderRepaintBoundary*>(element->findRenderObject()) : nullptr;
    if (!boundary) return;
    toolkit::Image picture = boundary->toImage(kCardPixelRatio);
    if (picture.isNull()) return;
    std::vector<std::uint8_t> png;
    try {
        // The size passed is the picture's own, already scaled. When the icon is the tallest item,
        // the card is 20 + 64 + 20 = 104 high, so 300 by 104 becomes 900 by 312.
        png = toolkit::encodePng(picture.toRgba(), static_cast<std::uint32_t>(picture.width()),
                                 static_cast<std::uint32_t>(picture.height()));
    } catch (const std::exception&) {
        // Caught here so that an encoder error does not escape into the scheduler that runs this
        // callback.
        return;
    }
    if (png.empty()) return;
    const std::filesystem::path folder = *widget().args.cardFolder;
    // The name depends on the store alone: saving again replaces the earlier card, while the cards
    // of the two stores stand side by side.
    const std::filesystem::path file = folder / LiveSheet::cardFileName(widget().args.storeName);
    std::error_code error;
    // The error is not read, since a folder that could not be made also makes the write below
    // fail, and that failure is logged.
    std::filesystem::create_directories(folder, error);
    // The view carries an explicit length, so zero bytes inside the PNG do not cut it short. It
    // borrows from `png`, which lives until the write has returned.
    const base::Status written =
        base::writeFileAtomic(file, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    if (!written.ok()) {
        base::log("LiveSheet", "The share card was not saved: " + written.error().message);
        return;
    }
    setState([&] { saved_ = file.string(); });
}

// Puts the sheet together in three steps, card, buttons, column, because the save button and the
// saved line come and go with the arguments and the state.
WidgetPtr LiveSheetState::build(toolkit::BuildContext&) {
    const LiveSheetArgs& a = widget().args;
    const toolkit::TextTheme text = Talvo::theme().data.textTheme;
    // The key sits on the boundary itself, so that its render object is the one `writeCard()`
    // casts to, and the picture holds the card without the dialog around it.
    WidgetPtr card = toolkit::RepaintBoundary::make({
        .key = cardKey_,
        .child = toolkit::Container::make({
            .padding = EdgeInsets::all(20),
            .decoration = toolkit::BoxDecoration{.gradient = std::make_shared<toolkit::LinearGradient>(
                                                     toolkit::Alignment::centerLeft(), toolkit::Alignment::centerRight(),
                                                     std::vector<Color>{Color(0xFF1B2B3A), Color(0xFF16413D)}),
                                                 .borderRadius = toolkit::BorderRadius::circular(18)},
            .width = 300,
            .child = toolkit::Row::make({.children = {
                                             cardIcon(a.iconPath),
                                             toolkit::SizedBox::make({.width = 14}),
                                             toolkit::Expanded::make({.child = toolkit::Column::make({
                                                                          .mainAxisSize = toolkit::MainAxisSize::min,
                                                                          .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                                                          .children =
                                                                              {
                                                                                  toolkit::Text::make({.text = a.appName,
                                                                                                       .style = {.color = Color(0xFFFFFFFF),
                                                                                                                 .fontSize = 18,
                                                                                                                 .fontWeight = toolkit::FontWeight::bold},
                                                                                                       .overflow = toolkit::TextOverflow::ellipsis,
                                                                                                       .maxLines = 2}),
                                                                                  toolkit::SizedBox::make({.height = 4}),
                                                                                  toolkit::Text::make({.text = "Now on " + a.storeName,
                                                                                                       .style = {.color = Color(0xFF7FE3D6), .fontSize = 13}}),
                                                                              },
                                                                      })}),
                                         }}),
        }),
    });
    toolkit::WidgetList buttons;
    // Copied for the handlers: `a` refers to the current widget's arguments, which may be replaced
    // while a button still holds its handler.
    const std::string url = a.storeUrl;
    // The address arrives with the arguments and is therefore passed on as `data`; the community
    // invite below is the program's own and goes as `program`.
    buttons.push_back(
        toolkit::FilledButton::make({.key = toolkit::makeKey("went-live-open"),
                                     .onPressed = [url] { ChromeServices::openUrl()(url, UrlSource::data); },
                                     .label = "See it on " + a.storeName}));
    buttons.push_back(toolkit::OutlinedButton::make(
        {.onPressed = [url] { toolkit::Clipboard::instance().setText(url); }, .label = "Copy the link"}));
    // Offered only with a folder to write to, which matches the check in `saveCard()`.
    if (a.cardFolder)
        buttons.push_back(toolkit::OutlinedButton::make({.key = toolkit::makeKey("went-live-save-card"),
                                                         .onPressed = [this] { saveCard(); },
                                                         .label = "Save the share card"}));
    buttons.push_back(toolkit::OutlinedButton::make(
        {.onPressed = [] { ChromeServices::openUrl()(std::string(ServiceLinks::communityInvite), UrlSource::program); },
         .label = "Tell #its-live"}));

    toolkit::WidgetList column = {
        toolkit::Text::make({.text = "🎉 " + a.appName + " is live",
                             .style = text.headlineSmall,
                             .textAlign = toolkit::TextAlign::center}),
        toolkit::SizedBox::make({.height = 4}),
        toolkit::Text::make({.text = "on " + a.storeName + ". Anyone can get it now.",
                             .style = {.color = Talvo::textMuted(), .fontSize = 13},
                             .textAlign = toolkit::TextAlign::center}),
        toolkit::SizedBox::make({.height = 18}),
        toolkit::Center::make({.child = card}),
        toolkit::SizedBox::make({.height = 14}),
    };
    if (saved_) {
        column.push_back(toolkit::Text::make({.key = toolkit::makeKey("went-live-saved"),
                                              .text = "Saved: " + *saved_,
                                              .style = {.color = Talvo::textMuted(), .fontSize = 11.5},
                                              .textAlign = toolkit::TextAlign::center}));
        column.push_back(toolkit::SizedBox::make({.height = 10}));
    }
    // Three or four buttons, depending on the folder; a wrap moves those that do not fit to a
    // further line instead of overflowing the sheet.
    column.push_back(toolkit::Wrap::make(
        {.alignment = toolkit::WrapAlignment::center, .spacing = 8, .runSpacing = 8, .children = std::move(buttons)}));
    column.push_back(toolkit::SizedBox::make({.height = 10}));
    column.push_back(toolkit::Align::make({
        .alignment = toolkit::Alignment::centerRight(),
        .child = toolkit::TextButton::make({.onPressed =
                                                [this] {
                                                    // Pops without a value, which is enough because
                                                    // `show()` ignores the dialog's result.
                                                    if (auto* navigator = toolkit::Navigator::of(context()))
                                                        navigator->pop();
                                                },
                                            .label = "Close"}),
    }));
    // At most 460 wide and free in height; the column's minimal main size then keeps the sheet as
    // tall as its content.
    return toolkit::ConstrainedBox::make({
        .key = toolkit::makeKey("went-live"),
        .constraints = toolkit::BoxConstraints(0, 460, 0, toolkit::kInfinity),
        .child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                        .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                        .children = std::move(column)}),
    });
}

} // namespace

LiveSheet::~LiveSheet() = default;

std::unique_ptr<toolkit::State<>> LiveSheet::createState() const { return std::make_unique<LiveSheetState>(); }

// The comparison is exact: "app store" or an empty name also gets the Google Play file name.
std::string LiveSheet::cardFileName(const std::string& storeName) {
    return storeName == "App Store" ? "share-app-store.png" : "share-google-play.png";
}

// The arguments move into the builder, which owns them for as long as the dialog keeps it, so the
// caller's copies need not outlive this call.
void LiveSheet::show(toolkit::BuildContext& context, LiveSheetArgs args, std::function<void()> closed) {
    toolkit::showDialog<bool>(
        context,
        {.builder =
             [args = std::move(args)](toolkit::BuildContext&) {
                 // The captured arguments are const here, so each run of the builder copies them
                 // into a new sheet and leaves the capture whole for the next run.
                 return ScreenMark::mark(
                     Screen::wentLive,
                     toolkit::Center::make(
                         {.child = toolkit::Container::make({
                              .padding = EdgeInsets::all(24),
                              .decoration = toolkit::BoxDecoration{.color = Talvo::surface(),
                                                                   .border = toolkit::Border::all(Talvo::border()),
                                                                   .borderRadius = toolkit::BorderRadius::circular(10)},
                              .child = LiveSheet::make(args),
                          })}));
             },
         .settings = {.name = "went-live"}},
        [closed = std::move(closed)](std::optional<bool>) {
            // The default `closed` is an empty function, and calling one would throw
            // `std::bad_function_call`.
            if (closed) closed();
        });
}

} // namespace corvane
