/*
 * Runs the code editor around one text field: initState fills a workspace from the session, or
 * from a scratch text, and wires up preview, checks, carets and menu. Text reaches the field
 * through setCode, which needs file_ set beforehand. Edits return through onCodeEdited, which
 * updates the workspace first and then saves, previews, checks and schedules a tidy. The flags
 * settingCode_, tidying_ and travelling_ tell that method which changes were not typed. Late
 * callbacks test a weak copy of alive_, which dispose resets.
 */
#include "corvane/ui/editor/editor_pane.h"

#include "base/ascii.h"
#include "base/log.h"
#include "base/preferences.h"
#include "base/utf16.h"
#include "corvane/models/app_session.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/editor/code_actions.h"
#include "corvane/services/projects/replay.h"
#include "corvane/services/run/preview_files.h"
#include "corvane/ui/editor/editor_pane_state.h"
#include "corvane/ui/editor/editor_problems.h"
#include "corvane/ui/editor/files_browser.h"
#include "corvane/ui/editor/pane_run.h"
#include "corvane/ui/preview/live_preview.h"
#include "corvane/ui/preview/run_area.h"
#include "corvane/ui/tags/tag_draft.h"
#include "ryx_markup/text_check.h"
#include "talvo_core/src/format/ryx_format.h"
#include "talvo_core/src/project/project_layout.h"
#include "toolkit/animation/scheduler.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

/// The text before `value`'s extent on its line, as a count of UTF-16 units from the line start.
int columnOf(const std::string& text, int offset) {
    // The offset counts UTF-16 units while the string holds UTF-8, so it is turned into a byte
    // position first. In "ab\ncd" offset 4 is byte 4, the newline is found at 2, the line starts
    // at 3 and the column is 1.
    const std::size_t at = toolkit::byteOffsetOf(text, offset);
    // The search starts one byte before the caret, so a caret standing on a newline still belongs
    // to the line which that newline ends. For a caret at 0 the whole text is searched instead.
    const std::size_t lineStart = text.rfind('\n', at == 0 ? std::string::npos : at - 1);
    const std::size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
    // Catches the caret at 0: in "a\nb" the search finds the newline at 1, which puts the line
    // start at 2, behind the caret, and the column is 0.
    if (from > at) return 0;
    return static_cast<int>(base::utf16Length(std::string_view(text).substr(from, at - from)));
}

/// A save that keeps its session alive until it has finished.
base::Task<void> saving(std::shared_ptr<AppSession> session, std::string path, std::string text,
                        std::optional<std::string> message) {
    co_await session->save(std::move(path), std::move(text), std::move(message));
}

} // namespace

EditorPane::~EditorPane() = default;

std::unique_ptr<toolkit::State<>> EditorPane::createState() const { return std::make_unique<EditorPaneState>(); }

const std::string& EditorPane::scratchText() {
    // Handed out by reference, so the text needs static storage. initState makes it the
    // workspace's single file when there is no session.
    static const std::string text = "<app>\n"
                                    "  <screen>\n"
                                    "    <app-bar title=\"Home\"></app-bar>\n"
                                    "    <main>\n"
                                    "      <box style=\"p-20\">\n"
                                    "        <h1>Welcome</h1>\n"
                                    "        <p>Describe a change below — the agent builds RYX and checks it.</p>\n"
                                    "      </box>\n"
                                    "    </main>\n"
                                    "  </screen>\n"
                                    "</app>";
    return text;
}

double EditorPane::clampScale(double value) {
    // Tested first because a NaN compares false with both bounds and would slip through the clamp.
    // An infinite value also becomes 1.0 and not one of the bounds.
    if (!std::isfinite(value)) return 1.0;
    return std::clamp(value, kMinScale, kMaxScale);
}

double EditorPane::zoomed(double scale, int step) { return clampScale((std::round(scale * 10) + step) / 10); }

std::optional<std::string> EditorPane::newFileSlug(std::string_view answer) {
    std::string_view name = answer;
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
    // An answer of nothing but whitespace means no file; newFilePath and createFile pass that on
    // by doing nothing.
    if (name.empty()) return std::nullopt;
    // The extension is cut so that "home" and "home.ryx" name the same file; newFilePath puts it
    // back.
    if (name.ends_with(".ryx")) name.remove_suffix(4);
    return Workspace::slug(name);
}

std::optional<std::string> EditorPane::newFilePath(const Workspace& workspace, std::string_view prefix,
                                                   std::string_view answer) {
    const auto slug = newFileSlug(answer);
    if (!slug) return std::nullopt;
    std::string path = std::string(prefix) + *slug + ".ryx";
    // Counts up from 2 until a path is free: with the slug "home" and both home.ryx and home-2.ryx
    // taken, the result is home-3.ryx. The prefix goes in front unchanged, so it has to bring its
    // own trailing slash.
    for (int n = 2; workspace.has(path); ++n) path = std::string(prefix) + *slug + "-" + std::to_string(n) + ".ryx";
    return path;
}

