#include "corvane/models/app_session.h"

#include "base/ascii.h"
#include "base/error.h"
#include "base/files.h"
#include "base/log.h"
#include "corvane/services/projects/folder_files.h"
#include "corvane/services/projects/project_history.h"
#include "talvo_core/src/project/app_folder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace corvane {

namespace {

namespace fs = std::filesystem;

std::string* textIn(AppSession::Files& files, const std::string& path) {
    for (auto& [name, text] : files) {
        if (name == path) return &text;
    }
    return nullptr;
}

const std::string* textIn(const AppSession::Files& files, const std::string& path) {
    return textIn(const_cast<AppSession::Files&>(files), path);
}

void setText(AppSession::Files& files, const std::string& path, std::string text) {
    if (std::string* found = textIn(files, path)) {
        *found = std::move(text);
    } else {
        files.emplace_back(path, std::move(text));
    }
}

/// Removes `path`; its text, when it was there.
std::optional<std::string> takeText(AppSession::Files& files, const std::string& path) {
    auto found = std::find_if(files.begin(), files.end(), [&](const auto& entry) { return entry.first == path; });
    if (found == files.end()) return std::nullopt;
    std::string text = std::move(found->second);
    files.erase(found);
    return text;
}

void addOnce(std::vector<std::string>& paths, const std::string& path) {
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
}

bool isMarkup(std::string_view path) { return base::toLowerAscii(path).ends_with(".ryx"); }

/// The reason in a file-system failure's sentence ("The file … could not be written: <reason>."),
/// or none for any other failure.
std::optional<std::string> fileSystemReason(const std::string& message) {
    if (!message.starts_with("The file ") && !message.starts_with("The folder ")) return std::nullopt;
    std::size_t colon = message.rfind(": ");
    if (colon == std::string::npos) return message;
    std::string reason = message.substr(colon + 2);
    if (reason.ends_with('.')) reason.pop_back();
    return reason;
}

/// Keeps the session alive while its spawned task runs.
base::Task<void> keeping(std::shared_ptr<AppSession>, base::Task<void> task) { co_await std::move(task); }

} // namespace

AppSession::AppSession(RyxApp app, Files files, std::shared_ptr<ProjectHistory> history, AppLibrary& library,
                       FolderWatch::Factory watch)
    : app_(std::move(app)), library_(&library), history_(std::move(history)), watchFactory_(std::move(watch)),
      files_(std::move(files)) {
    for (const auto& [path, text] : files_) disk_[path] = text;
}

AppSession::~AppSession() = default;

std::optional<std::string> AppSession::text(const std::string& path) const {
    if (const std::string* found = textIn(files_, path)) return *found;
    return std::nullopt;
}

std::optional<std::string> AppSession::entryRyx() const {
    std::vector<std::string> markup;
    for (const auto& [path, text] : files_) {
        if (isMarkup(path)) markup.push_back(path);
    }
    if (markup.empty()) return std::nullopt;
    std::sort(markup.begin(), markup.end());
    auto makesApp = [&](const std::string& name) {
        const std::string* body = textIn(files_, name);
        if (!body) return false;
        for (std::size_t at = body->find("<app"); at != std::string::npos; at = body->find("<app", at + 1)) {
            if (at + 4 >= body->size()) return false;
            char next = (*body)[at + 4];
            if (next == '>' || next == '/' || base::isAsciiSpace(next)) return true;
        }
        return false;
    };
    auto chosen = talvo_core::AppFolder::firstScreenIn(markup, makesApp, app_.entry);
    return text(chosen.value_or(markup.front()));
}

void AppSession::spawnKept(base::Task<void> task, const char* name) {
    base::spawn(keeping(shared_from_this(), std::move(task)), name);
}

base::Task<void> AppSession::save(std::string path, std::string text, std::optional<std::string> message) {
    if (const std::string* current = textIn(files_, path); current && *current == text) co_return;
    setText(files_, path, text);
    scheduleHistory(path, message);
    if (!message) {
        setText(pendingSaves_, path, std::move(text));
        saveTimer_ = base::Timer::once(kSaveDelay, [this] { spawnKept(flushSaves(), "AppSession.flushSaves"); });
        co_return;
    }
    takeText(pendingSaves_, path);
    co_await write(path, std::move(text));
    notifyListeners();
}

