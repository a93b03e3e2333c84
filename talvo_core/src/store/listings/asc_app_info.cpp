// AscListing's app information: the answers of store/app.json and store/private.json planned
// against App Store Connect, in the order copyright, content rights, categories, age rating, App
// Review contact, price, availability.

#include "talvo_core/src/store/listings/asc_listing.h"

#include "base/json.h"
#include "base/percent_encoding.h"
#include "talvo_core/src/store/clients/asc_records.h"

#include <algorithm>
#include <charconv>

namespace talvo_core {

namespace {

// Stands in for the demo password in a planned change. Its length is fixed, so the plan doesn't
// tell how long the real password is, and a changed password reads as the same mask on both sides.
const char* const kHiddenPassword = "••••";

// Questions that the "none" shorthand answers with the text "NONE". `planAgeRating` looks here
// first, then in `yesNoQuestions`, then in `leftAloneQuestions`; a name in none of the three
// becomes a note in the plan.
const std::vector<std::string>& gradedQuestions() {
    static const std::vector<std::string> questions = {"alcoholTobaccoOrDrugUseOrReferences",
                                                       "contests",
                                                       "gamblingSimulated",
                                                       "gunsOrOtherWeapons",
                                                       "horrorOrFearThemes",
                                                       "matureOrSuggestiveThemes",
                                                       "medicalOrTreatmentInformation",
                                                       "profanityOrCrudeHumor",
                                                       "sexualContentGraphicAndNudity",
                                                       "sexualContentOrNudity",
                                                       "violenceCartoonOrFantasy",
                                                       "violenceRealistic",
                                                       "violenceRealisticProlongedGraphicOrSadistic"};
    return questions;
}

// Questions that "none" answers with a JSON false. The split from `gradedQuestions` matters
// because the two groups get values of different types: "contests" gets "NONE", "gambling" gets
// false.
const std::vector<std::string>& yesNoQuestions() {
    static const std::vector<std::string> questions = {"advertising",
                                                       "ageAssurance",
                                                       "gambling",
                                                       "healthOrWellnessTopics",
                                                       "lootBox",
                                                       "messagingAndChat",
                                                       "parentalControls",
                                                       "unrestrictedWebAccess",
                                                       "userGeneratedContent"};
    return questions;
}

// Attributes of the declaration that "none" neither answers nor reports. Without this list each of
// them would add a note about an unknown question. An `age_rating` map may still set one by name,
// since that path doesn't consult the list.
const std::vector<std::string>& leftAloneQuestions() {
    static const std::vector<std::string> questions = {"kidsAgeBand", "ageRatingOverride", "ageRatingOverrideV2",
                                                       "koreaAgeRatingOverride", "developerAgeRatingInfoUrl"};
    return questions;
}

bool listed(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The wording of a review attribute in the plan, so "contactPhone" shows as "App Review phone". An
// attribute missing from the table keeps its own name, so a new one still shows up in the plan
// without a label.
std::string reviewLabel(const std::string& attribute) {
    static const std::vector<std::pair<std::string, std::string>> labels = {{"contactFirstName", "first name"},
                                                                            {"contactLastName", "last name"},
                                                                            {"contactPhone", "phone"},
                                                                            {"contactEmail", "email"},
                                                                            {"notes", "notes"},
                                                                            {"demoAccountRequired", "sign-in required"},
                                                                            {"demoAccountName", "demo user"},
                                                                            {"demoAccountPassword", "demo password"}};
    for (const auto& [name, label] : labels)
        if (name == attribute) return label;
    return attribute;
}

// A stored value as the plan shows it: text as it is, truth values and numbers as JSON.
std::string shownValue(const base::Value& value) {
    // A missing value becomes an empty string rather than the JSON word null, so a first-time
    // answer shows nothing on its "from" side. The boolean true shows as `true`, and text appears
    // without JSON quotes.
    if (value.isNone()) return std::string();
    if (value.isString()) return value.asString();
    return base::dumpJson(value);
}

// Asking for the subcategories to be included puts them in the answer's "included" array, while
// "data" holds the top-level categories. `planCategories` reads the two apart.
AscQuery categoriesQuery() { return {{"filter[platforms]", "IOS"}, {"include", "subcategories"}, {"limit", "200"}}; }
// The territory must stay the same as the `baseTerritory` in `freePriceBody`, because the point
// found with this query is the one that schedule refers to.
AscQuery pricePointsQuery() {
    return {{"filter[territory]", "USA"}, {"fields[appPricePoints]", "customerPrice"}, {"limit", "200"}};
}
AscQuery territoriesQuery() { return {{"fields[territories]", "currency"}}; }
// One record is enough, since `hasPrice` only asks whether the list is empty.
AscQuery onePriceQuery() { return {{"limit", "1"}}; }

base::Value dataOf(const base::Value& value) { return base::Value::map({{"data", value}}); }

// The body of a PATCH: type and id name the record, and the attributes hold just what is to
// change, so attributes left out keep their stored values.
base::Value attributesBody(const std::string& type, const std::string& id, const base::Value& attributes) {
    const base::Value data = ascRef(type, id);
    data.set("attributes", attributes);
    return dataOf(data);
}

base::Value oneAttribute(const std::string& name, base::Value value) {
    const base::Value attributes = base::Value::map();
    attributes.set(name, std::move(value));
    return attributes;
}

// A review detail that doesn't exist yet has no id to address, so the body leaves the id out and
// ties the new record to its version through a relationship.
base::Value newReviewBody(const base::Value& attributes, const std::string& versionId) {
    return dataOf(base::Value::map(
        {{"type", "appStoreReviewDetails"},
         {"attributes", attributes},
         {"relationships", base::Value::map({{"appStoreVersion", dataOf(ascRef("appStoreVersions", versionId))}})}}));
}

// Creates a schedule and its price in one request. The price has no server id yet, so "${free}" is
// a local one: it must be identical in `manualPrices` and in the "included" record, or the two no
// longer refer to each other. The empty `startDate` sets no starting day.
base::Value freePriceBody(const std::string& appId, const std::string& pointId) {
    const base::Value price = base::Value::map(
        {{"type", "appPrices"},
         {"id", "${free}"},
         {"attributes", base::Value::map({{"startDate", base::Value()}})},
         {"relationships", base::Value::map({{"appPricePoint", dataOf(ascRef("appPricePoints", pointId))}})}});
    const base::Value relationships =
        base::Value::map({{"app", dataOf(ascRef("apps", appId))},
                          {"baseTerritory", dataOf(ascRef("territories", "USA"))},
                          {"manualPrices", dataOf(base::Value::list({ascRef("appPrices", "${free}")}))}});
    return base::Value::map(
        {{"data", base::Value::map({{"type", "appPriceSchedules"}, {"relationships", relationships}})},
         {"included", base::Value::list({price})}});
}

// One request creates the availability together with a record for each territory. For the ids USA
// and FRA, "${USA}" and "${FRA}" appear once among the references and once in "included", where
// each record names its real territory.
base::Value availabilityBody(const std::string& appId, const std::vector<std::string>& territories) {
    const base::Value references = base::Value::list();
    const base::Value included = base::Value::list();
    for (const std::string& territory : territories) {
        const std::string local = "${" + territory + "}";
        references.push(ascRef("territoryAvailabilities", local));
        // A second reference is built because this one gains attributes and relationships, while
        // the one pushed above has to stay a bare type and id.
        const base::Value record = ascRef("territoryAvailabilities", local);
        record.set("attributes", base::Value::map({{"available", true}}));
        record.set("relationships", base::Value::map({{"territory", dataOf(ascRef("territories", territory))}}));
        included.push(record);
    }
    const base::Value data =
        base::Value::map({{"type", "appAvailabilities"},
                          {"attributes", base::Value::map({{"availableInNewTerritories", true}})},
                          {"relationships", base::Value::map({{"app", dataOf(ascRef("apps", appId))},
                                                              {"territoryAvailabilities", dataOf(references)}})}});
    return base::Value::map({{"data", data}, {"included", included}});
}

// A price point's "customerPrice" read as a decimal number; throws for text that is not one.
double customerPrice(const base::Value& point) {
    const base::Value price = ascAttr(point, "customerPrice");
    // The price is accepted as a JSON number or as text. Any other type falls through as empty
    // text and ends in the exception below.
    if (price.isNumber()) return price.asDouble();
    const std::string text = price.isString() ? price.asString() : std::string();
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Requiring the parse to end at the last character rejects text with a numeric beginning:
    // "0.00" gives 0, but "0 USD" throws instead of passing for a free price.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw base::Exception("App Store Connect gave a price point whose customerPrice is not a number (" + text +
                              ").");
    return number;
}

// Takes the ids by value because it sorts them. With GAMES and BOOKS the sentence ends "One of:
// BOOKS, GAMES." Only top-level ids are offered, although `planCategories` accepts subcategory ids
// too.
std::string categoryLine(const std::string& key, const std::string& value, std::vector<std::string> topLevel) {
    std::sort(topLevel.begin(), topLevel.end());
    std::string ids;
    for (const std::string& id : topLevel) ids += (ids.empty() ? "" : ", ") + id;
    return std::string("app.json ") + key + " \"" + value + "\" is not an App Store category. One of: " + ids + ".";
}

// The shorthand gets a count, as in "1 answer set to None / No" or "3 answers set to None / No". A
// map gets its changed answers spelled out, as in "contests → NONE, gambling → false".
std::string ageDetail(const base::Value& wanted, const std::vector<std::pair<std::string, base::Value>>& difference) {
    if (wanted.isString()) {
        const std::size_t count = difference.size();
        return std::to_string(count) + " answer" + (count == 1 ? "" : "s") + " set to None / No";
    }
    std::string detail;
    for (const auto& [question, value] : difference)
        detail += (detail.empty() ? "" : ", ") + question + " → " + shownValue(value);
    return detail;
}

// A change with an old and a new value. An empty `from` means nothing was set before.
ListingChange fromTo(std::string what, std::string from, std::string to) {
    ListingChange change;
    change.what = std::move(what);
    change.from = std::move(from);
    change.to = std::move(to);
    return change;
}

// A change covering several values at once, told in one `detail` text instead of a from and a to.
ListingChange summed(std::string what, std::string detail) {
    ListingChange change;
    change.what = std::move(what);
    change.detail = std::move(detail);
    return change;
}

// Ties one category answer to its names: `name` is the relationship in App Store Connect, used
// both in the path read and in the body sent, `key` is the one in app.json for messages, and
// `what` is the plan's wording. An empty `wanted` means the app has no answer and the relation is
// left alone.
struct CategoryRelation {
    std::string name;
    std::string key;
    std::string what;
    std::optional<std::string> wanted;
};

std::vector<CategoryRelation> categoryRelations(const StoreAppInfo& info) {
    return {{"primaryCategory", "category", "category", info.category()},
            {"secondaryCategory", "secondary_category", "secondary category", info.secondaryCategory()}};
}

} // namespace

// Path and body are taken by value so that the coroutine holds its own copies. The planned steps
// return this task from a lambda, and a reference parameter could outlive what it refers to.
base::Task<void> AscListing::patch(std::string path, base::Value body) { co_await client_.send("PATCH", path, body); }

base::Task<void> AscListing::post(std::string path, base::Value body) { co_await client_.send("POST", path, body); }

// True only when the answer holds a record: an answer whose "data" is null counts as absent, as
// does a 404. Every other `AscError` is passed on, so a refused or failed read isn't taken for a
// missing record, which would plan a needless creation.
base::Task<bool> AscListing::exists(std::string path) {
    try {
        const std::optional<base::Value> answer = co_await client_.send("GET", path);
        co_return answer && !answer->get("data").isNone();
    } catch (const AscError& error) {
        if (error.status() != 404) throw;
    }
    co_return false;
}

// Needs two reads, because a schedule alone doesn't prove a price: the schedule gives its id, then
// its manual prices are checked for at least one entry. A 404 from either read means no price;
// other errors are passed on.
base::Task<bool> AscListing::hasPrice(std::string appId) {
    try {
        const std::optional<base::Value> schedule =
            co_await client_.send("GET", "/v1/apps/" + base::percentEncode(appId) + "/appPriceSchedule");
        const std::optional<std::string> scheduleId = schedule ? ascId(schedule->get("data")) : std::nullopt;
        if (!scheduleId) co_return false;
        const std::optional<base::Value> prices =
            co_await client_.send("GET", "/v1/appPriceSchedules/" + base::percentEncode(*scheduleId) + "/manualPrices",
                                  std::nullopt, onePriceQuery());
        co_return prices && prices->get("data").isList() && prices->get("data").size() > 0;
    } catch (const AscError& error) {
        if (error.status() != 404) throw;
    }
    co_return false;
}

// Compares each given answer with the stored one and adds a change and a step only where they
// differ, so an app already up to date gets an empty plan from here. Planning itself only reads;
// writes sit in `plan.steps`. Changes and steps don't pair up one to one, since several changes
// can share a request. The steps capture `this`, so the listing must outlive the plan.
base::Task<void> AscListing::planAppInfo(ListingPlan& plan, StoreAppInfo info, base::Value app,
                                         std::optional<base::Value> appInfo, std::optional<base::Value> version) {
    const std::string appId = ascId(app).value_or("");
    const std::optional<std::string> versionId = version ? ascId(*version) : std::nullopt;
    const std::optional<std::string> appInfoId = appInfo ? ascId(*appInfo) : std::nullopt;

    if (const std::optional<std::string> copyright = info.copyright(); copyright && versionId) {
        const std::string now = ascText(*version, "copyright");
        if (now != *copyright) {
            plan.changes.push_back(fromTo("copyright", now, *copyright));
            const base::Value body =
                attributesBody("appStoreVersions", *versionId, oneAttribute("copyright", *copyright));
            const std::string path = "/v1/appStoreVersions/" + base::percentEncode(*versionId);
            // Captured by copy, because the step can run after this coroutine and its locals are
            // gone.
            plan.steps.push_back([this, path, body] { return patch(path, body); });
        }
    }

    if (const std::optional<bool> thirdParty = info.thirdPartyContent()) {
        const std::string wanted = *thirdParty ? "USES_THIRD_PARTY_CONTENT" : "DOES_NOT_USE_THIRD_PARTY_CONTENT";
        const std::string now = ascText(app, "contentRightsDeclaration");
        if (now != wanted) {
            plan.changes.push_back(fromTo("content rights", now, wanted));
            const base::Value body = attributesBody("apps", appId, oneAttribute("contentRightsDeclaration", wanted));
            const std::string path = "/v1/apps/" + base::percentEncode(appId);
            plan.steps.push_back([this, path, body] { return patch(path, body); });
        }
    }

    if (appInfoId && (info.category() || info.secondaryCategory())) co_await planCategories(plan, info, *appInfoId);

    const std::optional<base::Value> rating = info.ageRating();
    // Lets through a map of answers or the exact text "none". `planAgeRating` relies on this: it
    // takes any string as the shorthand and otherwise reads the value as a map.
    const bool ratingUsable = rating && (rating->isMap() || (rating->isString() && rating->asString() == "none"));
    if (appInfoId && ratingUsable) co_await planAgeRating(plan, *rating, *appInfoId);

    const base::ValueMap review = info.reviewAttributes();
    if (versionId && !review.empty()) co_await planReview(plan, review, *versionId);

    // Acts only when there is no price yet, so a price already set, paid or not, isn't replaced.
    // Any other text in the answer plans nothing.
    if (info.price() == "free") {
        const bool priced = co_await hasPrice(appId);
        if (!priced) {
            plan.changes.push_back(fromTo("price", "", "Free"));
            plan.steps.push_back([this, appId] { return setFreePrice(appId); });
        }
    }
    if (info.availability() == "all") {
        // As with the price, an existing availability is left as it is, even if it covers fewer
        // countries.
        const bool available = co_await exists("/v1/apps/" + base::percentEncode(appId) + "/appAvailabilityV2");
        if (!available) {
            plan.changes.push_back(fromTo("availability", "", "every country, and new ones"));
            plan.steps.push_back([this, appId] { return setAvailability(appId); });
        }
    }
}

// Checks both wanted categories against the store's own list, then gathers those that differ into
// a single PATCH. An unknown id blocks only its own relation; the other can still be planned.
base::Task<void> AscListing::planCategories(ListingPlan& plan, const StoreAppInfo& info, std::string appInfoId) {
    const std::optional<base::Value> answer =
        co_await client_.send("GET", "/v1/appCategories", std::nullopt, categoriesQuery());
    std::vector<std::string> topLevel;
    std::vector<std::string> known;
    const base::Value data = answer ? answer->get("data") : base::Value();
    for (std::size_t i = 0; i < data.size(); ++i)
        if (const std::optional<std::string> id = ascId(data.at(i))) {
            // Kept in two lists: `known` decides whether an id is valid, and `topLevel` is what
            // the message for an invalid one offers.
            topLevel.push_back(*id);
            known.push_back(*id);
        }
    const base::Value included = answer ? answer->get("included") : base::Value();
    for (std::size_t i = 0; i < included.size(); ++i)
        if (const std::optional<std::string> id = ascId(included.at(i))) known.push_back(*id);

    const base::Value relationships = base::Value::map();
    for (const CategoryRelation& relation : categoryRelations(info)) {
        if (!relation.wanted) continue;
        // Comes before the current category is read, so an invalid id costs no further request.
        if (!listed(known, *relation.wanted)) {
            plan.blocked.push_back(categoryLine(relation.key, *relation.wanted, topLevel));
            continue;
        }
        const std::optional<base::Value> current =
            co_await client_.send("GET", "/v1/appInfos/" + base::percentEncode(appInfoId) + "/" + relation.name);
        const std::string now = current ? ascId(current->get("data")).value_or("") : std::string();
        if (now == *relation.wanted) continue;
        relationships.set(relation.name, dataOf(ascRef("appCategories", *relation.wanted)));
        plan.changes.push_back(fromTo(relation.what, now, *relation.wanted));
    }
    // Nothing to change, or all wanted ids blocked: no step, as a PATCH without relationships
    // would do nothing.
    if (relationships.size() == 0) co_return;
    const base::Value body = ascRef("appInfos", appInfoId);
    body.set("relationships", relationships);
    const std::string path = "/v1/appInfos/" + base::percentEncode(appInfoId);
    const base::Value wrapped = dataOf(body);
    plan.steps.push_back([this, path, wrapped] { return patch(path, wrapped); });
}

// Works in two passes: first the wanted answers are collected for questions the current
// declaration has, then those equal to the stored value are dropped. With "none", a stored
// `gambling` of true and `contests` of "NONE" give two answers but one difference, so the PATCH
// holds only `gambling` as false.
base::Task<void> AscListing::planAgeRating(ListingPlan& plan, base::Value wanted, std::string appInfoId) {
    const std::optional<base::Value> answer =
        co_await client_.send("GET", "/v1/appInfos/" + base::percentEncode(appInfoId) + "/ageRatingDeclaration");
    const base::Value declaration = answer ? answer->get("data") : base::Value();
    const base::Value current = declaration.get("attributes");
    std::vector<std::pair<std::string, base::Value>> answers; // the wanted answers
    if (wanted.isString()) {
        // The shorthand goes by the questions in the current declaration, not by the lists above,
        // so a listed question that App Store Connect doesn't return is never sent.
        if (current.isMap())
            for (const auto& [question, value] : *current.asMap()) {
                if (listed(gradedQuestions(), question)) answers.emplace_back(question, base::Value("NONE"));
                else if (listed(yesNoQuestions(), question)) answers.emplace_back(question, base::Value(false));
                else if (!listed(leftAloneQuestions(), question))
                    plan.notes.push_back("Age rating: App Store Connect asks \"" + question +
                                         "\", which talvo doesn't know: answer it there (App Information → Age "
                                         "Rating), or give it in app.json age_rating.");
            }
    } else {
        for (const auto& [question, value] : *wanted.asMap()) {
            // A misspelt question is blocked here instead of failing when the step runs. When the
            // declaration has no attributes at all, every given question is blocked.
            if (current.isMap() && current.contains(question)) answers.emplace_back(question, value);
            else
                plan.blocked.push_back("app.json age_rating \"" + question +
                                       "\" is not one of App Store Connect's questions.");
        }
    }
    std::vector<std::pair<std::string, base::Value>> difference;
    for (const auto& [question, value] : answers)
        if (!(current.get(question) == value)) difference.emplace_back(question, value);
    const std::optional<std::string> declarationId = ascId(declaration);
    // Without an id there is no record to patch. Blocked lines and notes added above stay in the
    // plan either way.
    if (!declarationId || difference.empty()) co_return;
    plan.changes.push_back(summed("age rating", ageDetail(wanted, difference)));
    const base::Value attributes = base::Value::map();
    for (const auto& [question, value] : difference) attributes.set(question, value);
    const base::Value body = attributesBody("ageRatingDeclarations", *declarationId, attributes);
    const std::string path = "/v1/ageRatingDeclarations/" + base::percentEncode(*declarationId);
    plan.steps.push_back([this, path, body] { return patch(path, body); });
}

// Adds one change for each differing attribute but a single step for all of them. Attributes that
// already match are neither shown nor sent.
base::Task<void> AscListing::planReview(ListingPlan& plan, base::ValueMap attributes, std::string versionId) {
    const std::optional<base::Value> answer = co_await client_.send(
        "GET", "/v1/appStoreVersions/" + base::percentEncode(versionId) + "/appStoreReviewDetail");
    const base::Value detail = answer ? answer->get("data") : base::Value();
    const base::Value current = detail.get("attributes");
    const base::Value difference = base::Value::map();
    for (const auto& [name, value] : attributes) {
        const base::Value now = current.get(name);
        if (now == value) continue;
        // The request body gets the real value, password included; masking below touches just the
        // change that is displayed.
        difference.set(name, value);
        ListingChange change = fromTo("App Review " + reviewLabel(name), shownValue(now), shownValue(value));
        if (name == "demoAccountPassword") {
            // The password is never shown, not even in the plan's JSON.
            change.from = ascBlank(now) ? std::string() : std::string(kHiddenPassword);
            change.to = std::string(kHiddenPassword);
        }
        plan.changes.push_back(std::move(change));
    }
    if (difference.size() == 0) co_return;
    const std::optional<std::string> detailId = ascId(detail);
    // No review detail exists for this version yet, so it is created rather than patched.
    if (!detailId) {
        const base::Value body = newReviewBody(difference, versionId);
        plan.steps.push_back([this, body] { return post("/v1/appStoreReviewDetails", body); });
        co_return;
    }
    const base::Value body = attributesBody("appStoreReviewDetails", *detailId, difference);
    const std::string path = "/v1/appStoreReviewDetails/" + base::percentEncode(*detailId);
    plan.steps.push_back([this, path, body] { return patch(path, body); });
}

// Looks up the price point when the step runs, not during planning. A point counts as free when
// its price reads as 0, whether written "0", "0.0" or "0.00"; the search stops at the first such
// point that has an id.
base::Task<void> AscListing::setFreePrice(std::string appId) {
    const std::optional<base::Value> answer = co_await client_.send(
        "GET", "/v1/apps/" + base::percentEncode(appId) + "/appPricePoints", std::nullopt, pricePointsQuery());
    const base::Value points = answer ? answer->get("data") : base::Value();
    std::optional<std::string> free;
    for (std::size_t i = 0; i < points.size() && !free; ++i)
        if (customerPrice(points.at(i)) == 0) free = ascId(points.at(i));
    // Thrown before the POST, so no schedule is created without a price point.
    if (!free) throw AscError(404, "App Store Connect has no Free price point for this app.");
    co_await client_.send("POST", "/v1/appPriceSchedules", freePriceBody(appId, *free));
}

// Reads the territories when the step runs, so the list sent is the one valid at that moment.
// Records without an id are left out, since a reference needs one.
base::Task<void> AscListing::setAvailability(std::string appId) {
    const std::vector<base::Value> territories = co_await client_.all("/v1/territories", territoriesQuery());
    std::vector<std::string> ids;
    for (const base::Value& territory : territories)
        if (const std::optional<std::string> id = ascId(territory)) ids.push_back(*id);
    co_await client_.send("POST", "/v2/appAvailabilities", availabilityBody(appId, ids));
}

} // namespace talvo_core
