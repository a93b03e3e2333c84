// The editor pane's tag documents: the user's components store, the tag drafts in their tabs, and
// saving, sharing, closing and inserting them; the "Your tags" section and the tags an app uses.

#include "corvane/ui/editor/editor_pane_state.h"

#include "base/log.h"
#include "base/utf16.h"
#include "corvane/models/app_session.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/editor/user_components.h"
#include "corvane/ui/code/syntax_runs.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/tags/config_tags_sheet.h"
#include "corvane/ui/tags/my_components_section.h"
#include "corvane/ui/tags/share_component_sheet.h"
#include "corvane/ui/tags/tag_draft.h"
#include "corvane/ui/tags/tag_editor_view.h"
#include "talvo_core/src/checker/user_tag_issues.h"
#include "talvo_core/src/project/file_secret_store.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <filesystem>

namespace corvane {

namespace fs = std::filesystem;

// Opens the store once, preferring the opener handed in with the args over the controller's secret
// store. With neither, `store` stays null and the pane is left as it was. `alive` is a by-value
// parameter, so it lives in the coroutine and can still be asked after a co_await during which the
// pane may have been destroyed.
base::Task<void> EditorPaneState::loadComponents(std::weak_ptr<bool> alive) {
    std::shared_ptr<UserComponents> store;
    try {
        if (args().openComponents) {
            store = co_await args().openComponents();
        } else if (args().controller && args().controller->secretStore()) {
            store = co_await UserComponents::open(*args().controller->secretStore());
        }
    } catch (const std::exception& failure) {
        // Without the store the pane offers no "Your tags" and no "Make a Tag…".
        base::log("EditorPane", std::string("The components could not be opened: ") + failure.what());
    }
    // The order of these tests matters: `alive` comes first because shown() is a call on the pane
    // itself, which may no longer exist after the wait.
    if (alive.expired() || !shown() || !store) co_return;
    // Set inside setState so that the pane rebuilds, since yourTags() returns none until this
    // pointer is there.
    setState([&] { components_ = std::move(store); });
}

// Opens a tab for a stored component, or for a new tag when `component` is none. A component that
// already has a tab is switched to instead, so one stored tag never gets two drafts here that
// could save over each other. Drafts without a component match nothing, so each request for a new
// tag adds another tab.
void EditorPaneState::openTag(std::optional<talvo_core::UserComponent> component, std::optional<std::string> ryx) {
    if (component) {
        for (const std::shared_ptr<TagDraft>& draft : tagDrafts_) {
            if (draft->component() && draft->component()->id == component->id) return chooseTag(draft);
        }
    }
    // Collects the names of the other stored tags for the draft, read from their markup rather
    // than from the stored name. The component being edited is skipped, or its own name would be
    // in the list of names held by others.
    std::vector<std::string> known;
    if (components_) {
        for (const talvo_core::UserComponent& other : components_->components().value()) {
            if (other.kind != "tag" || (component && other.id == component->id)) continue;
            known.push_back(talvo_core::TagDefinition::parse(other.ryx).name);
        }
    }
    // `component` is moved away here, so both loops above, which compare against its id, have to
    // run first.
    auto draft = std::make_shared<TagDraft>(std::move(ryx), std::move(known), std::move(component));
    setState([&] {
        tagDrafts_.push_back(draft);
        activeTag_ = draft;
    });
}

// Switches between the tabs; a null draft means leaving the tag drafts for the code, the same
// state insertDraft() and closeTag() leave behind. Choosing what is already active does nothing,
// so no formatting and no rebuild follow from a repeated click. The code is formatted only on the
// way back to it, not when moving from one draft to another.
void EditorPaneState::chooseTag(std::shared_ptr<TagDraft> draft) {
    if (draft == activeTag_) return;
    if (!draft) formatCode();
    setState([&] { activeTag_ = std::move(draft); });
}

// Stores the draft and returns the stored component, or none when there is no store or storing
// throws; in the second case the user has already been told. putTag is given the component the
// draft came from, and savedAs then hands the draft the result, which makes the next save an
// update of that component. shareTag() relies on none meaning "stop here".
std::optional<talvo_core::UserComponent> EditorPaneState::saveTag(TagDraft& draft) {
    if (!components_) return std::nullopt;
    try {
        talvo_core::UserComponent saved =
            components_->putTag(draft.text(), draft.category(), draft.color(), draft.icon(), draft.component());
        draft.savedAs(saved);
        // The draft has changed outside the pane's own fields, so the empty change only asks for a
        // rebuild.
        if (shown()) setState([] {});
        return saved;
    } catch (const std::exception& failure) {
        say(componentProblem(failure));
        return std::nullopt;
    }
}

// Saves the draft if needed, then takes one of two ways. A tag without a code, or one with nothing
// new to share, goes to the share sheet; a tag that has a code and has changed is updated under
// that code at once. For example, a shared tag with unsaved edits is saved and then updated
// without a sheet. The draft is held by shared pointer, so closing its tab during a wait does not
// destroy it.
base::Task<void> EditorPaneState::shareTag(std::shared_ptr<TagDraft> draft, std::weak_ptr<bool> alive) {
    if (!components_ || !draft) co_return;
    // A reference of the coroutine's own keeps the store alive across the waits below, even if the
    // pane and its `components_` go first.
    const std::shared_ptr<UserComponents> store = components_;
    // The code and the changed state are read before saveTag() runs, because saving gives the
    // draft a new component and the answers could then differ.
    const std::optional<talvo_core::UserComponent>& before = draft->component();
    const std::optional<std::string> code = before ? before->code : std::nullopt;
    // Counts edits not yet saved as well as saves made since the last share, so a clean draft can
    // still need an update.
    const bool changed = draft->dirty() || (before && before->changedSinceShare());
    // None means either that saving failed, which saveTag() has reported, or that a clean draft
    // was never stored; both end without a further message.
    std::optional<talvo_core::UserComponent> component = draft->dirty() ? saveTag(*draft) : draft->component();
    if (!component) co_return;
    if (!code || !changed) {
        // The sheet shares a tag never shared and shows the code of one shared already.
        auto closed = std::make_shared<base::Completer<void>>();
        // The sheet reports its closing through a callback, and the completer turns that into
        // something to wait for. The callback shares ownership of it.
        showShareComponentSheet(context(), store, *component, [closed] { closed->complete(); });
        co_await closed->task();
        // The sheet may have changed the stored tag, so the draft takes the store's current copy,
        // found by id. This runs even when the pane has gone, as it touches only the store and the
        // draft, both held by the coroutine.
        if (std::optional<talvo_core::UserComponent> now = store->find(component->id)) draft->savedAs(std::move(*now));
        if (!alive.expired() && shown()) setState([] {});
        co_return;
    }
    // The message is kept rather than said in the handler, since say() is a call on the pane and
    // needs the `alive` test first.
    std::optional<std::string> problem;
    try {
        co_await store->updateShared(*component);
    } catch (const std::exception& failure) {
        problem = componentProblem(failure);
    }
    if (problem) {
        if (!alive.expired() && shown()) say(*problem);
        co_return;
    }
    // The store's copy is preferred because the update may have changed it; if the id is no longer
    // found, the draft keeps the version that was sent.
    const std::optional<talvo_core::UserComponent> now = store->find(component->id);
    draft->savedAs(now ? *now : *component);
    if (alive.expired() || !shown()) co_return;
    setState([] {});
    // `code` has a value here, because a tag without one took the sheet's way above, and savedAs
    // has just given the draft its component.
    say("Anyone who adds " + *code + " now gets this version of " + draft->component()->name + ".");
}

// Closes the tab at once when nothing would be lost, and asks first otherwise. The `close` step is
// shared by both ways; it holds the draft by shared pointer but the pane only by `this`, so
// whoever calls it later must test `alive` before.
void EditorPaneState::closeTag(std::shared_ptr<TagDraft> draft) {
    auto close = [this, draft] {
        // Looked up when closing, not when asking: by the time the dialog is answered the tab may
        // have gone or the vector may have moved.
        auto found = std::find(tagDrafts_.begin(), tagDrafts_.end(), draft);
        if (found == tagDrafts_.end()) return;
        setState([&] {
            tagDrafts_.erase(found);
            if (activeTag_ == draft) activeTag_.reset();
        });
    };
    // A draft holding only white space closes without a question, even when it counts as changed.
    if (!draft->dirty() || base::trimUnicodeSpace(draft->text()).empty()) return close();
    std::weak_ptr<bool> alive = alive_;
    const std::string title = draft->title();
    toolkit::showDialog<bool>(
        context(),
        {.builder =
             [title](toolkit::BuildContext& dialog) {
                 auto answer = [&dialog](bool yes) {
                     if (auto* navigator = toolkit::Navigator::of(dialog)) navigator->pop(yes);
                 };
                 return toolkit::AlertDialog::make(
                     {.title = toolkit::Text::make(
                          {.text = "Close " + title + " without saving?", .style = Talvo::theme().dialogTitle}),
                      .content = toolkit::SizedBox::make(
                          {.width = 360,
                           .child = toolkit::Text::make({.text = "Your changes since the last save are lost.",
                                                         .style = {.color = Talvo::textMuted(), .fontSize = 13}})}),
                      .actions = {toolkit::TextButton::make({.key = toolkit::makeKey("tag-close-cancel"),
                                                             .onPressed = [answer] { answer(false); },
                                                             .label = "Cancel"}),
                                  toolkit::FilledButton::make({.key = toolkit::makeKey("tag-close-yes"),
                                                               .onPressed = [answer] { answer(true); },
                                                               .label = "Close"})}});
             },
         .settings = {.name = "tag-close"}},
        [alive, close](std::optional<bool> yes) {
            // Leaving the dialog without choosing gives none, which counts as "Cancel". The
            // `alive` test guards the bare `this` inside `close`.
            if (yes.value_or(false) && !alive.expired()) close();
        });
}

// Puts the active draft's tag into the open file. The draft's text goes along, so
// insertTagDefinition() can also add the tag to an app that lacks it. The draft's tab stays in
// `tagDrafts_`.
void EditorPaneState::insertDraft() {
    if (!file_ || !activeTag_) return;
    // A copy of the pointer is needed because the next step empties `activeTag_`, while the
    // definition and text are read after that.
    const std::shared_ptr<TagDraft> draft = activeTag_;
    setState([&] { activeTag_.reset(); });
    insertTagDefinition(draft->definition(), draft->text());
}

// A component of kind "tag" takes insertTagDefinition(), which can also write a tag file into the
// app. Other kinds only put markup at the selection: what the store makes of the component, or its
// own markup when there is no store.
void EditorPaneState::insertComponent(const talvo_core::UserComponent& component) {
    if (!insertsTags()) return;
    if (component.kind == "tag")
        return insertTagDefinition(talvo_core::TagDefinition::parse(component.ryx), component.ryx);
    std::string markup;
    try {
        markup = components_ ? components_->insertion(component) : component.ryx;
    } catch (const std::exception& failure) {
        return say(componentProblem(failure));
    }
    insertEdit(insertRyx(code_->text(), code_->selection(), markup));
}

// Lets the user choose which tags the app's entry file lists, and writes the choice back into that
// file. The sheet is offered two kinds of reference: tag files in the app, where "tags/card.ryx"
// becomes "/tags/card.ryx", and shared tags, written as "talvo:" followed by their code.
void EditorPaneState::configTags() {
    const std::optional<std::string> entry = entryFile();
    if (!entry) return;
    // entryFile() returns only paths the workspace has, so the result can be dereferenced without
    // a test.
    const std::string text = ws_.file(*entry)->text;
    std::vector<std::string> tagFiles;
    for (const std::string& path : ws_.paths())
        if (path.starts_with("tags/") && path.ends_with(".ryx")) tagFiles.push_back("/" + path);
    std::vector<std::pair<std::string, std::string>> shared;
    if (components_) {
        // Only tags with a code are offered, as the reference is built from it.
        for (const talvo_core::UserComponent& component : components_->components().value())
            if (component.kind == "tag" && component.code)
                shared.emplace_back(component.name, "talvo:" + *component.code);
    }
    std::weak_ptr<bool> alive = alive_;
    showConfigTagsSheet(context(), talvo_core::configTags(text), std::move(tagFiles), std::move(shared),
                        [this, alive, path = *entry](std::optional<std::vector<std::string>> refs) {
                            // None means the sheet was left without a choice. The file is looked
                            // for again because it may have been removed or renamed while the
                            // sheet was up.
                            if (!refs || alive.expired() || !shown() || !ws_.has(path)) return;
                            const bool open = path == file_ && code_;
                            // The text is read afresh, not taken from the copy that filled the
                            // sheet; writing back that copy would undo edits made in the meantime.
                            // For the open file the code field is the source, since it can be
                            // ahead of the workspace.
                            const std::string now = open ? code_->text() : ws_.file(path)->text.str();
                            std::string changed = talvo_core::setConfigTags(now, *refs);
                            if (changed == now) return; // nothing to record
                            if (open) {
                                // The field's own change handling records and saves the file.
                                toolkit::TextSelection selection = code_->selection();
                                if (selection.isValid()) {
                                    // The whole text is replaced, so an old offset would point at
                                    // a different character. If the list before the caret grows by
                                    // 18, a caret at 100 goes to 118.
                                    selection.baseOffset = offsetAfterRewrite(now, changed, selection.baseOffset);
                                    selection.extentOffset = offsetAfterRewrite(now, changed, selection.extentOffset);
                                }
                                code_->setValue({std::move(changed), selection});
                            } else {
                                ws_.write(path, std::move(changed));
                                persist(path, "Tags this app uses");
                            }
                            setState([] {});
                        });
}

// Opens a file named either by its workspace path or by its full path. With the app in /work/app,
// "/work/app/tags/card.ryx" is reduced to "tags/card.ryx". A file that the workspace does not have
// is ignored.
void EditorPaneState::openAppFile(const std::string& file) {
    if (ws_.has(file)) return openFile(file);
    // `appTags` names files by their full path; the workspace holds them relative to the app.
    if (!session_) return;
    std::error_code error;
    // Both paths are resolved in the same way, so a symbolic link in one of them does not make a
    // file inside the app look foreign. The overloads with an error code report failure there
    // instead of throwing.
    const fs::path dir = fs::weakly_canonical(session_->app().dir, error);
    const fs::path full = fs::weakly_canonical(file, error);
    const std::string relative = full.lexically_relative(dir).generic_string();
    // An empty result means there is no relative form, and a leading ".." means the file lies
    // outside the app's folder.
    if (!relative.empty() && !relative.starts_with("..") && ws_.has(relative)) openFile(relative);
}

// Builds the editor for the active draft, so `activeTag_` must be set. The key carries the draft's
// tab id, which keeps the toolkit from reusing one draft's editor state for another. The callbacks
// hold the draft weakly and test `alive` before they use the pane.
toolkit::WidgetPtr EditorPaneState::tagEditor() {
    const std::shared_ptr<TagDraft> draft = activeTag_;
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<TagDraft> weak = draft;
    return TagEditorView::make({.key = toolkit::makeKey("tag-editor-" + draft->tabId()),
                                .draft = draft,
                                .codeStyle = codeStyle(),
                                .onSave =
                                    [this, alive, weak] {
                                        if (auto d = weak.lock(); d && !alive.expired()) saveTag(*d);
                                    },
                                .onShare =
                                    [this, alive, weak] {
                                        if (auto d = weak.lock(); d && !alive.expired())
                                            base::spawn(shareTag(d, alive), "share tag");
                                    },
                                .onInsert =
                                    [this, alive] {
                                        if (!alive.expired()) insertDraft();
                                    },
                                .insertInto = file_ && file_->ends_with(".ryx") ? file_ : std::nullopt});
}

// Arguments for the palette's section on the user's and the app's tags, or none until
// loadComponents() has delivered a store. Each callback asks `live` first, because the widget can
// outlast the pane that the callbacks point to.
std::optional<MyComponentsSectionArgs> EditorPaneState::yourTags() {
    if (!components_) return std::nullopt;
    std::weak_ptr<bool> alive = alive_;
    auto live = [alive] { return !alive.expired(); };
    return MyComponentsSectionArgs{.key = toolkit::makeKey("your-tags"),
                                   .appTagList = appTags(),
                                   .onInsertAppTag =
                                       [this, live](const talvo_core::TagDefinition& definition) {
                                           // No markup is passed because the tag is already in the
                                           // app: only its use is inserted, and no tag file is
                                           // written.
                                           if (live()) insertTagDefinition(definition, std::nullopt);
                                       },
                                   .onOpenFile =
                                       [this, live](const std::string& file) {
                                           if (live()) openAppFile(file);
                                       },
                                   .onConfigTags =
                                       [this, live] {
                                           if (live()) configTags();
                                       },
                                   .components = components_,
                                   .onInsertComponent =
                                       [this, live](const talvo_core::UserComponent& component) {
                                           if (live()) insertComponent(component);
                                       },
                                   .onNewTag =
                                       [this, live] {
                                           if (live()) openTag(std::nullopt);
                                       },
                                   .onEditTag =
                                       [this, live](const talvo_core::UserComponent& component) {
                                           if (live()) openTag(component);
                                       }};
}

} // namespace corvane
