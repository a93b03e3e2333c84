#include "corvane/ui/preview/pairing_dialog.h"

#include "corvane/services/run/preview_publisher.h"
#include "corvane/ui/talvo.h"
#include "talvo_core/src/preview/preview_account.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/widget_of.h"

namespace corvane {

namespace {

struct PairingViewArgs {
    std::shared_ptr<PreviewPublisher> publisher;
};

class PairingView final : public toolkit::StatefulWidgetOf<PairingView, PairingViewArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

class PairingViewState final : public toolkit::State<PairingView> {
public:
    void initState() override {
        listening_ = base::ListenerHandle(*widget().args.publisher, [this] {
            if (mounted()) setState([] {});
        });
    }
    void dispose() override { listening_.reset(); }

    toolkit::WidgetPtr build(toolkit::BuildContext& context) override {
        PreviewPublisher& publisher = *widget().args.publisher;
        const toolkit::TextStyle body{.color = Talvo::text(), .fontSize = 13};
        toolkit::WidgetList lines;
        toolkit::WidgetList actions;
        auto answer = [this](bool allow) { return [this, allow] { widget().args.publisher->decide(allow); }; };
        auto close = [&context] {
            if (auto* navigator = toolkit::Navigator::of(context)) navigator->pop();
        };
        if (publisher.phoneName()) {
            lines.push_back(toolkit::Text::make({.text = "Allow " + *publisher.phoneName() + "?", .style = body}));
            lines.push_back(toolkit::Text::make({.key = toolkit::makeKey("pairing-words"),
                                                 .text = "Your phone shows: " + publisher.words().value_or("?"),
                                                 .style = body}));
            actions = {toolkit::TextButton::make(
                           {.key = toolkit::makeKey("pairing-deny"), .onPressed = answer(false), .label = "Deny"}),
                       toolkit::FilledButton::make(
                           {.key = toolkit::makeKey("pairing-allow"), .onPressed = answer(true), .label = "Allow"})};
        } else if (publisher.code()) {
            lines.push_back(
                toolkit::Text::make({.text = "In Talvo Apps on your phone, enter this code:", .style = body}));
            lines.push_back(toolkit::Text::make({.key = toolkit::makeKey("pairing-code"),
                                                 .text = talvo_core::spacedCode(*publisher.code()),
                                                 .style = {.color = Talvo::strong(), .fontSize = 24}}));
        } else {
            lines.push_back(toolkit::Text::make({.text = publisher.message(), .style = body}));
        }
        if (actions.empty())
            actions.push_back(toolkit::TextButton::make(
                {.key = toolkit::makeKey("pairing-close"), .onPressed = close, .label = "Close"}));
        return toolkit::AlertDialog::make(
            {.key = toolkit::makeKey("pairing-dialog"),
             .title = toolkit::Text::make({.text = "Link your phone", .style = Talvo::theme().dialogTitle}),
             .content = toolkit::SizedBox::make(
                 {.width = 360,
                  .child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                                  .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                                  .children = std::move(lines)})}),
             .actions = std::move(actions)});
    }

private:
    base::ListenerHandle listening_;
};

std::unique_ptr<toolkit::State<>> PairingView::createState() const { return std::make_unique<PairingViewState>(); }

} // namespace

void showPairingDialog(toolkit::BuildContext& context, std::shared_ptr<PreviewPublisher> publisher) {
    toolkit::showDialog<bool>(
        context,
        {.builder = [publisher](toolkit::BuildContext&) { return PairingView::make({.publisher = publisher}); },
         .barrierDismissible = false,
         .settings = {.name = "pairing"}});
}

} // namespace corvane
