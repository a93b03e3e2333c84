/*
 * Shows one TagDraft for editing: a bar with icon, name, colours and actions above the code field,
 * with issue underlines and a hover card over the code. The view state listens to the draft and to
 * its code controller and rebuilds on either. Input goes the other way through the draft's
 * setters, whose notices bring the new state back. The name travels in both directions, so a focus
 * check and the settingName_ flag keep the field and the code from overwriting each other. The
 * Make Attribute dialog works on the same shared draft and closes only once the change went
 * through.
 */
#include "corvane/ui/tags/tag_editor_view.h"

#include "base/utf16.h"
#include "corvane/ui/code/code_font.h"
#include "corvane/ui/code/live_checks.h"
#include "corvane/ui/code/syntax_runs.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "corvane/ui/tags/component_picture.h"
#include "corvane/ui/tags/tag_draft.h"
#include "talvo_core/src/components/component_library.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/text_context_menu.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/menus.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/painting/paragraph.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/text_input/render_editable.h"
#include "toolkit/text_input/text_field.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {

using toolkit::WidgetList;
using toolkit::WidgetPtr;

// ---- the colour row ------------------------------------------------------------------------------

ComponentColorRow::~ComponentColorRow() = default;

// Draws one dot for each entry of componentColors() and rings the one whose name equals
// args.color. An unknown name gets no ring, although componentColor() would show it as teal.
WidgetPtr ComponentColorRow::build(toolkit::BuildContext&) const {
    WidgetList row;
    for (const ComponentColorEntry& entry : componentColors()) {
        if (!row.empty()) row.push_back(kitGap(8));
        const std::string name(entry.name);
        std::string tip = name;
        // std::toupper is undefined for negative values, hence the cast to unsigned char.
        if (!tip.empty()) tip[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(tip[0])));
        const bool current = name == args.color;
        row.push_back(toolkit::Tooltip::make(
            {.message = tip,
             .waitDuration = std::chrono::milliseconds(600),
             .child = toolkit::GestureDetector::make(
                 {.key = toolkit::makeKey("component-color-" + name),
                  .onTap =
                      [on = args.onChanged, name] {
                          // The closure holds its own copies of the callback and the name, as a
                          // tap comes long after this build has returned.
                          if (on) on(name);
                      },
                  .behavior = toolkit::HitTestBehavior::opaque,
                  .child = toolkit::Container::make(
                      {.padding = toolkit::EdgeInsets::all(3),
                       .decoration = toolkit::BoxDecoration{.border = current ? std::optional(toolkit::Border::all(
                                                                                    Talvo::text(), 2))
                                                                              : std::nullopt,
                                                            .shape = toolkit::BoxShape::circle},
                       .width = 26,
                       .height = 26,
                       .child = toolkit::Container::make(
                           {.decoration = toolkit::BoxDecoration{.color = entry.color,
                                                                 .shape = toolkit::BoxShape::circle}})})})}));
    }
    return toolkit::Row::make({.mainAxisSize = toolkit::MainAxisSize::min, .children = std::move(row)});
}

// ---- the Make Attribute dialog -------------------------------------------------------------------

namespace {

// The shared pointer keeps the draft alive for as long as the dialog is up, even if the editor
// lets go of it.
struct MakeAttributeArgs {
    toolkit::KeyPtr key;
    std::shared_ptr<TagDraft> draft;
};

class MakeAttributeDialog final : public toolkit::StatefulWidgetOf<MakeAttributeDialog, MakeAttributeArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~MakeAttributeDialog() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

// Holds the typed name and the text of the last failure. Enter in the field and the confirm button
// both end in make().
class MakeAttributeState final : public toolkit::State<MakeAttributeDialog> {
public:
    void dispose() override { name_.reset(); }
    WidgetPtr build(toolkit::BuildContext&) override {
        const toolkit::TextStyle small = {.color = Talvo::textMuted(), .fontSize = 12};
        toolkit::InputDecoration decoration = Talvo::fieldDecoration();
        decoration.labelText = "Name";
        decoration.hintText = "title";
        WidgetList column = {
            toolkit::Text::make({.text = "The selected text becomes its default; each use of the tag can set its own.",
                                 .style = small}),
            kitGap(0, 12),
            toolkit::TextField::make({.key = toolkit::makeKey("tag-editor-attr-name"),
                                      .field = {.controller = name_.get(),
                                                .style = {.color = Talvo::text(),
                                                          .fontSize = 13,
                                                          .fontFamily = std::string(kCodeFontFamily)},
                                                .autofocus = true,
                                                .onSubmitted = [this](const std::string&) { make(); }},
                                      .decoration = decoration})};
        // The line appears only after a failed try, and typing does not clear it: it stays until
        // the next try replaces it or closes the dialog.
        if (failure_) {
            column.push_back(kitGap(0, 8));
            column.push_back(toolkit::Text::make({.key = toolkit::makeKey("tag-editor-attr-error"),
                                                  .text = *failure_,
                                                  .style = {.color = Talvo::danger(), .fontSize = 12}}));
        }
        return toolkit::AlertDialog::make(
            {.title = toolkit::Text::make({.text = "Make an Attribute", .style = Talvo::theme().dialogTitle}),
             .content = toolkit::SizedBox::make(
                 {.width = 360,
                  .child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                                  .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                                  .children = std::move(column)})}),
             .actions = {toolkit::TextButton::make({.onPressed =
                                                        [this] {
                                                            if (auto* navigator = toolkit::Navigator::of(context()))
                                                                navigator->pop();
                                                        },
                                                    .label = "Cancel"}),
                         toolkit::FilledButton::make({.key = toolkit::makeKey("tag-editor-attr-yes"),
                                                      .onPressed = [this] { make(); },
                                                      .label = "Make Attribute"})}});
    }

