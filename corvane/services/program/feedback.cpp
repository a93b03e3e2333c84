#include "corvane/services/program/feedback.h"

#include "base/crypto.h"
#include "base/files.h"
#include "base/http.h"
#include "base/json.h"
#include "base/log.h"
#include "base/value.h"
#include "corvane/platform/linux_app_paths.h"
#include "corvane/services/program/updates.h"
#include "talvo_core/models/project.h"
#include "talvo_core/src/project/install_id.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultVersion = "1.0.0+102";

FeedbackMessage::Time feedbackNow() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

std::optional<FeedbackMessage::Time> timeAt(const base::ValueMap& json, std::string_view key) {
    auto text = json.textAt(key);
    if (!text) return std::nullopt;
    auto parsed = talvo_core::parseIso8601(*text);
    if (!parsed) return std::nullopt;
    return std::chrono::time_point_cast<std::chrono::milliseconds>(*parsed);
}

void setIfPresent(base::ValueMap& json, const char* key, const std::optional<std::string>& value) {
    if (value) json.set(key, *value);
}

std::string unbase64(const std::string& text) {
    gsize length = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &length);
    std::string out(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
    return out;
}

// 1 January 2000, 00:00 local time: where an unreadable history time sorts.
FeedbackMessage::Time year2000() {
    std::tm local{};
    local.tm_year = 100;
    local.tm_mday = 1;
    local.tm_isdst = -1;
    return std::chrono::time_point_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::from_time_t(std::mktime(&local)));
}

void oldestFirst(std::vector<FeedbackEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const FeedbackEntry& a, const FeedbackEntry& b) { return a.writtenAt < b.writtenAt; });
}

void writeWhole(const std::string& path, std::string_view text) {
    if (auto written = base::writeFileAtomic(path, text); !written.ok()) throw base::Exception(written.error().message);
}

} // namespace

FeedbackMessage FeedbackMessage::completed() const {
    FeedbackMessage out = *this;
    if (out.clientId.empty()) out.clientId = talvo_core::InstallId::mintUuidV4();
    if (!out.writtenAt) out.writtenAt = feedbackNow();
    return out;
}

base::ValueMap FeedbackMessage::toJson() const {
    base::ValueMap json;
    json.set("client_id", clientId);
    json.set("message", message);
    json.set("install_id", installId);
    json.set("client_version", Updates::instance().currentVersion().value_or(kDefaultVersion));
    json.set("platform", "linux");
    if (!email.empty()) json.set("email", email);
    setIfPresent(json, "app_id", appId);
    setIfPresent(json, "app_name", appName);
    setIfPresent(json, "ryx_path", ryxPath);
    setIfPresent(json, "ryx", ryx);
    if (screenshot) json.set("screenshot", base::b64(*screenshot));
    json.set("written_at", isoTime(writtenAt.value_or(feedbackNow()), true));
    return json;
}

std::optional<FeedbackMessage> FeedbackMessage::fromJson(const base::ValueMap& json) {
    auto text = json.textAt("message");
    auto install = json.textAt("install_id");
    if (!text || !install) return std::nullopt;
    FeedbackMessage message;
    message.clientId = json.textAt("client_id").value_or("");
    message.message = *text;
    message.installId = *install;
    message.email = json.textAt("email").value_or("");
    message.appId = json.textAt("app_id");
    message.appName = json.textAt("app_name");
    message.ryxPath = json.textAt("ryx_path");
    message.ryx = json.textAt("ryx");
    if (auto screenshot = json.textAt("screenshot")) message.screenshot = unbase64(*screenshot);
    message.writtenAt = timeAt(json, "written_at");
    return message.completed();
}

base::ValueMap FeedbackEntry::toJson() const {
    base::ValueMap json;
    json.set("client_id", clientId);
    json.set("message", message);
    json.set("written_at", isoTime(writtenAt, true));
    json.set("sent", sent);
    setIfPresent(json, "ryx_path", ryxPath);
    setIfPresent(json, "app_name", appName);
    json.set("screenshot", screenshot);
    return json;
}

