#pragma once

// The dialog that links a phone while the publisher pairs: the code to type in Talvo Apps on the
// phone, then the phone's confirmation words with Allow and Deny, then how it ended. It cannot be
// dismissed by a tap outside.

#include <memory>

namespace toolkit {
class BuildContext;
}

namespace corvane {

class PreviewPublisher;

void showPairingDialog(toolkit::BuildContext& context, std::shared_ptr<PreviewPublisher> publisher);

} // namespace corvane