private:
    // Hands the trimmed name to the draft and closes the dialog on success. The draft reads its
    // selection at this moment, not when the dialog opened. Whether a name fits is decided there,
    // so this method makes no check of its own.
    void make() {
        const std::string name(base::trimUnicodeSpace(name_->text()));
        try {
            widget().args.draft->attributeFromSelection(name);
        } catch (const std::exception& error) {
            // A ComponentError's text is its message and its hint; an argument error's its message.
            return setState([&] { failure_ = std::string(error.what()); });
        }
        if (auto* navigator = toolkit::Navigator::of(context())) navigator->pop();
    }

    std::unique_ptr<toolkit::TextEditingController> name_ = std::make_unique<toolkit::TextEditingController>();
    std::optional<std::string> failure_;
};

MakeAttributeDialog::~MakeAttributeDialog() = default;

std::unique_ptr<toolkit::State<>> MakeAttributeDialog::createState() const {
    return std::make_unique<MakeAttributeState>();
}

} // namespace

// Opens the dialog for the draft's current selection. `closed` may be empty; otherwise it runs
// when the dialog goes away, whether an attribute was made or not, as the dialog's result is
// ignored.
void askMakeAttribute(toolkit::BuildContext& context, std::shared_ptr<TagDraft> draft, std::function<void()> closed) {
    toolkit::showDialog<bool>(
        context,
        {.builder =
             [draft = std::move(draft)](toolkit::BuildContext&) { return MakeAttributeDialog::make({.draft = draft}); },
         .settings = {.name = "tag-editor-attr"}},
        [closed = std::move(closed)](std::optional<bool>) {
            if (closed) closed();
        });
}

// ---- the view ------------------------------------------------------------------------------------

