#pragma once

// CredentialsPane: the Accounts screen (screen `accounts`). Above, the environment doctor's card
// (the tools store builds need, with Re-check); below, one card per store credential this desktop
// can use: the Android upload keystore, then the Play service account. A card says what the
// credential is, why it is needed and how to get it, takes its fields and its secret, saves them
// through the controller (the secret into the store keys only), validates live and shows the
// row's status. The keystore card makes an upload key and walks through keeping a copy; the Play
// card picks up a downloaded service-account key and signs in with Google. The pane holds a secret
// only while it is typed or shown on request. Every asynchronous step drops its result when the
// card has gone.

#include "corvane/services/projects/store_records.h"
#include "toolkit/widgets/widget_of.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class CorvaneController;
class EnvDoctor;

struct CredentialsPaneArgs {
    toolkit::KeyPtr key;
    CorvaneController* controller = nullptr;
    /// The doctor to run; none: the controller's.
    EnvDoctor* doctor = nullptr;
};

class CredentialsPane final : public toolkit::StatelessWidgetOf<CredentialsPane, CredentialsPaneArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~CredentialsPane() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;

    /// Where a picked-up file lies, for its note: "Downloads" for the home folder's own, "~/" and
    /// the rest inside the home folder, else the folder's path.
    static std::string folderShown(std::string_view file, std::string_view home);
    /// The pill's words for a status: "Not validated", "Checking…", "Valid", "Invalid".
    static std::string pillText(ValidationStatus status);
    /// "✓ Backed up", with " on " and the local date (2026-03-05) when the step has one.
    static std::string backedUpLine(std::optional<std::chrono::sys_time<std::chrono::microseconds>> at);
};

} // namespace corvane
