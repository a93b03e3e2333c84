#pragma once

// Ledger: the program's own SQLite database (corvane.db in the application-support folder) of the
// projects it registered, the store credentials saved (a row names its secret in the secret store)
// and the releases sent to a store. One connection, opened once, lives in a worker thread of its own;
// every operation is a request to it, answered in order. A row that cannot be read is skipped with a
// log line, so one damaged row never hides the others.

#include "base/task.h"

#include <memory>
#include <string>
#include <vector>

namespace base {
class Worker;
}

namespace talvo_core {
struct Project;
}

namespace corvane {

struct Credential;
struct Release;

class Ledger {
public:
    static constexpr int kSchemaVersion = 1;

    /// Opens or creates the database at `path`; a new file gets the four tables. Fails when the file
    /// cannot be opened or the tables cannot be made.
    static base::Task<std::unique_ptr<Ledger>> open(std::string path);

    ~Ledger();
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;

    /// Newest `registered_at` first.
    base::Task<std::vector<talvo_core::Project>> projects();
    /// By `label`.
    base::Task<std::vector<Credential>> credentials();
    /// Newest `created_at` first.
    base::Task<std::vector<Release>> allReleases();

    /// Inserts the row, replacing one with the same id.
    base::Task<void> upsertCredential(Credential credential);
    base::Task<void> upsertRelease(Release release);

private:
    explicit Ledger(std::unique_ptr<base::Worker> worker);

    std::unique_ptr<base::Worker> worker_;
};

} // namespace corvane
