#include "corvane/services/store/store_setup.h"

#include "base/file_writer.h"

#include <utility>

namespace corvane {

namespace {

/// The one thread that writes store setup records (see the header).
base::FileWriter& setupWriter() {
    static base::FileWriter writer("StoreGuide");
    return writer;
}

} // namespace

StoreSetupFiles::~StoreSetupFiles() = default;

void StoreSetupFiles::saveSoon(StoreSetup setup, std::function<void(base::Status)> done) {
    base::Status saved = save(setup);
    if (done) done(std::move(saved));
}

StoreSetupFile::~StoreSetupFile() { settle(path_); }

StoreSetup StoreSetupFile::load() {
    settle(path_);
    return StoreSetup::load(path_);
}

base::Status StoreSetupFile::save(const StoreSetup& setup) {
    settle(path_);
    return setup.save();
}

void StoreSetupFile::saveSoon(StoreSetup setup, std::function<void(base::Status)> done) {
    std::string path = setup.path();
    setupWriter().write(
        std::move(path), [setup = std::move(setup)] { return setup.save(); }, std::move(done));
}

void StoreSetupFile::settle(const std::string& path) { setupWriter().settle(path); }

} // namespace corvane
