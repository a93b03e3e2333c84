// AscListing's screenshots: for each App Store size whose files differ from the set App Store
// Connect holds for the primary locale (compared by MD5 checksums, in order), one step replaces
// the whole set: create it when missing, delete the old screenshots, then reserve, upload and
// commit each file. Uploads go where the store's upload operations point, which must be https
// (plain http only on 127.0.0.1), never follow a redirect and never carry the API's token.

#include "talvo_core/src/store/listings/asc_listing.h"

#include "base/ascii.h"
#include "base/crypto.h"
#include "base/files.h"
#include "base/percent_encoding.h"
#include "talvo_core/src/store/clients/asc_records.h"
#include "talvo_core/src/store/clients/store_http.h"

#include <filesystem>

namespace talvo_core {

namespace {

// The bytes of a screenshot; throws naming the file when it cannot be read.
std::string shotBytes(const std::string& path) {
    base::Result<std::string> bytes = base::readFile(path);
    if (!bytes.ok()) throw base::Exception("uploading " + fileBaseName(path) + " failed: " + bytes.error().message);
    return std::move(bytes).value();
}

// The display type fixes which screen size the set is for; the relationship attaches it to one
// version localization, and so to one locale.
base::Value newSetBody(std::string_view displayType, const std::string& localizationId) {
    return base::Value::map(
        {{"data",
          base::Value::map(
              {{"type", "appScreenshotSets"},
               {"attributes", base::Value::map({{"screenshotDisplayType", std::string(displayType)}})},
               {"relationships", base::Value::map({{"appStoreVersionLocalization",
                                                    base::Value::map({{"data", ascRef("appStoreVersionLocalizations",
                                                                                      localizationId)}})}})}})}});
}

// The size is declared before any byte is sent, so it has to be that of the very bytes uploaded
// later.
base::Value reserveBody(const std::string& fileName, std::size_t size, const std::string& setId) {
    return base::Value::map(
        {{"data", base::Value::map(
                      {{"type", "appScreenshots"},
                       {"attributes",
                        base::Value::map({{"fileName", fileName}, {"fileSize", static_cast<std::int64_t>(size)}})},
                       {"relationships",
                        base::Value::map({{"appScreenshotSet",
                                           base::Value::map({{"data", ascRef("appScreenshotSets", setId)}})}})}})}});
}

// Marks the upload as finished. The checksum stored here is the sourceFileChecksum that planShots
// compares with the local files at the next planning.
base::Value commitBody(const std::string& id, const std::string& checksum) {
    const base::Value data = ascRef("appScreenshots", id);
    data.set("attributes", base::Value::map({{"uploaded", true}, {"sourceFileChecksum", checksum}}));
    return base::Value::map({{"data", data}});
}

std::string uploadFailed(const std::string& name, const std::string& why) {
    return "uploading " + name + " failed: " + why;
}

// One upload operation of a reserved screenshot as a request, after checking its address and its
// byte range against the file.
base::HttpRequest uploadRequest(const base::Value& operation, const std::string& bytes, const std::string& name) {
    const base::Value method = operation.get("method");
    const base::Value url = operation.get("url");
    const base::Value offset = operation.get("offset");
    const base::Value length = operation.get("length");
    if (!url.isString()) throw base::Exception(uploadFailed(name, "App Store Connect gave no upload address."));
    // The check's own error is replaced by one that names the screenshot, so the user knows which
    // file failed.
    try {
        (void)checkedStoreBase(url.asString());
    } catch (const base::Exception&) {
        throw base::Exception(uploadFailed(name, "App Store Connect gave an upload address that is not https."));
    }
    // A missing or non-numeric offset or length becomes -1, which the range check below refuses.
    const std::int64_t from = offset.isNumber() ? offset.asInt(-1) : -1;
    const std::int64_t count = length.isNumber() ? length.asInt(-1) : -1;
    const auto size = static_cast<std::int64_t>(bytes.size());
    // Comparing count with size - from avoids the overflow that from + count could cause, and from
    // > size is ruled out first. Example: for a 1000-byte file and offset 600, a length of 400
    // passes and 401 is refused.
    if (from < 0 || count < 0 || from > size || count > size - from)
        throw base::Exception(uploadFailed(name, "App Store Connect asked for bytes outside the file."));
    base::HttpRequest request;
    // PUT is used when the operation names no method.
    request.method = method.isString() && !method.asString().empty() ? method.asString() : std::string("PUT");
    request.url = url.asString();
    request.body = bytes.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
    const base::Value headers = operation.get("requestHeaders");
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const base::Value header = headers.at(i);
        const std::string headerName = header.get("name").asString();
        // An Authorization header listed by the operation is dropped, as are headers without a
        // name.
        if (headerName.empty() || base::equalsIgnoringAsciiCase(headerName, "Authorization")) continue;
        // The request keeps its content type in a field of its own, so it is not added to the
        // general headers as well.
        if (base::equalsIgnoringAsciiCase(headerName, "Content-Type"))
            request.contentType = header.get("value").asString();
        else request.headers.add(headerName, header.get("value").asString());
    }
    return request;
}

} // namespace

