/*
 * Shows a dialog that finds a shared component by its code or link, previews it and adds it to the
 * user's components. lookUp() reads a code from the field and starts fetch() with a time limit
 * beside it; whichever finishes first settles the lookup, and a ticket number makes the other
 * one's result count for nothing. The answer lands in found_, which fills the preview and turns on
 * the add button. add() then stores the component and closes the dialog with it as the result.
 */
#include "corvane/ui/tags/add_component_sheet.h"

#include "base/task.h"
#include "corvane/services/editor/user_components.h"
#include "corvane/ui/code/code_font.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "corvane/ui/tags/component_picture.h"
#include "corvane/ui/tags/tag_draft.h"
#include "talvo_core/src/components/component_registry.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/text_form_field.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <exception>
#include <limits>
#include <optional>
#include <string_view>

namespace corvane {

namespace {

using talvo_core::SharedComponent;
using talvo_core::UserComponent;
using toolkit::WidgetPtr;

/// The most of a component's markup the sheet lays out; a longer one is cut with an ellipsis.
constexpr std::size_t kShownMarkup = 8000;

// The loop steps back over UTF-8 continuation bytes (10xxxxxx). If a three-byte character starts
// at 7999, the byte at 8000 is a continuation, so `end` moves to 7999 and the whole character is
// left out. Reading ryx[end] is in range because the text is longer than the limit here.
std::string shownMarkup(const std::string& ryx) {
    if (ryx.size() <= kShownMarkup) return ryx;
    std::size_t end = kShownMarkup;
    while (end > 0 && (static_cast<unsigned char>(ryx[end]) & 0xC0) == 0x80) --end; // whole characters only
    return ryx.substr(0, end) + "\n…";
}

struct AddComponentArgs {
    toolkit::KeyPtr key;
    std::shared_ptr<UserComponents> components;
    // When present, the field is filled with it and looked up as the sheet opens. When absent, the
    // sheet waits for typing.
    std::optional<std::string> code;
};

class AddComponent final : public toolkit::StatefulWidgetOf<AddComponent, AddComponentArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~AddComponent() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

// At rest the sheet shows found_, error_ or neither; busy_ covers the time between. Each lookup
// has a ticket, and its result is accepted only while ticket_ still equals that number.
class AddComponentState final : public toolkit::State<AddComponent> {
public:
    void initState() override {
        field_.setText(widget().args.code.value_or(""));
        if (widget().args.code) lookUp();
    }
    void dispose() override {
        // Lets a fetch that is still waiting see that the sheet has gone.
        alive_.reset();
        // The timer's callback uses `this` and tests only the ticket, not alive_, so it has to be
        // cancelled here.
        limit_.cancel();
    }
    WidgetPtr build(toolkit::BuildContext& context) override;

private:
    void lookUp() {
        const std::optional<std::string> code = talvo_core::ComponentRegistry::codeFrom(field_.text());
        if (!code) {
            setState([&] { error_ = "Enter a code like dfex2, or its link."; });
            return;
        }
        // Marks this lookup as the current one. If lookup 1 is slow and lookup 2 starts, ticket_
        // is 2; when answer 1 arrives, 1 differs from 2 and it is dropped, so it can't replace the
        // newer result.
        const int ticket = ++ticket_;
        setState([&] {
            busy_ = true;
            error_.reset();
            // Clearing the old component also turns off the add button, so it can't be added while
            // another is being looked up.
            found_.reset();
        });
        limit_ = base::Timer::once(kLookUpLimit, [this, ticket] {
            // A timer left from an earlier lookup does nothing here, as ticket_ has moved on.
            if (ticket != ticket_) return;
            ++ticket_; // the answer, should it still come, is dropped
            setState([&] {
                busy_ = false;
                error_ = "Can't reach " + componentSiteHost() + ". Check your connection.";
            });
        });
        base::spawn(fetch(widget().args.components, *code, ticket, alive_), "look up component");
    }