namespace {

/// The draft's issues as underlines: an empty range covers one character, both ends clamped.
std::vector<ProblemMark> draftMarks(const TagDraft& draft) {
    std::vector<ProblemMark> marks;
    const std::string& text = draft.text();
    // With no text there is no character to underline, so issues of an empty draft show no marks.
    if (text.empty()) return marks;
    // Issue ranges and marks count UTF-16 units, while the string search below works on bytes, so
    // the index converts between the two.
    const base::Utf16Index index(text);
    const auto n = static_cast<long>(index.utf16Length());
    for (const talvo_core::TagIssue& issue : draft.issues()) {
        const long s = std::clamp<long>(issue.start, 0, n);
        // An issue at 5..5 becomes 5..6, so there is something to see and draw. Clamping to the
        // text length keeps a range past the end from reaching the layout.
        const long e = std::clamp<long>(issue.start < issue.end ? issue.end : issue.start + 1, 0, n);
        std::string message = issue.message;
        if (issue.hint && !issue.hint->empty()) message += " " + *issue.hint;
        const std::size_t from = index.byteOffset(static_cast<std::size_t>(s));
        // Finds the end of the line the mark starts on. In "ab\ncd" a mark at 0 gets 2 and a mark
        // at 3 gets 5, the end of the text, because no line break follows.
        const std::size_t lineBreak = text.find('\n', from);
        const std::size_t lineEnd =
            lineBreak == std::string::npos ? static_cast<std::size_t>(n) : index.utf16Offset(lineBreak);
        // Every issue is drawn as an error here; whether it blocks a save plays no part in the
        // marks.
        marks.push_back({.start = static_cast<std::size_t>(s),
                         .end = static_cast<std::size_t>(e),
                         .isError = true,
                         .message = std::move(message),
                         .lineEnd = lineEnd});
    }
    return marks;
}

/// `marks` cut to the lines about the part of the field in view (`top` and `height` in the field's
/// coordinates), a screenful either side: a mark over most of a long draft would otherwise be
/// measured and drawn line by line, most of it out of view, on every frame. The lines are read
/// from the field's last layout, which a key leaves as good as it was; without one, all marks.
std::vector<ProblemMark> marksNearView(const std::vector<ProblemMark>& marks, const std::string& text,
                                       const toolkit::RenderEditable* field, double top, double height) {
    // Without a laid-out field or a known height there is no view to cut to. The negated test also
    // catches a height that is not a number.
    if (!field || !(height > 0) || marks.empty()) return marks;
    // The field's layout may still show the text from before the latest key. Points are therefore
    // turned into line numbers in the shown text, and those lines are then looked up in the
    // draft's text, instead of using offsets of one text in the other.
    const std::string shown = field->plainText();
    const base::Utf16Index shownIndex(shown);
    // The line number at height `y`, counted from 0 as the line breaks before the character found
    // there. The offset is held within the shown text, so points above or below it give a line
    // near its start or end.
    auto lineAt = [&](double y) {
        const int offset = std::max(0, field->positionForPoint({0, y}).offset);
        const std::size_t byte = shownIndex.byteOffset(std::min<std::size_t>(offset, shownIndex.utf16Length()));
        return static_cast<std::size_t>(std::count(shown.begin(), shown.begin() + static_cast<long>(byte), '\n'));
    };
    // One screenful above the view to one below it: with top 1000 and height 400 the lines from
    // 600 to 1800 are kept.
    const std::size_t first = lineAt(top - height);
    const std::size_t last = lineAt(top + 2 * height);
    // The UTF-16 offsets where line `first` starts and line `last` ends in the draft's text.
    std::size_t from = 0, line = 0;
    // Walks to the start of line `first`. If the draft now has fewer lines than the layout showed,
    // the walk stops at the last line.
    while (line < first && from < text.size()) {
        const std::size_t next = text.find('\n', from);
        if (next == std::string::npos) break;
        from = next + 1;
        ++line;
    }
    std::size_t to = from;
    while (line <= last && to < text.size()) {
        const std::size_t next = text.find('\n', to);
        to = next == std::string::npos ? text.size() : next + 1;
        ++line;
    }
    const base::Utf16Index index(text);
    const std::size_t start = index.utf16Offset(std::min(from, text.size()));
    const std::size_t end = index.utf16Offset(std::min(to, text.size()));
    std::vector<ProblemMark> near;
    for (const ProblemMark& mark : marks) {
        // Ranges are half open, so a mark that ends exactly where the kept part starts, or starts
        // where it ends, is left out.
        if (mark.end <= start || mark.start >= end) continue;
        ProblemMark cut = mark; // its message stays on the line the mark starts on
        cut.start = std::max(mark.start, start);
        cut.end = std::min(mark.end, end);
        near.push_back(std::move(cut));
    }
    return near;
}

/// The hover text at the UTF-16 `offset`: the first issue standing there.
std::optional<std::string> hoverAt(const TagDraft& draft, int offset) {
    // Both ends of a range count, so an issue at 5..5 still answers at offset 5. Where issues
    // overlap, their order in the list decides.
    for (const talvo_core::TagIssue& issue : draft.issues()) {
        if (issue.start > offset || offset > issue.end) continue;
        std::string text = issue.message;
        if (issue.hint && !issue.hint->empty()) text += " " + *issue.hint;
        return text;
    }
    return std::nullopt;
}

// Negative offsets mean that the controller has no selection. This is the same test
// attributeFromSelection() makes, so the action is offered just when it would do something.
bool hasRange(const toolkit::TextSelection& selection) {
    return selection.start() >= 0 && selection.end() >= 0 && selection.start() != selection.end();
}

// Shared by the name field and by the measuring in bar(). If the two used different fonts or
// sizes, the field's width would no longer fit its text.
const toolkit::TextStyle& nameStyle() {
    static const toolkit::TextStyle style{.fontSize = 14, .fontFamily = std::string(kCodeFontFamily)};
    return style;
}

} // namespace

