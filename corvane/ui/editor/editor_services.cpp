#include "corvane/ui/editor/editor_services.h"

#include "base/utf16.h"
#include "corvane/services/preview_files.h"
#include "corvane/ui/editor/workspace.h"
#include "corvane/ui/preview/devices.h"
#include "corvane/ui/talvo.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/text.h"

#include <algorithm>

namespace corvane {

bool isRyxPath(const std::optional<std::string>& path) { return !path || path->ends_with(".ryx"); }

void EditGlow::track(const std::string& text, bool baseline) {
    if (text == text_ && !baseline) return;
    if (baseline) {
        marks_.clear();
        text_ = text;
        notifyListeners();
        return;
    }
    // The common ends are found on the bytes, at character bounds; only the changed middle is
    // turned into UTF-16, so a key in a long text costs no copy of the whole text.
    const std::string_view old(text_), now(text);
    auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    std::size_t headBytes =
        std::mismatch(old.begin(), old.begin() + std::ptrdiff_t(std::min(old.size(), now.size())), now.begin()).first -
        old.begin();
    while (headBytes > 0 && (headBytes < old.size() && continuation(old[headBytes]))) --headBytes;
    while (headBytes > 0 && (headBytes < now.size() && continuation(now[headBytes]))) --headBytes;
    std::size_t tailBytes = 0;
    while (tailBytes < old.size() - headBytes && tailBytes < now.size() - headBytes &&
           old[old.size() - 1 - tailBytes] == now[now.size() - 1 - tailBytes]) {
        ++tailBytes;
    }
    while (tailBytes > 0 && (continuation(old[old.size() - tailBytes]) || continuation(now[now.size() - tailBytes])))
        --tailBytes;
    const std::size_t head = base::utf16Length(old.substr(0, headBytes));
    const std::size_t tail = base::utf16Length(old.substr(old.size() - tailBytes));
    const std::size_t beforeSize =
        head + base::utf16Length(old.substr(headBytes, old.size() - tailBytes - headBytes)) + tail;
    const std::u16string middle = base::toUtf16(now.substr(headBytes, now.size() - tailBytes - headBytes));
    const std::size_t afterSize = head + middle.size() + tail;
    // Marks behind the change move with the text after it.
    const std::ptrdiff_t shift = std::ptrdiff_t(afterSize) - std::ptrdiff_t(beforeSize);
    std::map<std::size_t, base::TimePoint> moved;
    for (const auto& [offset, at] : marks_) {
        if (offset < head) {
            moved[offset] = at;
        } else if (offset >= beforeSize - tail) {
            moved[std::size_t(std::ptrdiff_t(offset) + shift)] = at;
        }
    }
    // The newest marks win: the edit's own characters (at most 400 of them), then the latest of
    // the older ones.
    const base::TimePoint stamp = base::Clock::current().now();
    std::map<std::size_t, base::TimePoint> fresh;
    for (std::size_t at = 0; at < middle.size() && fresh.size() < kMaxMarks; ++at) {
        const char16_t c = middle[at];
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') fresh[head + at] = stamp;
    }
    std::vector<std::pair<std::size_t, base::TimePoint>> older(moved.begin(), moved.end());
    std::sort(older.begin(), older.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [offset, at] : older) {
        if (fresh.size() >= kMaxMarks) break;
        fresh.emplace(offset, at);
    }
    moved = std::move(fresh);
    marks_ = std::move(moved);
    text_ = text;
    notifyListeners();
}

void EditSpark::fire(const std::string&) {
    if (!before_) return;
    before_.reset();
    ++fired_;
}

EditorPreview::~EditorPreview() = default;

void EditorPreview::previewSync() {
    if (files_) base::spawn(files_->previewSync(), "EditorPreview.previewSync");
}

void EditorPreview::syncPreviewDir(const Workspace& workspace) {
    if (files_) base::spawn(files_->syncPreviewDir(workspace.files()), "EditorPreview.syncPreviewDir");
}

void EditorPreview::planRun(const Workspace& workspace) {
    if (files_) files_->planRun(workspace.files());
}

void EditorPreview::offerToPreview(const std::string& path, const std::string& text,
                                   const talvo_core::RyxReport& report) {
    if (files_) files_->offerToPreview(path, text, report);
}

double EditorPreview::fitWidth(double height) const { return panelFitWidth(kDevices.front(), height); }

toolkit::WidgetPtr EditorPreview::column(const PreviewInputs&) {
    return toolkit::Container::make(
        {.key = toolkit::makeKey("preview-column"),
         .decoration = toolkit::BoxDecoration{.color = Talvo::glass(),
                                              .border = toolkit::Border::all(Talvo::hairlineStrong()),
                                              .borderRadius = toolkit::BorderRadius::circular(14)},
         .child = toolkit::Center::make(
             {.child =
                  toolkit::Text::make({.text = "Preview", .style = {.color = Talvo::textFaint(), .fontSize = 13}})})});
}

toolkit::WidgetPtr EditorPreview::launchPanel() const {
    return toolkit::Padding::make(
        {.padding = toolkit::EdgeInsets::all(12),
         .child = toolkit::Text::make({.text = "Launch", .style = {.color = Talvo::textMuted(), .fontSize = 13}})});
}

EditorAgents::~EditorAgents() = default;

void EditorAgents::attach(Workspace&, std::function<void(std::string)>) {}

} // namespace corvane