// Lists the files per App Store size and hands those to be hashed to one FileDigests. The kit and
// the later steps keep pointers to the entries of StoreShotSize::all(), so those entries must
// outlive the plan.
AscListing::ShotKit AscListing::shotKit(const std::string& kitFolder) {
    ShotKit kit;
    const StoreShotFolder folder((std::filesystem::path(kitFolder) / "store").string());
    std::vector<std::string> within;
    for (const StoreShotSize& size : StoreShotSize::all()) {
        if (size.store != kAppStore || !size.screenshotDisplayType) continue;
        std::vector<std::string> files = folder.list(size);
        if (files.empty()) continue;
        // A size over the limit is still listed in kit.sizes, so that planShots can report it, but
        // its files are not hashed. The hashed files follow the order of the sizes, which
        // planShots relies on to find them again.
        if (files.size() <= kMostShots) within.insert(within.end(), files.begin(), files.end());
        kit.sizes.emplace_back(&size, std::move(files));
    }
    // checksums stays null when no size is within the limit. planShots reads it only after its own
    // limit check, by which point at least one file was hashed.
    if (!within.empty()) kit.checksums = std::make_unique<FileDigests>(std::move(within), FileDigests::Kind::md5);
    return kit;
}

// Reads versionLocalizations_, so compareLocales must have filled it first. The plan and kit are
// references that the caller keeps alive by awaiting this coroutine.
base::Task<void> AscListing::planShots(ListingPlan& plan, ShotKit& kit, std::string locale,
                                       std::optional<std::string> versionId) {
    if (!versionId || kit.sizes.empty()) co_return;
    const std::optional<base::Value> localization = [&]() -> std::optional<base::Value> {
        for (const base::Value& one : versionLocalizations_)
            if (ascText(one, "locale") == locale) return one;
        return std::nullopt;
    }();
    // Stays empty when the locale has no localization yet; the sizes then have no set and no old
    // screenshots, and are planned as new.
    std::vector<base::Value> sets;
    if (const std::optional<std::string> localizationId = localization ? ascId(*localization) : std::nullopt)
        sets = co_await client_.all("/v1/appStoreVersionLocalizations/" + base::percentEncode(*localizationId) +
                                    "/appScreenshotSets");

    std::optional<std::vector<FileDigest>> checksums; // awaited when first needed
    std::size_t first = 0;                            // where the size's files begin among them
    for (const auto& [size, files] : kit.sizes) {
        if (files.size() > kMostShots) {
            plan.blocked.push_back(std::string(size->label) + ": " + std::to_string(files.size()) +
                                   " screenshots; the App Store takes up to 10.");
            continue;
        }
        // Must move on exactly as shotKit filled the list, before any later continue. Example:
        // sizes with 3, 12 and 5 files give 8 checksums; the first size starts at 0, the second is
        // skipped without advancing, and the third starts at 3.
        const std::size_t from = first;
        first += files.size();
        // Remains empty when the store has no set for this size, which tells replaceShots to
        // create one.
        std::optional<std::string> setId;
        for (const base::Value& set : sets)
            if (ascText(set, "screenshotDisplayType") == *size->screenshotDisplayType) {
                setId = ascId(set);
                break;
            }
        std::vector<base::Value> old;
        if (setId)
            old = co_await client_.all("/v1/appScreenshotSets/" + base::percentEncode(*setId) + "/appScreenshots");

        if (!checksums) {
            base::Task<std::vector<FileDigest>> hashing = kit.checksums->results();
            checksums = co_await std::move(hashing);
        }
        // The loop goes through all files instead of stopping at the first bad one, so each gets
        // its own message. One bad file is enough to leave the whole size unplanned.
        bool allPng = true;
        for (std::size_t i = 0; i < files.size(); ++i)
            if (!(*checksums)[from + i].png) {
                plan.blocked.push_back(std::string(size->label) + ": " + fileBaseName(files[i]) +
                                       ((*checksums)[from + i].read ? " is not a PNG picture (store/screenshots)."
                                                                    : " can't be read (store/screenshots)."));
                allPng = false;
            }
        if (!allPng) continue;
        // Equal means the same number of pictures with the same checksums in the same positions,
        // so swapping two files is enough to have the set replaced.
        bool same = files.size() == old.size();
        for (std::size_t i = 0; same && i < old.size(); ++i)
            same = ascText(old[i], "sourceFileChecksum") == (*checksums)[from + i].hex;
        if (same) continue;

        ListingChange change;
        change.what = "screenshots " + std::string(size->id);
        change.locale = locale;
        change.detail = "replace " + std::to_string(old.size()) + " with " + std::to_string(files.size());
        plan.changes.push_back(std::move(change));
        std::vector<std::string> oldIds;
        // An id that is missing becomes "", which replaceShots skips when deleting.
        for (const base::Value& shot : old) oldIds.push_back(ascId(shot).value_or(""));
        const std::string version = *versionId;
        const StoreShotSize* shotSize = size;
        // The kit ends with planning, so the step takes its own copy of the file paths.
        const std::vector<std::string> shotFiles = files;
        plan.steps.push_back([this, shotSize, shotFiles, setId, oldIds, locale, version] {
            return replaceShots(shotSize, shotFiles, setId, oldIds, locale, version);
        });
    }
}

