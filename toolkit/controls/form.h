#pragma once

// Form and its fields. A field keeps a value (text), checks it with its validator and shows the
// message; the Form above it reaches all of them at once: validate() shows every field's error
// and says whether all are valid, save() hands each value to its onSaved only when all are valid,
// and reset() puts every field back to its initial value. The autovalidate mode decides when a
// field checks itself: never, once the user has changed it, or on every build.

#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {

class FormState;

enum class AutovalidateMode { disabled, onUserInteraction, always };

/// A message when the value is not valid, else none.
using FormFieldValidator = std::function<std::optional<std::string>(const std::string& value)>;

/// What a field of a form is set up with (its widget's arguments hold one).
struct FormFieldSettings {
    std::string initialValue;
    FormFieldValidator validator;
    std::function<void(const std::string& value)> onSaved;
    AutovalidateMode autovalidateMode = AutovalidateMode::disabled;
    bool enabled = true;
};

/// The part of a field's state that a Form drives. A field's State derives from it, answers
/// `settings` from its widget and rebuilds on `fieldChanged`.
class FormFieldState {
public:
    virtual ~FormFieldState();

    const std::string& value() const { return value_; }
    const std::optional<std::string>& errorText() const { return error_; }
    bool hasError() const { return error_.has_value(); }
    /// Whether the validator accepts the value now (without showing anything).
    bool isValid() const;
    /// Runs the validator and shows its message; true when valid.
    bool validate();
    /// Hands the value to onSaved.
    void save();
    /// The initial value again, no message, not yet changed by the user.
    void reset();
    /// A change by the user: keeps the value and checks it when the mode says so.
    void didChange(std::string value);
    /// Sets the value without counting it as the user's change.
    void setValue(std::string value);

protected:
    virtual const FormFieldSettings& settings() const = 0;
    /// The value or the message changed: rebuild.
    virtual void fieldChanged() = 0;
    /// After reset() (a text field puts the value back into its controller).
    virtual void didReset() {}
    /// Call from initState.
    void initField();
    /// Call from didChangeDependencies: joins the nearest Form.
    void attachToForm(BuildContext& context);
    /// Call from dispose.
    void detachFromForm();
    /// Call at the start of build: checks the value when the mode asks for it.
    void autovalidate();

private:
    AutovalidateMode effectiveMode() const;

    std::string value_;
    std::optional<std::string> error_;
    bool changedByUser_ = false;
    FormState* form_ = nullptr;
};

struct FormArgs {
    KeyPtr key;
    AutovalidateMode autovalidateMode = AutovalidateMode::disabled;
    /// Any field of the form changed by the user.
    std::function<void()> onChanged;
    WidgetPtr child;
};

class Form final : public StatefulWidgetOf<Form, FormArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~Form() override;
    std::unique_ptr<State<>> createState() const override;
    /// The nearest form above `context` (null when none).
    static FormState* maybeOf(BuildContext& context);
};

class FormState final : public State<Form> {
public:
    ~FormState() override;
    WidgetPtr build(BuildContext& context) override;

    /// Validates every field (each shows its message); true when all are valid.
    bool validate();
    /// Saves every field when all are valid; false (and the messages shown) otherwise.
    bool save();
    /// Every field back to its initial value.
    void reset();
    const std::vector<FormFieldState*>& fields() const { return fields_; }

private:
    friend class FormFieldState;
    void registerField(FormFieldState& field);
    void unregisterField(FormFieldState& field);
    void fieldDidChange();

    std::vector<FormFieldState*> fields_;
};

struct FormFieldArgs {
    KeyPtr key;
    FormFieldSettings settings;
    /// Builds the field's face from its state (value, message, didChange).
    std::function<WidgetPtr(BuildContext&, FormFieldState&)> builder;
};

/// A form field of any face: the builder shows the value and reports changes through didChange.
/// A new widget with another initial value moves the value there (the owner changed it).
class FormField final : public StatefulWidgetOf<FormField, FormFieldArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~FormField() override;
    std::unique_ptr<State<>> createState() const override;
};

} // namespace toolkit