void AppSession::scheduleHistory(const std::string& path, const std::optional<std::string>& message) {
    if (navigating_) return;
    addOnce(pendingHistoryPaths_, path);
    if (message) pendingHistoryMessage_ = message;
    historyTimer_ = base::Timer::once(kHistoryDelay, [this] { spawnKept(flushHistory(), "AppSession.flushHistory"); });
}

base::Task<void> AppSession::flushSaves() {
    saveTimer_.cancel();
    if (pendingSaves_.empty()) co_return;
    Files saves = std::move(pendingSaves_);
    pendingSaves_.clear();
    for (auto& [path, text] : saves) {
        if (changedOutside(path)) {
            // The outside change wins on disk; the edit stays pending until the watch takes the
            // change in and keeps the edit beside it.
            if (!textIn(pendingSaves_, path)) setText(pendingSaves_, path, std::move(text));
            continue;
        }
        co_await write(path, std::move(text));
    }
    notifyListeners();
}

base::Task<void> AppSession::write(std::string path, std::string text) {
    try {
        co_await library_->writeFile(app_, path, text);
    } catch (const base::Exception& failure) {
        std::optional<std::string> reason = fileSystemReason(failure.what());
        if (!reason) throw;
        if (!textIn(pendingSaves_, path)) setText(pendingSaves_, path, std::move(text));
        saveError_ = "Could not save " + path + ": " + *reason +
                     ". Your text is kept here and saved as soon as the folder can be written.";
        co_return;
    }
    disk_[path] = std::move(text);
    saveError_.reset();
}

bool AppSession::changedOutside(const std::string& path) const {
    if (!watch_) return false;
    auto known = disk_.find(path);
    if (known == disk_.end()) return false;
    auto read = base::readFile(fs::path(app_.dir) / path);
    return read.ok() && *read != known->second;
}

base::Task<void> AppSession::flushHistory() {
    historyTimer_.cancel();
    co_await flushSaves();
    if (pendingHistoryPaths_.empty()) co_return;
    std::string message = pendingHistoryMessage_ ? *pendingHistoryMessage_
                          : pendingHistoryPaths_.size() == 1
                              ? "Edited " + pendingHistoryPaths_.front()
                              : "Edited " + std::to_string(pendingHistoryPaths_.size()) + " files";
    std::vector<std::string> paths = std::move(pendingHistoryPaths_);
    pendingHistoryPaths_.clear();
    pendingHistoryMessage_.reset();
    co_await history_->record(std::move(message), std::move(paths));
    notifyListeners();
}

base::Task<void> AppSession::close() {
    co_await flushHistory();
    co_await history_->idle();
}

void AppSession::reload(RyxApp app, Files files) {
    app_ = std::move(app);
    files_ = std::move(files);
    disk_.clear();
    for (const auto& [path, text] : files_) disk_[path] = text;
    notifyListeners();
}

base::Task<void> AppSession::updateApp(RyxApp app) {
    co_await library_->saveManifest(app); // a failure leaves the old record and reaches the caller
    app_ = std::move(app);
    notifyListeners();
}

base::Task<bool> AppSession::undo() { return navigate(Step::undo, {}); }
base::Task<bool> AppSession::redo() { return navigate(Step::redo, {}); }
base::Task<bool> AppSession::restore(std::string commit) { return navigate(Step::restore, std::move(commit)); }

base::Task<bool> AppSession::navigate(Step step, std::string commit) {
    co_await flushHistory();
    navigating_ = true;
    try {
        bool moved = false;
        if (step == Step::undo) {
            moved = co_await history_->undo();
        } else if (step == Step::redo) {
            moved = co_await history_->redo();
        } else {
            moved = co_await history_->restore(std::move(commit));
        }
        if (!moved) {
            navigating_ = false;
            co_return false;
        }
        Files fresh = co_await library_->readTextFiles(app_);
        files_ = std::move(fresh);
        disk_.clear();
        for (const auto& [path, text] : files_) disk_[path] = text;
    } catch (...) {
        navigating_ = false;
        throw;
    }
    notifyListeners();
    navigating_ = false;
    co_return true;
}

