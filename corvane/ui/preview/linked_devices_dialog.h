#pragma once

// The linked devices dialog (screen `linkedPhones`): what the account on the family's service holds
// for the player app, the linked phones and computers and the apps in "My Apps", with Unpair,
// Remove and Erase through the publisher. One action runs at a time; a failure replaces the lists
// with its sentence until the dialog is opened again.

#include "base/value.h"

#include <memory>
#include <string>

namespace toolkit {
class BuildContext;
}

namespace corvane {

class PreviewPublisher;

void showLinkedDevicesDialog(toolkit::BuildContext& context, std::shared_ptr<PreviewPublisher> publisher);

/// A device row's second line: "this computer" first, then "seen " and the date of its
/// `last_seen_at` when that has at least ten characters, joined by " · ".
std::string linkedDeviceDetails(const base::Value& device);
/// An app row's second line: its `url` for kind "url", else "version " and its number ("-").
std::string linkedAppDetails(const base::Value& app);

} // namespace corvane
