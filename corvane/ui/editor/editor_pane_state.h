#pragma once

// The editor pane's state, shared by the files that build its parts: the code editor's fields,
// the panel layouts and the seams where the checks, the extra carets, the files browser and the
// problems list plug in. Loop-thread only.

#include "base/clock.h"
#include "base/notifier.h"
#include "base/task.h"
#include "corvane/services/ai/workspace/workspace.h"
#include "corvane/services/editor/tag_palette.h"
#include "corvane/services/projects/folder_files.h"
#include "corvane/services/projects/project_history.h"
#include "corvane/services/projects/text_diff.h"
#include "corvane/ui/ai/ai_thread_panel.h"
#include "corvane/ui/code/live_checks.h"
#include "corvane/ui/code/syntax_runs.h"
#include "corvane/ui/editor/code_keys.h"
#include "corvane/ui/editor/edit_glow.h"
#include "corvane/ui/editor/edit_history.h"
#include "corvane/ui/editor/edit_spark.h"
#include "corvane/ui/editor/editor_pane.h"
#include "corvane/ui/editor/multi_caret.h"
#include "corvane/ui/preview/editor_services.h"
#include "corvane/ui/tags/my_components_section.h"
#include "talvo_core/src/checker/user_tag_files.h"
#include "talvo_core/src/components/component_library.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/widgets/global_key.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

class AppSession;
class ReplayController;
struct EditorAgent;
class TagDraft;
class UserComponents;
struct OutsideChange;
struct PaneRunArgs;

/// A clash between the editor's text of a file and a text written outside.
struct EditorConflict {
    std::string mine;   ///< the editor's text when it was raised
    std::string path;   ///< relative to the app folder
    std::string theirs; ///< the file's new text on disk
};

class EditorPaneState final : public toolkit::State<EditorPane> {
public:
    static constexpr base::Duration kConflictWindow = std::chrono::seconds(3);
    static constexpr base::Duration kTidyDelay = std::chrono::milliseconds(700);
    static constexpr double kCodeFontSize = 13;
    static constexpr double kCodeLineHeight = 1.45;
    static constexpr double kSidebarRoomForCode = 240;
    /// The code's width a preview gives way to, whatever frame it draws: logical pixels.
    static constexpr double kCodeColumn = 480;
    static constexpr double kStripWidth = 40;

    EditorPaneState();
    ~EditorPaneState() override;

    void initState() override;
    void dispose() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override;

    // Lifecycle and the session (editor_pane.cpp).
    void onSessionChanged();
    void takeOutside(const std::vector<OutsideChange>& changes,
                     const std::vector<std::pair<std::string, std::string>>& files);
    void onCodeEdited();
    void setCode(const std::string& text);
    std::optional<std::string> templateId();
    EditHistory& history();
    void persist(const std::string& path, std::optional<std::string> message = std::nullopt);
    bool shown() const { return mounted() && !disposed_; }
    /// Gives the preview the object that keeps its folders, run plan and taken texts.
    void attachPreviewFiles();

    // Tabs and new files.
    void openFile(const std::string& path, bool keepReview = false);
    void closeTab(const std::string& path);
    void newFile();
    void createFile(const std::string& answer);
    /// The open file is in the workspace (a path it lacks is shown read-only).
    bool openFileKept() const;

    // Zoom.
    toolkit::TextStyle codeStyle() const;
    double measureChar() const;
    int longestLine() const;
    void setCodeScale(double value, bool save = true);
    void loadCodeScale();
    void zoomCode(int step);
    void followCaret();
    void pinchStart();
    void pinchUpdate(double scale);
    void pinchEnd() { pinchStart_.reset(); }

    // Keys and undo.
    toolkit::KeyEventResult onCodeKey(toolkit::FocusNode& node, const toolkit::KeyEvent& event);
    void applySelectionEdit(CodeKey key);
    void indentLines() { applySelectionEdit(CodeKey::indentLines); }
    void outdentLines() { applySelectionEdit(CodeKey::outdentLines); }
    void toggleComment() { applySelectionEdit(CodeKey::toggleComment); }
    bool undoEdit() { return travel(true); }
    bool redoEdit() { return travel(false); }
    bool travel(bool undo);
    /// Sets the field's value with `flag` raised for that one assignment.
    void assignCode(toolkit::TextEditingValue value, bool& flag);

    // Tidy.
    /// Who asks for a tidy: the pause after typing, or the developer (menu, key, button), who is
    /// told when the file is left as it is.
    enum class Tidy { onIdle, asked };
    void tidySoon();
    void formatCode(Tidy ask = Tidy::onIdle);
    bool caretOnBlankLine() const;

