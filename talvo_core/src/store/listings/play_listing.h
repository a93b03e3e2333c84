#pragma once

// PlayListing: Google Play's listing uploader. Planning reads the current listing in a scratch edit
// (deleted again, whatever happens) and compares the listing file's texts and the kit folder's Play
// pictures (by SHA-256) with it; a read the store refuses fails the plan rather than reading as an
// empty store. Applying opens a fresh edit, runs every write in it, and commits it in `finish` or
// deletes it in `abandon`, so a failed apply leaves the store listing as it was.

#include "talvo_core/src/store/clients/play_client.h"
#include "talvo_core/src/store/listings/listing_plan.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvo_core {

class PlayListing final : public ListingUploader {
public:
    /// `tokens` must outlive the uploader.
    PlayListing(PlayTokenSource& tokens, std::string packageName, PlayEndpoints endpoints = {});
    ~PlayListing() override;

    base::Task<ListingPlan> plan(StoreListing listing, std::string kitFolder) override;
    base::Task<ListingResult> apply(ListingPlan plan) override;
    base::Task<void> finish() override;
    base::Task<void> abandon() override;

    /// The most pictures of one type Google Play takes.
    static constexpr std::size_t kMostImages = 8;

    struct Answer {
        int status = 0;
        base::Value json; // an object; empty when the body is not a JSON object
    };
    /// Throws `PlayApiException` "<what> failed (<status>): <error.message or "no detail">" unless 2xx.
    static void check(const Answer& answer, const std::string& what);
    /// The text comparison of planning once the store is read: every locale of `listing` against
    /// the store's listing of its language in `listings` (the answer of the listings read), as
    /// changes and steps of `plan`. Sends nothing.
    void compareTexts(ListingPlan& plan, const StoreListing& listing, const base::Value& listings);

private:
    base::Task<Answer> call(std::string method, std::string url, std::optional<base::Value> body = std::nullopt);
    // The image types that take part, in table order, with their files, and the digests of the
    // files of the types within the limit, worked out while the store is read.
    struct PictureKit {
        struct Type {
            std::string type;
            std::string label;
            std::vector<std::string> files;
        };
        std::vector<Type> types;
        std::unique_ptr<FileDigests> digests;
    };
    static PictureKit pictureKit(const std::string& kitFolder);
    base::Task<void> readStore(ListingPlan& plan, const StoreListing& listing, PictureKit& pictures, std::string edit);
    base::Task<void> patchListing(std::string language, base::Value body);
    base::Task<void> replaceImages(std::string language, std::string type, std::vector<std::string> files);
    std::string editUrl(const std::string& edit) const;

    PlayTokenSource& tokens_;
    std::string packageName_;
    std::string api_;
    std::string upload_;
    std::optional<std::string> token_;
    std::optional<std::string> editId_;
};

} // namespace talvo_core
