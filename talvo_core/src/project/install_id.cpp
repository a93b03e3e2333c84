#include "talvo_core/src/project/install_id.h"

#include "base/crypto.h"
#include "talvo_core/src/project/secret_store.h"

namespace talvo_core {

base::Task<std::string> InstallId::getOrCreate() {
    std::optional<std::string> kept = co_await store_.get(std::string(kEntry));
    if (kept && !kept->empty()) co_return *kept;
    std::string id = mintUuidV4();
    co_await store_.put(std::string(kEntry), id);
    co_return id;
}

std::string InstallId::mintUuidV4() { return base::uuidV4(); }

} // namespace talvo_core