FeedbackEntry FeedbackEntry::fromJson(const base::ValueMap& json) {
    FeedbackEntry entry;
    entry.clientId = json.textAt("client_id").value_or("");
    entry.message = json.textAt("message").value_or("");
    entry.writtenAt = timeAt(json, "written_at").value_or(year2000());
    entry.sent = json.isTrue("sent");
    entry.ryxPath = json.textAt("ryx_path");
    entry.appName = json.textAt("app_name");
    entry.screenshot = json.isTrue("screenshot");
    return entry;
}

FeedbackOutbox FeedbackOutbox::open() {
    return FeedbackOutbox((fs::path(LinuxAppPaths::getApplicationSupportPath()) / "feedback-outbox").string());
}

std::string FeedbackOutbox::historyFile() const {
    return (fs::path(folder_) / ".." / "feedback-history.json").string();
}

base::Task<void> FeedbackOutbox::put(FeedbackMessage message) {
    if (auto made = base::ensureDirectory(folder_); !made.ok()) throw base::Exception(made.error().message);
    writeWhole((fs::path(folder_) / (message.clientId + ".json")).string(),
               base::dumpJson(base::Value::map(message.toJson())));
    co_return;
}

base::Task<std::vector<FeedbackMessage>> FeedbackOutbox::list() {
    std::vector<FeedbackMessage> messages;
    std::error_code error;
    for (const auto& file : fs::directory_iterator(folder_, error)) {
        if (!file.is_regular_file(error) || file.path().extension() != ".json") continue;
        auto text = base::readFile(file.path());
        if (!text.ok()) continue;
        auto parsed = base::parseJson(text.value());
        if (!parsed.ok() || !parsed.value().isMap()) continue;
        if (auto message = FeedbackMessage::fromJson(*parsed.value().asMap())) messages.push_back(std::move(*message));
    }
    std::stable_sort(messages.begin(), messages.end(),
                     [](const FeedbackMessage& a, const FeedbackMessage& b) { return *a.writtenAt < *b.writtenAt; });
    co_return messages;
}

base::Task<void> FeedbackOutbox::remove(FeedbackMessage message) {
    std::error_code ignored;
    fs::remove(fs::path(folder_) / (message.clientId + ".json"), ignored);
    co_return;
}

base::Task<int> FeedbackOutbox::count() {
    std::vector<FeedbackMessage> queued = co_await list();
    co_return static_cast<int>(queued.size());
}

void FeedbackHistory::load() {
    const std::optional<base::FileStamp> now = base::fileStamp(file_);
    if (now && knownStamp_ == now) return;
    knownStamp_.reset();
    known_.clear();
    knownText_.clear();
    std::error_code missing;
    if (!fs::exists(file_, missing)) return;
    auto text = base::readFile(file_);
    auto parsed = text.ok() ? base::parseJson(text.value()) : base::Result<base::Value>(text.error());
    if (!parsed.ok() || !parsed.value().isList()) {
        // Kept aside rather than read as empty, so that the next write does not replace the thread.
        std::error_code error;
        fs::rename(file_, file_ + ".damaged", error);
        base::log("Feedback",
                  error ? "The feedback history cannot be read and could not be moved aside: " + error.message()
                        : "The feedback history could not be read; kept as " + file_ + ".damaged");
        return;
    }
    std::vector<FeedbackEntry> entries;
    for (const base::Value& item : *parsed.value().asList()) {
        if (item.isMap()) entries.push_back(FeedbackEntry::fromJson(*item.asMap()));
    }
    oldestFirst(entries);
    known_ = std::move(entries);
    knownText_.assign(known_.size(), std::string());
    knownStamp_ = now;
}

base::Task<std::vector<FeedbackEntry>> FeedbackHistory::list() {
    load();
    co_return known_;
}

void FeedbackHistory::write() {
    std::size_t size = 2;
    for (std::size_t i = 0; i < known_.size(); ++i) {
        if (knownText_[i].empty()) knownText_[i] = base::dumpJson(base::Value::map(known_[i].toJson()));
        size += knownText_[i].size() + 1;
    }
    std::string text;
    text.reserve(size);
    text += '[';
    for (std::size_t i = 0; i < knownText_.size(); ++i) {
        if (i > 0) text += ',';
        text += knownText_[i];
    }
    text += ']';
    if (auto made = base::ensureDirectory(fs::path(file_).parent_path()); !made.ok())
        throw base::Exception(made.error().message);
    writeWhole(file_, text);
    knownStamp_ = base::fileStamp(file_);
}

