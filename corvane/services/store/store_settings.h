#pragma once

// The open app's settings for the run, ship and store features, and the downloader of the prebuilt
// player apps set up for this program.

#include "corvane/services/projects/ryx_app.h"
#include "talvo_core/src/install/player_binaries.h"
#include "talvo_core/src/project/talvo_toml.h"

#include <functional>
#include <string>

namespace corvane {

/// The app's own talvo.toml when it has one (a linked folder's may lie in a parent folder);
/// otherwise settings made in memory from its record. Nothing is written.
talvo_core::TalvoToml storeTomlOf(const RyxApp& app);

/// The player downloader for the user's home folder and the program's download base.
talvo_core::Players corvanePlayers(std::function<void(const std::string&)> log = {},
                                   talvo_core::DownloadProgress progress = {});

} // namespace corvane
