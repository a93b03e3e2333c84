#pragma once

// Where the store guide reads and writes the user's store setup record (`~/.talvo/store-setup.json`,
// kept by the store accounts' `StoreSetup`) and its dated reminders (`storeReminders`). Tests give
// the guide their own `StoreSetupFiles`.

#include "base/error.h"
#include "talvo_core/src/store/accounts/store_calendar.h"
#include "talvo_core/src/store/accounts/store_setup.h"

#include <string>

namespace corvane {

using talvo_core::SetupStep;
using talvo_core::StoreReminder;
using talvo_core::storeReminders;
using talvo_core::StoreSetup;

/// Where the guide reads and writes its record.
class StoreSetupFiles {
public:
    virtual ~StoreSetupFiles();
    virtual StoreSetup load() = 0;
    virtual base::Status save(const StoreSetup& setup) = 0;
};

/// The record in one file.
class StoreSetupFile final : public StoreSetupFiles {
public:
    explicit StoreSetupFile(std::string path) : path_(std::move(path)) {}
    ~StoreSetupFile() override;

    StoreSetup load() override { return StoreSetup::load(path_); }
    base::Status save(const StoreSetup& setup) override { return setup.save(); }

private:
    std::string path_;
};

} // namespace corvane
