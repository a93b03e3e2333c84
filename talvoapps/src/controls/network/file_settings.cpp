#include "talvoapps/src/controls/network/file_settings.h"

#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/controls/network/server_markup.h"

namespace talvoapps {

FileSettings FileSettings::processWide() {
    return {
        .runningFromFiles = NetworkManager::runningFromFiles,
        .filesFolder = NetworkManager::filesFolder,
        .baseUrl = NetworkManager::baseUrl,
        .serverUrl = NetworkManager::serverUrl,
        .serverMarkup = ServerMarkup::active(),
    };
}

void FileSettings::applyProcessWide() const {
    NetworkManager::runningFromFiles = runningFromFiles;
    NetworkManager::filesFolder = filesFolder;
    NetworkManager::baseUrl = baseUrl;
    NetworkManager::serverUrl = serverUrl;
    ServerMarkup::active() = serverMarkup;
}

} // namespace talvoapps