// The live half of the editor view: it owns the name field, focus nodes, scroll position, open
// menus and hover card, while everything about the tag itself stays in the draft.
class TagEditorViewState final : public toolkit::State<TagEditorView> {
public:
    void initState() override {
        fieldKey_ = toolkit::makeGlobalKey<toolkit::EditableTextState>("tag-editor-field");
        nameFocus_ = std::make_unique<toolkit::FocusNode>(toolkit::FocusNode::Options{.debugLabel = "tag-editor-name"});
        codeFocus_ = std::make_unique<toolkit::FocusNode>(toolkit::FocusNode::Options{.debugLabel = "tag-editor-code"});
        vScroll_ = toolkit::ScrollController::make();
        scroll_ = base::Listenable::merge({vScroll_.get()});
        // While the name field has focus it is left alone, so it can differ from the definition,
        // for example by spaces around the name. Losing focus brings it back to the definition's
        // name.
        focusListener_ = base::ListenerHandle(*nameFocus_, [this] {
            if (!nameFocus_->hasFocus()) showDefinitionName();
        });
        // Comes last because it asks nameFocus_ whether the field has focus, so that node must
        // exist by then.
        attach();
    }
    void didUpdateWidget(const toolkit::Widget& old) override {
        // The same view can be given another draft. Its listeners must then move over, or the
        // editor would go on following the old one.
        if (static_cast<const TagEditorView&>(old).args.draft != widget().args.draft) attach();
    }
    // The listeners go first: their callbacks write to nameField_ and call setState, neither of
    // which may happen once the state is disposed.
    void dispose() override {
        draftListener_.reset();
        codeListener_.reset();
        focusListener_.reset();
        nameField_.reset();
    }
    WidgetPtr build(toolkit::BuildContext&) override {
        return toolkit::Column::make(
            {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
             // The bar and the code paint apart: a key repaints the code, a hover the bar.
             .children = {toolkit::RepaintBoundary::make(
                              {.child = toolkit::LayoutBuilder::make(
                                   {.builder = [this](toolkit::BuildContext&,
                                                      const toolkit::BoxConstraints& c) { return bar(c.maxWidth); }})}),
                          toolkit::Container::make({.color = Talvo::hairline(), .height = 1}),
                          toolkit::Expanded::make({.child = toolkit::RepaintBoundary::make({.child = codeArea()})})}});
    }

private:
    TagDraft& draft() const { return *widget().args.draft; }

    // Ties the view to the current draft. Assigning the handles replaces the subscriptions to an
    // earlier draft, and the hover card is dropped because its text came from that draft's issues.
    void attach() {
        TagDraft& d = draft();
        draftListener_ = base::ListenerHandle(d, [this] {
            showDefinitionName();
            setState([] {});
        });
        // The draft stays silent when only the selection changes, but the Make Attribute button
        // depends on the selection, so the controller is watched as well.
        codeListener_ = base::ListenerHandle(d.codeController(), [this] { setState([] {}); });
        hover_.reset();
        showDefinitionName();
    }

    /// The name field shows the definition's name unless the developer is typing in it.
    void showDefinitionName() {
        if (nameFocus_->hasFocus()) return;
        const std::string& name = draft().definition().name;
        // Writing the same text again would move the caret to the end of the field.
        if (nameField_->text() == name) return;
        // Marks this write as the view's own, so that the field's onChanged does not carry it back
        // into the code as a rename.
        settingName_ = true;
        nameField_->setValue({name, toolkit::TextSelection::collapsed(static_cast<int>(base::utf16Length(name)))});
        settingName_ = false;
    }

    WidgetPtr bar(double width);
    WidgetPtr iconPicker();
    void openIconMenu(toolkit::BuildContext& anchor);
    void openMoreMenu(toolkit::BuildContext& anchor);
    WidgetPtr codeArea();
    void hoverOver(toolkit::Offset global);

    std::unique_ptr<toolkit::TextEditingController> nameField_ = std::make_unique<toolkit::TextEditingController>();
    std::unique_ptr<toolkit::FocusNode> nameFocus_;
    std::unique_ptr<toolkit::FocusNode> codeFocus_;
    std::shared_ptr<toolkit::GlobalKey<toolkit::EditableTextState>> fieldKey_;
    std::shared_ptr<toolkit::GlobalKey<>> areaKey_ = toolkit::makeGlobalKey("tag-editor-area");
    std::shared_ptr<toolkit::ScrollController> vScroll_;
    // Listens to vScroll_ by plain pointer and is handed to the marks layer as its repaint signal.
    std::shared_ptr<base::Listenable> scroll_;
    base::ListenerHandle draftListener_;
    base::ListenerHandle codeListener_;
    base::ListenerHandle focusListener_;
    // True only while showDefinitionName() writes to the name field.
    bool settingName_ = false;
    // Kept so that a second tap on the button can tell that its menu is open and close it.
    toolkit::RoutePtr iconMenu_;
    toolkit::RoutePtr moreMenu_;
    std::optional<std::string> hover_; ///< the hover card's text
    toolkit::Offset hoverAt_;          ///< where the pointer rests, in the code area
};