    // Conflicts.
    const EditorConflict* openConflict() const;
    void resolveConflict(bool keepMine);
    void showBoth();

    // Menu, coach, layout.
    void bindMenu();
    void dismissCoach();
    PanelState& layout() { return compact_ ? compactLayout_ : wideLayout_; }
    const std::optional<std::string>& tool() { return layout().tool; }
    void setTool(std::optional<std::string> id);
    double sidebarWidthNow() { return layout().tool ? layout().sidebarWidth : 0; }
    void pickTool(const std::string& id);
    void toggleSidebar();
    void dragSidebar(double dx);
    void setSidebarDragging(bool dragging);
    void togglePreview();
    /// What the run area reads of this pane (pane_run.cpp).
    PaneRunArgs paneRunArgs();
    void startPreviewDrag();
    void dragPreview(double dx);
    void endPreviewDrag();
    void fitPreview();
    /// What the preview column reads of the pane now.
    PreviewInputs previewInputs() const;
    /// The code text shared, copied anew only after the text changed.
    const SharedText& sharedCode() const;
    void savePanelsNow();
    void loadPanelsNow();

    // Seams for the live checks, the extra carets, the files browser and the problems list.
    void checkSoon(bool now = false);
    void cancelChecks();
    bool hasExtraCarets() const { return multi_ && multi_->active(); }
    std::optional<toolkit::KeyEventResult> multiKey(const toolkit::KeyEvent& event);
    void listFolder();
    toolkit::WidgetPtr problemMarksLayer();
    toolkit::WidgetPtr multiCursorLayer();
    toolkit::WidgetPtr problemsList();
    toolkit::WidgetPtr filesBrowser();

    // History: the History tool, version review and replay (editor_history.cpp).
    toolkit::WidgetPtr historyPane();
    /// Enters, moves or (with none) leaves a review. With `follow` the code area moves to the
    /// version's first changed file when the open one is not among them; a file the developer
    /// opens during the review is shown as it was then instead.
    void review(std::optional<HistoryEntry> entry, bool follow = true);
    /// The review's "Go back to this": asks, restores, then leaves the review.
    void restore(const HistoryEntry& entry);
    toolkit::WidgetPtr reviewView();
    void startReplay();
    void stopReplay();
    void onReplayTick();
    bool reviewing() const { return reviewEntry_.has_value(); }
    /// Code edits are refused while a version is under review or a replay runs.
    bool editsRefused() const { return reviewing() || replay_ != nullptr; }

    // Building (editor_code_area.cpp).
    toolkit::WidgetPtr codeArea();
    toolkit::WidgetPtr toolbar(double width);
    toolkit::WidgetPtr tabStrip();
    toolkit::WidgetPtr codeSizeControl();
    toolkit::WidgetPtr codeField(double width, double height);
    /// The code field's context menu at `globalPosition`: the usual items, and "Make a Tag…" while
    /// the components store is loaded, the open file is markup and a range is selected.
    void showCodeMenu(toolkit::EditableTextState& field, toolkit::Offset globalPosition);
    /// Whether "Make a Tag…" is offered now.
    bool canMakeTag() const;
    /// A new tag draft from the selected code, opened in the tag editor; nothing unless offered.
    void makeTag();
    toolkit::WidgetPtr conflictBar();
    toolkit::WidgetPtr coachMark();
    toolkit::WidgetPtr noFileOpen();
    /// In place of the code field, the sentence that refuses the open file's bytes.
    toolkit::WidgetPtr notTextView();
    toolkit::WidgetPtr toolView(const std::string& id);
    toolkit::WidgetPtr content(double width, double height);
    toolkit::WidgetPtr paneBody();

    // The Tags tool (editor_tags.cpp).
    /// The tag palette with the insert operation.
    toolkit::WidgetPtr tagPalette();
    /// Whether a tag may go into the code field now: a markup file is open.
    bool insertsTags() const;
    /// Inserts a palette entry's snippet at the caret or in its place in the first screen.
    void insertTag(const TagEntry& entry);
    /// Puts `insertion` into the code field as one undo step of its own, with the tidy after it.
    void insertEdit(Insertion insertion);
    /// How the code field's change now makes undo steps.
    EditHistory::Step stepOfEdit() const;
    /// Inserts an instance of a user tag; with `from` (the definition's text), also adds the tag to
    /// the app, in "tags/" + name + ".ryx" named by the entry file's `<config tags>`, unless the
    /// app has it already. A name the user-tag rules refuse writes nothing.
    void insertTagDefinition(const talvo_core::TagDefinition& definition, std::optional<std::string> from);
    /// Names a tag file in the entry file's `<config tags>`.
    void useTagsFile(const std::string& path);
    /// The app's entry file in the workspace, or "index.ryx", or its first markup file outside
    /// "tags/"; none without one.
    std::optional<std::string> entryFile() const;
    /// The open app's own tags; none without an app or when its folder cannot be read.
    std::vector<talvo_core::FoundTag> appTags() const;
    /// A snack bar in the pane's window (logged when there is none).
    void say(std::string message);

