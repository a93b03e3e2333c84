#pragma once

// TalvoWidgetBindings: an element's bindings at build — "@show" and "@@show", "@opacity",
// "@template", "@text", a reactive "style" and a form control's bound value with its change scope
// and the mirrors between the bound value and the value reading. Each binding that follows
// variables rebuilds only its own inner view. A part of `TalvoWidgetState`, which owns it and
// reaches it only through `TalvoBindingsHost`.
//
// UI thread only.

#include "talvoapps/src/controls/element/talvo_widget_phases.h"
#include "talvoapps/src/controls/language/ryx_path.h"

#include "base/hook.h"
#include "base/value.h"
#include "toolkit/widgets/widget.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

class ComputedValue;
class RyxListening;
class RyxEventData;
class TalvoWidget;
class TalvoWidgetReadings;
class TalvoWidgetVars;
struct HypermediaAction;

/// What the bindings reach of their element: its configuration, life, event data, variables and
/// readings, its run of events, its show result and load events, and work after the frame. The
/// element state implements it.
class TalvoBindingsHost {
public:
    const TalvoWidget& config() const;
    bool isMounted() const;
    std::weak_ptr<bool> aliveToken() const;
    RyxEventData& eventData();
    TalvoWidgetVars& vars();
    TalvoWidgetReadings& readings();
    void handleEvent(std::string_view name, const HypermediaAction* action, const std::string* expression);
    /// Records the element's show result and, when true, tries the "created" event.
    bool shown(bool value);
    /// A late show turned true again: the load and created events fire again.
    void startOver();
    void fireLoadTriggers();
    /// Runs `fn` after the current frame when the element is still mounted then.
    void afterFrame(std::function<void()> fn);

protected:
    TalvoBindingsHost() = default;
    ~TalvoBindingsHost() = default;
};

class TalvoWidgetBindings {
public:
    /// Applies a text case ("_text-case") to a text; the style system installs it.
    using TextCaseFn = std::string(std::string_view textCase, std::string_view text);
    static base::Hook<TextCaseFn>& textCaseHook();
    static std::string formatStyleNumber(double number);

    explicit TalvoWidgetBindings(TalvoBindingsHost& host);
    ~TalvoWidgetBindings();
    TalvoWidgetBindings(const TalvoWidgetBindings&) = delete;
    TalvoWidgetBindings& operator=(const TalvoWidgetBindings&) = delete;

    /// The element's content inside its bindings, from the innermost: the value binding, the text
    /// or template, the reactive style, the opacity and the show conditions.
    toolkit::WidgetPtr withBindings(toolkit::WidgetPtr composed);

    /// Each reference of the text replaced where it stands by its variable's value as text.
    std::string interpolateRefs(std::string_view text);
    /// What "@text" shows for the values of this moment.
    std::string shownNowText(std::string_view text);
    /// The text view of a binding: the element's text case applied, an empty "p" taking no room.
    toolkit::WidgetPtr caseText(std::string_view text);
    std::string evalTemplatePart(std::string_view part);
    /// The template with each "@{…}" part worked out.
    std::string renderTemplate(std::string_view text);
    toolkit::WidgetPtr buildTemplateText(std::string_view text);
    toolkit::WidgetPtr buildTextBinding(const std::string& text);
    /// "@opacity" from 0 to 1; 1 when it cannot be worked out.
    double evalOpacity(std::string_view text);
    std::string resolveStyleTemplate(std::string_view style);
    /// The element's computed value for a control's value expression, made again only when the
    /// expression or the notifiers it reads change.
    std::shared_ptr<ComputedValue> computedFor(const std::string& expression, bool isChecked);
    /// Each "@{…}" part of a value expression worked out.
    std::string fillTemplate(std::string_view text);
    /// A change a control inside the element reports through its change scope.
    void onControlChange(std::string_view value, const base::Value& previous, const base::Value& extra);

    /// How often a late show ("@@show") turned true again and remounted the element's content.
    int remountCount() const { return remountCount_; }

private:
    toolkit::WidgetPtr withValueBinding(toolkit::WidgetPtr composed);
    toolkit::WidgetPtr withShowBinding(toolkit::WidgetPtr view);
    /// Follows the bound notifier into the value reading and the named variable, and the value
    /// reading back into the bound notifier, while the control is bound to a third notifier.
    void updateMirrors();
    void mirrorBoundToIdValue();

    TalvoBindingsHost& host_;
    RyxVariablePtr boundNotifier_;                 // the notifier a control's value is bound to
    RyxVariablePtr nameVar_;                       // the variable a control's name names
    std::shared_ptr<ComputedValue> computedValue_; // of a control's value expression
    std::optional<std::string> computedExpr_;
    RyxVariablePtr mirroredNotifier_; // the bound notifier mirrored into the value reading
    std::shared_ptr<RyxListening> boundToIdListening_;
    std::shared_ptr<RyxListening> idToBoundListening_;
    int remountCount_ = 0;                       // remounts of a late-show element
    TalvoShown lateShown_ = TalvoShown::unknown; // the last "@@show" result
    bool selfBindingWarned_ = false;
};

} // namespace talvoapps
