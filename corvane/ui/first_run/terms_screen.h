#pragma once

// TermsScreen: the Terms of Service and the EULA side by side before the main window opens. Each
// text must be scrolled to its end (or End pressed in it) before "I agree" becomes available;
// agreeing records the acceptance and hands over through on-agreed. "Quit" ends the program.

#include "corvane/platform/terms_agreement.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <string>

namespace corvane {

struct TermsScreenArgs {
    toolkit::KeyPtr key;
    TermsAgreement* agreement = nullptr;
    std::function<void()> onAgreed;
    TermsAgreement::DeviceId installId;
    /// Ends the program; none: the program's quit (`ChromeServices::quit`), which writes what is
    /// still pending, the window's frame included.
    std::function<void()> onQuit;
};

class TermsScreen final : public toolkit::StatefulWidgetOf<TermsScreen, TermsScreenArgs> {
public:
    /// A text counts as read this close to its end.
    static constexpr double kReadSlack = 8;

    using StatefulWidgetOf::StatefulWidgetOf;
    ~TermsScreen() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    static const char* termsText();
    static const char* eulaText();
    /// Whether a text scrolled to `offset` of at most `maxOffset` counts as read.
    static bool readAt(double offset, double maxOffset) { return offset >= maxOffset - kReadSlack; }
};

/// The few lines of Markdown the legal texts use, rendered line by line.
toolkit::WidgetPtr markdownLite(const std::string& text);

} // namespace corvane