    // The store and code are taken by value and used in place of widget(), because the sheet can
    // close during the wait. Until `shown` has been tested, no member may be touched.
    base::Task<void> fetch(std::shared_ptr<UserComponents> store, std::string code, int ticket,
                           std::weak_ptr<bool> shown) {
        std::optional<SharedComponent> got;
        std::optional<std::string> problem;
        try {
            got = co_await store->lookUp(std::move(code));
        } catch (const std::exception& failure) {
            problem = componentProblem(failure);
        }
        // The order matters: ticket_ is a member, so it may be read only once the sheet is known
        // to be there.
        if (shown.expired() || ticket != ticket_) co_return;
        // The ticket doesn't change on success, so a timer left running would pass its own test
        // and put the "can't reach" message over a good answer.
        limit_.cancel();
        setState([&] {
            busy_ = false;
            // Both are assigned each time. If the lookup threw, `got` is empty, so a problem is
            // shown without a component.
            found_ = std::move(got);
            error_ = std::move(problem);
        });
    }

    // Once the text is edited, the component or error shown no longer belongs to it, so both are
    // cleared. The early return avoids a rebuild on each key press when there is nothing to clear.
    void textChanged() {
        if (!found_ && !error_) return;
        setState([&] {
            found_.reset();
            error_.reset();
        });
    }

    void add() {
        if (!found_) return;
        UserComponent stored;
        try {
            // Stored before the dialog closes. If this throws, the sheet stays open with the error
            // and found_ is kept, so the user can press the button again.
            stored = widget().args.components->adopt(*found_);
        } catch (const std::exception& failure) {
            setState([&] { error_ = componentProblem(failure); });
            return;
        }
        if (toolkit::NavigatorState* navigator = toolkit::Navigator::of(context())) navigator->pop(std::move(stored));
    }

    WidgetPtr foundView() const;

