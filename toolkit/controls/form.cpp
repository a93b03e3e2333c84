/*
 * Keeps the value, message and changed-by-user flag of each form field, and lets a form's state
 * drive its registered fields together. A field finds its form through the inherited FormScope and
 * registers a raw pointer to itself, so it must detach before it goes away. A user's edit goes
 * through didChange(), which asks for a rebuild and then tells the form; the rebuild runs
 * autovalidate() before the face is built. initField() has to run before the first build, since it
 * seeds the value.
 */
#include "toolkit/controls/form.h"

#include "toolkit/widgets/framework.h"

#include <algorithm>

namespace toolkit {

namespace {

/// Carries the form's state to its fields.
class FormScope final : public InheritedWidget {
public:
    FormScope(FormState* form, WidgetPtr child) : InheritedWidget(nullptr, std::move(child)), form(form) {}
    ~FormScope() override = default;
    bool updateShouldNotify(const InheritedWidget& old) const override {
        return static_cast<const FormScope&>(old).form != form;
    }
    FormState* form;
};

class FormFieldWidgetState final : public State<FormField>, public FormFieldState {
public:
    void initState() override { initField(); }
    void didChangeDependencies() override { attachToForm(context()); }
    void didUpdateWidget(const Widget& oldWidget) override {
        // The owner moved the value (a bound choice changed): the field shows the new one.
        const auto& old = static_cast<const FormField&>(oldWidget).args.settings;
        // Compares the old and new settings, not the current value, so a rebuild with the same
        // initial value keeps what the user entered.
        if (old.initialValue != settings().initialValue) setValue(settings().initialValue);
    }
    void dispose() override { detachFromForm(); }
    WidgetPtr build(BuildContext& context) override {
        autovalidate();
        return widget().args.builder ? widget().args.builder(context, *this) : nullptr;
    }

protected:
    const FormFieldSettings& settings() const override { return widget().args.settings; }
    void fieldChanged() override {
        // The value may change while the state is not mounted; it is kept, and only the rebuild is
        // skipped.
        if (mounted()) setState();
    }
};

} // namespace

FormFieldState::~FormFieldState() = default;

void FormFieldState::initField() { value_ = settings().initialValue; }

bool FormFieldState::isValid() const { return !settings().validator || !settings().validator(value_); }

bool FormFieldState::validate() {
    error_ = settings().validator ? settings().validator(value_) : std::nullopt;
    fieldChanged();
    return !error_;
}

void FormFieldState::save() {
    if (settings().onSaved) settings().onSaved(value_);
}

void FormFieldState::reset() {
    value_ = settings().initialValue;
    error_.reset();
    changedByUser_ = false;
    // Runs once the value and message are back, so an override reads the initial value, and before
    // the rebuild is asked for.
    didReset();
    fieldChanged();
}

void FormFieldState::didChange(std::string value) {
    value_ = std::move(value);
    changedByUser_ = true;
    fieldChanged();
    // The form is told last, so an onChanged that reads this field sees the new value.
    if (form_) form_->fieldDidChange();
}

void FormFieldState::setValue(std::string value) {
    if (value_ == value) return;
    value_ = std::move(value);
    fieldChanged();
}

AutovalidateMode FormFieldState::effectiveMode() const {
    AutovalidateMode own = settings().autovalidateMode;
    AutovalidateMode form = form_ ? form_->widget().args.autovalidateMode : AutovalidateMode::disabled;
    // Relies on the enumerators being declared from least to most eager: disabled on the field and
    // onUserInteraction on the form give onUserInteraction.
    return std::max(own, form); // the eager one of the two wins
}

// Writes the message without calling fieldChanged(), because it runs inside build. In disabled
// mode it returns early, so a message from an explicit validate() stays.
void FormFieldState::autovalidate() {
    if (!settings().enabled) {
        error_.reset();
        return;
    }
    switch (effectiveMode()) {
    case AutovalidateMode::disabled: return;
    case AutovalidateMode::onUserInteraction:
        if (!changedByUser_) return;
        break;
    case AutovalidateMode::always: break;
    }
    error_ = settings().validator ? settings().validator(value_) : std::nullopt;
}

void FormFieldState::attachToForm(BuildContext& context) {
    FormState* form = nullptr;
    if (const auto* scope = context.dependOnInheritedWidgetOfExactType<FormScope>()) form = scope->form;
    // Dependencies can change while the form stays the same; returning here keeps the field from
    // being registered twice.
    if (form == form_) return;
    detachFromForm();
    form_ = form;
    if (form_) form_->registerField(*this);
}

void FormFieldState::detachFromForm() {
    if (form_) form_->unregisterField(*this);
    form_ = nullptr;
}

Form::~Form() = default;
FormField::~FormField() = default;
FormState::~FormState() = default;

std::unique_ptr<State<>> Form::createState() const { return std::make_unique<FormState>(); }
std::unique_ptr<State<>> FormField::createState() const { return std::make_unique<FormFieldWidgetState>(); }

FormState* Form::maybeOf(BuildContext& context) {
    const auto* scope = context.getInheritedWidgetOfExactType<FormScope>();
    return scope ? scope->form : nullptr;
}

WidgetPtr FormState::build(BuildContext&) { return std::make_shared<const FormScope>(this, widget().args.child); }

bool FormState::validate() {
    bool valid = true;
    // Walks a copy, so a callback that adds or removes fields cannot upset the loop. validate()
    // stands left of `&&`, so fields after an invalid one still show their messages.
    for (FormFieldState* field : std::vector<FormFieldState*>(fields_)) valid = field->validate() && valid;
    return valid;
}

bool FormState::save() {
    // All fields are checked before the first onSaved runs, so one invalid field means that none
    // is saved.
    if (!validate()) return false;
    for (FormFieldState* field : std::vector<FormFieldState*>(fields_)) field->save();
    return true;
}

void FormState::reset() {
    for (FormFieldState* field : std::vector<FormFieldState*>(fields_)) field->reset();
}

void FormState::registerField(FormFieldState& field) { fields_.push_back(&field); }

void FormState::unregisterField(FormFieldState& field) { std::erase(fields_, &field); }

void FormState::fieldDidChange() {
    if (widget().args.onChanged) widget().args.onChanged();
}

} // namespace toolkit
