#pragma once

// What App Store Connect needs of an app beyond its listing texts, kept in `store/app.json` of the
// folder of the app's store files: the privacy, support and marketing addresses, categories,
// copyright, price and availability, the age rating, the third-party content answer and the App
// Review contact with its demo account. The contact's personal members move to
// `store/private.json` when the developer keeps that file (meant to stay out of version control;
// written readable by its owner only). Published app pages stand in for missing addresses.

#include "base/value.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvo_core {

class StoreAppInfo {
public:
    using Environment = std::map<std::string, std::string>;

    /// The review keys that go to `store/private.json`, in order.
    static const std::vector<std::string>& privateKeys();

    /// Without `env`, demo passwords are looked up in the process environment.
    explicit StoreAppInfo(base::ValueMap values = {}, std::optional<std::string> pagesPrivacyUrl = {},
                          std::optional<std::string> pagesSupportUrl = {}, std::optional<Environment> env = {});

    static std::string pathIn(const std::string& folder);
    static std::string privatePathIn(const std::string& folder);
    /// Reads `app.json`, `private.json` (its review members win) and the published pages. Throws
    /// `StoreFileFormatError` when either file is not JSON, is past 16 MiB, or is not an object
    /// ("app.json is not an object", "private.json is not an object").
    static StoreAppInfo load(const std::string& folder, std::optional<Environment> env = {});
    /// Writes `app.json`, and the private review members into `private.json` when that file exists;
    /// each file is replaced whole. `values` is not changed. Throws on a damaged `private.json` or a
    /// write that fails.
    void save(const std::string& folder) const;

    std::optional<std::string> privacyUrl() const;
    std::optional<std::string> supportUrl() const;
    std::optional<std::string> marketingUrl() const;
    std::optional<std::string> category() const;
    std::optional<std::string> secondaryCategory() const;
    std::optional<std::string> copyright() const;
    std::optional<std::string> price() const;
    std::optional<std::string> availability() const;
    std::optional<std::string> demoPassword() const;
    std::optional<bool> thirdPartyContent() const;
    /// The "age_rating" member when it is a string or an object, else none.
    std::optional<base::Value> ageRating() const;
    /// App Store Connect's App Review attributes, in their order, each only when set.
    base::ValueMap reviewAttributes() const;
    /// What App Store Connect would not take or the program will not set, in order.
    std::vector<std::string> problems() const;

    const base::ValueMap& values() const { return values_; }
    base::ValueMap& values() { return values_; }
    /// The published privacy and support pages' addresses the info was made with, or none.
    const std::optional<std::string>& pagesPrivacyUrl() const { return pagesPrivacyUrl_; }
    const std::optional<std::string>& pagesSupportUrl() const { return pagesSupportUrl_; }

private:
    std::optional<std::string> text(std::string_view key) const;
    std::optional<std::string> reviewText(std::string_view key) const;
    base::ValueMap review() const;

    base::ValueMap values_;
    std::optional<std::string> pagesPrivacyUrl_;
    std::optional<std::string> pagesSupportUrl_;
    std::optional<Environment> env_;
};

} // namespace talvo_core