TagEditorView::~TagEditorView() = default;

std::unique_ptr<toolkit::State<>> TagEditorView::createState() const { return std::make_unique<TagEditorViewState>(); }

// Builds the bar for the given width. Save, Share and Insert are worked out from the draft on each
// build, so they follow every edit through the listeners set in attach().
WidgetPtr TagEditorViewState::bar(double width) {
    const TagDraft& d = draft();
    const TagEditorViewArgs& a = widget().args;
    const bool canSave = d.canSave();
    const bool dirty = d.dirty();
    const bool selected = hasRange(d.codeController().selection());
    const std::optional<talvo_core::UserComponent>& component = d.component();
    const toolkit::TextStyle angle = {
        .color = Talvo::textMuted(), .fontSize = 14, .fontFamily = std::string(kCodeFontFamily)};

    // The field gets a fixed width, so the name is laid out on one endless line first to find it.
    // The field's own text is measured, not the definition's name, so the box follows the typing.
    toolkit::Paragraph measure(toolkit::TextSpan(nameField_->text(), nameStyle()),
                               toolkit::ParagraphStyle{.softWrap = false});
    measure.layout(std::numeric_limits<double>::infinity());
    // A measured 87.3 gives 88 + 4 = 92. An empty name still gets 40, which leaves something to
    // click, and a long one stops at 240.
    const double nameWidth = std::clamp(std::ceil(measure.maxIntrinsicWidth()) + 4, 40.0, 240.0);
    WidgetPtr name = toolkit::SizedBox::make(
        {.width = nameWidth,
         .child = toolkit::EditableText::make({.key = toolkit::makeKey("tag-editor-name"),
                                               .controller = nameField_.get(),
                                               .focusNode = nameFocus_.get(),
                                               .style = nameStyle().merge({.color = Talvo::text()}),
                                               .cursorColor = Talvo::caretPlain(),
                                               .selectionColor = Talvo::accent().withAlpha(0x59),
                                               .onChanged =
                                                   [this](const std::string& text) {
                                                       if (settingName_) return;
                                                       // Rewrites the name in the code. The draft's notice
                                                       // comes back to showDefinitionName(), which leaves
                                                       // the field alone because it has focus.
                                                       draft().setName(text);
                                                       // Needed even when the code did not change: a typed
                                                       // space at the end is trimmed away by setName(), so
                                                       // the draft sends no notice, yet the field's text
                                                       // grew and must be measured again.
                                                       setState([] {});
                                                   },
                                               .debugLabel = "tag-editor-name"})});
    // Icon, name and colours scroll sideways within the room left over, so a long name or a narrow
    // window does not push the buttons out of the bar.
    WidgetPtr look = toolkit::SingleChildScrollView::make(
        {.scrollDirection = toolkit::Axis::horizontal,
         .child = toolkit::Row::make(
             {.mainAxisSize = toolkit::MainAxisSize::min,
              .children = {iconPicker(), kitGap(6), toolkit::Text::make({.text = "<", .style = angle}), name,
                           toolkit::Text::make({.text = ">", .style = angle}), kitGap(14),
                           ComponentColorRow::make({.color = d.color(), .onChanged = [this](std::string color) {
                                                        draft().setColor(std::move(color));
                                                    }})}})});

    // Without a selected range the action is an empty function, which leaves the button with
    // nothing to run.
    auto makeAttribute = selected ? std::function<void()>([this] {
        if (!mounted()) return;
        askMakeAttribute(context(), widget().args.draft);
    })
                                  : std::function<void()>();
    WidgetPtr attribute =
        width >= TagEditorView::kWideBar
            ? toolkit::TextButton::make({.key = toolkit::makeKey("tag-editor-make-attr"),
                                         .onPressed = makeAttribute,
                                         .label = "Make Attribute",
                                         .icon = talvoIcon("data_object", 16, Talvo::textMuted())})
            : toolkit::IconButton::make({.key = toolkit::makeKey("tag-editor-make-attr"),
                                         .icon = talvoIcon("data_object", 16, Talvo::textMuted()),
                                         .onPressed = makeAttribute,
                                         .tooltip = "Make Attribute (select text in the code first)"});
    // Passes an action on only if its condition holds and the owner of the view supplied one.
    auto act = [](const std::function<void()>& action, bool on) {
        return on && action ? action : std::function<void()>();
    };
    // A tag that was never saved counts as the user's own, so it can be shared straight away.
    const bool own = !component || component->own;
    // The button says "Update Shared" when the user's own component already has a code and differs
    // from what was shared, either by edits in this draft or by an earlier save. Only the label
    // changes; both cases run onShare.
    const bool update = component && component->code && component->own && (dirty || component->changedSinceShare());
    // Needs a valid tag and a file to insert into. Unsaved changes are no obstacle, as dirty is
    // not asked here.
    WidgetPtr insert = toolkit::OutlinedButton::make(
        {.key = toolkit::makeKey("tag-editor-insert"),
         .onPressed = act(a.onInsert, canSave && a.insertInto.has_value()),
         .label = "Insert",
         .tooltip = a.insertInto ? "Insert into " + *a.insertInto : std::string("Open a file to insert it into")});
    // The Builder supplies the button's own context, so the menu opens at the button and not at
    // the whole editor.
    WidgetPtr more = toolkit::Builder::make({.builder = [this](toolkit::BuildContext& anchor) {
        return toolkit::IconButton::make({.key = toolkit::makeKey("tag-editor-more"),
                                          .icon = talvoIcon("more_horiz", 18, Talvo::textMuted()),
                                          .onPressed = [this, &anchor] { openMoreMenu(anchor); },
                                          .tooltip = "More"});
    }});
    // The Save button reads "Saved" only when nothing differs. With blocking issues in an edited
    // draft it still reads "Save" but has no action.
    return toolkit::Padding::make(
        {.padding = toolkit::EdgeInsets::only(0, 0, 0, 6),
         .child = toolkit::Row::make(
             {.children = {toolkit::Expanded::make({.child = look}), kitGap(8), attribute, kitGap(6),
                           toolkit::FilledButton::make({.key = toolkit::makeKey("tag-editor-save"),
                                                        .onPressed = act(a.onSave, canSave && dirty),
                                                        .label = dirty ? "Save" : "Saved"}),
                           kitGap(6),
                           toolkit::OutlinedButton::make({.key = toolkit::makeKey("tag-editor-share"),
                                                          .onPressed = act(a.onShare, canSave && own),
                                                          .label = update ? "Update Shared" : "Share…"}),
                           kitGap(6), insert, kitGap(2), more}})});
}

