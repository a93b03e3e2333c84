#include "talvo_core/src/store/listings/play_listing.h"

#include "base/ascii.h"
#include "base/crypto.h"
#include "base/files.h"
#include "base/json.h"
#include "base/percent_encoding.h"
#include "talvo_core/src/store/kit/store_shots.h"

#include <exception>
#include <filesystem>

namespace talvo_core {

namespace {

struct PlayTextRow {
    const char* field;
    const char* playField;
};
const PlayTextRow kPlayTextRows[] = {
    {"title", "title"}, {"short", "shortDescription"}, {"description", "fullDescription"}};

std::string imageLabel(const std::string& type) {
    if (type == "phoneScreenshots") return "Phone screenshots";
    if (type == "sevenInchScreenshots") return "7-inch tablet screenshots";
    if (type == "tenInchScreenshots") return "10-inch tablet screenshots";
    if (type == "featureGraphic") return "The feature graphic";
    if (type == "icon") return "The icon";
    return type;
}

std::string storeDigests(const base::Value& answer) {
    std::string joined;
    const base::Value images = answer.get("images");
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (i > 0) joined += ",";
        const base::Value sha = images.at(i).get("sha256");
        joined += sha.isString() ? sha.asString() : std::string();
    }
    return joined;
}

std::string textOfField(const base::Value& listing, const char* field) {
    const base::Value value = listing.get(field);
    return value.isString() ? value.asString() : std::string();
}

bool readOk(int status) { return status == 200 || status == 404; }

base::Value languageBody(const std::string& language) { return base::Value::map({{"language", language}}); }

// The "sha256" a picture upload answered ("image"."sha256", or at the top).
std::string uploadedDigest(const base::Value& answer) {
    const base::Value image = answer.get("image");
    const base::Value sha = image.isMap() ? image.get("sha256") : answer.get("sha256");
    return sha.isString() ? base::toLowerAscii(sha.asString()) : std::string();
}

} // namespace

PlayListing::PictureKit PlayListing::pictureKit(const std::string& kitFolder) {
    const std::filesystem::path store = std::filesystem::path(kitFolder) / "store";
    const StoreShotFolder folder(store.string());
    PictureKit kit;
    for (const StoreShotSize& size : StoreShotSize::all()) {
        if (size.store != kGooglePlay || !size.playImageType) continue;
        std::vector<std::string> files = folder.list(size);
        const std::string type(*size.playImageType);
        if (!files.empty()) kit.types.push_back({type, imageLabel(type), std::move(files)});
    }
    for (const char* name : {"featureGraphic", "icon"}) {
        const std::filesystem::path file = store / "play" / (std::string(name) == "icon" ? "icon.png" : "feature.png");
        std::error_code error;
        if (std::filesystem::is_regular_file(file, error))
            kit.types.push_back({name, imageLabel(name), {file.string()}});
    }
    std::vector<std::string> within;
    for (const PictureKit::Type& type : kit.types)
        if (type.files.size() <= kMostImages) within.insert(within.end(), type.files.begin(), type.files.end());
    if (!within.empty()) kit.digests = std::make_unique<FileDigests>(std::move(within), FileDigests::Kind::sha256);
    return kit;
}

PlayListing::PlayListing(PlayTokenSource& tokens, std::string packageName, PlayEndpoints endpoints)
    : tokens_(tokens), packageName_(std::move(packageName)), api_(checkedStoreBase(endpoints.api)),
      upload_(checkedStoreBase(endpoints.upload)) {}

PlayListing::~PlayListing() = default;

void PlayListing::check(const Answer& answer, const std::string& what) {
    if (answer.status >= 200 && answer.status <= 299) return;
    const base::Value error = answer.json.get("error");
    const std::string detail =
        error.isMap() && error.get("message").isString() ? error.get("message").asString() : std::string("no detail");
    throw PlayApiException(what + " failed (" + std::to_string(answer.status) + "): " + shortStoreText(detail));
}

