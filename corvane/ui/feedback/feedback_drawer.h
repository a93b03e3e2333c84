#pragma once

// FeedbackDrawer: the end-side drawer of the main window in which the developer writes to the
// makers of the program. It shows every message written so far as a thread (sent or still
// waiting in the outbox), the form (message, reply address, the open app's entry file, a
// screenshot of the window) and, after a send, whether it went or waits. It is built each time it
// opens; the outbox, the history and the reply address outlast it.

#include "base/task.h"
#include "toolkit/widgets/widget_of.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace base {
class Preferences;
}

namespace corvane {

class CorvaneController;

struct FeedbackDrawerArgs {
    toolkit::KeyPtr key;
    CorvaneController* controller = nullptr;
    /// A PNG of the window, or none when none can be taken.
    std::function<base::Task<std::optional<std::vector<std::uint8_t>>>()> capture;
    base::Preferences* preferences = nullptr; ///< keeps the reply address; none keeps nothing
    /// The outbox folder; none: "feedback-outbox" in the application-support folder.
    std::string outboxFolder;
    std::function<void()> onClose;
};

class FeedbackDrawer final : public toolkit::StatefulWidgetOf<FeedbackDrawer, FeedbackDrawerArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~FeedbackDrawer() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    static constexpr double kWidth = 400;
    static constexpr const char* kEmailPreference = "feedback_email";
    static constexpr const char* kEmpty =
        "What is working, what is not, what you wish it did. It goes straight to the people making Corvane, and your "
        "messages stay here as a thread.";
    static constexpr const char* kQueued = "Saved. It will go when you are online.";
    static constexpr const char* kSent = "Sent. Thank you.";

    /// "1 message waiting to send", or the count and " messages waiting to send".
    static std::string waitingText(int count);
    /// "Sent with the message: " and the items joined with " · ", ended by ".".
    static std::string meta(const std::optional<std::string>& appName, const std::string& version);
};

} // namespace corvane
