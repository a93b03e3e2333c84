#include "corvane/services/store/store_setup.h"

namespace corvane {

StoreSetupFiles::~StoreSetupFiles() = default;

StoreSetupFile::~StoreSetupFile() = default;

} // namespace corvane
