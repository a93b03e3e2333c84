// The editor pane's Tags tool: the tag palette beside the code and the insertion of its entries.

#include "corvane/ui/editor/editor_pane_state.h"
#include "corvane/ui/editor/tag_palette_pane.h"

namespace corvane {

toolkit::WidgetPtr EditorPaneState::tagPalette() {
    std::weak_ptr<bool> alive = alive_;
    return TagPalettePane::make({.key = toolkit::makeKey("tag-palette"),
                                 .onInsert = [this, alive](const TagEntry& entry) {
                                     if (!alive.expired()) insertTag(entry);
                                 }});
}

bool EditorPaneState::insertsTags() const { return file_ && file_->ends_with(".ryx") && code_; }

void EditorPaneState::insertTag(const TagEntry& entry) {
    if (!insertsTags()) return;
    insertEdit(corvane::insertTag(code_->text(), code_->selection(), entry));
}

void EditorPaneState::insertEdit(Insertion insertion) {
    history().breakStep();
    assignCode({std::move(insertion.text), insertion.selection}, inserting_);
    joinTidy_ = true;
    formatCode();
    joinTidy_ = false;
}

EditHistory::Step EditorPaneState::stepOfEdit() const {
    if (inserting_) return EditHistory::Step::own;
    if (tidying_) return joinTidy_ ? EditHistory::Step::joined : EditHistory::Step::own;
    return EditHistory::Step::typing;
}

} // namespace corvane