// Icon and colour are copied into the builder, which runs after this method has returned. The
// builder's context gives the menu the picture's place on screen.
WidgetPtr TagEditorViewState::iconPicker() {
    const TagDraft& d = draft();
    return toolkit::Builder::make(
        {.builder = [this, icon = d.icon(), color = d.color()](toolkit::BuildContext& anchor) {
            return toolkit::Tooltip::make(
                {.message = "Icon",
                 .child = toolkit::GestureDetector::make(
                     {.key = toolkit::makeKey("tag-editor-icon"),
                      .onTap = [this, &anchor] { openIconMenu(anchor); },
                      .behavior = toolkit::HitTestBehavior::opaque,
                      .child = toolkit::SizedBox::make(
                          {.width = 30, .height = 30, .child = componentPicture(icon, color, 17, 7)})})});
        }});
}

// Opens the icon grid below the picture, or closes it when it is already open. isActive() is asked
// as well because a menu closed in another way leaves its route in iconMenu_.
void TagEditorViewState::openIconMenu(toolkit::BuildContext& anchor) {
    if (iconMenu_ && iconMenu_->isActive()) {
        iconMenu_->navigator()->removeRoute(*iconMenu_);
        iconMenu_.reset();
        return;
    }
    // One menu entry holds the wrapped grid of icons; a tap on one closes the menu by hand.
    WidgetList icons;
    const toolkit::Color accent = componentColor(draft().color());
    for (const ComponentIconEntry& entry : componentIcons()) {
        // An icon name that is not in the table highlights nothing, although the picture itself
        // falls back to the first icon.
        const bool current = entry.name == draft().icon();
        const std::string name(entry.name);
        icons.push_back(toolkit::GestureDetector::make(
            {.key = toolkit::makeKey("tag-editor-icon-" + name),
             .onTap =
                 [this, name] {
                     if (iconMenu_ && iconMenu_->isActive()) iconMenu_->navigator()->removeRoute(*iconMenu_);
                     iconMenu_.reset();
                     if (mounted()) draft().setIcon(name);
                 },
             .behavior = toolkit::HitTestBehavior::opaque,
             .child = toolkit::Container::make(
                 {.alignment = toolkit::Alignment::center(),
                  .decoration = toolkit::BoxDecoration{.color = current ? accent.withAlpha(41) : toolkit::Color(0),
                                                       .borderRadius = toolkit::BorderRadius::circular(6)},
                  .width = 32,
                  .height = 32,
                  .child = talvoIcon(entry.symbol, 17, current ? Talvo::text() : Talvo::textMuted())})}));
    }
    // Eight icons fit in a row: 8 * 32 + 7 * 2 = 270 of the 272. A ninth would need 304 and wraps.
    WidgetPtr grid = toolkit::SizedBox::make(
        {.width = 272, .child = toolkit::Wrap::make({.spacing = 2, .runSpacing = 2, .children = std::move(icons)})});
    // The 8 must match the number of icons the grid's width allows. With 36 icons, 4.5 is rounded
    // up to 5 rows, and the entry is 5 * 34 + 4 = 174 high; a wrong count would cut the grid off
    // or leave a gap.
    const double rows = std::ceil(static_cast<double>(componentIcons().size()) / 8.0);
    // The single entry is disabled so that it can't be chosen as a whole; the taps belong to the
    // icons inside it.
    iconMenu_ = toolkit::showMenu(
        anchor, {.anchor = toolkit::globalRectOf(anchor),
                 .items = {{.label = "", .value = "icons", .enabled = false, .leading = grid, .height = rows * 34 + 4}},
                 .width = 300,
                 .theme = componentMenuStyle()});
}