std::string PlayListing::editUrl(const std::string& edit) const {
    return api_ + "/applications/" + base::percentEncode(packageName_) + "/edits/" + base::percentEncode(edit);
}

base::Task<PlayListing::Answer> PlayListing::call(std::string method, std::string url,
                                                  std::optional<base::Value> body) {
    base::HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers.add("Authorization", "Bearer " + token_.value_or(""));
    if (body) {
        request.body = base::dumpJson(*body);
        request.contentType = "application/json";
    }
    const base::HttpResponse response = co_await storeFetch(std::move(request));
    Answer answer{response.status, base::Value::map()};
    base::Result<base::Value> parsed = base::parseJson(response.body);
    if (parsed.ok() && parsed->isMap()) answer.json = std::move(parsed).value();
    co_return answer;
}

base::Task<ListingPlan> PlayListing::plan(StoreListing listing, std::string kitFolder) {
    ListingPlan plan{std::string(kGooglePlay)};
    for (std::string& problem : listing.problems(kGooglePlay)) plan.blocked.push_back(std::move(problem));
    // The pictures are hashed while the store is read.
    PictureKit pictures = pictureKit(kitFolder);
    token_ = co_await tokens_.accessToken();

    const Answer opened = co_await call("POST", api_ + "/applications/" + base::percentEncode(packageName_) + "/edits");
    if (opened.status == 404) {
        plan.blocked.push_back("Google Play has no app " + packageName_ + " yet: create it in Play Console first.");
        co_return plan;
    }
    check(opened, "opening an edit");
    const base::Value id = opened.json.get("id");
    if (!id.isString() || id.asString().empty()) throw PlayApiException("opening an edit gave no edit id");
    const std::string scratch = id.asString();

    std::exception_ptr failure;
    try {
        co_await readStore(plan, listing, pictures, scratch);
    } catch (...) {
        failure = std::current_exception();
    }
    // The scratch edit goes whatever happened; its answer is not looked at.
    try {
        co_await call("DELETE", editUrl(scratch));
    } catch (const std::exception&) {}
    if (failure) std::rethrow_exception(failure);
    co_return plan;
}

base::Task<void> PlayListing::readStore(ListingPlan& plan, const StoreListing& listing, PictureKit& pictures,
                                        std::string edit) {
    const Answer listings = co_await call("GET", editUrl(edit) + "/listings");
    if (!readOk(listings.status)) check(listings, "reading the listings");
    compareTexts(plan, listing, listings.json);

    const std::string imageLanguage = listing.locales.empty() ? std::string("en-US") : listing.locales.front().first;
    std::optional<std::vector<FileDigest>> digests; // awaited when first needed
    std::size_t first = 0;                          // where the type's files begin among them
    for (const PictureKit::Type& type : pictures.types) {
        if (type.files.size() > kMostImages) {
            plan.blocked.push_back(type.label + ": " + std::to_string(type.files.size()) +
                                   " images; Google Play takes up to 8.");
            continue;
        }
        const Answer images =
            co_await call("GET", editUrl(edit) + "/listings/" + base::percentEncode(imageLanguage) + "/" + type.type);
        if (!readOk(images.status)) check(images, "reading the " + type.type);
        if (!digests) {
            base::Task<std::vector<FileDigest>> hashing = pictures.digests->results();
            digests = co_await std::move(hashing);
        }
        std::string local;
        for (std::size_t i = 0; i < type.files.size(); ++i) {
            const FileDigest& digest = (*digests)[first + i];
            local += (i > 0 ? "," : "") + (digest.read ? digest.hex : std::string("unreadable"));
        }
        first += type.files.size();
        const std::string theirs = storeDigests(images.json);
        if (local == theirs) continue;
        ListingChange change;
        change.what = type.type;
        change.locale = imageLanguage;
        change.detail = "replace " + std::to_string(images.json.get("images").size()) + " with " +
                        std::to_string(type.files.size());
        plan.changes.push_back(std::move(change));
        const std::string kind = type.type;
        const std::vector<std::string> files = type.files;
        plan.steps.push_back([this, imageLanguage, kind, files] { return replaceImages(imageLanguage, kind, files); });
    }
}

