/*
 * Shares one component through the store and shows the outcome in a dialog: a spinner while the
 * call runs, then the code and link with copy buttons, or the problem with a retry.
 * showShareComponentSheet() puts a ShareComponent in the dialog; its state starts the call at
 * once, and share() writes the outcome into ref_ or problem_, from which build() picks the view.
 * Each start takes a new ticket and alive_ ends with the state, so a late answer is dropped
 * instead of reaching a closed or restarted sheet.
 */
#include "corvane/ui/tags/share_component_sheet.h"

#include "base/task.h"
#include "corvane/services/editor/user_components.h"
#include "corvane/ui/code/code_font.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "corvane/ui/tags/component_picture.h"
#include "corvane/ui/tags/tag_draft.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/text_input/selectable_text.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <exception>
#include <optional>

namespace corvane {

std::string componentShareLink(const std::string& code) { return componentSiteHost() + "/c/" + code; }

namespace {

using talvo_core::UserComponent;
using toolkit::WidgetPtr;

struct ShareComponentArgs {
    toolkit::KeyPtr key;
    std::shared_ptr<UserComponents> components;
    // A copy from the moment the sheet opened; the name, the picture and the note on later changes
    // go by it, not by the store's present list.
    UserComponent component;
};

class ShareComponent final : public toolkit::StatefulWidgetOf<ShareComponent, ShareComponentArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~ShareComponent() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

class ShareComponentState final : public toolkit::State<ShareComponent> {
public:
    void initState() override { start(); }
    // Dropping the sole owner makes the weak_ptr in a running share() expire, which tells the
    // coroutine not to touch this state any more.
    void dispose() override { alive_.reset(); }
    WidgetPtr build(toolkit::BuildContext& context) override;

private:
    // Clears both results, which brings the spinner back, and begins a call under a new ticket. A
    // call still running is not cancelled; its answer is ignored once it comes. The caller sees to
    // the rebuild: the retry button wraps this in setState().
    void start() {
        const int ticket = ++ticket_;
        ref_.reset();
        problem_.reset();
        base::spawn(share(widget().args.components, widget().args.component, ticket, alive_), "share component");
    }
    // Takes its parameters by value because the coroutine can outlive the sheet: the shared_ptr
    // keeps the store alive across the await, and `shown` lets it test the state without owning
    // it.
    base::Task<void> share(std::shared_ptr<UserComponents> store, UserComponent component, int ticket,
                           std::weak_ptr<bool> shown) {
        std::optional<talvo_core::SharedRef> got;
        std::optional<std::string> problem;
        try {
            got = co_await store->share(std::move(component));
        } catch (const std::exception& failure) {
            problem = componentProblem(failure);
        }
        // The order matters: ticket_ is a member, so it may be read only once `shown` proves that
        // the state still exists. With a first call under ticket 1 and a retry under ticket 2, the
        // first call's answer finds 1 != 2 and ends here.
        if (shown.expired() || ticket != ticket_) co_return;
        setState([&] {
            ref_ = std::move(got);
            problem_ = std::move(problem);
        });
    }
    // copied_ keeps the label of the last row copied, so copying "link" after "code" moves the
    // "Copied" mark to the link row. No timer takes the mark back.
    void copy(const std::string& label, std::string value) {
        toolkit::Clipboard::instance().setText(std::move(value));
        setState([&] { copied_ = label; });
    }
    WidgetPtr valueRow(const std::string& label, const std::string& shown, std::string copied,
                       toolkit::TextStyle style);
    WidgetPtr sharedView(const std::string& code);

