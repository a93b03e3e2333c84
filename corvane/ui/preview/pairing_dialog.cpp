/*
 * Shows the phone-linking dialog as a live view over a shared PreviewPublisher and paints its QR
 * picture. Notifications from the publisher rebuild the view, and each build reads everything it
 * shows from the publisher again. Presses travel the other way, as decide or setEnabled(false),
 * and do not close the dialog themselves. The view asks to close when a build finds the publisher
 * outside its pairing state, normally once that frame is done. QrPainter turns a grid of modules
 * into squares scaled to the paint area.
 */
#include "corvane/ui/preview/pairing_dialog.h"

#include "corvane/services/run/preview_publisher.h"
#include "corvane/ui/kit/closable_dialog.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/talvo.h"
#include "talvo_core/src/preview/preview_account.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/widget_of.h"

namespace corvane {

namespace {

// What the dialog's host hands to the view. The shared pointer keeps the publisher alive for as
// long as a widget holds these args.
struct PairingViewArgs {
    std::shared_ptr<PreviewPublisher> publisher;
    /// Closes the dialog; safe to call more than once.
    std::function<void()> close;
};

class PairingView final : public toolkit::StatefulWidgetOf<PairingView, PairingViewArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

class PairingViewState final : public toolkit::State<PairingView> {
public:
    void initState() override {
        // The empty setState only asks for a rebuild, since build reads what it needs from the
        // publisher. The handle is reset in dispose, which ends the use of the captured this.
        listening_ = base::ListenerHandle(*widget().args.publisher, [this] {
            if (mounted()) setState([] {});
        });
    }
    void dispose() override {
        // Dropping the only strong reference expires the weak pointer taken in closeAfterFrame, so
        // a callback still queued for the end of the frame does nothing once the view is gone.
        alive_.reset();
        listening_.reset();
    }

    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        PreviewPublisher& publisher = *widget().args.publisher;
        // The close is only requested here. The method still goes on to return a whole dialog,
        // because a build has to yield a widget even when pairing has already ended.
        if (publisher.state() != PublishState::pairing) closeAfterFrame();
        const toolkit::TextStyle body{.color = Talvo::text(), .fontSize = 13};
        // A phone name means that a phone has claimed the code. This one test picks the body, the
        // buttons and the title, and the title may dereference the name only because of it.
        const bool claimed = publisher.phoneName().has_value();
        toolkit::WidgetList lines;
        toolkit::WidgetList actions;
        if (claimed) {
            lines.push_back(toolkit::Text::make({.text = "It shows:", .style = body}));
            lines.push_back(toolkit::SizedBox::make({.height = 6}));
            // The words are optional, so a claim without them shows a question mark instead of
            // reading an empty value.
            lines.push_back(toolkit::Text::make(
                {.key = toolkit::makeKey("pairing-words"),
                 .text = publisher.words().value_or("?"),
                 .style = {.color = Talvo::strong(), .fontSize = 20, .fontWeight = toolkit::FontWeight::w600}}));
            lines.push_back(toolkit::SizedBox::make({.height = 6}));
            lines.push_back(
                toolkit::Text::make({.text = "Allow only if your phone shows the same words.", .style = body}));
            actions = {
                toolkit::TextButton::make(
                    {.key = toolkit::makeKey("pairing-deny"), .onPressed = [this] { answer(false); }, .label = "Deny"}),
                toolkit::FilledButton::make({.key = toolkit::makeKey("pairing-allow"),
                                             .onPressed = [this] { answer(true); },
                                             .label = "Allow"})};
        } else {
            lines.push_back(toolkit::Text::make(
                {.text = "In Talvo Apps on your phone, type this code into “Got a code?” on its home screen:",
                 .style = body}));
            lines.push_back(toolkit::SizedBox::make({.height = 10}));
            lines.push_back(
                toolkit::Text::make({.key = toolkit::makeKey("pairing-code"),
                                     .text = publisher.code() ? talvo_core::spacedCode(*publisher.code()) : "…",
                                     .style = {.color = Talvo::strong(),
                                               .fontSize = 28,
                                               .fontWeight = toolkit::FontWeight::w700,
                                               .letterSpacing = 2}}));
            if (publisher.qr()) {
                // The painter is kept between builds and made anew only when the QR text differs
                // from the one it was built from, so a rebuild for a new status message does not
                // compute the modules again. The null test covers the first build, when there is
                // no painter yet.
                if (!painter_ || qrText_ != *publisher.qr()) {
                    qrText_ = *publisher.qr();
                    painter_ = std::make_shared<QrPainter>(talvo_core::qrModules(qrText_));
                }
                lines.push_back(toolkit::SizedBox::make({.height = 12}));
                lines.push_back(
                    toolkit::Text::make({.text = "or scan the QR with the phone's camera:", .style = body}));
                lines.push_back(toolkit::SizedBox::make({.height = 8}));
                lines.push_back(toolkit::CustomPaint::make(
                    {.key = toolkit::makeKey("pairing-qr"), .painter = painter_, .size = {150, 150}}));
            }
            lines.push_back(toolkit::SizedBox::make({.height = 10}));
            lines.push_back(toolkit::Text::make({.key = toolkit::makeKey("pairing-status"),
                                                 .text = publisher.message(),
                                                 .style = {.color = Talvo::theme().hint, .fontSize = 11.5}}));
            actions = {toolkit::TextButton::make(
                {.key = toolkit::makeKey("pairing-cancel"), .onPressed = [this] { cancel(); }, .label = "Cancel"})};
        }
        const std::string title = claimed ? *publisher.phoneName() + " wants to link" : "Link a phone";
        return ScreenMark::mark(
            Screen::pairing,
            toolkit::AlertDialog::make(
                {.key = toolkit::makeKey("pairing-dialog"),
                 .title = toolkit::Text::make({.text = title, .style = Talvo::theme().dialogTitle}),
                 .content = toolkit::SizedBox::make(
                     {.width = 380,
                      .child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                                      .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                                      .children = std::move(lines)})}),
                 .actions = std::move(actions)}));
    }