// Splits at the dashes and raises the first byte of each part: "my-new-page" becomes "My New
// Page". An empty slug gives an empty title.
std::string EditorPane::titleOfSlug(std::string_view slug) {
    std::string title;
    std::size_t start = 0;
    // The bound is inclusive because a trailing dash leaves `start` equal to the size, a position
    // substr still accepts; it yields an empty part and the break then ends the loop.
    while (start <= slug.size()) {
        std::size_t dash = slug.find('-', start);
        std::string part(slug.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (!part.empty()) part[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
        if (!title.empty()) title += ' ';
        title += part;
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    return title;
}

std::string EditorPane::starterText(std::string_view title) {
    const int length = static_cast<int>(base::utf16Length(title));
    // Half of what the title leaves of 52 units goes to each side, between 3 and 24 signs.
    // "Settings" has 8 units and gets 22 on each side, while a title of 60 units would come to -4
    // and gets 3.
    const int k = std::clamp((52 - length) / 2, 3, 24);
    const std::string rule(static_cast<std::size_t>(k), '=');
    // Only ASCII letters are raised here; others stay as typed in the banner.
    const std::string upper = base::toUpperAscii(title);
    const std::string t(title);
    return "<app>\n  <!-- " + rule + " " + upper + " " + rule + " -->\n  <screen>\n    <app-bar title=\"" + t +
           "\"></app-bar>\n    <main>\n      <!-- 01 · " + t + " -->\n      <box style=\"p-20\">\n        <h1>" + t +
           "</h1>\n      </box>\n    </main>\n  </screen>\n</app>";
}

std::optional<std::string> EditorPane::tidyNote(std::string_view text) {
    // Explains a tidy that changed nothing. No stop means there is nothing to explain, and
    // formatCode then clears an older note.
    const std::optional<talvo_core::FormatStop> stop = talvo_core::formatStopOf(text);
    if (!stop) return std::nullopt;
    using Cause = talvo_core::FormatStop::Cause;
    const std::string where = "line " + std::to_string(stop->line) + ", column " + std::to_string(stop->column);
    switch (stop->cause) {
    case Cause::tooDeep: return "Tidy left the code as it is: its elements nest deeper than Tidy follows.";
    case Cause::unquotedValue:
        return "Tidy left the code as it is: the attribute value at " + where + " needs quotes around it.";
    case Cause::bareAngle:
        return "Tidy left the code as it is: the \"<\" at " + where + " starts no tag; write it as &lt;.";
    // Leaves the switch for the general sentence below, which names the position but no cause.
    case Cause::other: break;
    }
    return "Tidy left the code as it is: laying it out would change what " + where + " says.";
}

EditorPaneState::EditorPaneState() = default;
EditorPaneState::~EditorPaneState() = default;

void EditorPaneState::initState() {
    const EditorPaneArgs& a = args();
    session_ = a.session;
    coach_ = a.showCoach;
    // A preview given through the arguments is used again, so it may come with a run area of its
    // own; the end of this method attaches one only where none exists.
    preview_ = a.preview ? a.preview : std::make_shared<LivePreview>();
    preview_->setScreenKey(previewKey_);
    {
        std::weak_ptr<bool> alive = alive_;
        // The preview is shared and can outlive the pane, so its hooks hold a weak copy of alive_
        // and ask it before they touch anything else.
        preview_->attach(PreviewHost{.shown = [this, alive] { return !alive.expired() && shown(); },
                                     .changed =
                                         [this, alive] {
                                             if (!alive.expired() && shown()) setState([] {});
                                         },
                                     .context = [this, alive]() -> toolkit::BuildContext* {
                                         return !alive.expired() && shown() ? &context() : nullptr;
                                     },
                                     .openLaunch =
                                         [this, alive] {
                                             if (alive.expired() || !shown()) return;
                                             setState([&] {
                                                 setTool("launch");
                                                 // Remembered as the last tool too, so that closing
                                                 // and reopening the sidebar brings this one back.
                                                 lastTool_ = "launch";
                                             });
                                         }});
    }
    code_ = std::make_unique<RyxSyntaxController>();
    codeKey_ = toolkit::makeGlobalKey<toolkit::EditableTextState>("editor-code");
    codeFocus_ = std::make_unique<toolkit::FocusNode>(toolkit::FocusNode::Options{.debugLabel = "editor-code"});
    codeVScroll_ = toolkit::ScrollController::make();
    codeHScroll_ = toolkit::ScrollController::make();
    // The marks and extra-caret layers are given this merged listenable, so a change in the code
    // controller reaches them without a rebuild of the pane.
    repaint_ = base::Listenable::merge({code_.get()});
    scroll_ = base::Listenable::merge({codeVScroll_.get(), codeHScroll_.get()});
    // These hooks capture the bare pane: the checks belong to it alone and dispose destroys them
    // through cancelChecks.
    checks_ = std::make_unique<LiveChecks>(LiveChecks::Hooks{
        .target = [this]() -> std::optional<CheckRequest> {
            if (!file_ || !code_) return std::nullopt;
            return CheckRequest{*file_, sharedCode(),
                                session_ ? std::optional<std::string>(session_->app().dir) : std::nullopt,
                                templateId()};
        },
        .targetFile = [this]() -> std::optional<CheckRequest> {
            if (!file_ || !code_) return std::nullopt;
            // The same request without the text, for callers that need only the path and the
            // template.
            return CheckRequest{.path = *file_, .templateId = templateId()};
        },
        .tidying = [this] { return tidying_; },
        .shownChanged =
            [this] {
                if (shown()) setState([] {});
            },
        .offerToPreview =
            [this](const std::string& path, const std::string& text, const talvo_core::RyxReport& report) {
                preview_->offerToPreview(path, text, report);
            }});
    multi_ = std::make_unique<MultiCaret>(
        *code_,
        MultiCaret::Hooks{
            .canSelectNext = [this] { return file_.has_value() && openFileKept() && !editsRefused() && !notText_; },
            .rebuild =
                [this] {
                    if (shown()) setState([] {});
                },
            .followCaret = [this] { followCaret(); },
            .tidySoon = [this] { tidySoon(); }});

    // The engine keeps no remembered bottom-bar tab yet, so a new preview starts on its first tab.
    bindMenu();
    loadCodeScale();
    // Loaded before the linked-folder step below, which overrides the stored choice of tool.
    loadPanelsNow();
    ws_ = session_ ? Workspace(session_->files()) : Workspace({{EditorPane::kScratchPath, EditorPane::scratchText()}});
    // Listening starts after the workspace is filled, so onSessionChanged has something to compare
    // the session's files with.
    if (session_) sessionListener_ = base::ListenerHandle(*session_, [this] { onSessionChanged(); });
    // Has to follow the workspace, whose files it passes on as the starting set.
    attachPreviewFiles();
    preview_->previewSync();
    if (session_ && a.controller) {
        const auto& last = a.controller->lastOpen();
        // The remembered file is taken only for the same app and only while the workspace still
        // has it; otherwise the workspace's own active file stays.
        if (last && last->app == session_->app().id && last->file && ws_.has(*last->file)) ws_.setActive(last->file);
    }
    // Set before setCode below, which picks the language, the text test and the undo history by
    // file_.
    file_ = ws_.activePath();
    if (file_) tabs_.push_back(*file_);
    buildAgent();
    const RyxFile* active = ws_.active();
    setCode(active ? active->text.str() : std::string());
    // Still empty when the opened file is not markup or was refused as not text. The first markup
    // file that holds text then stands in, so the preview has something to show.
    if (previewText_.empty()) {
        for (const std::string& path : ws_.paths()) {
            if (!path.ends_with(".ryx") || ryx_markup::notTextReason(ws_.file(path)->text.str())) continue;
            previewText_ = ws_.file(path)->text;
            break;
        }
    }
    preview_->planRun(ws_);
    // The code listener is not attached yet, so the first text is handed over here, with the same
    // `true` that onCodeEdited passes while setCode is at work.
    glow_.track(sharedCode(), true);
    // Attached after the first setCode, so the loading of the first file does not pass through
    // onCodeEdited at all.
    codeListener_ = base::ListenerHandle(*code_, [this] { onCodeEdited(); });
    listFolder();
    if (session_ && session_->app().linked) {
        // Written straight to both layouts and not through setTool, which would save the panels: a
        // linked folder opens on its files without changing the stored choice.
        layout().tool = "files";
        wideLayout_.tool = "files";
        lastTool_ = "files";
        filesFirst_ = true;
    }
    preview_->syncPreviewDir(ws_);
    if (!preview_->runArea()) preview_->attachRunArea(makePaneRunArea(paneRunArgs()));
    // The store opens after the first frame: an opening that answers at once then rebuilds a
    // mounted pane.
    if (toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance()) {
        // The pane may be gone by the time the frame ends, so the callback asks the weak copy
        // first.
        std::weak_ptr<bool> alive = alive_;
        scheduler->addPostFrameCallback(std::function<void()>([this, alive] {
            if (!alive.expired()) base::spawn(loadComponents(alive), "open components");
        }));
    }
}

void EditorPaneState::attachPreviewFiles() {
    // Connects the preview's file mirror to the pane. The hooks read the session, the open file
    // and the preview inputs at the moment they are called, so they follow a change of file by
    // themselves.
    CorvaneController* controller = args().controller;
    PreviewFiles::Hooks hooks{.app = [this]() -> std::optional<RyxApp> {
                                  if (!session_) return std::nullopt;
                                  return session_->app();
                              },
                              .appTexts = [this] { return session_ ? session_->files() : MirrorTexts(); },
                              .openText = [this]() -> std::optional<std::pair<std::string, std::string>> {
                                  if (!file_ || !code_) return std::nullopt;
                                  // Takes the field's text and not the session's, so an edit that
                                  // is not yet saved counts.
                                  return std::make_pair(*file_, code_->text());
                              },
                              .shown = [this] { return shown(); },
                              .change = [this](const std::function<void()>& fn) { setState(fn); },
                              .runsFiles = [this] { return preview_->runsFiles(previewInputs()); },
                              .previewSync = {},
                              .restartPreview = [this] { preview_->restartPreview(); }};
    // Without a controller this hook keeps the empty function set above. The lambda borrows the
    // controller and does not own it.
    if (controller) hooks.previewSync = [controller](RyxApp app) { return controller->previewSync(std::move(app)); };
    preview_->attachFiles(std::make_shared<PreviewFiles>(std::move(hooks), ws_.files()));
}

void EditorPaneState::dispose() {
    // The run area and the preview files are let go while the pane is still whole, before alive_
    // expires and the listeners are dropped.
    if (preview_ && preview_->runArea()) preview_->runArea()->close();
    if (preview_ && preview_->files()) preview_->files()->forget();
    disposed_ = true;
    // A running request ends at once; nothing of it is kept.
    abandonTurn();
    // From here on, callbacks and coroutines that test their weak copy turn back without touching
    // the pane.
    alive_.reset();
    // The listener goes before the controller, as in stopReplay, but without setState, because
    // nothing will be built again.
    replayListener_.reset();
    if (replay_) replay_->dispose();
    // Passes the same owner that bindMenu bound with.
    CodeActions::instance().unbind(this);
    tidyTimer_.cancel();
    cancelChecks();
    sessionListener_.reset();
    codeListener_.reset();
    // Open drafts go with the pane, without a question.
    activeTag_.reset();
    tagDrafts_.clear();
}

// ---- the session -------------------------------------------------------------------------------

void EditorPaneState::onSessionChanged() {
    // Brings the workspace, the tabs and the field in line with the session: first the conflicts
    // are sorted out, then new and changed texts are taken over, then removed files are dropped,
    // and the field is set last.
    if (!session_ || !shown()) return;
    if (session_->saveError() != saveError_) setState([&] { saveError_ = session_->saveError(); });
    preview_->previewSync();
    // Held in a local so that the conflict step and both loops below work from the same state of
    // the files.
    const AppSession::Files files = session_->files();
    const std::vector<OutsideChange> outside = session_->takeOutsideChanges();
    // Must run before the loops: it reads the pane's own texts while they still stand, and the
    // conflicts it records are what the first loop skips.
    takeOutside(outside, files);
    if (!outside.empty()) listFolder();

    bool changed = false;
    for (const auto& [path, text] : files) {
        if (conflicts_.count(path)) continue;
        const RyxFile* known = ws_.file(path);
        // A text the workspace already holds is passed over. The pane's own saves coming back thus
        // leave `changed` false and the field alone.
        if (known && known->text == text) continue;
        ws_.write(path, text);
        changed = true;
    }
    for (const std::string& path : ws_.paths()) {
        const bool kept =
            std::any_of(files.begin(), files.end(), [&](const auto& entry) { return entry.first == path; });
        if (kept) continue;
        ws_.remove(path);
        // A file that is gone takes its conflict and its tab with it, and if it was the active one
        // the first remaining file takes over.
        conflicts_.erase(path);
        if (ws_.activePath() == path) {
            const auto rest = ws_.paths();
            ws_.setActive(rest.empty() ? std::nullopt : std::optional<std::string>(rest.front()));
        }
        auto tab = std::find(tabs_.begin(), tabs_.end(), path);
        if (tab != tabs_.end()) tabs_.erase(tab);
        changed = true;
    }
    if (!changed) return;
    // The pane's own open file follows the same rule. With no file left, file_ is empty and the
    // field is set to an empty text.
    if (file_ && !ws_.has(*file_)) {
        const auto rest = ws_.paths();
        file_ = rest.empty() ? std::nullopt : std::optional<std::string>(rest.front());
        ws_.setActive(file_);
    }
    // Kept aside because setCode replaces the whole value, selection included.
    const toolkit::TextSelection kept = code_->selection();
    setState([&] {
        const RyxFile* active = ws_.active();
        const std::string text = active ? active->text.str() : std::string();
        // When the field already shows this text it is left alone, which saves a reload and a new
        // check.
        if (text != code_->text()) setCode(text);
        if (kept.isValid()) {
            const int length = code_->value().length();
            // The new text may be shorter, so both ends are clamped: a caret at 120 in a text that
            // is now 90 long ends up at 90.
            code_->setSelection({std::clamp(kept.baseOffset, 0, length), std::clamp(kept.extentOffset, 0, length)});
        }
    });
    preview_->syncPreviewDir(ws_);
}

// An outside change of a file the developer touched in the last three seconds, or one that came
// in beside an edit not yet written, is held for that file: its text is neither merged nor saved
// over until the conflict bar settles it.
void EditorPaneState::takeOutside(const std::vector<OutsideChange>& changes, const AppSession::Files& files) {
    const base::TimePoint now = base::Clock::current().now();
    bool raised = false;
    for (const OutsideChange& change : changes) {
        // Noted before the filters below, so during a turn even deletions and changes that raise
        // no conflict are recorded.
        if (aiBusy_) changedInTurn_.insert(change.path);
        // Deletions raise no conflict; the removal loop in onSessionChanged deals with them.
        if (change.deleted) continue;
        auto theirs = std::find_if(files.begin(), files.end(), [&](const auto& e) { return e.first == change.path; });
        if (theirs == files.end()) continue;
        if (auto pending = conflicts_.find(change.path); pending != conflicts_.end()) {
            // A second change while the bar is still open refreshes their side only; my side stays
            // as it was when the conflict began.
            pending->second.theirs = theirs->second;
            raised = true;
            continue;
        }
        // My side is the field's text for the open file and the workspace's for others. A file in
        // neither has nothing to lose, so it raises no conflict.
        std::optional<std::string> mine;
        if (change.path == file_) {
            mine = code_->text();
        } else if (const RyxFile* known = ws_.file(change.path)) {
            mine = known->text;
        }
        if (!mine || *mine == theirs->second) continue;
        auto edited = editedAt_.find(change.path);
        // With an edit at 10 s, a change seen at 12 s is held. Seen at 14 s it is merged by the
        // caller, unless it came in beside an unwritten edit.
        const bool recent = edited != editedAt_.end() && now - edited->second < kConflictWindow;
        if (!recent && !change.unwritten) continue;
        // Filled by position as mine, path, theirs. All three are strings, so a swap would go
        // unnoticed by the compiler.
        conflicts_[change.path] = {*mine, change.path, theirs->second};
        raised = true;
    }
    if (raised) setState([] {});
}

void EditorPaneState::onCodeEdited() {
    if (!code_) return;
    // The glow and the carets hear of a loaded text too, so both come before the early return.
    glow_.track(sharedCode(), settingCode_);
    if (multi_) multi_->fieldChanged();
    // A text set by setCode is no edit: going on would record an undo step, stamp the file as just
    // edited and save it back.
    if (settingCode_) return;
    // The field holds nothing of a file refused as not text, so nothing of it reaches the file.
    if (notText_) return;
    // A tidy is its own undo step, so one undo after it takes back the tidy alone.
    if (!travelling_) history().record(code_->selection(), code_->composing(), sharedCode(), stepOfEdit());
    if (coach_ && session_ && file_) {
        // The coach goes away once the text differs from the saved one; moving the caret is not
        // enough.
        const auto saved = session_->text(*file_);
        if (saved && *saved != code_->text()) dismissCoach();
    }
    RyxFile* active = file_ ? ws_.file(*file_) : nullptr;
    // The workspace holds the snapshot taken at the last change: the same text answers at once.
    const bool textChanged = !active || !(active->text == sharedCode());
    // A text that undo or redo put back is not tidied again on idle until it is edited.
    if (travelling_) {
        tidyHeld_ = true;
    } else if (textChanged && !tidying_) {
        tidyHeld_ = false;
    }
    if (textChanged && tidyNote_) setState([&] { tidyNote_.reset(); });
    // The workspace still holds the text before this edit, and that is what is passed; travel
    // likewise passes the text before its change.
    if (!tidying_ && !travelling_ && active && textChanged) spark().edited(active->text);
    // The workspace holds the field's snapshot, which the check, the preview and the history share.
    if (active) active->text = sharedCode();
    if (isRyxPath(file_)) previewText_ = sharedCode();
    // takeOutside compares this time with the arrival of an outside change to decide whether the
    // file was touched just now.
    if (file_) editedAt_[*file_] = base::Clock::current().now();
    // Reads the text from the workspace, so it must follow the update above.
    if (file_) persist(*file_);
    // The full-screen preview is built from the text with the pane; otherwise only the parts
    // built from the text listen for edits.
    if (preview_->fullScreen()) {
        setState([] {});
    } else {
        codeEdited_.notifyListeners();
    }
    checkSoon();
    // No tidy is planned for an undo or a redo; travel has already cancelled the one that was
    // waiting.
    if (!travelling_) tidySoon();
    if (toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance()) {
        std::weak_ptr<bool> shown = alive_;
        // Waits for the end of the frame so that the scroll extents have been measured with the
        // new text.
        scheduler->addPostFrameCallback(std::function<void()>([this, shown] {
            if (!shown.expired()) followCaret();
        }));
    }
}

void EditorPaneState::setCode(const std::string& text) {
    // Setting the value below calls onCodeEdited on the spot, and this flag makes it stop early.
    // It must cover the setValue call and be cleared afterwards, or later typing would be ignored.
    settingCode_ = true;
    tidyNote_.reset();
    // Content refused as not text is shown as an empty field. notText_ then blocks keys, tidies
    // and saving, so that emptiness cannot reach the file.
    notText_ = file_ ? ryx_markup::refusalOfNonText(*file_, text) : std::nullopt;
    // Set before the value, so the text arrives under its own language.
    code_->setLanguageId(languageOf(file_.value_or(""), templateId()));
    std::string shown = notText_ ? std::string() : text;
    // Markup is shown tidied, while the workspace keeps the text as it came. The tidied form is
    // written there, and saved, when onCodeEdited next runs for this file.
    if (!notText_ && file_ && isRyxPath(file_)) shown = talvo_core::formatRyxAt(text, 0).first;
    code_->setValue({shown, toolkit::TextSelection{}});
    // Other kinds of files leave the last markup text in place for the preview.
    if (!notText_ && isRyxPath(file_)) previewText_ = sharedCode();
    settingCode_ = false;
    // Lines the file's undo history up with the loaded value, so a later undo starts from what the
    // field shows.
    history().syncTo(code_->value());
    // A newly loaded text is checked at once, without the wait that follows typing.
    checkSoon(true);
}

std::optional<std::string> EditorPaneState::templateId() {
    if (!session_) return std::nullopt;
    const std::string& dir = session_->app().dir;
    // The answer is cached by folder. The folder is noted before the layout is opened, so a failed
    // opening is remembered as "no template" and the disk is not read again on each check.
    if (templateDir_ == dir) return templateValue_;
    templateDir_ = dir;
    auto layout = talvo_core::ProjectLayout::open(dir);
    templateValue_ = layout.ok() ? layout->templateId() : std::nullopt;
    return templateValue_;
}

EditSpark& EditorPaneState::spark() {
    if (!spark_) spark_ = std::make_unique<EditSpark>(codeKey_, columnKey_, previewKey_);
    return *spark_;
}

EditHistory& EditorPaneState::history() {
    // One undo history per path, made on first use, with the empty name standing for no open file.
    // Closing a tab does not drop it, so reopening the file finds its earlier steps.
    std::unique_ptr<EditHistory>& slot = histories_[file_.value_or("")];
    if (!slot) slot = std::make_unique<EditHistory>();
    return *slot;
}

void EditorPaneState::persist(const std::string& path, std::optional<std::string> message) {
    // Nothing is written without a session or while the file has an open conflict: a save would
    // overwrite the other side before the user has chosen.
    if (!session_ || conflicts_.count(path) || !persistable(path)) return;
    const RyxFile* kept = ws_.file(path);
    if (!kept) return;
    // Saves the workspace's text and not the field's, so callers update the workspace first. The
    // coroutine gets its own copies and may outlive the pane.
    base::spawn(saving(session_, path, kept->text, std::move(message)), "EditorPane.save");
}

// ---- tabs and new files ------------------------------------------------------------------------

bool EditorPaneState::openFileKept() const { return !file_ || ws_.has(*file_); }

void EditorPaneState::openFile(const std::string& path, bool keepReview) {
    // The file is already in the field: only an open draft is left and a missing tab put back, so
    // the text, caret and checks stay untouched.
    if (path == file_) {
        setState([&] {
            activeTag_.reset();
            if (std::find(tabs_.begin(), tabs_.end(), path) == tabs_.end()) tabs_.push_back(path);
        });
        return;
    }
    // Runs while file_ still names the file being left, so the tidied text goes to that file and
    // not to the next one.
    formatCode();
    ws_.setActive(path);
    if (args().controller && session_) args().controller->rememberFile(path);
    setState([&] {
        activeTag_.reset(); // the draft stays open in its tab
        if (std::find(tabs_.begin(), tabs_.end(), path) == tabs_.end()) tabs_.push_back(path);
        // Before setCode, which works on the file named here.
        file_ = path;
        const RyxFile* opened = ws_.file(path);
        setCode(opened ? opened->text.str() : std::string());
    });
    preview_->syncPreviewDir(ws_);
    // During a review another file shows at the same version.
    if (reviewing() && !keepReview) review(reviewEntry_, false);
}

void EditorPaneState::closeTab(const std::string& path) {
    auto found = std::find(tabs_.begin(), tabs_.end(), path);
    if (found == tabs_.end()) return;
    // Kept as an index because the erase below invalidates the iterator.
    const std::size_t i = static_cast<std::size_t>(found - tabs_.begin());
    const bool wasOpen = path == file_;
    setState([&] { tabs_.erase(found); });
    if (!wasOpen) return;
    std::optional<std::string> next;
    // The left neighbour takes over, or the new first tab when the first was closed. With A, B and
    // C open, closing C gives index 1, which is B, and closing A gives index 0, which is B as
    // well.
    if (!tabs_.empty()) next = tabs_[i == 0 ? 0 : std::min(i - 1, tabs_.size() - 1)];
    // With the last tab gone there is no active file, and the field is emptied below.
    ws_.setActive(next);
    setState([&] {
        file_ = next;
        const RyxFile* opened = next ? ws_.file(*next) : nullptr;
        setCode(opened ? opened->text.str() : std::string());
    });
    preview_->syncPreviewDir(ws_);
}

void EditorPaneState::createFile(const std::string& answer) {
    std::string prefix;
    if (file_) {
        const std::size_t slash = file_->rfind('/');
        // The new file goes beside the open one: for "pages/home.ryx" the slash is at 5 and the
        // prefix is "pages/".
        if (slash != std::string::npos) prefix = file_->substr(0, slash + 1);
    }
    const auto path = EditorPane::newFilePath(ws_, prefix, answer);
    if (!path) return;
    // The slug can be dereferenced because newFilePath gave a path, which it does only when there
    // is one. The title comes from the plain slug, so a file saved as home-2.ryx is still titled
    // "Home".
    const std::string title = EditorPane::titleOfSlug(*EditorPane::newFileSlug(answer));
    // Comes before persist and openFile, which both take the text from the workspace.
    ws_.write(*path, EditorPane::starterText(title));
    persist(*path, "Added " + *path);
    // A linked folder's listing shows the new file at once, before the folder is scanned again.
    if (folder_ &&
        std::none_of(folder_->begin(), folder_->end(), [&](const FolderEntry& entry) { return entry.path == *path; })) {
        setState([&] { folder_->push_back(FolderEntry{*path, true, ws_.file(*path)->text.size()}); });
    }
    openFile(*path);
}

// ---- zoom --------------------------------------------------------------------------------------

void EditorPaneState::setCodeScale(double value, bool save) {
    const double scale = EditorPane::clampScale(value);
    // Compared after clamping, so zooming further at a bound causes neither a rebuild nor a write.
    if (scale == codeScale_) return;
    setState([&] {
        codeScale_ = scale;
        // The measured width belonged to the old scale. Until a new one is set, followCaret and
        // the caret layer reckon with 8.
        charWidth_.reset();
    });
    if (save && args().preferences) (void)args().preferences->setDouble(EditorPane::kCodeScaleKey, scale);
}

void EditorPaneState::loadCodeScale() {
    base::Preferences* preferences = args().preferences;
    if (!preferences || !preferences->contains(EditorPane::kCodeScaleKey)) return;
    const base::Value stored = preferences->getValue(EditorPane::kCodeScaleKey);
    // A stored value of another type is ignored, and a number out of range is clamped. No setState
    // is needed, as this is called from initState.
    if (!stored.isNumber()) return;
    codeScale_ = EditorPane::clampScale(stored.asDouble());
    charWidth_.reset();
}

void EditorPaneState::zoomCode(int step) { setCodeScale(EditorPane::zoomed(codeScale_, step)); }

void EditorPaneState::pinchStart() { pinchStart_ = codeScale_; }

void EditorPaneState::pinchUpdate(double scale) {
    // The factor is relative to the start of the gesture, so it multiplies the scale kept by
    // pinchStart and not the current one: from 1.2, a factor of 1.5 gives 1.8 before clamping.
    // Changes of up to one hundredth are taken as jitter.
    if (!pinchStart_ || std::abs(scale - 1) <= 0.01) return;
    setCodeScale(*pinchStart_ * scale);
}

int EditorPaneState::longestLine() const {
    // The controller may already know the length; the walk below is for when it does not.
    if (const std::optional<std::size_t> known = code_->longestLine()) return static_cast<int>(*known);
    const std::string& text = code_->text();
    std::size_t longest = 0;
    std::size_t start = 0;
    // The inclusive bound also covers the empty line after a final newline, and `start` then moves
    // past the size and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::size_t units = 0;
        for (std::size_t i = start; i < end; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            // Counts UTF-16 units from UTF-8: continuation bytes add nothing, and a lead byte of
            // 0xF0 or more stands for a surrogate pair. "aé" counts 2, and an emoji of four bytes
            // adds 2 more.
            if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
        }
        longest = std::max(longest, units);
        start = end + 1;
    }
    return static_cast<int>(longest);
}

void EditorPaneState::followCaret() {
    if (!code_ || !codeHScroll_->hasClients() || !code_->selection().isValid()) return;
    // A markup text's lines know the column; otherwise the text is walked up to the caret, which
    // also clamps it into the text.
    const int offset = std::max(code_->selection().extentOffset, 0);
    const std::optional<std::size_t> known = code_->columnAt(static_cast<std::size_t>(offset));
    const int column = known ? static_cast<int>(*known) : columnOf(code_->text(), offset);
    // Takes each unit to be equally wide, as in a monospaced font.
    const double x = column * charWidth_.value_or(8);
    toolkit::ScrollPosition& position = codeHScroll_->position();
    const double view = position.viewportDimension();
    const double pixels = position.pixels();
    auto jump = [&](double target) {
        // Clamped because the margin can point outside the scroll range, as for a caret in the
        // first columns.
        position.jumpTo(std::clamp(target, position.minScrollExtent(), position.maxScrollExtent()));
    };
    // Scrolls only as far as needed to keep 40 pixels beside the caret. At column 100 and width 8,
    // x is 800; in a view 600 wide that is unscrolled, 840 exceeds 600 and the view jumps to 240.
    if (x + 40 > pixels + view) {
        jump(x + 40 - view);
    } else if (x - 40 < pixels) {
        jump(x - 40);
    }
}

// ---- keys and undo -----------------------------------------------------------------------------

toolkit::KeyEventResult EditorPaneState::onCodeKey(toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    using toolkit::KeyEventResult;
    // Ignored means the field may still handle the key itself; handled ends it here. Key releases
    // are ignored, while repeats count as presses.
    if (!event.isDown() && !event.isRepeat()) return KeyEventResult::ignored;
    if (!code_ || code_->selection().baseOffset < 0 || code_->selection().extentOffset < 0)
        return KeyEventResult::ignored;
    if (editsRefused() || notText_) return KeyEventResult::ignored;
    // The extra carets get the key first, since a key meant for all of them must not act on the
    // main caret alone.
    if (auto multi = multiKey(event)) return *multi;
    if (!openFileKept()) return KeyEventResult::ignored;
    if (event.logicalKey == toolkit::LogicalKeyboardKey::keyF && (event.control() || event.meta()) && event.shift() &&
        !event.alt()) {
        formatCode(Tidy::asked);
        return KeyEventResult::handled;
    }
    // The characters of a closer just completed step over it as they are typed.
    if (!closerTail_.empty() && !event.character.empty() && !event.control() && !event.meta() && !event.alt() &&
        stepOverCloser(closerTail_, code_->value(), event.character))
        return KeyEventResult::handled;
    const CodeKey key = codeKeyFor(event, *code_);
    switch (key) {
    case CodeKey::none: return KeyEventResult::ignored;
    case CodeKey::indent:
    case CodeKey::outdent:
    case CodeKey::indentLines:
    case CodeKey::outdentLines:
    case CodeKey::toggleComment: applySelectionEdit(key); return KeyEventResult::handled;
    case CodeKey::closeTag: {
        auto closed = closeTagAtCaret(code_->value());
        // Nothing to close here, so the key goes on and is typed as usual.
        if (!closed) return KeyEventResult::ignored;
        code_->setValue(std::move(*closed));
        // Taken from the new value, so that the characters just inserted can be stepped over when
        // the user types them anyway.
        closerTail_ = closerTail(code_->value());
        return KeyEventResult::handled;
    }
    case CodeKey::undo: undoEdit(); return KeyEventResult::handled;
    case CodeKey::redo: redoEdit(); return KeyEventResult::handled;
    case CodeKey::zoomIn: zoomCode(1); return KeyEventResult::handled;
    case CodeKey::zoomOut: zoomCode(-1); return KeyEventResult::handled;
    case CodeKey::zoomReset: setCodeScale(1.0); return KeyEventResult::handled;
    case CodeKey::smartEnter: code_->setValue(smartEnter(code_->value())); return KeyEventResult::handled;
    }
    return KeyEventResult::ignored;
}

void EditorPaneState::applySelectionEdit(CodeKey key) {
    if (!file_ || !openFileKept() || editsRefused() || !code_->selection().isValid()) return;
    // Closes the running undo step, so that one undo takes back this edit and not the typing
    // before it.
    history().breakStep();
    // The qualifier picks the free function; the bare name would find this method.
    code_->setValue(corvane::applySelectionEdit(code_->value(), selectionEditFor(key)));
}

bool EditorPaneState::travel(bool undo) {
    // False means nothing was undone or redone, and the menu actions pass that answer on.
    if (!file_ || !openFileKept() || editsRefused()) return false;
    EditHistory& steps = history();
    auto value = undo ? steps.undo(code_->value()) : steps.redo(code_->value());
    if (!value) return false;
    // A tidy still waiting from an earlier edit would otherwise lay out the text just put back.
    tidyTimer_.cancel();
    // Given the text from before the step, so it has to run ahead of assignCode; fire below gets
    // the text after it.
    spark().edited(sharedCode());
    // A text put back whole is no half-typed one: the preview takes it once it is checked.
    preview_->putBack(*file_, value->text);
    // Moves the value away, so putBack has to read it first. With travelling_ raised, onCodeEdited
    // records no new step and holds back the idle tidy.
    assignCode(std::move(*value), travelling_);
    spark().fire(code_->text());
    return true;
}

void EditorPaneState::assignCode(toolkit::TextEditingValue value, bool& flag) {
    // The flag is passed by reference and is up just while setValue runs, because the listeners
    // are called inside that call. Callers pass tidying_ or travelling_ to say what kind of change
    // it is.
    flag = true;
    code_->setValue(std::move(value));
    flag = false;
}

// ---- tidy --------------------------------------------------------------------------------------

void EditorPaneState::tidySoon() {
    std::weak_ptr<bool> alive = alive_;
    tidyTimer_ = base::Timer::once(kTidyDelay, [this, alive] {
        if (alive.expired() || !shown()) return;
        // The idle tidy leaves three cases alone: a text put back by undo or redo, a caret on a
        // blank line, and several carets, since formatCode carries one caret through. The spark
        // below fires either way.
        if (!tidyHeld_ && !caretOnBlankLine() && !hasExtraCarets()) formatCode();
        spark().fire(code_->text());
    });
}

void EditorPaneState::formatCode(Tidy ask) {
    if (!file_ || !openFileKept() || editsRefused() || notText_) return;
    auto note = [&](std::optional<std::string> sentence) {
        // A sentence equal to the one on show causes no rebuild, and an idle tidy changes no note.
        if (ask == Tidy::asked && sentence != tidyNote_) setState([&] { tidyNote_ = std::move(sentence); });
    };
    if (!file_->ends_with(".ryx")) return note("Tidy lays out markup files (.ryx) only.");
    const toolkit::TextSelection selection = code_->selection();
    const std::size_t caret = selection.isValid() ? static_cast<std::size_t>(selection.baseOffset) : 0;
    // The formatter also returns where the caret belongs in the new text. A selected range
    // collapses to that point if the text changes.
    auto [text, at] = talvo_core::formatRyxAt(code_->text(), caret);
    // Returning before the field is touched keeps the selection and adds no empty undo step.
    if (text == code_->text()) {
        // Why the text stayed as it was is worked out only for a tidy the user asked for: the
        // idle tidy shows no note, and the reading costs as much as the tidy itself.
        if (ask == Tidy::asked) note(EditorPane::tidyNote(text));
        return;
    }
    // With tidying_ raised, onCodeEdited still updates the workspace and saves, but does not treat
    // the change as typing that would lift a held-back tidy.
    assignCode({std::move(text), toolkit::TextSelection::collapsed(static_cast<int>(at))}, tidying_);
}

bool EditorPaneState::caretOnBlankLine() const {
    const toolkit::TextSelection& selection = code_->selection();
    // A selected range counts as not blank, whichever lines it covers.
    if (!selection.isValid() || !selection.isCollapsed()) return false;
    const std::string& text = code_->text();
    const std::size_t at = toolkit::byteOffsetOf(text, selection.baseOffset);
    // In "a\n  \nb" a caret at 3 finds the newline at 1, so the line runs from 2 to the next
    // newline at 4; both characters are spaces and the line is blank.
    const std::size_t before = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
    const std::size_t from = before == std::string::npos ? 0 : before + 1;
    std::size_t to = text.find('\n', at);
    if (to == std::string::npos) to = text.size();
    for (std::size_t i = from; i < to; ++i) {
        if (!std::isspace(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// ---- conflicts ---------------------------------------------------------------------------------

const EditorConflict* EditorPaneState::openConflict() const {
    if (!file_) return nullptr;
    auto found = conflicts_.find(*file_);
    // The pointer leads into the map and ends with its entry; resolveConflict therefore copies the
    // conflict before erasing it.
    return found == conflicts_.end() ? nullptr : &found->second;
}

void EditorPaneState::resolveConflict(bool keepMine) {
    const EditorConflict* pending = openConflict();
    if (!pending) return;
    const EditorConflict conflict = *pending;
    // Erased before either side is applied, because persist refuses to save a file while its
    // conflict stands.
    setState([&] { conflicts_.erase(conflict.path); });
    if (!keepMine) {
        // Their text came from the session, so it goes to the workspace and the field and needs no
        // save.
        ws_.write(conflict.path, conflict.theirs);
        if (conflict.path == file_) setState([&] { setCode(conflict.theirs); });
        return;
    }
    if (!session_) return;
    const RyxFile* kept = ws_.file(conflict.path);
    // The workspace's text is preferred because typing may have gone on while the conflict was
    // open; the text recorded at its start is used only if the file is gone from the workspace.
    const std::string text = kept ? kept->text.str() : conflict.mine;
    base::spawn(saving(session_, conflict.path, text, "Kept my " + conflict.path), "EditorPane.keepMine");
}

// ---- menu, coach and the sidebar ---------------------------------------------------------------

void EditorPaneState::bindMenu() {
    std::weak_ptr<bool> shown = alive_;
    // The actions are kept outside the pane, so each one asks the weak copy of alive_ before its
    // body runs.
    auto guarded = [this, shown](auto body) {
        return [this, shown, body] {
            if (!shown.expired()) body();
        };
    };
    CodeActionSet set;
    // Undo and redo return whether they did something, and they answer false when the code field
    // lacks the focus.
    set.undo = [this, shown] { return !shown.expired() && codeFocus_ && codeFocus_->hasFocus() && undoEdit(); };
    set.redo = [this, shown] { return !shown.expired() && codeFocus_ && codeFocus_->hasFocus() && redoEdit(); };
    set.tidy = guarded([this] { formatCode(Tidy::asked); });
    set.comment = guarded([this] { toggleComment(); });
    set.indent = guarded([this] { indentLines(); });
    set.outdent = guarded([this] { outdentLines(); });
    set.selectNext = guarded([this] {
        if (multi_) multi_->selectNext();
    });
    set.biggerCode = guarded([this] { zoomCode(1); });
    set.smallerCode = guarded([this] { zoomCode(-1); });
    set.actualSize = guarded([this] { setCodeScale(1.0); });
    set.fullScreenPreview = guarded([this] { preview_->toggleFullScreen(); });
    set.run = guarded([this] {
        if (file_ && !editsRefused() && !preview_->quickRunning()) preview_->quickRun();
    });
    set.togglePreview = guarded([this] { togglePreview(); });
    // Hands over whether the preview is collapsed as it is now, and so has to be called again
    // after that changes. The pane itself is the owner that dispose unbinds with.
    CodeActions::instance().bind(std::move(set), layout().collapsed.count("preview") > 0, this);
}

void EditorPaneState::dismissCoach() {
    if (!coach_) return;
    // Cleared before the callback, so a second call finds nothing left to dismiss.
    setState([&] { coach_ = false; });
    if (args().onDismissCoach) args().onDismissCoach();
}

void EditorPaneState::setTool(std::optional<std::string> id) {
    // Saves at once but does not ask for a rebuild, so callers wrap it in setState.
    layout().tool = std::move(id);
    savePanelsNow();
}

void EditorPaneState::pickTool(const std::string& id) {
    setState([&] {
        // Picking the tool that is already open closes the sidebar. It is still remembered as the
        // last one, and toggleSidebar opens it again.
        setTool(tool() == id ? std::nullopt : std::optional<std::string>(id));
        lastTool_ = id;
    });
}

void EditorPaneState::toggleSidebar() {
    setState([&] { setTool(tool() ? std::nullopt : std::optional<std::string>(lastTool_)); });
}

void EditorPaneState::dragSidebar(double dx) {
    setState([&] {
        // Widening stops at the room that is left, with a negative room counting as none: with 30
        // left, a drag of 50 adds 30. Narrowing is stopped by the minimum width below.
        if (dx > 0) dx = std::clamp(dx, 0.0, std::max(0.0, sidebarRoom_));
        layout().sidebarWidth = std::max(PanelState::kSidebarMin, layout().sidebarWidth + dx);
    });
}

void EditorPaneState::setSidebarDragging(bool dragging) {
    setState([&] { sidebarDragging_ = dragging; });
    // Saved once at the end of the drag and not on each move.
    if (!dragging) savePanelsNow();
}

void EditorPaneState::togglePreview() {
    setState([&] {
        auto& collapsed = layout().collapsed;
        // Erase returns 0 when the preview was not collapsed, and it is then added: one call
        // toggles either way.
        if (!collapsed.erase("preview")) collapsed.insert("preview");
    });
    savePanelsNow();
    // Binds again so that the menu learns the preview's new state.
    bindMenu();
}

void EditorPaneState::savePanelsNow() {
    // Marks the layouts in memory as the current ones, even without preferences, and loadPanelsNow
    // then no longer overwrites them.
    panelsSaved_ = true;
    if (args().preferences) savePanels(*args().preferences, EditorPane::kPanelsKey, wideLayout_, compactLayout_);
}

void EditorPaneState::loadPanelsNow() {
    if (!args().preferences || panelsSaved_) return;
    loadPanels(*args().preferences, EditorPane::kPanelsKey, wideLayout_, compactLayout_);
}

void EditorPaneState::fitPreview() {
    setState([&] { layout().fit = true; });
    savePanelsNow();
}

// A drag starts from what is on screen: a fitted preview becomes a stored width first.
void EditorPaneState::startPreviewDrag() {
    setState([&] {
        previewDragging_ = true;
        PanelState& panels = layout();
        if (panels.fit) {
            // Starts from the width last laid out, so the preview does not jump when the drag
            // begins; if none is known, the stored width stays.
            panels.widths["preview"] = laidOutPreview_.value_or(panels.widths["preview"]);
            panels.fit = false;
        }
    });
}

// The handle stands left of the preview: a drag to the left widens it, as far as the code allows.
void EditorPaneState::dragPreview(double dx) {
    setState([&] {
        // The sign turns because moving left is negative but widens. With a room of 10, a dx of
        // -20 becomes 20 and is cut to 10; a dx of 20 narrows, down to the preview's minimum
        // width.
        double d = -dx;
        if (d > 0) d = std::min(d, std::max(0.0, previewRoom_));
        PanelState& panels = layout();
        panels.widths["preview"] = std::max(preview_->minWidth(compact_), panels.widths["preview"] + d);
    });
}

void EditorPaneState::endPreviewDrag() {
    setState([&] { previewDragging_ = false; });
    savePanelsNow();
}

PreviewInputs EditorPaneState::previewInputs() const {
    // Gathers what the preview may show. A replay suppresses both the review text and the tag
    // draft, and a file refused as not text is replaced by the last markup text, since its field
    // is empty.
    return PreviewInputs{.session = session_,
                         .library = args().controller ? &args().controller->library() : nullptr,
                         .openPath = file_,
                         .codeText = notText_ ? previewText_ : sharedCode(),
                         .lastMarkupText = previewText_,
                         .replayText = replay_ ? std::optional<std::string>(replay_->previewText()) : std::nullopt,
                         .reviewText = reviewing() && !replay_ ? std::optional<std::string>(reviewText_) : std::nullopt,
                         .draft = activeTag_ && !replay_
                                      ? std::optional(std::make_pair(activeTag_->tabId(), activeTag_->previewShared()))
                                      : std::nullopt};
}

const SharedText& EditorPaneState::sharedCode() const {
    // The field's own snapshot, which its markup lines keep too: one copy of the text per change.
    if (code_) return code_->snapshot();
    // The method returns a reference, so the empty text for a pane without a controller needs
    // static storage.
    static const SharedText none;
    return none;
}

// ---- seams -------------------------------------------------------------------------------------

void EditorPaneState::checkSoon(bool now) {
    // The checks are gone after cancelChecks, and calls that come later do nothing.
    if (checks_) checks_->checkSoon(now);
}

// Destroying the object is what cancels it; the other methods here test checks_ before they use
// it.
void EditorPaneState::cancelChecks() { checks_.reset(); }

std::optional<toolkit::KeyEventResult> EditorPaneState::multiKey(const toolkit::KeyEvent& event) {
    // An empty result tells onCodeKey to go on with its own handling of the key.
    if (multi_ && multi_->multiKey(event)) return toolkit::KeyEventResult::handled;
    return std::nullopt;
}

toolkit::WidgetPtr EditorPaneState::problemMarksLayer() {
    // The marks need both the report and the text it was made from, because offsets in the report
    // refer to that text and not to the current one.
    if (!checks_ || !checks_->shownReport() || !checks_->checkedText()) return nullptr;
    return ProblemMarksLayer::make({.key = toolkit::makeKey("editor-problem-marks"),
                                    .fieldKey = codeKey_,
                                    .report = checks_->shownReport(),
                                    .marks = checks_->marks(),
                                    .text = *checks_->checkedText(),
                                    .codeStyle = codeStyle(),
                                    .repaint = repaint_});
}

toolkit::WidgetPtr EditorPaneState::multiCursorLayer() {
    // Null stands for no layer, which is the usual state with a single caret.
    if (!hasExtraCarets()) return nullptr;
    return MultiCursorLayer::make({.key = toolkit::makeKey("editor-extra-carets"),
                                   .fieldKey = codeKey_,
                                   .carets = multi_->extraCarets(),
                                   .charWidth = charWidth_.value_or(8),
                                   .repaint = repaint_});
}

toolkit::WidgetPtr EditorPaneState::problemsList() {
    if (!checks_ || !checks_->shownReport()) return nullptr;
    std::weak_ptr<bool> alive = alive_;
    return EditorProblems::make({.key = toolkit::makeKey("editor-problems"),
                                 .report = *checks_->shownReport(),
                                 .onGoTo =
                                     [this, alive](std::size_t offset) {
                                         if (alive.expired()) return;
                                         // The caret is placed before the focus is asked for, so
                                         // the field becomes active at the problem.
                                         code_->setSelection(problemCaret(code_->value(), offset));
                                         codeFocus_->requestFocus();
                                     },
                                 .onApplyFix =
                                     [this, alive](const talvo_core::RyxFix& fix) {
                                         if (alive.expired()) return;
                                         // A fix belongs to the text its check read.
                                         if (!checks_ || checks_->checkedText() != code_->text()) return;
                                         // One undo step with the tidy it makes: undo gives
                                         // back the text before the fix.
                                         if (auto fixed = fixedValue(code_->value(), fix))
                                             insertEdit({std::move(fixed->text), fixed->selection});
                                         // Checked without waiting, so the list soon shows whether
                                         // the problem is gone.
                                         checkSoon(true);
                                     }});
}

toolkit::WidgetPtr EditorPaneState::filesBrowser() {
    const bool linked = session_ && session_->app().linked;
    return FilesBrowser::make({.key = toolkit::makeKey("editor-files"),
                               .workspacePaths = ws_.paths(),
                               .listing = folder_,
                               .linkedFolder = linked,
                               .onlyFile = session_ ? session_->app().only : std::nullopt,
                               .appFolder = session_ ? session_->app().dir : std::string(),
                               .openFile = file_,
                               .closedFolders = closedFolders_,
                               .changedPaths = reviewPaths_,
                               .onOpen = [this](const std::string& path) { openFile(path); },
                               .onNewFile = [this] { newFile(); },
                               .onToggleFolder =
                                   [this](const std::string& folder) {
                                       // The same toggle as for the preview: an erase that finds
                                       // nothing means the folder was open, and it is then closed.
                                       setState([&] {
                                           if (!closedFolders_.erase(folder)) closedFolders_.insert(folder);
                                       });
                                   }});
}

// Only a linked outside folder is listed; a library app's files are the workspace's.
void EditorPaneState::listFolder() {
    if (!session_ || !session_->app().linked) return;
    std::weak_ptr<bool> alive = alive_;
    // The lambda captures nothing and takes all it needs as parameters, which live in the
    // coroutine's frame. Captures would go with the temporary lambda while the scan is still
    // running.
    base::spawn(
        [](EditorPaneState* self, std::weak_ptr<bool> alive, std::string dir) -> base::Task<void> {
            std::vector<FolderEntry> listing = co_await FolderFiles::scan(std::move(dir));
            if (alive.expired() || !self->shown()) co_return;
            self->setState([&] {
                // Folders are closed only for the first listing; later scans keep what the user
                // has opened or closed since.
                if (!self->folder_) {
                    for (const std::string& folder : foldersClosedAtFirst(listing, self->file_))
                        self->closedFolders_.insert(folder);
                }
                // Moved last, since the first-time step above still reads the listing.
                self->folder_ = std::move(listing);
            });
        }(this, alive, session_->app().dir),
        "EditorPane.listFolder");
}

} // namespace corvane
