#pragma once

// AscListing: the App Store's listing uploader. Its plan compares the kit folder's store files with
// App Store Connect: the texts of the app-information and version localizations of every locale,
// the app information of store/app.json and store/private.json (copyright, content rights,
// categories, age rating, the App Review contact, a free price, availability) and the screenshots
// of the primary locale. Every write is a step of its own and takes effect when it runs, so
// `finish` and `abandon` do nothing. The demo password only ever goes into the review-detail
// request: a plan shows it as "••••".

#include "talvo_core/src/store/clients/asc_client.h"
#include "talvo_core/src/store/kit/store_app_info.h"
#include "talvo_core/src/store/kit/store_shots.h"
#include "talvo_core/src/store/listings/listing_plan.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvo_core {

class AscListing final : public ListingUploader {
public:
    /// `env` is given to the app-information loader (the program's environment and the app's stored
    /// demo password under TALVO_DEMO_PASSWORD); it is never handed to a started process.
    AscListing(AscClient client, std::string bundleId, StoreAppInfo::Environment env);
    ~AscListing() override;

    base::Task<ListingPlan> plan(StoreListing listing, std::string kitFolder) override;

    /// The id of the version localization of `locale`; one is created (and remembered) when missing.
    base::Task<std::string> localizationId(std::string locale, std::string versionId);

    using LocaleTexts = std::vector<std::pair<std::string, ListingTexts>>;
    /// Every locale's texts in file order with the URL texts added; the primary locale last with
    /// the URL texts alone when the file lacks it.
    static LocaleTexts textsPerLocale(const StoreListing& listing, const ListingTexts& urls,
                                      const std::string& primary);
    /// The text comparison of planning once the store is read: each locale against the
    /// localizations given (which new ones are appended to), as changes and steps of `plan`; the
    /// new localizations go under `appInfoId` and `versionId`. Sends nothing.
    void compareLocales(ListingPlan& plan, const LocaleTexts& locales, const std::optional<std::string>& appInfoId,
                        const std::optional<std::string>& versionId, std::vector<base::Value> infoLocalizations,
                        std::vector<base::Value> versionLocalizations);

    /// The most screenshots of one size the App Store takes.
    static constexpr std::size_t kMostShots = 10;

private:
    enum class Parent { appInfo, version };

    void compareTexts(ListingPlan& plan, const std::string& locale, const ListingTexts& texts, Parent parent,
                      const std::string& parentId);
    base::Task<void> updateLocalization(std::string type, std::string id, base::Value attributes);
    base::Task<void> createLocalization(Parent parent, std::string parentId, std::string locale,
                                        base::Value attributes);

    // App information (copyright, content rights, categories, age rating, review contact, price,
    // availability), in that order.
    base::Task<void> planAppInfo(ListingPlan& plan, StoreAppInfo info, base::Value app,
                                 std::optional<base::Value> appInfo, std::optional<base::Value> version);
    base::Task<void> planCategories(ListingPlan& plan, const StoreAppInfo& info, std::string appInfoId);
    base::Task<void> planAgeRating(ListingPlan& plan, base::Value wanted, std::string appInfoId);
    base::Task<void> planReview(ListingPlan& plan, base::ValueMap attributes, std::string versionId);
    base::Task<bool> exists(std::string path);
    base::Task<bool> hasPrice(std::string appId);
    base::Task<void> patch(std::string path, base::Value body);
    base::Task<void> post(std::string path, base::Value body);
    base::Task<void> setFreePrice(std::string appId);
    base::Task<void> setAvailability(std::string appId);

    // Screenshots of the primary locale: the App Store sizes that hold any, with their files, and
    // the checksums of the files of the sizes within the limit, worked out while the store is read.
    struct ShotKit {
        std::vector<std::pair<const StoreShotSize*, std::vector<std::string>>> sizes;
        std::unique_ptr<FileDigests> checksums;
    };
    static ShotKit shotKit(const std::string& kitFolder);
    base::Task<void> planShots(ListingPlan& plan, ShotKit& kit, std::string locale,
                               std::optional<std::string> versionId);
    base::Task<void> replaceShots(const StoreShotSize* size, std::vector<std::string> files,
                                  std::optional<std::string> setId, std::vector<std::string> oldShots,
                                  std::string locale, std::string versionId);
    base::Task<void> uploadShot(std::string file, std::string setId);

    AscClient client_;
    std::string bundleId_;
    StoreAppInfo::Environment env_;
    // The planning-time localizations; create steps append what they make.
    std::vector<base::Value> infoLocalizations_;
    std::vector<base::Value> versionLocalizations_;
};

} // namespace talvo_core
