#pragma once

// The dialog that links a phone while the publisher pairs (screen `pairing`): the code to type in
// Talvo Apps on the phone with its QR picture, then, once a phone claims the code, the words the
// phone shows with Allow and Deny. It is a view over the publisher, keeps no state of its own,
// cannot be dismissed by a tap outside, and closes itself once the publisher leaves its pairing
// state, whatever the reason (linked, denied, expired, cancelled, failed).

#include "toolkit/rendering/proxy_effects.h"

#include <memory>
#include <vector>

namespace toolkit {
class BuildContext;
}

namespace corvane {

class PreviewPublisher;

void showPairingDialog(toolkit::BuildContext& context, std::shared_ptr<PreviewPublisher> publisher);

/// Draws a QR module grid (border included) on white, each dark module a black square half a
/// pixel larger than its cell so that neighbours overlap and no seams show.
class QrPainter final : public toolkit::CustomPainter {
public:
    explicit QrPainter(std::vector<std::vector<bool>> modules) : modules_(std::move(modules)) {}
    ~QrPainter() override;
    void paint(toolkit::Canvas& canvas, toolkit::Size size) const override;
    /// Only a different grid repaints.
    bool shouldRepaint(const toolkit::CustomPainter& oldPainter) const override;
    const std::vector<std::vector<bool>>& modules() const { return modules_; }

private:
    std::vector<std::vector<bool>> modules_;
};

} // namespace corvane