void AppSession::loadIgnoreRules() {
    auto rules = GitIgnore::load(app_.dir);
    if (rules.ok()) {
        ignore_ = std::move(*rules);
    } else {
        ignore_.reset();
    }
}

void AppSession::watchOutside() {
    std::error_code error;
    if (watch_ || disposed_ || !fs::is_directory(app_.dir, error)) return;
    loadIgnoreRules();
    std::weak_ptr<AppSession> weak = weak_from_this();
    watch_ = watchFactory_(app_.dir, [weak](const std::string& path) {
        if (auto self = weak.lock()) self->noteOutside(path);
    });
}

bool AppSession::skipped(const std::string& relative) const {
    std::vector<std::string_view> parts = base::splitAt(relative, '/');
    for (std::string_view part : parts) {
        if (FolderFiles::isSkippedFolder(part)) return true;
    }
    std::string_view last = parts.empty() ? std::string_view(relative) : parts.back();
    if (last == ".DS_Store" || last.ends_with(".corvane-tmp")) return true;
    if (app_.only && relative != *app_.only) return true;
    return ignore_ && ignore_->ignores(relative, false);
}

void AppSession::noteOutside(const std::string& absolutePath) {
    if (disposed_) return;
    std::string relative = fs::path(absolutePath).lexically_relative(app_.dir).generic_string();
    std::replace(relative.begin(), relative.end(), '\\', '/');
    if (relative.empty() || relative == "." || relative.starts_with("..") || skipped(relative)) return;
    if (relative == ".gitignore") loadIgnoreRules();
    addOnce(outsideWaiting_, relative);
    outsideTimer_ = base::Timer::once(kOutsideDelay, [this] { spawnKept(takeOutside(), "AppSession.takeOutside"); });
}

base::Task<void> AppSession::takeOutside() {
    std::vector<std::string> waiting = std::move(outsideWaiting_);
    outsideWaiting_.clear();
    bool changed = false;
    for (const std::string& path : waiting) {
        if (disposed_) co_return;
        const fs::path file = fs::path(app_.dir) / path;
        std::error_code error;
        OutsideChange change{.path = path};
        if (fs::exists(file, error)) {
            if (!app_.linked && !isMarkup(path)) continue;
            if (fs::is_directory(file, error)) continue;
            std::uintmax_t size = fs::file_size(file, error);
            if (error || size > kLargestOutsideFile || !FolderFiles::hasTextName(file.filename().string())) continue;
            auto first = base::readFile(file);
            if (!first.ok()) continue;
            co_await base::delay(kSettleDelay);
            if (disposed_) co_return;
            auto second = base::readFile(file);
            if (!second.ok()) continue;
            if (*first != *second) {
                // Still being written: looked at again after the next quiet spell.
                addOnce(outsideWaiting_, path);
                outsideTimer_ =
                    base::Timer::once(kOutsideDelay, [this] { spawnKept(takeOutside(), "AppSession.takeOutside"); });
                continue;
            }
            const std::string* current = textIn(files_, path);
            auto known = disk_.find(path);
            if ((current && *current == *second) || (known != disk_.end() && known->second == *second)) continue;
            change.unwritten = takeText(pendingSaves_, path);
            disk_[path] = *second;
            setText(files_, path, std::move(*second));
        } else {
            if (fs::is_directory(file, error)) continue;
            change.unwritten = takeText(pendingSaves_, path);
            disk_.erase(path);
            if (!takeText(files_, path)) continue;
            change.deleted = true;
        }
        auto taken = std::find_if(outsideTaken_.begin(), outsideTaken_.end(),
                                  [&](const OutsideChange& earlier) { return earlier.path == path; });
        if (taken != outsideTaken_.end()) {
            if (!change.unwritten) change.unwritten = taken->unwritten;
            *taken = std::move(change);
        } else {
            outsideTaken_.push_back(std::move(change));
        }
        changed = true;
    }
    if (changed) notifyListeners();
}

std::vector<OutsideChange> AppSession::takeOutsideChanges() { return std::exchange(outsideTaken_, {}); }

void AppSession::dispose() {
    if (disposed_) return;
    disposed_ = true;
    saveTimer_.cancel();
    historyTimer_.cancel();
    outsideTimer_.cancel();
    watch_.reset();
    ChangeNotifier::dispose();
}

} // namespace corvane
