/*
 * Keeps an app's store details as one in-memory object, `values_`, merged from `app.json` and
 * `private.json` by `load` and split between them again by `save`. Accessors read that object
 * afresh on each call and treat blank or wrongly typed members as unset, so edits made through
 * `values()` show at once. Two web addresses fall back to those of the published pages, and the
 * demo password can come from an environment variable. `reviewAttributes` and `problems` are built
 * on these accessors, so what is sent and what is checked follow the same rules.
 */
#include "talvo_core/src/store/kit/store_app_info.h"

#include "base/ascii.h"
#include "talvo_core/src/store/kit/app_pages.h"
#include "talvo_core/src/store/kit/store_file.h"

#include <cstdlib>
#include <filesystem>

namespace talvo_core {

namespace {

// A member of another type, or one that is blank once trimmed, counts as unset: "  free " gives
// "free" and "   " gives none.
std::optional<std::string> trimmedText(const base::Value& value) {
    if (!value.isString()) return std::nullopt;
    std::string_view text = base::trimAscii(value.asString());
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

// Wraps the string in a `Value` so that page addresses and environment values pass through the
// same trimming and blank rule as members of the file.
std::optional<std::string> trimmedOr(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return trimmedText(base::Value(*text));
}

} // namespace

// `save` moves exactly these keys. `demo_required` and `demo_password_env` are not among them, so
// they stay in `app.json`; the latter holds only the name of a variable.
const std::vector<std::string>& StoreAppInfo::privateKeys() {
    static const std::vector<std::string> keys{"first_name", "last_name", "phone",        "email",
                                               "notes",      "demo_user", "demo_password"};
    return keys;
}

StoreAppInfo::StoreAppInfo(base::ValueMap values, std::optional<std::string> pagesPrivacyUrl,
                           std::optional<std::string> pagesSupportUrl, std::optional<Environment> env)
    : values_(std::move(values)), pagesPrivacyUrl_(std::move(pagesPrivacyUrl)),
      pagesSupportUrl_(std::move(pagesSupportUrl)), env_(std::move(env)) {}

std::string StoreAppInfo::pathIn(const std::string& folder) {
    return (std::filesystem::path(folder) / "store" / "app.json").string();
}

std::string StoreAppInfo::privatePathIn(const std::string& folder) {
    return (std::filesystem::path(folder) / "store" / "private.json").string();
}

StoreAppInfo StoreAppInfo::load(const std::string& folder, std::optional<Environment> env) {
    const auto [draft, published] = AppPagesFile::in(folder).read();
    // A missing file counts as an empty object, so a folder without store files still loads.
    base::ValueMap app = readStoreObject(pathIn(folder), "app.json is not an object").value_or(base::ValueMap());
    const base::ValueMap secret =
        readStoreObject(privatePathIn(folder), "private.json is not an object").value_or(base::ValueMap());
    // The merge goes key by key: a public review {email: a, notes: n} with a private {email: b}
    // becomes {email: b, notes: n}. A public "review" that is not an object is replaced by the
    // private members alone.
    if (base::Value privateReview = secret.get("review"); privateReview.isMap()) {
        base::Value publicReview = app.get("review");
        base::ValueMap merged = publicReview.isMap() ? *publicReview.asMap() : base::ValueMap();
        for (const auto& [key, value] : *privateReview.asMap()) merged.set(key, value);
        app.set("review", base::Value::map(std::move(merged)));
    }
    // Only the published half of the pages file supplies fallback addresses; `draft` is not used
    // here.
    return StoreAppInfo(std::move(app), published ? published->privacyUrl : std::nullopt,
                        published ? published->supportUrl : std::nullopt, std::move(env));
}

// Works on copies, so the object in memory keeps its merged review after the split.
void StoreAppInfo::save(const std::string& folder) const {
    base::ValueMap app = values_;
    const std::string privatePath = privatePathIn(folder);
    // The existence of `private.json` decides the split. Without it the whole review, personal
    // members included, goes to `app.json`.
    if (std::filesystem::exists(privatePath)) {
        base::ValueMap publicReview = review();
        base::ValueMap privateReview;
        for (const std::string& key : privateKeys()) {
            // Tests for presence rather than usable text, so a blank or wrongly typed private
            // member is moved too.
            if (const base::Value* value = publicReview.find(key)) {
                privateReview.set(key, *value);
                publicReview.remove(key);
            }
        }
        // Read again so that members of `private.json` other than "review" survive the write. A
        // file that cannot be parsed throws here, before either file is written.
        base::ValueMap secret =
            readStoreObject(privatePath, "private.json is not an object").value_or(base::ValueMap());
        if (privateReview.empty()) secret.remove("review");
        else secret.set("review", base::Value::map(std::move(privateReview)));
        // The private file goes first: if this write fails, `app.json` still holds what it held
        // before. In the other order a failure could leave the personal members in neither file.
        if (base::Status written = writeStoreJson(privatePath, base::Value::map(std::move(secret)), 0600); !written)
            throw base::Exception(written.error().message);
        if (publicReview.empty()) app.remove("review");
        else app.set("review", base::Value::map(std::move(publicReview)));
    }
    if (base::Status written = writeStoreJson(pathIn(folder), base::Value::map(std::move(app))); !written)
        throw base::Exception(written.error().message);
}

std::optional<std::string> StoreAppInfo::text(std::string_view key) const { return trimmedText(values_.get(key)); }

std::optional<std::string> StoreAppInfo::reviewText(std::string_view key) const {
    return trimmedText(review().get(key));
}

// Returns a copy, empty when "review" is missing or not an object. Changing the result does not
// change `values_`.
base::ValueMap StoreAppInfo::review() const {
    base::Value review = values_.get("review");
    return review.isMap() ? *review.asMap() : base::ValueMap();
}

// The app's own address wins; the published page's is used only when that one is missing, blank or
// not a string.
std::optional<std::string> StoreAppInfo::privacyUrl() const {
    if (auto own = text("privacy_url")) return own;
    return trimmedOr(pagesPrivacyUrl_);
}

std::optional<std::string> StoreAppInfo::supportUrl() const {
    if (auto own = text("support_url")) return own;
    return trimmedOr(pagesSupportUrl_);
}

std::optional<std::string> StoreAppInfo::marketingUrl() const { return text("marketing_url"); }
std::optional<std::string> StoreAppInfo::category() const { return text("category"); }
std::optional<std::string> StoreAppInfo::secondaryCategory() const { return text("secondary_category"); }
std::optional<std::string> StoreAppInfo::copyright() const { return text("copyright"); }
std::optional<std::string> StoreAppInfo::price() const { return text("price"); }
std::optional<std::string> StoreAppInfo::availability() const { return text("availability"); }

// A password written in the review wins over the variable named by `demo_password_env`. A variable
// that holds only blanks counts as unset.
std::optional<std::string> StoreAppInfo::demoPassword() const {
    if (auto own = reviewText("demo_password")) return own;
    const std::string name = reviewText("demo_password_env").value_or("");
    std::optional<std::string> value;
    // An environment passed in replaces the process environment entirely: a name missing from it
    // gives none, without a lookup through `getenv`.
    if (env_) {
        if (auto found = env_->find(name); found != env_->end()) value = found->second;
    } else if (const char* found = name.empty() ? nullptr : std::getenv(name.c_str())) {
        value = found;
    }
    return trimmedOr(value);
}

std::optional<bool> StoreAppInfo::thirdPartyContent() const {
    base::Value value = values_.get("third_party_content");
    if (!value.isBool()) return std::nullopt;
    return value.asBool();
}

std::optional<base::Value> StoreAppInfo::ageRating() const {
    base::Value value = values_.get("age_rating");
    if (value.isString() || value.isMap()) return value;
    return std::nullopt;
}

base::ValueMap StoreAppInfo::reviewAttributes() const {
    base::ValueMap attributes;
    for (auto [key, attribute] :
         {std::pair{"first_name", "contactFirstName"}, std::pair{"last_name", "contactLastName"},
          std::pair{"phone", "contactPhone"}, std::pair{"email", "contactEmail"}, std::pair{"notes", "notes"}})
        if (auto value = reviewText(key)) attributes.set(attribute, *value);
    // Tests the type and not the truth, so an explicit false is set as well; only a missing or
    // non-boolean answer is left out.
    if (base::Value required = review().get("demo_required"); required.isBool())
        attributes.set("demoAccountRequired", required.asBool());
    if (auto user = reviewText("demo_user")) attributes.set("demoAccountName", *user);
    // Uses the resolved password, so the attribute can carry a value that came from the
    // environment and is in neither file.
    if (auto password = demoPassword()) attributes.set("demoAccountPassword", *password);
    return attributes;
}

// Collects every finding instead of stopping at the first. Most checks go through the accessors,
// so an unset or blank member raises nothing.
std::vector<std::string> StoreAppInfo::problems() const {
    std::vector<std::string> out;
    for (auto [key, value] : {std::pair{"privacy_url", privacyUrl()}, std::pair{"support_url", supportUrl()},
                              std::pair{"marketing_url", marketingUrl()}})
        if (value && !value->starts_with("https://"))
            out.push_back("app.json " + std::string(key) + " must start with https:// (" + *value + ").");
    if (auto value = price(); value && *value != "free")
        out.push_back("app.json price: talvo sets \"free\" only; a paid price is set in App Store Connect → Pricing "
                      "and Availability.");
    if (auto value = availability(); value && *value != "all")
        out.push_back(
            "app.json availability: talvo sets \"all\" (every country) only; pick countries in App Store Connect.");
    // Only the string form is judged: "none" passes, any other string is reported, and an object
    // of answers passes without a look at its members.
    if (base::Value rating = values_.get("age_rating"); rating.isString() && rating.asString() != "none")
        out.push_back("app.json age_rating: \"none\", or the answers one by one ({\"violenceCartoonOrFantasy\": "
                      "\"INFREQUENT_OR_MILD\", …}).");
    // Reads the raw member because `thirdPartyContent` gives none both for a missing answer and
    // for one of the wrong type; only the second is a problem.
    if (values_.contains("third_party_content") && !values_.get("third_party_content").isBool())
        out.push_back("app.json third_party_content: true or false.");
    if (auto email = reviewText("email"); email && email->find('@') == std::string::npos)
        out.push_back("app.json review email is not an email address.");
    // The outcome depends on the environment: with `demo_password_env` set, the same file can pass
    // in one shell and be reported in another.
    if (review().get("demo_required") == base::Value(true) && (!reviewText("demo_user") || !demoPassword()))
        out.push_back("app.json review: demo_required needs demo_user and demo_password (or demo_password_env, set in "
                      "this shell).");
    return out;
}

} // namespace talvo_core
