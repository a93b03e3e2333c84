#pragma once

// Sending an app's store presence in two phases: an uploader's `plan` compares the kit folder with
// what the store shows and gives a `ListingPlan` (changes to show, sentences that block it, notes,
// and the store writes that carry it out); `apply` runs those writes in order and ends with
// `finish`, or with `abandon` after a failure. `ListingUploader` holds the loop both stores share.

#include "base/task.h"
#include "base/value.h"
#include "base/worker.h"
#include "talvo_core/src/store/kit/store_listing.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvo_core {

/// One line of a plan.
struct ListingChange {
    std::string what;
    std::optional<std::string> locale;
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::optional<std::string> detail;

    /// "<locale> <what>: <detail>", or with "\"from\" → \"to\"" (each shortened) without a detail.
    std::string toString() const;
    /// "what" and, each only when set, "locale", "from", "to", "detail".
    base::Value toJson() const;
    /// Line feeds as blanks; past 60 characters, the first 57 and "...".
    static std::string shortText(const std::optional<std::string>& text);
};

/// One store write; it holds its planning-time data.
using ListingStep = std::function<base::Task<void>()>;

struct ListingPlan {
    explicit ListingPlan(std::string store) : store(std::move(store)) {}

    std::string store;
    std::vector<ListingChange> changes;
    std::vector<std::string> blocked;
    std::vector<ListingStep> steps;
    std::vector<std::string> notes;

    /// Nothing blocks it and it changes something.
    bool canApply() const { return blocked.empty() && !changes.empty(); }
    /// "store", "blocked", "notes" (only when any), "changes".
    base::Value toJson() const;
};

struct ListingResult {
    bool ok = false;
    int done = 0;
    std::optional<std::string> message;
};

/// What planning needs of one picture file: its digest and whether it is a PNG.
struct FileDigest {
    bool read = false; // false when the file could not be read
    bool png = false;
    std::string hex;
};

/// The digests of picture files, worked out on a few workers while planning reads the store, one
/// message per file; `results` waits for them without holding up the loop. Going away early
/// drops the files not yet begun.
class FileDigests {
public:
    enum class Kind { md5, sha256 };
    /// The most workers one set of files is hashed on (fewer when fewer processors are usable).
    static constexpr std::size_t kMostWorkers = 8;

    FileDigests(std::vector<std::string> files, Kind kind);
    ~FileDigests();
    FileDigests(const FileDigests&) = delete;
    FileDigests& operator=(const FileDigests&) = delete;

    /// One per file, in the order given.
    base::Task<std::vector<FileDigest>> results();

private:
    struct Progress;
    std::shared_ptr<Progress> progress_;
    std::vector<std::unique_ptr<base::Worker>> workers_;
};

class ListingUploader {
public:
    virtual ~ListingUploader();
    /// Reads the store and writes nothing there. `kitFolder` is the folder whose `store` folder
    /// holds the store files. Store and network failures that do not block the plan are thrown.
    virtual base::Task<ListingPlan> plan(StoreListing listing, std::string kitFolder) = 0;
    /// Runs the plan made by this uploader; a failing step never escapes as an error.
    virtual base::Task<ListingResult> apply(ListingPlan plan);
    /// Completes on the store what the steps began (nothing for stores whose writes take effect at once).
    virtual base::Task<void> finish();
    /// Discards on the store what the steps began, after a failure.
    virtual base::Task<void> abandon();

protected:
    /// The shared loop: a blocked plan sends nothing; the steps in order, then `finish`; on a
    /// failure `abandon`, and the error's text as the message.
    base::Task<ListingResult> applySteps(ListingPlan plan);
};

} // namespace talvo_core