private:
    void answer(bool allow) {
        // The publisher takes one answer per claim; a second press finds none pending.
        widget().args.publisher->decide(allow);
    }

    // Cancelling turns publishing off and leaves the dialog up until the publisher's state
    // changes. The task is spawned because a button callback cannot wait for it.
    void cancel() { base::spawn(widget().args.publisher->setEnabled(false), "cancel pairing"); }

    // Asks the host to close at most once per view: several builds may run after pairing has
    // ended, and closing_ lets only the first through. Waiting for the end of the frame keeps the
    // close from changing the widget tree while it is being built.
    void closeAfterFrame() {
        if (closing_) return;
        closing_ = true;
        toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
        // The callback can outlive this state, so it captures no this, only a weak pointer that
        // tells whether the view still exists and its own copy of the close function.
        std::weak_ptr<bool> shown = alive_;
        auto close = widget().args.close;
        auto now = [shown, close] {
            if (!shown.expired() && close) close();
        };
        if (scheduler) {
            scheduler->addPostFrameCallback(std::function<void()>(now));
        } else {
            // Without a scheduler there is no frame to wait for, so the close runs at once.
            now();
        }
    }

    base::ListenerHandle listening_;
    // The text painter_ was built from; the two are replaced together.
    std::string qrText_;
    std::shared_ptr<QrPainter> painter_;
    bool closing_ = false;
    // Only the lifetime of this pointer matters, not the value it holds.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<toolkit::State<>> PairingView::createState() const { return std::make_unique<PairingViewState>(); }

} // namespace

QrPainter::~QrPainter() = default;

void QrPainter::paint(toolkit::Canvas& canvas, toolkit::Size size) const {
    canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, size.width, size.height), toolkit::Paint(toolkit::Color{0xffffffff}));
    const std::size_t n = modules_.size();
    // An empty grid leaves a plain white area and has to stop here, before the width is divided by
    // the row count.
    if (n == 0) return;
    const double side = size.width / static_cast<double>(n);
    const toolkit::Paint dark(toolkit::Color{0xff000000});
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < modules_[r].size(); ++c) {
            if (!modules_[r][c]) continue;
            canvas.drawRect(toolkit::Rect::fromLTWH(static_cast<double>(c) * side, static_cast<double>(r) * side,
                                                    side + 0.5, side + 0.5),
                            dark);
        }
    }
}

// The cast gives null for a painter of another type, which counts as different. Grids are compared
// by value, so a new painter over equal modules causes no repaint.
bool QrPainter::shouldRepaint(const toolkit::CustomPainter& oldPainter) const {
    const auto* old = dynamic_cast<const QrPainter*>(&oldPainter);
    return !old || old->modules_ != modules_;
}

void showPairingDialog(toolkit::BuildContext& context, std::shared_ptr<PreviewPublisher> publisher) {
    showClosableDialog(context,
                       [publisher](toolkit::BuildContext&, const CloseDialog& close) {
                           // CloseDialog takes a result, and the wrapper passes an empty one so
                           // that the view can close without knowing about results.
                           return PairingView::make({.publisher = publisher, .close = [close] { close({}); }});
                       },
                       {.barrierDismissible = false, .settings = {.name = "pairing"}});
}

} // namespace corvane