base::Task<void> AscListing::replaceShots(const StoreShotSize* size, std::vector<std::string> files,
                                          std::optional<std::string> setId, std::vector<std::string> oldShots,
                                          std::string locale, std::string versionId) {
    // The localization is resolved only now, as a text step may have created it since planning; if
    // not, localizationId creates it.
    if (!setId) {
        const std::string parentId = co_await localizationId(locale, versionId);
        const std::optional<base::Value> made = co_await client_.send(
            "POST", "/v1/appScreenshotSets", newSetBody(size->screenshotDisplayType.value_or(""), parentId));
        setId = made ? ascId(made->get("data")) : std::nullopt;
        if (!setId) throw base::Exception("App Store Connect did not give the id of the new screenshot set.");
    }
    // The old pictures go first because a size holds at most 10: with 10 old and 10 new ones, the
    // new would not fit beside the old.
    for (const std::string& old : oldShots) {
        if (old.empty()) continue;
        co_await client_.send("DELETE", "/v1/appScreenshots/" + base::percentEncode(old));
    }
    // Uploaded one after another, to keep the file order in which planShots compares the set.
    for (const std::string& file : files) co_await uploadShot(file, *setId);
}

// Reserves a record, sends the parts the store asks for, then commits. The file is read once, so
// the declared size, the parts and the checksum all describe the same bytes.
base::Task<void> AscListing::uploadShot(std::string file, std::string setId) {
    const std::string bytes = shotBytes(file);
    const std::string name = fileBaseName(file);
    const std::optional<base::Value> reserved =
        co_await client_.send("POST", "/v1/appScreenshots", reserveBody(name, bytes.size(), setId));
    const base::Value record = reserved ? reserved->get("data") : base::Value();
    const std::optional<std::string> shotId = ascId(record);
    if (!shotId) throw base::Exception(uploadFailed(name, "App Store Connect reserved no screenshot record."));
    const base::Value operations = ascAttr(record, "uploadOperations");
    // The store may split a file into several operations, each covering its own byte range; they
    // are sent in the order given.
    for (std::size_t i = 0; i < operations.size(); ++i) {
        base::HttpRequest request = uploadRequest(operations.at(i), bytes, name);
        const base::HttpResponse answer = co_await storeFetch(std::move(request));
        // A refused part throws here, before the commit, so the screenshot is not marked as
        // uploaded.
        if (!answer.isSuccess()) throw AscError(answer.status, "uploading " + name + " failed");
    }
    // The checksum is worked out from the bytes just sent, not taken from planning, so it still
    // fits if the file was changed in between.
    co_await client_.send("PATCH", "/v1/appScreenshots/" + base::percentEncode(*shotId),
                          commitBody(*shotId, base::md5Checksum(bytes)));
}

} // namespace talvo_core