void PlayListing::compareTexts(ListingPlan& plan, const StoreListing& listing, const base::Value& listings) {
    const base::Value all = listings.get("listings");
    auto storeListing = [&all](const std::string& language) {
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all.at(i).get("language").asString() == language) return all.at(i);
        return base::Value::map();
    };
    for (const auto& [locale, texts] : listing.locales) {
        const base::Value current = storeListing(locale);
        const base::Value changed = languageBody(locale);
        for (const PlayTextRow& row : kPlayTextRows) {
            std::optional<std::string> local;
            for (const auto& [field, text] : texts)
                if (field == row.field) local = text;
            if (!local) continue;
            const std::string now = textOfField(current, row.playField);
            if (now == *local) continue;
            changed.set(row.playField, *local);
            ListingChange change;
            change.what = row.field;
            change.locale = locale;
            change.from = now;
            change.to = *local;
            plan.changes.push_back(std::move(change));
        }
        if (changed.size() <= 1) continue;
        const std::string language = locale;
        plan.steps.push_back([this, language, changed] { return patchListing(language, changed); });
    }
}

base::Task<void> PlayListing::patchListing(std::string language, base::Value body) {
    const Answer answer =
        co_await call("PATCH", editUrl(editId_.value_or("")) + "/listings/" + base::percentEncode(language), body);
    check(answer, "the " + language + " listing");
}

base::Task<void> PlayListing::replaceImages(std::string language, std::string type, std::vector<std::string> files) {
    const std::string path = "/applications/" + base::percentEncode(packageName_) + "/edits/" +
                             base::percentEncode(editId_.value_or("")) + "/listings/" + base::percentEncode(language) +
                             "/" + type;
    const Answer cleared = co_await call("DELETE", api_ + path);
    check(cleared, "clearing " + imageLabel(type));
    for (const std::string& file : files) {
        const std::string name = fileBaseName(file);
        base::Result<std::string> bytes = base::readFile(file);
        if (!bytes.ok()) throw base::Exception("uploading " + name + " failed: " + bytes.error().message);
        const std::string digest = base::sha256Hex(*bytes);
        base::HttpRequest request;
        request.method = "POST";
        request.url = upload_ + path + "?uploadType=media";
        request.headers.add("Authorization", "Bearer " + token_.value_or(""));
        request.contentType = "image/png";
        request.body = std::move(bytes).value();
        const base::HttpResponse response = co_await storeFetch(std::move(request));
        Answer answer{response.status, base::Value::map()};
        base::Result<base::Value> parsed = base::parseJson(response.body);
        if (parsed.ok() && parsed->isMap()) answer.json = std::move(parsed).value();
        check(answer, "uploading " + name);
        if (uploadedDigest(answer.json) != digest)
            throw PlayApiException("uploading " + name + " failed: Google Play received other bytes than were sent");
    }
}

base::Task<ListingResult> PlayListing::apply(ListingPlan plan) {
    if (!plan.blocked.empty()) co_return co_await applySteps(std::move(plan));
    std::optional<std::string> failure;
    try {
        token_ = co_await tokens_.accessToken();
        const Answer opened =
            co_await call("POST", api_ + "/applications/" + base::percentEncode(packageName_) + "/edits");
        check(opened, "opening an edit");
        const base::Value id = opened.json.get("id");
        if (!id.isString() || id.asString().empty()) throw PlayApiException("opening an edit gave no edit id");
        editId_ = id.asString();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        ListingResult result;
        result.message = std::move(failure);
        co_return result;
    }
    co_return co_await applySteps(std::move(plan));
}

base::Task<void> PlayListing::finish() {
    const Answer answer = co_await call("POST", editUrl(editId_.value_or("")) + ":commit");
    check(answer, "committing the edit");
}

base::Task<void> PlayListing::abandon() {
    if (!editId_) co_return;
    co_await call("DELETE", editUrl(*editId_));
}

} // namespace talvo_core