    // At most one of ref_ and problem_ is set; while neither is, the call is still running.
    std::optional<talvo_core::SharedRef> ref_;
    std::optional<std::string> problem_;
    std::optional<std::string> copied_;
    int ticket_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

ShareComponent::~ShareComponent() = default;

std::unique_ptr<toolkit::State<>> ShareComponent::createState() const {
    return std::make_unique<ShareComponentState>();
}

// `label` is the text before the value, a part of the widget keys and the name copied_ is compared
// with, so two rows must not share one. The button's closure owns its strings, as the arguments
// are gone by the time it is pressed, and it keeps them so that it can be pressed again.
WidgetPtr ShareComponentState::valueRow(const std::string& label, const std::string& shown, std::string copied,
                                        toolkit::TextStyle style) {
    const bool isCopied = copied_ == label;
    return toolkit::Row::make(
        {.crossAxisAlignment = toolkit::CrossAxisAlignment::center,
         .children = {
             toolkit::SizedBox::make(
                 {.width = 40, .child = kitLine(label, {.color = Talvo::textFaint(), .fontSize = 11})}),
             toolkit::Expanded::make(
                 {.child = toolkit::SelectableText::make({.key = toolkit::makeKey("component-" + label),
                                                          .text = shown,
                                                          .style = style,
                                                          .maxLines = 1,
                                                          .selectionColor = Talvo::accent().withOpacity(0.3)})}),
             toolkit::TextButton::make(
                 {.key = toolkit::makeKey("component-" + label + "-copy"),
                  .onPressed = [this, label, copied = std::move(copied)] { copy(label, copied); },
                  .label = isCopied ? "Copied" : "Copy",
                  .icon = talvoIcon(isCopied ? "check" : "content_copy", 14, Talvo::textMuted())}),
         }});
}

WidgetPtr ShareComponentState::sharedView(const std::string& code) {
    const UserComponent& component = widget().args.component;
    const std::string link = componentShareLink(code);
    toolkit::WidgetList column = {
        toolkit::Row::make(
            {.children = {toolkit::SizedBox::make({.width = 40,
                                                   .height = 40,
                                                   .child = componentPicture(component.icon, component.color, 20, 8)}),
                          kitGap(12),
                          toolkit::Expanded::make(
                              {.child = toolkit::Text::make({.text = "Anyone who enters this code in Corvane gets " +
                                                                     component.name + " in their palette.",
                                                             .style = {.color = Talvo::textMuted(), .fontSize = 13},
                                                             .overflow = toolkit::TextOverflow::ellipsis,
                                                             .maxLines = 3})})}}),
        kitGap(0, 14),
        valueRow(
            "code", code, code,
            {.color = Talvo::text(), .fontSize = 26, .letterSpacing = 4, .fontFamily = std::string(kCodeFontFamily)}),
        kitGap(0, 6),
        valueRow("link", link, "https://" + link, {.color = Talvo::textMuted(), .fontSize = 13}),
    };
    // Only while nothing new was sent: sharing an own, changed component sends the change itself.
    if (component.own && component.changedSinceShare() && ref_ && ref_->version == component.version) {
        // A component held at version 3 and answered with version 3 got its existing share back,
        // so the note applies; an answer with another version leaves it out.
        column.push_back(kitGap(0, 10));
        column.push_back(toolkit::Text::make(
            {.key = toolkit::makeKey("component-share-changed"),
             .text = "You changed it since sharing. Choose Update Shared Version to send the change.",
             .style = {.color = Talvo::textMuted(), .fontSize = 12}}));
    }
    return toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                  .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                  .children = std::move(column)});
}

// problem_ is tested first, then a usable code; whatever remains shows the spinner. Because
// start() clears both fields, a retry leads from the problem text back to the spinner.
WidgetPtr ShareComponentState::build(toolkit::BuildContext&) {
    WidgetPtr content;
    if (problem_) {
        content = toolkit::Row::make(
            {.children = {toolkit::Expanded::make(
                              {.child = toolkit::Text::make({.key = toolkit::makeKey("component-share-error"),
                                                             .text = *problem_,
                                                             .style = {.color = Talvo::danger(), .fontSize = 13}})}),
                          toolkit::TextButton::make({.key = toolkit::makeKey("component-share-retry"),
                                                     .onPressed = [this] { setState([&] { start(); }); },
                                                     .label = "Try again"})}});
    } else if (ref_ && !ref_->code.empty()) {
        content = sharedView(ref_->code);
    } else {
        content = toolkit::SizedBox::make(
            {.height = 80,
             .child = toolkit::Center::make(
                 {.child = toolkit::SizedBox::make({.width = 24,
                                                    .height = 24,
                                                    .child = toolkit::CircularProgressIndicator::make(
                                                        {.color = Talvo::theme().progress, .strokeWidth = 2.5})})})});
    }
    // Title, width and the Done button are the same for the three contents, so the sheet can be
    // closed while the call still runs.
    return toolkit::AlertDialog::make(
        {.title = toolkit::Text::make({.text = "Share " + widget().args.component.name,
                                       .style = Talvo::theme().dialogTitle,
                                       .overflow = toolkit::TextOverflow::ellipsis,
                                       .maxLines = 1}),
         .content = toolkit::SizedBox::make({.width = 420, .child = std::move(content)}),
         .actions = {toolkit::FilledButton::make({.key = toolkit::makeKey("component-share-done"),
                                                  .onPressed =
                                                      [this] {
                                                          if (auto* navigator = toolkit::Navigator::of(context()))
                                                              navigator->pop();
                                                      },
                                                  .label = "Done"})}});
}

} // namespace

// The builder copies its captured store and component into the widget instead of moving them out,
// so it can run again for the same dialog.
void showShareComponentSheet(toolkit::BuildContext& context, std::shared_ptr<UserComponents> components,
                             talvo_core::UserComponent component, std::function<void()> closed) {
    toolkit::showDialog<bool>(
        context,
        {.builder =
             [components = std::move(components), component = std::move(component)](toolkit::BuildContext&) {
                 return ShareComponent::make({.components = components, .component = component});
             },
         .settings = {.name = "share-component"}},
        [closed = std::move(closed)](std::optional<bool>) {
            // `closed` is empty by default, and calling an empty std::function throws. The
            // dialog's result is ignored.
            if (closed) closed();
        });
}

} // namespace corvane