base::Task<void> FeedbackHistory::add(FeedbackEntry entry) {
    load();
    // Changed in place: until the write lands the kept entries no longer match the file, so a
    // failed write leaves them to be read again.
    knownStamp_.reset();
    for (std::size_t i = known_.size(); i-- > 0;) {
        if (known_[i].clientId != entry.clientId) continue;
        known_.erase(known_.begin() + static_cast<std::ptrdiff_t>(i));
        knownText_.erase(knownText_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // After every entry written at the same time or earlier, as a stable sort would place it.
    const auto at =
        std::upper_bound(known_.begin(), known_.end(), entry.writtenAt,
                         [](FeedbackMessage::Time time, const FeedbackEntry& e) { return time < e.writtenAt; });
    const auto index = at - known_.begin();
    known_.insert(at, std::move(entry));
    knownText_.insert(knownText_.begin() + index, std::string());
    write();
    co_return;
}

base::Task<void> FeedbackHistory::markSent(std::string clientId) {
    load();
    auto found =
        std::find_if(known_.begin(), known_.end(), [&](const FeedbackEntry& e) { return e.clientId == clientId; });
    if (found == known_.end()) co_return;
    knownStamp_.reset();
    found->sent = true;
    knownText_[static_cast<std::size_t>(found - known_.begin())].clear();
    write();
}

FeedbackService::FeedbackService(std::string endpoint, std::map<std::string, std::string> headers,
                                 FeedbackOutbox outbox)
    : endpoint_(std::move(endpoint)), headers_(std::move(headers)), outbox_(std::move(outbox)),
      history_(outbox_.historyFile()) {}

base::Task<bool> FeedbackService::post(FeedbackMessage message) {
    base::HttpRequest request;
    request.method = "POST";
    request.url = endpoint_;
    request.headers.set("Content-Type", "application/json");
    request.headers.set("Accept", "application/json");
    for (const auto& [name, value] : headers_) request.headers.set(name, value);
    request.contentType = "application/json";
    request.body = base::dumpJson(base::Value::map(message.toJson()));
    request.timeoutMs = 15000;
    try {
        base::HttpResponse response = co_await base::fetch(std::move(request));
        co_return response.isSuccess();
    } catch (const std::exception&) {
        co_return false;
    }
}

base::Task<SendOutcome> FeedbackService::send(FeedbackMessage message) {
    message = message.completed();
    const bool delivered = co_await post(message);
    FeedbackEntry entry;
    entry.clientId = message.clientId;
    entry.message = message.message;
    entry.writtenAt = *message.writtenAt;
    entry.sent = delivered;
    entry.ryxPath = message.ryxPath;
    entry.appName = message.appName;
    entry.screenshot = message.screenshot.has_value();
    co_await history_.add(std::move(entry));
    if (delivered) co_return SendOutcome::sent;
    co_await outbox_.put(message);
    co_return SendOutcome::queued;
}

base::Task<int> FeedbackService::flush() {
    if (flushing_) {
        base::Completer<int> joined;
        joined_.push_back(joined);
        co_return co_await joined.task();
    }
    flushing_ = true;
    int delivered = 0;
    std::exception_ptr failure;
    try {
        delivered = co_await flushQueued();
    } catch (...) {
        failure = std::current_exception();
    }
    flushing_ = false;
    std::vector<base::Completer<int>> waiting = std::move(joined_);
    joined_.clear();
    for (const auto& waiter : waiting) waiter.complete(delivered);
    if (failure) std::rethrow_exception(failure);
    co_return delivered;
}

base::Task<int> FeedbackService::flushQueued() {
    int delivered = 0;
    std::vector<FeedbackMessage> queued = co_await outbox_.list();
    for (FeedbackMessage& message : queued) {
        if (!co_await post(message)) break;
        co_await outbox_.remove(message);
        co_await history_.markSent(message.clientId);
        ++delivered;
    }
    co_return delivered;
}

} // namespace corvane
