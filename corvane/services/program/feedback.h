#pragma once

// Feedback to the makers of the program: `FeedbackService` posts each message as JSON to the web
// service; one that cannot be delivered waits in `FeedbackOutbox` (one file per message) until a
// `flush` sends it, oldest first. `FeedbackHistory` lists every message written, sent or not.
// UI thread only.

#include "base/files.h"
#include "base/task.h"
#include "corvane/services/projects/ryx_app.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace base {
class ValueMap;
}

namespace corvane {

struct FeedbackMessage {
    using Time = RyxApp::Time;

    std::string clientId; ///< a new random UUID when empty
    std::string message;
    std::string installId;
    std::string email; ///< written only when not empty
    std::optional<std::string> appId;
    std::optional<std::string> appName;
    std::optional<std::string> ryxPath;
    std::optional<std::string> ryx;
    std::optional<std::string> screenshot; ///< PNG bytes
    std::optional<Time> writtenAt;         ///< now when not given

    /// Gives the message its client id and time when it lacks them.
    FeedbackMessage completed() const;
    base::ValueMap toJson() const;
    /// None when "message" or "install_id" is not a text.
    static std::optional<FeedbackMessage> fromJson(const base::ValueMap& json);
};

struct FeedbackEntry {
    std::string clientId;
    std::string message;
    FeedbackMessage::Time writtenAt{};
    bool sent = false;
    std::optional<std::string> ryxPath;
    std::optional<std::string> appName;
    bool screenshot = false;

    base::ValueMap toJson() const;
    static FeedbackEntry fromJson(const base::ValueMap& json);
};

enum class SendOutcome { sent, queued };

class FeedbackOutbox {
public:
    explicit FeedbackOutbox(std::string folder) : folder_(std::move(folder)) {}
    /// The outbox in "feedback-outbox" of the application-support folder.
    static FeedbackOutbox open();

    const std::string& folder() const { return folder_; }
    /// "feedback-history.json" beside the outbox folder.
    std::string historyFile() const;

    base::Task<void> put(FeedbackMessage message);
    /// The queued messages, oldest first; unreadable files are skipped and left in place.
    base::Task<std::vector<FeedbackMessage>> list();
    base::Task<void> remove(FeedbackMessage message);
    base::Task<int> count();

private:
    std::string folder_;
};

class FeedbackHistory {
public:
    explicit FeedbackHistory(std::string file) : file_(std::move(file)) {}

    /// Entries oldest first; none when the file is missing or unreadable.
    base::Task<std::vector<FeedbackEntry>> list();
    /// Replaces every entry of the same client id with `entry`, at the end.
    base::Task<void> add(FeedbackEntry entry);
    base::Task<void> markSent(std::string clientId);

private:
    /// Brings `known_` up to the file: read again unless the file still has the stamp it had when
    /// last read or written here.
    void load();
    /// Writes `known_`, each entry from its kept text when it has one.
    void write();

    std::string file_;
    // The entries oldest first as last read or written, while the file still has that stamp, and
    // beside each its JSON text once written (empty until then): a long thread is parsed once, and
    // adding a message writes out only that message anew.
    std::vector<FeedbackEntry> known_;
    std::vector<std::string> knownText_;
    std::optional<base::FileStamp> knownStamp_;
};

class FeedbackService {
public:
    FeedbackService(std::string endpoint, std::map<std::string, std::string> headers, FeedbackOutbox outbox);

    FeedbackOutbox& outbox() { return outbox_; }
    FeedbackHistory& history() { return history_; }

    base::Task<SendOutcome> send(FeedbackMessage message);
    /// Sends the queued messages oldest first, stopping at the first not delivered; the number
    /// delivered. A call while one runs joins it, so no message is posted twice.
    base::Task<int> flush();

private:
    base::Task<bool> post(FeedbackMessage message);
    base::Task<int> flushQueued();

    std::string endpoint_;
    std::map<std::string, std::string> headers_;
    FeedbackOutbox outbox_;
    FeedbackHistory history_;
    bool flushing_ = false;
    std::vector<base::Completer<int>> joined_;
};

} // namespace corvane