    // Tag documents (editor_tag_documents.cpp).
    /// Opens the user's components store; the pane rebuilds with it. A failure leaves it none.
    base::Task<void> loadComponents(std::weak_ptr<bool> alive);
    /// Opens a tag document: the open draft of `component` when there is one, else a new draft
    /// of `component`, or of `ryx` (the template when none) for a tag never saved.
    void openTag(std::optional<talvo_core::UserComponent> component, std::optional<std::string> ryx = std::nullopt);
    /// Saves the draft in the store; none on a failure, which a snack bar words.
    std::optional<talvo_core::UserComponent> saveTag(TagDraft& draft);
    /// Shares the draft (saving it first when it changed), or updates its shared version.
    base::Task<void> shareTag(std::shared_ptr<TagDraft> draft, std::weak_ptr<bool> alive);
    /// Closes a tag document, asking first when it holds unsaved work that is not blank.
    void closeTag(std::shared_ptr<TagDraft> draft);
    /// Makes a tag document the one shown, or (none) shows the open file again.
    void chooseTag(std::shared_ptr<TagDraft> draft);
    /// Lets the developer choose the entries of the entry file's `<config tags>`.
    void configTags();
    /// Inserts a saved component into the open file: a tag as its instance (adding it to the app),
    /// anything else as its markup.
    void insertComponent(const talvo_core::UserComponent& component);
    /// Inserts the active draft's tag into the open file and shows the file again.
    void insertDraft();
    /// Opens `file` as `appTags` names it (a full path under the app folder, or a workspace path).
    void openAppFile(const std::string& file);
    /// The tag editor of the active draft.
    toolkit::WidgetPtr tagEditor();
    /// The "Your tags" section; none while the store is not open.
    std::optional<MyComponentsSectionArgs> yourTags();

    // The AI thread (editor_ai.cpp).
    /// One generator agent, target runner and orchestrator over the workspace, from the runtime's
    /// front-ends as they are now; none without a runtime.
    void buildAgent();
    /// The "ai" tool: the thread panel inside `StartsAi`.
    toolkit::WidgetPtr threadPanel();
    toolkit::WidgetPtr threadPanelBody();
    /// Runs the request in the field, unless it is blank or a request runs.
    void submit();
    /// A step of the running request.
    void onStep(const AgentStep& step);
    /// Ends the running request; its finished files are still saved.
    void stopTurn();
    /// As the pane goes: ends the running request without a rebuild; nothing of it is kept.
    void abandonTurn();
    /// After the next frame, the thread shows its end.
    void scrollThreadSoon();
    void scrollThreadAfterFrame(int tries);
    /// Adds `path` to the tabs when it is given and not there.
    void ensureTab(const std::optional<std::string>& path);
    /// Whether `path` may be written: relative, no ".." or empty segment, inside the app folder.
    bool persistable(const std::string& path) const;

    const EditorPaneArgs& args() const { return widget().args; }
    toolkit::TextEditingController& code() { return *code_; }
    toolkit::EditableTextState* field() const { return codeKey_->currentState(); }
    EditSpark& spark();

