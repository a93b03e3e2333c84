#pragma once

// The problems of a project's Android push settings: a partial set of the four Firebase keys, and a
// notification icon that is missing or not a PNG. Read by the store builds and the settings pane.

#include <string>
#include <vector>

namespace talvo_core {

class TalvoToml;

/// The sentences, partial Firebase keys first; never fails.
std::vector<std::string> androidPushProblems(const TalvoToml& toml);

} // namespace talvo_core