// Works as a toggle like openIconMenu(). Its one entry shows the current category and holds the
// list of all categories as a submenu.
void TagEditorViewState::openMoreMenu(toolkit::BuildContext& anchor) {
    if (moreMenu_ && moreMenu_->isActive()) {
        moreMenu_->navigator()->removeRoute(*moreMenu_);
        moreMenu_.reset();
        return;
    }
    std::vector<toolkit::MenuItem> categories;
    // The menu must not keep a closed draft alive. The pointer also fixes the target: a pick goes
    // to the draft the menu was opened for, even if the view has switched to another one since.
    std::weak_ptr<TagDraft> weak = widget().args.draft;
    for (const std::string& category : tagCategories()) {
        // The tick compares the full text, so a component whose category is not in the list shows
        // no tick.
        categories.push_back({.label = category,
                              .value = category,
                              .checked = category == draft().category(),
                              .onSelected =
                                  [weak, category] {
                                      if (auto d = weak.lock()) d->setCategory(category);
                                  },
                              .key = toolkit::makeKey("tag-editor-category-" + category)});
    }
    moreMenu_ = toolkit::showMenu(anchor, {.anchor = toolkit::globalRectOf(anchor),
                                           .items = {{.label = "Category  " + draft().category(),
                                                      .value = "category",
                                                      .submenu = std::move(categories),
                                                      .key = toolkit::makeKey("tag-editor-category")}},
                                           .width = 240,
                                           .theme = componentMenuStyle()});
}

