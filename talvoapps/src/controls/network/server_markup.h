#pragma once

// ServerMarkup: whether the markup the engine runs now came from a server (a develop URL, an
// address viewer). Such markup reads nothing of this computer's disk: the network layer refuses
// its "file:" and "folder:" sources. A host sets it with the document it runs; process-wide, UI
// thread only, cleared by `NetworkManager::reset`.

namespace talvoapps {

class ServerMarkup {
public:
    ServerMarkup() = delete;
    static bool& active();
};

} // namespace talvoapps
