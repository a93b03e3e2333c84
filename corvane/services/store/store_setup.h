#pragma once

// Where the store guide reads and writes the user's store setup record (`~/.talvo/store-setup.json`,
// kept by the store accounts' `StoreSetup`) and its dated reminders (`storeReminders`). Tests give
// the guide their own `StoreSetupFiles`.
//
// `StoreSetupFile` writes off the loop thread: a write reads, merges and syncs the file, longer than
// a frame. One thread writes every record, one write at a time; a newer record of a file replaces
// one still waiting, so the last change wins. A read of a file, the file object's end and the end of
// the program each wait for that file's writes, so nothing is lost or read stale.

#include "base/error.h"
#include "talvo_core/src/store/accounts/store_calendar.h"
#include "talvo_core/src/store/accounts/store_setup.h"

#include <functional>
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
    /// Saves `setup` and hands the result to `done` on the loop thread; this one saves at once.
    virtual void saveSoon(StoreSetup setup, std::function<void(base::Status)> done);
};

/// The record in one file.
class StoreSetupFile final : public StoreSetupFiles {
public:
    explicit StoreSetupFile(std::string path) : path_(std::move(path)) {}
    /// Waits for the writes of this file.
    ~StoreSetupFile() override;

    /// The record once this file's writes are done.
    StoreSetup load() override;
    base::Status save(const StoreSetup& setup) override;
    /// Queues the write on the writing thread; `done` hears it on the loop thread.
    void saveSoon(StoreSetup setup, std::function<void(base::Status)> done) override;
    /// Waits until the writes of `path` queued so far are on disk.
    static void settle(const std::string& path);

private:
    std::string path_;
};

} // namespace corvane