// Stacks the marks over the code field, puts both into one scroll view so that they move together,
// and lays the hover card over that, outside the scrolling part.
WidgetPtr TagEditorViewState::codeArea() {
    TagDraft& d = draft();
    const TagEditorViewArgs& a = widget().args;
    // With no line limit the field grows to its full height, and the scroll view around it does
    // the scrolling. That is why the marks have to be cut to the view separately.
    WidgetPtr field = toolkit::EditableText::make(
        {.key = fieldKey_,
         .controller = &d.codeController(),
         .focusNode = codeFocus_.get(),
         .style = a.codeStyle.merge({.color = Talvo::synText()}),
         .maxLines = std::nullopt,
         .padding = toolkit::EdgeInsets::symmetric(14, 0),
         .cursorColor = Talvo::caretPlain(),
         .selectionColor = Talvo::accent().withAlpha(0x59),
         .onContextMenu =
             [this](toolkit::EditableTextState& state, toolkit::Offset at) {
                 std::vector<toolkit::MenuItem> extra;
                 // The selection is read when the menu opens, not when the field was built, so the
                 // extra entry matches what is selected at that moment.
                 if (hasRange(draft().codeController().selection())) {
                     extra.push_back({.label = "Make Attribute…", .value = "make-attr", .onSelected = [this] {
                                          // The menu can still be open when the view is gone, and
                                          // then there is no context to open a dialog from.
                                          if (mounted()) askMakeAttribute(context(), widget().args.draft);
                                      }});
                 }
                 toolkit::showTextContextMenu(state, at, std::move(extra));
             },
         .debugLabel = "tag-editor-code"});
    WidgetList layers = {field};
    std::vector<ProblemMark> marks = draftMarks(d);
    if (!marks.empty()) {
        // Cut again to the lines in view as the code scrolls.
        auto shown = std::make_shared<const std::vector<ProblemMark>>(std::move(marks));
        // The layer covers the whole field, so it must let the pointer through or clicks would no
        // longer reach the code.
        layers.push_back(toolkit::Positioned::fill(toolkit::IgnorePointer::make(
            {.child = toolkit::ListenableBuilder::make(
                 {.listenable = vScroll_.get(),
                  .builder = [this, shown, text = d.text(), style = a.codeStyle](toolkit::BuildContext&,
                                                                                 const WidgetPtr&) -> WidgetPtr {
                      // On the first build the field has no state yet. marksNearView() then gets
                      // null and returns all marks.
                      const toolkit::RenderEditable* field = nullptr;
                      if (toolkit::EditableTextState* state = fieldKey_->currentState())
                          field = state->renderEditable();
                      // Offset and viewport can be read only once the scroll view is attached to
                      // the controller. Until then the height is 0, which also makes
                      // marksNearView() return all marks.
                      const bool placed = vScroll_->hasClients();
                      return ProblemMarksLayer::make(
                          {.key = toolkit::makeKey("tag-editor-marks"),
                           .fieldKey = fieldKey_,
                           .marks = marksNearView(*shown, text, field, placed ? vScroll_->offset() : 0,
                                                  placed ? vScroll_->position().viewportDimension() : 0),
                           .text = text,
                           .codeStyle = style,
                           .repaint = scroll_});
                  }})})));
    }
    WidgetPtr scrolled = toolkit::SingleChildScrollView::make(
        {.controller = vScroll_,
         .child = toolkit::Stack::make({.key = toolkit::makeKey("tag-editor-code"), .children = std::move(layers)})});
    WidgetList area = {toolkit::MouseRegion::make(
        {.onExit =
             [this](const toolkit::PointerEvent&) {
                 // Rebuilds only if a card is showing, so leaving the area without one costs
                 // nothing.
                 if (hover_) setState([&] { hover_.reset(); });
             },
         .onHover = [this](const toolkit::PointerEvent& event) { hoverOver(event.position); },
         .child = scrolled})};
    // The card sits a little right of and below the pointer, in the coordinates of the outer
    // stack. It ignores the pointer, as it would otherwise take the hover away from the code
    // beneath it.
    if (hover_) {
        area.push_back(toolkit::Positioned::make(
            {.left = hoverAt_.dx + 12,
             .top = hoverAt_.dy + 16,
             .child = toolkit::IgnorePointer::make(
                 {.child = toolkit::Container::make(
                      {.key = toolkit::makeKey("tag-editor-hover"),
                       .padding = toolkit::EdgeInsets::symmetric(6, 10),
                       .decoration = toolkit::BoxDecoration{.color = Talvo::popover(),
                                                            .border = toolkit::Border::all(Talvo::border()),
                                                            .borderRadius = toolkit::BorderRadius::circular(6),
                                                            .boxShadow = {{.color = Talvo::shade(),
                                                                           .offset = {0, 2},
                                                                           .blurRadius = 8}}},
                       .constraints = toolkit::BoxConstraints(0, 360, 0, std::numeric_limits<double>::infinity()),
                       .child = toolkit::Text::make(
                           {.text = *hover_, .style = {.color = Talvo::text(), .fontSize = 12}})})})}));
    }
    // hoverOver() finds this stack through areaKey_ to turn the pointer's position into the
    // coordinates the card is placed in.
    return toolkit::Stack::make({.key = areaKey_, .children = std::move(area)});
}

// Looks up the issue under the pointer and updates the card. Two conversions are needed: into the
// outer stack's coordinates for placing the card, and into the field's own for finding the
// character, because the field is scrolled within the stack.
void TagEditorViewState::hoverOver(toolkit::Offset global) {
    toolkit::Offset local = global;
    if (toolkit::BuildContext* area = areaKey_->currentContext())
        if (auto* box = dynamic_cast<toolkit::RenderBox*>(area->findRenderObject())) local = box->globalToLocal(global);
    std::optional<std::string> text;
    if (toolkit::EditableTextState* field = fieldKey_->currentState()) {
        if (toolkit::RenderEditable* editable = field->renderEditable()) {
            const int offset = editable->positionForPoint(editable->globalToLocal(global)).offset;
            text = hoverAt(draft(), offset);
        }
    }
    // Moving over code without issues leaves both texts empty and triggers no rebuild. Over an
    // issue, a new position alone is reason enough, because the card follows the pointer.
    if (text == hover_ && (!text || local == hoverAt_)) return;
    setState([&] {
        hover_ = std::move(text);
        hoverAt_ = local;
    });
}

} // namespace corvane
