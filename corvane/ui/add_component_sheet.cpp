#include "corvane/ui/add_component_sheet.h"

#include "corvane/services/editor/user_components.h"
#include "corvane/ui/talvo.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <optional>

namespace corvane {

namespace {

struct AddComponentArgs {
    toolkit::KeyPtr key;
    std::shared_ptr<UserComponents> components;
    std::string code;
};

class AddComponent final : public toolkit::StatefulWidgetOf<AddComponent, AddComponentArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~AddComponent() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

class AddComponentState final : public toolkit::State<AddComponent> {
public:
    void initState() override { base::spawn(fetch(alive_), "fetch component"); }
    void dispose() override { alive_.reset(); }
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override;

private:
    base::Task<void> fetch(std::weak_ptr<bool> shown) {
        std::optional<talvo_core::SharedComponent> fetched;
        std::string problem;
        try {
            fetched = co_await widget().args.components->lookUp(widget().args.code);
        } catch (const std::exception& failure) {
            problem = failure.what();
        }
        if (shown.expired()) co_return;
        setState([&] {
            shared_ = std::move(fetched);
            if (!shared_) problem_ = "Could not get the component " + widget().args.code + ": " + problem;
        });
    }
    void add(toolkit::BuildContext& context) {
        try {
            widget().args.components->adopt(*shared_);
        } catch (const std::exception& failure) {
            setState([&] { problem_ = std::string("Could not add the component: ") + failure.what(); });
            return;
        }
        if (toolkit::NavigatorState* navigator = toolkit::Navigator::of(context)) navigator->pop(true);
    }

    std::optional<talvo_core::SharedComponent> shared_;
    std::optional<std::string> problem_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

AddComponent::~AddComponent() = default;

std::unique_ptr<toolkit::State<>> AddComponent::createState() const { return std::make_unique<AddComponentState>(); }

toolkit::WidgetPtr AddComponentState::build(toolkit::BuildContext& context) {
    toolkit::WidgetList column = {toolkit::Text::make(
        {.text = "Add a shared component",
         .style = {.color = Talvo::text(), .fontSize = 16, .fontWeight = toolkit::FontWeight::w600}})};
    column.push_back(toolkit::SizedBox::make({.height = 10}));
    if (shared_) {
        std::string by = shared_->author ? " by " + *shared_->author : std::string();
        column.push_back(toolkit::Text::make({.key = toolkit::makeKey("add-component-name"),
                                              .text = shared_->name,
                                              .style = {.color = Talvo::text(), .fontSize = 14}}));
        column.push_back(
            toolkit::Text::make({.text = shared_->code + " · version " + std::to_string(shared_->version) + by,
                                 .style = {.color = Talvo::textMuted(), .fontSize = 12}}));
        column.push_back(toolkit::SizedBox::make({.height = 8}));
        column.push_back(toolkit::Container::make(
            {.padding = toolkit::EdgeInsets::all(8),
             .color = Talvo::bg(),
             .child = toolkit::Text::make(
                 {.text = shared_->ryx, .style = {.color = Talvo::textMuted(), .fontSize = 12}, .maxLines = 8})}));
    } else if (!problem_) {
        column.push_back(toolkit::Text::make(
            {.text = "Getting " + widget().args.code + "…", .style = {.color = Talvo::textMuted(), .fontSize = 13}}));
    }
    if (problem_) {
        column.push_back(toolkit::SizedBox::make({.height = 8}));
        column.push_back(toolkit::Text::make({.key = toolkit::makeKey("add-component-problem"),
                                              .text = *problem_,
                                              .style = {.color = Talvo::danger(), .fontSize = 13}}));
    }
    column.push_back(toolkit::SizedBox::make({.height = 16}));
    column.push_back(toolkit::Row::make(
        {.mainAxisAlignment = toolkit::MainAxisAlignment::end,
         .children = {toolkit::TextButton::make({.key = toolkit::makeKey("add-component-cancel"),
                                                 .onPressed =
                                                     [this] {
                                                         if (auto* navigator = toolkit::Navigator::of(this->context()))
                                                             navigator->pop(false);
                                                     },
                                                 .label = "Cancel"}),
                      toolkit::SizedBox::make({.width = 8}),
                      toolkit::FilledButton::make(
                          {.key = toolkit::makeKey("add-component-add"),
                           .onPressed = shared_ ? std::function<void()>([this] { add(this->context()); }) : nullptr,
                           .label = "Add"})}}));
    return toolkit::SizedBox::make(
        {.width = 440,
         .child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                         .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                         .children = std::move(column)})});
}

} // namespace

void showAddComponentSheet(toolkit::BuildContext& context, std::shared_ptr<UserComponents> components, std::string code,
                           std::function<void(bool)> closed) {
    toolkit::showDialog<bool>(
        context,
        {.builder =
             [components = std::move(components), code = std::move(code)](toolkit::BuildContext&) {
                 return toolkit::Center::make(
                     {.child = toolkit::Container::make(
                          {.padding = toolkit::EdgeInsets::all(24),
                           .decoration = toolkit::BoxDecoration{.color = Talvo::surface(),
                                                                .border = toolkit::Border::all(Talvo::border()),
                                                                .borderRadius = toolkit::BorderRadius::circular(10)},
                           .child = AddComponent::make({.components = components, .code = code})})});
             },
         .settings = {.name = "add-component"}},
        [closed = std::move(closed)](std::optional<bool> added) {
            if (closed) closed(added.value_or(false));
        });
}

} // namespace corvane