    std::shared_ptr<AppSession> session_;
    /// The workspace, shared with a running AI turn so that it outlives the pane while the turn ends.
    std::shared_ptr<Workspace> wsHold_ = std::make_shared<Workspace>();
    Workspace& ws_ = *wsHold_;
    std::unique_ptr<RyxSyntaxController> code_;
    std::optional<std::string> file_;
    std::vector<std::string> tabs_;
    std::map<std::string, std::unique_ptr<EditHistory>> histories_; ///< "" with no file open
    std::map<std::string, base::TimePoint> editedAt_;
    /// One pending clash per file; the bar shows the open file's.
    std::map<std::string, EditorConflict> conflicts_;
    std::optional<std::string> saveError_;
    /// Why the Tidy asked for left the open file as it is; gone at the next edit.
    std::optional<std::string> tidyNote_;
    SharedText previewText_;
    /// Why the open file is refused, when its bytes are not text: it is neither shown in the code
    /// field, nor previewed, nor ever written by the editor.
    std::optional<std::string> notText_;
    /// The code text as the glow and the preview share it: copied again only once it differs.
    std::optional<std::string> templateDir_;
    std::optional<std::string> templateValue_;
    bool settingCode_ = false;
    bool tidying_ = false;
    bool travelling_ = false;
    bool inserting_ = false; ///< an insertion is being put into the field
    CloserTail closerTail_;  ///< what typing may step over of the closer completed last
    bool joinTidy_ = false;  ///< the tidy after an insertion belongs to its undo step
    bool tidyHeld_ = false;  ///< undo or redo put the text back: no tidy on idle until the next edit
    double codeScale_ = 1.0;
    mutable std::optional<double> charWidth_; ///< logical pixels at the current scale
    std::optional<double> pinchStart_;
    std::shared_ptr<toolkit::GlobalKey<toolkit::EditableTextState>> codeKey_;
    std::unique_ptr<toolkit::FocusNode> codeFocus_;
    std::shared_ptr<toolkit::ScrollController> codeVScroll_;
    std::shared_ptr<toolkit::ScrollController> codeHScroll_;
    EditGlow glow_;
    /// Made on first use, from the code field's key, the code column's and the preview screen's.
    std::unique_ptr<EditSpark> spark_;
    std::shared_ptr<toolkit::GlobalKey<>> columnKey_ = toolkit::makeGlobalKey("editor-code-column");
    std::shared_ptr<toolkit::GlobalKey<>> previewKey_ = toolkit::makeGlobalKey("preview-screen");
    std::string lastTool_ = "tags";
    bool compact_ = false;
    PanelState wideLayout_{"tags", 320};
    PanelState compactLayout_{std::nullopt, 260};
    bool panelsSaved_ = false;
    bool filesFirst_ = false;
    bool sidebarDragging_ = false;
    bool previewDragging_ = false;
    std::optional<double> laidOutPreview_; ///< the preview width of the last layout, before folding
    double previewRoom_ = 0;               ///< how much wider the code window lets the preview grow
    std::optional<double> lastWidth_;
    double sidebarRoom_ = 0; ///< the room R of the last build
    bool widthChanged_ = false;
    bool coach_ = false;
    bool disposed_ = false;
    base::Timer tidyTimer_;
    base::ListenerHandle sessionListener_;
    base::ListenerHandle codeListener_;
    std::shared_ptr<EditorPreview> preview_;
    /// Told at each edit of the code: the parts built from the text (the code field with its
    /// layers, the preview column) rebuild alone, and the rest of the pane keeps its build.
    base::ChangeNotifier codeEdited_;
    /// The field's controller as the overlay layers' repaint signal.
    std::shared_ptr<base::Listenable> repaint_;
    /// Both scroll controllers of the code column, for the layers that follow scrolling.
    std::shared_ptr<base::Listenable> scroll_;
    std::unique_ptr<LiveChecks> checks_;
    std::unique_ptr<MultiCaret> multi_;
    std::optional<std::vector<FolderEntry>> folder_; ///< a linked folder's listing
    std::set<std::string> closedFolders_;
    // The version under review: its entry, the open file's diff in it (none while loading), the
    // file's text then, and the paths it touched.
    std::optional<HistoryEntry> reviewEntry_;
    std::optional<std::vector<DiffLine>> reviewLines_;
    std::string reviewText_;
    std::set<std::string> reviewPaths_;
    std::shared_ptr<ReplayController> replay_;
    base::ListenerHandle replayListener_;
    bool replayStarting_ = false;
    /// The user's components store; none until it has opened.
    std::shared_ptr<UserComponents> components_;
    /// Open tag documents in the order they were opened.
    std::vector<std::shared_ptr<TagDraft>> tagDrafts_;
    /// The tag document shown instead of the open file; none when the file shows.
    std::shared_ptr<TagDraft> activeTag_;
    // The AI thread: finished turns in order, the running request, its steps so far, and the
    // request field.
    std::vector<ThreadItem> thread_;
    std::optional<std::string> pendingRequest_;
    bool pendingIsQuestion_ = false;
    std::vector<AgentStep> pendingSteps_;
    bool aiBusy_ = false;
    bool aiStopping_ = false;
    /// Files written outside while the running request works: they are not saved from it.
    std::set<std::string> changedInTurn_;
    std::unique_ptr<toolkit::TextEditingController> aiInput_;
    std::unique_ptr<toolkit::FocusNode> aiFocus_;
    std::shared_ptr<toolkit::ScrollController> threadScroll_;
    std::shared_ptr<EditorAgent> agent_;
    AiThreadViewCache threadViews_;
    /// Told when a step arrives or Stop is asked for; with the runtime, what the panel follows.
    base::ChangeNotifier aiChanged_;
    std::shared_ptr<base::Listenable> aiChanges_;
    base::Timer threadJump_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace corvane