    // The text field gets a pointer to this controller, so it lives in the state and lasts through
    // rebuilds.
    toolkit::TextEditingController field_;
    std::optional<SharedComponent> found_;
    std::optional<std::string> error_;
    bool busy_ = false;
    int ticket_ = 0;
    base::Timer limit_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

AddComponent::~AddComponent() = default;

std::unique_ptr<toolkit::State<>> AddComponent::createState() const { return std::make_unique<AddComponentState>(); }

// Needs a filled found_, as it is dereferenced at once; build() calls it only under that test.
WidgetPtr AddComponentState::foundView() const {
    const SharedComponent& shared = *found_;
    std::string about = shared.category;
    if (shared.author) about += " · by " + *shared.author;
    WidgetPtr picture = toolkit::Container::make(
        {.decoration = toolkit::BoxDecoration{.color = Talvo::bg(),
                                              .border = toolkit::Border::all(Talvo::border()),
                                              .borderRadius = toolkit::BorderRadius::circular(8)},
         .width = 40,
         .height = 40,
         .child = componentPicture(shared.icon, shared.color, 20, 7)});
    WidgetPtr title = toolkit::Expanded::make(
        {.child = toolkit::Column::make(
             {.mainAxisSize = toolkit::MainAxisSize::min,
              .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
              .children = {
                  toolkit::Text::make(
                      {.key = toolkit::makeKey("component-found-name"),
                       .text = shared.name,
                       .style = {.color = Talvo::text(), .fontSize = 14, .fontWeight = toolkit::FontWeight::w600},
                       .overflow = toolkit::TextOverflow::ellipsis,
                       .maxLines = 1}),
                  kitLine(about, {.color = Talvo::textMuted(), .fontSize = 12}),
              }})});
    // The height is capped at 160, so short markup takes only the room it needs and longer markup
    // scrolls inside the box, leaving the dialog's buttons in reach.
    WidgetPtr markup = toolkit::Container::make(
        {.decoration = toolkit::BoxDecoration{.color = Talvo::surfaceAlt(),
                                              .border = toolkit::Border::all(Talvo::border()),
                                              .borderRadius = toolkit::BorderRadius::circular(8)},
         .constraints = toolkit::BoxConstraints(0, std::numeric_limits<double>::infinity(), 0, 160),
         .child = toolkit::SingleChildScrollView::make(
             {.key = toolkit::makeKey("component-found-markup"),
              .padding = toolkit::EdgeInsets::all(10),
              .child = toolkit::Text::make({.text = shownMarkup(shared.ryx),
                                            .style = {.color = Talvo::text(),
                                                      .fontSize = 11.5,
                                                      .height = 1.4,
                                                      .fontFamily = std::string(kCodeFontFamily)}})})});
    return toolkit::Column::make(
        {.mainAxisSize = toolkit::MainAxisSize::min,
         .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
         .children = {toolkit::Row::make({.children = {std::move(picture), kitGap(10), std::move(title)}}),
                      kitGap(0, 10), std::move(markup)}});
}

WidgetPtr AddComponentState::build(toolkit::BuildContext&) {
    toolkit::WidgetList column;
    // The button is off while busy_, but pressing Enter in the field still calls lookUp(). That is
    // how two lookups can overlap, which the tickets sort out. The field takes focus only if no
    // code was supplied, since otherwise a lookup is already under way.
    column.push_back(toolkit::Row::make(
        {.crossAxisAlignment = toolkit::CrossAxisAlignment::center,
         .children = {
             toolkit::Expanded::make({.child = toolkit::TextFormField::make({
                                          .key = toolkit::makeKey("component-code-field"),
                                          .controller = &field_,
                                          .decoration =
                                              [] {
                                                  toolkit::InputDecoration decoration =
                                                      Talvo::fieldDecoration("Code or link");
                                                  decoration.hintText = "dfex2";
                                                  return decoration;
                                              }(),
                                          .onChanged = [this](const std::string&) { textChanged(); },
                                          .onFieldSubmitted = [this](const std::string&) { lookUp(); },
                                          .autofocus = !widget().args.code,
                                      })}),
             kitGap(8),
             toolkit::OutlinedButton::make({.key = toolkit::makeKey("component-look-up"),
                                            .onPressed = busy_ ? std::function<void()>() : [this] { lookUp(); },
                                            .label = "Look Up"}),
         }}));
    if (error_) {
        column.push_back(kitGap(0, 8));
        column.push_back(toolkit::Text::make({.key = toolkit::makeKey("component-add-error"),
                                              .text = *error_,
                                              .style = {.color = Talvo::danger(), .fontSize = 12}}));
    }
    // Shown below the row without replacing it, so the field can still be edited during a lookup.
    if (busy_) {
        column.push_back(kitGap(0, 8));
        column.push_back(toolkit::LinearProgressIndicator::make(
            {.color = Talvo::theme().progress, .backgroundColor = Talvo::theme().progressTrack, .minHeight = 2}));
    }
    if (found_) {
        column.push_back(kitGap(0, 14));
        column.push_back(foundView());
    }
    WidgetPtr content = toolkit::SizedBox::make(
        {.width = 460,
         .child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                         .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                         .children = std::move(column)})});
    // Cancel pops without a value, while add() pops with the stored component; the caller tells
    // the two apart by that. A null onPressed keeps the add button off until something is found.
    return toolkit::AlertDialog::make(
        {.title = toolkit::Text::make({.text = "Add Component", .style = Talvo::theme().dialogTitle}),
         .content = std::move(content),
         .actions = {
             toolkit::TextButton::make({.key = toolkit::makeKey("component-add-cancel"),
                                        .onPressed =
                                            [this] {
                                                if (auto* navigator = toolkit::Navigator::of(context()))
                                                    navigator->pop();
                                            },
                                        .label = "Cancel"}),
             toolkit::FilledButton::make({.key = toolkit::makeKey("component-add-yes"),
                                          .onPressed = found_ ? std::function<void()>([this] { add(); }) : nullptr,
                                          .label = "Add to Palette"})}});
}

} // namespace

void showAddComponentSheet(toolkit::BuildContext& context, std::shared_ptr<UserComponents> components,
                           std::optional<std::string> code,
                           std::function<void(std::optional<talvo_core::UserComponent>)> closed) {
    // An empty code counts as none, so the sheet opens ready for typing instead of starting a
    // lookup at once.
    if (code && code->empty()) code.reset();
    toolkit::showDialog<talvo_core::UserComponent>(
        context,
        {.builder =
             [components = std::move(components), code = std::move(code)](toolkit::BuildContext&) {
                 // Copies its captures instead of moving them out, so the builder gives the same
                 // widget if it is called more than once.
                 return AddComponent::make({.components = components, .code = code});
             },
         .settings = {.name = "add-component"}},
        [closed = std::move(closed)](std::optional<talvo_core::UserComponent> added) {
            // The callback is optional; an empty std::function would throw when called.
            if (closed) closed(std::move(added));
        });
}

} // namespace corvane
