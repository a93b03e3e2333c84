#pragma once

// TagDraft: one open user-tag document of the tag editor: the definition's code in a syntax
// controller, the look chosen for it (icon, colour, palette category), the saved component it
// edits (none for a tag never saved), its issues and the preview document that shows the tag
// with its defaults, refreshed 150 ms after the last edit. Beside it, what every user-tag screen
// shares: the icon and colour tables, the palette categories and `componentProblem`, the one
// wording of the components store's and the registry's failures. Loop-thread only.

#include "base/clock.h"
#include "base/notifier.h"
#include "talvo_core/src/checker/user_tag_definitions.h"
#include "talvo_core/src/components/component_library.h"
#include "toolkit/foundation/color.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class RyxSyntaxController;

/// One icon a user tag can wear: its name and the symbol shown.
struct ComponentIconEntry {
    std::string_view name;
    std::string_view symbol; ///< a `talvoIcon` name
};
/// The 36 icons in the picker's order.
const std::vector<ComponentIconEntry>& componentIcons();
/// The symbol of `name`; the one of "widgets" for an unknown or missing name.
std::string_view componentIcon(std::string_view name);

/// One colour a user tag can wear.
struct ComponentColorEntry {
    std::string_view name;
    toolkit::Color color;
};
/// The five colours in their order.
const std::vector<ComponentColorEntry>& componentColors();
/// The colour of `name`; teal for a name not in the table.
toolkit::Color componentColor(std::string_view name);

/// "Your tags" and then every group title of the tag catalogue.
const std::vector<std::string>& tagCategories();

/// The user's wording of a failure of the components store or the registry.
std::string componentProblem(const std::exception& error);
/// The web service's host name as the failure texts and the share link write it.
std::string componentSiteHost();

/// Where the UTF-16 `offset` of `before` stands in `after`: an offset before the changed run stays,
/// one after it moves by the change in length, one inside it goes to the run's new end.
int offsetAfterRewrite(std::string_view before, std::string_view after, int offset);

class TagDraft final : public base::ChangeNotifier {
public:
    static constexpr base::Duration kPreviewDelay = std::chrono::milliseconds(150);
    /// The text of a new draft made without one.
    static const std::string& templateText();

    TagDraft(std::optional<std::string> text, std::vector<std::string> knownNames,
             std::optional<talvo_core::UserComponent> component);
    ~TagDraft() override;

    RyxSyntaxController& codeController() { return *code_; }
    const RyxSyntaxController& codeController() const { return *code_; }
    const std::string& text() const;
    const std::string& icon() const { return icon_; }
    const std::string& color() const { return color_; }
    const std::string& category() const { return category_; }
    const std::vector<std::string>& knownNames() const { return knownNames_; }
    const std::optional<talvo_core::UserComponent>& component() const { return component_; }
    /// The component's id, or "new-" and a number of this draft's own; fixed at first use.
    const std::string& tabId() const;
    /// The preview document of the tag, refreshed after edits.
    base::ValueNotifier<std::string>& preview() { return *preview_; }
    const std::shared_ptr<base::ValueNotifier<std::string>>& previewShared() const { return preview_; }

    /// The first definition of the code (cached until the text changes).
    const talvo_core::TagDefinition& definition() const;
    /// The definition's title, or "New tag".
    std::string title() const;
    const std::vector<talvo_core::TagIssue>& issues() const;
    /// The first issue that blocks a save, or none.
    const talvo_core::TagIssue* blocking() const;
    /// Whether the draft differs from its saved component (always, without one).
    bool dirty() const;
    /// Whether it can be saved: nothing blocks and the definition has a name.
    bool canSave() const;

    /// Renames the tag: the `name` attribute of its opening `<tag>` (removed for a blank name).
    void setName(std::string_view name);
    void setColor(std::string name);
    void setIcon(std::string name);
    void setCategory(std::string name);
    void savedAs(talvo_core::UserComponent component);
    /// Makes the selected text an attribute `name` with that text as its default, the caret right
    /// after the new reference. Throws `talvo_core::ComponentError` when it does not fit.
    void attributeFromSelection(std::string_view name);

private:
    void onCodeChanged();
    /// Replaces the code keeping the caret: an offset after the change moves with it.
    void rewrite(std::string text);

    std::unique_ptr<RyxSyntaxController> code_;
    std::string icon_;
    std::string color_;
    std::string category_;
    std::vector<std::string> knownNames_;
    std::optional<talvo_core::UserComponent> component_;
    mutable std::optional<std::string> tabId_;
    std::shared_ptr<base::ValueNotifier<std::string>> preview_;
    base::Timer checkTimer_;
    std::string lastText_;
    mutable std::optional<talvo_core::TagDefinition> definition_;
    mutable std::optional<std::vector<talvo_core::TagIssue>> issues_;
    base::ListenerHandle codeListener_;
};

} // namespace corvane
