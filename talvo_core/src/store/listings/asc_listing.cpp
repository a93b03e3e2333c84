/*
 * Compares the kit folder's listing texts with what App Store Connect holds and turns the
 * differences into changes to show and steps to run later. Planning reads the app, then its app
 * information and editable version, then their localizations, because the later requests need ids
 * from the earlier ones. The localizations read are kept in two member lists; creating a
 * localization appends to them, so a later step, such as a screenshot upload, finds it instead of
 * making a second one. The text steps call back through this, so the AscListing must outlive the
 * plan it returned.
 */
#include "talvo_core/src/store/listings/asc_listing.h"

#include "base/percent_encoding.h"
#include "talvo_core/src/store/clients/asc_records.h"
#include "talvo_core/src/store/kit/store_file.h"

#include <utility>

namespace talvo_core {

namespace {

// Queries and bodies are built outside the coroutines (GCC 12 and brace lists of literals).

struct TextRow {
    // The name used in the kit's texts, and in the changes shown to the user.
    const char* field;
    // The attribute name App Store Connect uses for the same text, as read from its records and
    // sent in request bodies.
    const char* attribute;
};
// A text's table decides where it is written: these rows go to the app-information localization,
// those of kVersionRows to the version localization. A field in neither table is not compared.
const TextRow kInfoRows[] = {{"title", "name"}, {"subtitle", "subtitle"}, {"privacyUrl", "privacyPolicyUrl"}};
const TextRow kVersionRows[] = {{"description", "description"}, {"keywords", "keywords"},
                                {"promo", "promotionalText"},   {"whatsNew", "whatsNew"},
                                {"supportUrl", "supportUrl"},   {"marketingUrl", "marketingUrl"}};

// Wording for the note that lists what has to wait when no version can be edited.
struct VersionLabel {
    const char* field;
    const char* label;
};
// Keep the fields in step with kVersionRows: one missing here would be held back without the note
// mentioning it.
const VersionLabel kVersionLabels[] = {{"description", "the description"}, {"keywords", "keywords"},
                                       {"promo", "the promotional text"},  {"whatsNew", "what's new"},
                                       {"supportUrl", "the support URL"},  {"marketingUrl", "the marketing URL"}};

// Restricts the listing to iOS versions in states that still accept edits, so an empty answer
// means there is no version to write to.
AscQuery editableVersionsQuery() {
    return {{"filter[appStoreState]",
             "PREPARE_FOR_SUBMISSION,DEVELOPER_REJECTED,REJECTED,METADATA_REJECTED,INVALID_BINARY"},
            {"filter[platform]", "IOS"}};
}

// Any other state, an unknown one included, counts as editable when plan picks the app-information
// record.
bool liveState(const std::string& state) { return state == "READY_FOR_SALE" || state == "READY_FOR_DISTRIBUTION"; }

// Prefers appStoreState and falls back to state when the first is not a string, so records
// carrying either attribute can be judged.
std::string infoState(const base::Value& record) {
    const base::Value state = ascAttr(record, "appStoreState");
    if (state.isString()) return state.asString();
    return ascText(record, "state");
}

// Keeps absent apart from empty: nullopt means the kit says nothing and the store's text is left
// alone, while "" is a value that gets compared.
std::optional<std::string> textOf(const ListingTexts& texts, std::string_view field) {
    for (const auto& [name, text] : texts)
        if (name == field) return text;
    return std::nullopt;
}

// Replaces in place, so the list keeps its order and does not gain a second entry for the same
// field.
void setText(ListingTexts& texts, const std::string& field, const std::string& text) {
    for (auto& [name, value] : texts)
        if (name == field) {
            value = text;
            return;
        }
    texts.emplace_back(field, text);
}

// The match is exact: "en" does not find "en-US". With duplicates the first record wins.
std::optional<base::Value> byLocale(const std::vector<base::Value>& list, const std::string& locale) {
    for (const base::Value& one : list)
        if (ascText(one, "locale") == locale) return one;
    return std::nullopt;
}

// Holds just the attributes passed in, so a PATCH leaves the localization's other texts as they
// are.
base::Value updateBody(const std::string& type, const std::string& id, const base::Value& attributes) {
    return base::Value::map({{"data", base::Value::map({{"type", type}, {"id", id}, {"attributes", attributes}})}});
}

// A new localization is tied to its parent through the relationship named by `relation`; its
// attributes are the locale plus the texts that differ.
base::Value createBody(const std::string& type, const std::string& relation, const std::string& parentType,
                       const std::string& parentId, const std::string& locale, const base::Value& changed) {
    const base::Value attributes = base::Value::map({{"locale", locale}});
    // An empty map is fine here: localizationId passes one to create a localization that has
    // nothing but its locale.
    if (changed.isMap())
        for (const auto& [name, value] : *changed.asMap()) attributes.set(name, value);
    const base::Value relationships = base::Value::map(
        {{relation, base::Value::map({{"data", base::Value::map({{"type", parentType}, {"id", parentId}})}})}});
    return base::Value::map(
        {{"data", base::Value::map({{"type", type}, {"attributes", attributes}, {"relationships", relationships}})}});
}

// The result serves both as the record type in bodies and as the path segment after /v1/, so the
// two can't drift apart.
const char* typeOf(bool appInfo) { return appInfo ? "appInfoLocalizations" : "appStoreVersionLocalizations"; }

std::string noAppInfo(const std::string& bundleId) {
    return "App Store Connect lists no app information for " + bundleId +
           ": open the app in App Store Connect once, then check again.";
}

} // namespace

AscListing::AscListing(AscClient client, std::string bundleId, StoreAppInfo::Environment env)
    : client_(std::move(client)), bundleId_(std::move(bundleId)), env_(std::move(env)) {}

AscListing::~AscListing() = default;

// Problems are collected in plan.blocked and planning goes on where it can, so the user sees
// several at once. Exceptions are kept for answers that lack an id, without which no request for
// that record can be built.
base::Task<ListingPlan> AscListing::plan(StoreListing listing, std::string kitFolder) {
    ListingPlan plan{std::string(kAppStore)};
    for (std::string& problem : listing.problems(kAppStore)) plan.blocked.push_back(std::move(problem));

    std::optional<StoreAppInfo> info;
    try {
        info = StoreAppInfo::load(kitFolder, env_);
    } catch (const StoreFileFormatError& error) {
        // info stays empty after this, so the URL texts and the app information are left out while
        // the listing's own texts are still compared.
        plan.blocked.push_back(std::string("store/app.json can't be read: ") + error.what() + ".");
    }
    if (info)
        for (std::string& problem : info->problems()) plan.blocked.push_back(std::move(problem));
    // The screenshots' checksums are worked out while the store is read.
    ShotKit shots = shotKit(kitFolder);

    const std::vector<base::Value> apps = co_await client_.all("/v1/apps", ascBundleQuery(bundleId_));
    if (apps.empty()) {
        plan.blocked.push_back("App Store Connect has no app for " + bundleId_ +
                               " yet: make it there first (Apps → +).");
        co_return plan;
    }
    const base::Value app = apps.front();
    const std::optional<std::string> appId = ascId(app);
    if (!appId) throw base::Exception("App Store Connect listed the app " + bundleId_ + " without an id.");
    std::string primary = ascText(app, "primaryLocale");
    // Example: without a primaryLocale from the store, a listing with de-DE and then fr-FR uses
    // de-DE, and one with no locales uses en-US.
    if (primary.empty()) primary = listing.locales.empty() ? std::string("en-US") : listing.locales.front().first;

    const std::vector<base::Value> infos =
        co_await client_.all("/v1/apps/" + base::percentEncode(*appId) + "/appInfos");
    // An app can have a live record beside the one being edited. The first that is not live is
    // taken; if all are live, the first one is used.
    std::optional<base::Value> appInfo;
    for (const base::Value& one : infos)
        if (!liveState(infoState(one))) {
            appInfo = one;
            break;
        }
    if (!appInfo && !infos.empty()) appInfo = infos.front();
    const std::optional<std::string> appInfoId = appInfo ? ascId(*appInfo) : std::nullopt;
    if (appInfo && !appInfoId) throw base::Exception("App Store Connect listed app information without an id.");
    std::vector<base::Value> infoLocalizations;
    if (appInfoId)
        infoLocalizations =
            co_await client_.all("/v1/appInfos/" + base::percentEncode(*appInfoId) + "/appInfoLocalizations");

    const std::vector<base::Value> versions =
        co_await client_.all("/v1/apps/" + base::percentEncode(*appId) + "/appStoreVersions", editableVersionsQuery());
    std::optional<base::Value> version;
    // The query already filtered by state, so the first version listed is taken as the editable
    // one. With none, versionId stays empty and the version's texts and screenshots are not
    // planned.
    if (!versions.empty()) version = versions.front();
    const std::optional<std::string> versionId = version ? ascId(*version) : std::nullopt;
    if (version && !versionId) throw base::Exception("App Store Connect listed a version without an id.");
    std::vector<base::Value> versionLocalizations;
    if (versionId)
        versionLocalizations = co_await client_.all("/v1/appStoreVersions/" + base::percentEncode(*versionId) +
                                                    "/appStoreVersionLocalizations");

    // URLs come from the app information and apply to all locales, so they are gathered once and
    // merged into each locale below.
    ListingTexts urls;
    if (info) {
        if (auto url = info->privacyUrl()) urls.emplace_back("privacyUrl", *url);
        if (auto url = info->supportUrl()) urls.emplace_back("supportUrl", *url);
        if (auto url = info->marketingUrl()) urls.emplace_back("marketingUrl", *url);
    }
    const LocaleTexts locales = textsPerLocale(listing, urls, primary);
    // Has to run before planShots, which looks up the primary locale in versionLocalizations_. It
    // also puts the text steps ahead of the screenshot steps, so a localization they create is
    // there to be reused.
    compareLocales(plan, locales, appInfoId, versionId, infoLocalizations, versionLocalizations);

    if (info) co_await planAppInfo(plan, *info, app, appInfo, version);
    co_await planShots(plan, shots, primary, versionId);

    if (!versionId) {
        std::vector<std::string> labels;
        // Adds a label once, in order of first appearance: descriptions in three locales still
        // give a single "the description".
        auto note = [&labels](const std::string& label) {
            for (const std::string& one : labels)
                if (one == label) return;
            labels.push_back(label);
        };
        for (const auto& [code, texts] : locales)
            for (const auto& [field, text] : texts)
                for (const VersionLabel& row : kVersionLabels)
                    if (field == row.field) note(row.label);
        if (info && info->copyright()) note("copyright");
        if (info && !info->reviewAttributes().empty()) note("the App Review contact");
        if (!shots.sizes.empty()) note("screenshots");
        if (!labels.empty()) {
            std::string joined;
            for (const std::string& label : labels) joined += (joined.empty() ? "" : ", ") + label;
            // Goes in front of the notes already gathered, as it explains why whole parts of the
            // listing are absent from the changes.
            plan.notes.insert(plan.notes.begin(),
                              "No App Store version is being prepared (the last one is with App Review, or live), so " +
                                  joined +
                                  " wait for the next one: add it in App Store Connect (+ Version), or let talvo "
                                  "submit ios make it.");
        }
    }
    co_return plan;
}

// The URL texts override a text of the same name in a locale. Example: locales en-US and de-DE
// with primary fr-FR and a support URL give en-US and de-DE with the URL set, then fr-FR holding
// only that URL.
AscListing::LocaleTexts AscListing::textsPerLocale(const StoreListing& listing, const ListingTexts& urls,
                                                   const std::string& primary) {
    LocaleTexts locales;
    bool primaryListed = false;
    for (const auto& [code, texts] : listing.locales) {
        ListingTexts one = texts;
        for (const auto& [field, text] : urls) setText(one, field, text);
        locales.emplace_back(code, std::move(one));
        if (code == primary) primaryListed = true;
    }
    // Without any URLs the unlisted primary locale is left out, since it would have no texts to
    // compare.
    if (!urls.empty() && !primaryListed) locales.emplace_back(primary, urls);
    return locales;
}

// Replaces both remembered lists, so a new planning starts from what the store has just returned,
// and must do so before compareTexts reads them.
void AscListing::compareLocales(ListingPlan& plan, const LocaleTexts& locales,
                                const std::optional<std::string>& appInfoId,
                                const std::optional<std::string>& versionId, std::vector<base::Value> infoLocalizations,
                                std::vector<base::Value> versionLocalizations) {
    infoLocalizations_ = std::move(infoLocalizations);
    versionLocalizations_ = std::move(versionLocalizations);
    // Stops the same message from being added again for further locales.
    bool blockedForInfo = false;
    for (const auto& [locale, texts] : locales) {
        if (appInfoId) {
            compareTexts(plan, locale, texts, Parent::appInfo, *appInfoId);
        } else if (!blockedForInfo) {
            // Without an app-information record there is nothing to write these texts into.
            for (const TextRow& row : kInfoRows)
                if (textOf(texts, row.field)) blockedForInfo = true;
            if (blockedForInfo) plan.blocked.push_back(noAppInfo(bundleId_));
        }
        if (versionId) compareTexts(plan, locale, texts, Parent::version, *versionId);
    }
}

// Compares one locale with one of its two parents and adds at most one step, which carries all the
// differing texts together.
void AscListing::compareTexts(ListingPlan& plan, const std::string& locale, const ListingTexts& texts, Parent parent,
                              const std::string& parentId) {
    const bool appInfo = parent == Parent::appInfo;
    const std::vector<base::Value>& list = appInfo ? infoLocalizations_ : versionLocalizations_;
    const std::optional<base::Value> current = byLocale(list, locale);
    // Filled through set although declared const: the constness does not freeze the map's
    // contents.
    const base::Value changed = base::Value::map();
    const auto compare = [&](const TextRow& row) {
        const std::optional<std::string> local = textOf(texts, row.field);
        if (!local) return;
        // A missing localization gives nullopt, which differs even from "", so an empty local text
        // still counts as a change there. Against an existing empty text it is equal and skipped.
        const std::optional<std::string> now = current ? std::optional(ascText(*current, row.attribute)) : std::nullopt;
        if (now == local) return;
        changed.set(row.attribute, *local);
        // The change shows the kit's name while the request uses the store's: "promo" here,
        // "promotionalText" in the body.
        plan.changes.push_back({row.field, locale, now.value_or(""), *local, std::nullopt});
    };
    if (appInfo)
        for (const TextRow& row : kInfoRows) compare(row);
    else
        for (const TextRow& row : kVersionRows) compare(row);
    // Nothing differs, so no step is added and no empty localization gets created.
    if (changed.size() == 0) return;
    const std::string type = typeOf(appInfo);
    if (current) {
        const std::optional<std::string> found = ascId(*current);
        if (!found) throw base::Exception("App Store Connect listed the " + locale + " localization without an id.");
        const std::string id = *found;
        plan.steps.push_back([this, type, id, changed] { return updateLocalization(type, id, changed); });
        return;
    }
    // The step runs after planning has ended, so it keeps its own copies of the locale and parent
    // id.
    const std::string code = locale;
    plan.steps.push_back(
        [this, parent, parentId, code, changed] { return createLocalization(parent, parentId, code, changed); });
}

// Parameters are taken by value because a coroutine can be suspended after the caller's arguments
// are gone.
base::Task<void> AscListing::updateLocalization(std::string type, std::string id, base::Value attributes) {
    co_await client_.send("PATCH", "/v1/" + type + "/" + base::percentEncode(id), updateBody(type, id, attributes));
}

base::Task<void> AscListing::createLocalization(Parent parent, std::string parentId, std::string locale,
                                                base::Value attributes) {
    const bool appInfo = parent == Parent::appInfo;
    const std::string type = typeOf(appInfo);
    const base::Value body =
        appInfo ? createBody(type, "appInfo", "appInfos", parentId, locale, attributes)
                : createBody(type, "appStoreVersion", "appStoreVersions", parentId, locale, attributes);
    const std::optional<base::Value> answer = co_await client_.send("POST", "/v1/" + type, body);
    // A missing answer becomes an empty value, so the one id check below covers both that and a
    // record without an id.
    const base::Value made = answer ? answer->get("data") : base::Value();
    if (!ascId(made))
        throw base::Exception("App Store Connect did not give the id of the new " + locale + " localization.");
    (appInfo ? infoLocalizations_ : versionLocalizations_).push_back(made);
}

// Looks the locale up when the step runs, not at planning, so it sees localizations that earlier
// steps have appended.
base::Task<std::string> AscListing::localizationId(std::string locale, std::string versionId) {
    if (const std::optional<base::Value> found = byLocale(versionLocalizations_, locale)) {
        if (const std::optional<std::string> id = ascId(*found)) co_return *id;
    }
    // On success createLocalization has appended the new record, so back() is that record; it
    // throws when there is no id, which keeps the empty fallback out of use.
    co_await createLocalization(Parent::version, versionId, locale, base::Value::map());
    co_return ascId(versionLocalizations_.back()).value_or("");
}

} // namespace talvo_core
