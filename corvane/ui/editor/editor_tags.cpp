// The editor pane's Tags tool: the tag palette beside the code and the insertion of its entries.

#include "corvane/ui/editor/editor_pane_state.h"

#include "base/log.h"
#include "base/utf16.h"
#include "corvane/models/app_session.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/tags/tag_draft.h"
#include "corvane/ui/tags/tag_palette_pane.h"
#include "talvo_core/src/checker/user_tag_issues.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/widgets/text.h"

#include <algorithm>

namespace corvane {

toolkit::WidgetPtr EditorPaneState::tagPalette() {
    std::weak_ptr<bool> alive = alive_;
    return TagPalettePane::make({.key = toolkit::makeKey("tag-palette"),
                                 .onInsert =
                                     [this, alive](const TagEntry& entry) {
                                         if (!alive.expired()) insertTag(entry);
                                     },
                                 .yourTags = yourTags()});
}

// The one condition for inserting, shared by the insertion methods. It also establishes that
// `code_` is set, which is why they dereference it without a test of their own.
bool EditorPaneState::insertsTags() const {
    return file_ && file_->ends_with(".ryx") && code_ && !editsRefused() && !notText_;
}

// The qualified call picks the free function of the same name; unqualified, the lookup would stop
// at this member.
void EditorPaneState::insertTag(const TagEntry& entry) {
    if (!insertsTags()) return;
    insertEdit(corvane::insertTag(code_->text(), code_->selection(), entry));
}

// Makes an insertion a single undo step. Breaking the step first separates it from typing before
// it; the formatting that follows is then marked as joined through `joinTidy_`, so one undo takes
// back both. The flag must be lowered again, or later formatting would join a step it does not
// belong to.
void EditorPaneState::insertEdit(Insertion insertion) {
    history().breakStep();
    assignCode({std::move(insertion.text), insertion.selection}, inserting_);
    joinTidy_ = true;
    formatCode();
    joinTidy_ = false;
}

// Tells the history how to file the current change. Insertion is tested first and stands alone;
// tidying stands alone too, unless insertEdit() has asked for it to be joined.
EditHistory::Step EditorPaneState::stepOfEdit() const {
    if (inserting_) return EditHistory::Step::own;
    if (tidying_) return joinTidy_ ? EditHistory::Step::joined : EditHistory::Step::own;
    return EditHistory::Step::typing;
}

namespace {

// The sentence that refuses a tag whose name the user-tag rules do not take: it would name the
// tag's file, and a name that escapes "tags/" would write outside it.
std::optional<std::string> refusedName(const talvo_core::TagDefinition& definition, std::string_view from) {
    // Other issues do not stop the insertion, and neither does a RYX802 that speaks of a tag
    // defined twice.
    for (const talvo_core::TagIssue& issue : talvo_core::tagIssues(from))
        if (issue.code == "RYX802" && issue.message.find("defined twice") == std::string::npos)
            return "Nothing was added: " + issue.message;
    // A second test that does not depend on the checker: "../card" would turn into the path
    // "tags/../card.ryx".
    const std::string& name = definition.name;
    if (name.empty() || name.find_first_of("/\\.") != std::string::npos)
        return "Nothing was added: the tag has no name a file can take.";
    return std::nullopt;
}

} // namespace

// Inserts the tag's use and, when the app does not know the tag and `from` brings its markup, adds
// a file for it and lists that file in the entry file. Without `from` only the use is inserted.
void EditorPaneState::insertTagDefinition(const talvo_core::TagDefinition& definition,
                                          std::optional<std::string> from) {
    if (!insertsTags()) return;
    const std::string& name = definition.name;
    const std::string path = "tags/" + name + ".ryx";
    // A tag is known by its file's name, by a definition in any workspace file, or through the
    // app's folder. The last reads from disk, so it is asked only when the others found nothing.
    bool known = ws_.has(path);
    for (const std::string& file : ws_.paths()) {
        if (known) break;
        for (const talvo_core::TagDefinition& other : talvo_core::TagDefinition::allIn(ws_.file(file)->text))
            if (other.name == name) known = true;
    }
    if (!known && from) {
        const std::vector<talvo_core::FoundTag> found = appTags();
        known = std::any_of(found.begin(), found.end(), [&](const auto& tag) { return tag.def.name == name; });
    }
    if (!known && from) {
        // Refusing comes before the edit, so a refused tag leaves both the code and the workspace
        // untouched.
        if (std::optional<std::string> refusal = refusedName(definition, *from)) return say(std::move(*refusal));
    }
    insertEdit(insertRyx(code_->text(), code_->selection(), talvo_core::tagInsertion(definition)));
    if (known || !from) return;
    // White space around the markup is dropped and one newline added, so the file ends the same
    // way whatever the draft held.
    ws_.write(path, std::string(base::trimUnicodeSpace(*from)) + "\n");
    persist(path, "Added " + path);
    preview_->syncPreviewDir(ws_); // the preview reads the new tag file too
    useTagsFile("/" + path);
    say("<" + name + "> is now in this app too, in " + path + ".");
}

// Adds a tag file to the entry file's list, unless it is there already. If the entry file is open,
// the change goes through the code field, whose text may be ahead of the workspace.
void EditorPaneState::useTagsFile(const std::string& path) {
    const std::optional<std::string> entry = entryFile();
    if (!entry) return;
    const bool open = entry == file_;
    const std::string text = open ? code_->text() : ws_.file(*entry)->text.str();
    std::vector<std::string> list = talvo_core::configTags(text);
    if (std::find(list.begin(), list.end(), path) != list.end()) return;
    list.push_back(path);
    std::string changed = talvo_core::setConfigTags(text, list);
    if (!open) {
        ws_.write(*entry, std::move(changed));
        persist(*entry, "Uses " + path);
        return;
    }
    // Only a caret or selection end after the changed place moves, by the change in length.
    toolkit::TextSelection selection = code_->selection();
    if (selection.isValid()) {
        selection.baseOffset = offsetAfterRewrite(text, changed, selection.baseOffset);
        selection.extentOffset = offsetAfterRewrite(text, changed, selection.extentOffset);
    }
    code_->setValue({std::move(changed), selection});
}

// Prefers the session's entry, then "index.ryx", then the first .ryx file outside "tags/", since a
// tag file is not a page to start from. The result is always a path the workspace has.
std::optional<std::string> EditorPaneState::entryFile() const {
    if (session_ && ws_.has(session_->app().entry)) return session_->app().entry;
    if (ws_.has("index.ryx")) return std::string("index.ryx");
    for (const std::string& path : ws_.paths())
        if (path.ends_with(".ryx") && !path.starts_with("tags/")) return path;
    return std::nullopt;
}

// Reads the app's folder on disk. A failure is logged and gives an empty list, so callers see an
// app without tags.
std::vector<talvo_core::FoundTag> EditorPaneState::appTags() const {
    if (!session_) return {};
    try {
        return talvo_core::appTags(session_->app().dir);
    } catch (const std::exception& failure) {
        base::log("EditorPane", std::string("The app's tags could not be read: ") + failure.what());
        return {};
    }
}

// Falls back to the log when the pane is unmounted or has no messenger above it; context() is
// asked for only while mounted.
void EditorPaneState::say(std::string message) {
    toolkit::ScaffoldMessengerState* messenger = mounted() ? toolkit::ScaffoldMessenger::of(context()) : nullptr;
    if (!messenger) {
        base::log("EditorPane", message);
        return;
    }
    messenger->showSnackBar(toolkit::SnackBar::make(
        {.key = toolkit::makeKey("editor-snack"),
         .content = toolkit::Text::make({.text = std::move(message), .style = Talvo::theme().snackBars.text}),
         .backgroundColor = Talvo::theme().snackBars.background}));
}

} // namespace corvane
