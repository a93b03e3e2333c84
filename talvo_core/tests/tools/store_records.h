/*
 * Answers store API requests from state held in memory, with one class per store. A caller hands
 * method, path, query and body to answer(), which splits the path, matches it by its length and
 * names, reads or changes the state, and returns a status with a body; nullopt means that the
 * request has no answer here. AscRecords works on one flat list of records joined by ids.
 * PlayRecords wants an edit opened first, then changed, then committed, and only the commit
 * carries the edit's changes into the public store member.
 */
#pragma once

// What the loopback stores hold, for requests no script answers: `AscRecords` keeps App Store
// Connect's JSON:API records (apps, app infos and their localizations, versions and theirs,
// screenshot sets, screenshots, review details, …) by type and id, each with its parents and its
// to-one links; `PlayRecords` keeps a Google Play app's committed listings, pictures, tracks and
// details, and the edits opened on it, each a copy that a commit makes the store's and a delete
// throws away. Writes change what later reads see, so a test can look at what a run left behind.

#include "base/crypto.h"
#include "base/json.h"
#include "base/value.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo_core::testing {

// The body is JSON text, or empty where the status is 204.
struct RecordAnswer {
    int status = 200;
    std::string body;
};

// Empty segments are dropped, so leading, trailing and doubled slashes make no difference:
// "/v1//apps/" gives "v1" and "apps". Nothing is percent-decoded.
inline std::vector<std::string> pathSegments(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < path.size()) {
        if (path[at] == '/') {
            ++at;
            continue;
        }
        const std::size_t end = std::min(path.find('/', at), path.size());
        parts.emplace_back(path.substr(at, end - at));
        at = end;
    }
    return parts;
}

// Empty items are kept, unlike in pathSegments. "a,b" has size 3: the first round takes "a" and
// moves to 2, the second takes "b" and moves to 4, which ends the loop. Because the test is <=,
// "a," gives "a" and "", and an empty text gives one empty string.
inline std::vector<std::string> commaList(const std::string& text) {
    std::vector<std::string> values;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find(',', at), text.size());
        values.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return values;
}

/// App Store Connect's records. A to-many read ("/v1/apps/app-1/appInfos") lists the records of
/// that type whose parent of the singular type name ("app") is the id; a to-one read
/// ("/v1/appStoreVersions/ver-1/appStoreReviewDetail") gives the linked record, else the first
/// child of that type ("appStoreReviewDetails"), else null. A list's "filter[name]" keeps the
/// records whose attribute or parent `name` is one of the given values (a record with neither
/// passes).
class AscRecords {
public:
    // The two maps serve opposite directions. parents is searched from the other side, to find the
    // children of a record, and holds a bare id because the relation name implies the type. links
    // is followed from this record outwards and so needs the type as well.
    struct Record {
        std::string type;
        std::string id;
        base::Value attributes = base::Value::map();
        std::map<std::string, std::string> parents; // relation ("app") → id
        std::map<std::string, std::string> links;   // to-one relation → "type/id"
    };

    /// Adds a record; `attributes` is JSON text.
    void put(std::string type, std::string id, std::string_view attributes = "{}",
             std::map<std::string, std::string> parents = {}) {
        // Text that does not parse gives a record with no attributes instead of an error.
        // Duplicates are not checked, and find returns the earliest match, so keep ids unique
        // within a type.
        Record record{std::move(type),
                      std::move(id),
                      base::parseJson(attributes).valueOr(base::Value::map()),
                      std::move(parents),
                      {}};
        records_.push_back(std::move(record));
    }
    /// Sets attributes of a record (JSON text of an object), keeping the others.
    void change(const std::string& type, const std::string& id, std::string_view attributes) {
        Record* found = find(type, id);
        const base::Value given = base::parseJson(attributes).valueOr(base::Value::map());
        if (found && given.isMap())
            for (const auto& [name, value] : *given.asMap()) found->attributes.set(name, value);
    }
    /// A to-one link of a record ("primaryCategory" of an app info to "appCategories/UTILITIES").
    void link(const std::string& type, const std::string& id, const std::string& relation, std::string target) {
        if (Record* record = find(type, id)) record->links[relation] = std::move(target);
    }
    // The pointer goes into records_, as do those from ofType, so a later put, POST or DELETE can
    // leave it dangling. Fetch it again after such a call.
    const Record* record(const std::string& type, const std::string& id) const {
        return const_cast<AscRecords*>(this)->find(type, id);
    }
    /// The records of a type, in the order they were made.
    std::vector<const Record*> ofType(const std::string& type) const {
        std::vector<const Record*> found;
        for (const Record& record : records_)
            if (record.type == type) found.push_back(&record);
        return found;
    }
    /// An attribute of a record as JSON text; "absent" when there is no such record.
    std::string attribute(const std::string& type, const std::string& id, const std::string& name) const {
        // The word for a missing record has no quotes, whereas a string attribute is dumped as
        // JSON with them, so the two cannot be confused.
        const Record* found = record(type, id);
        return found ? base::dumpJson(found->attributes.get(name)) : std::string("absent");
    }

    // Routes by method and by the number of segments after the version: one is a type, two a
    // record, three a relation of a record, and four the relationships form of PATCH. A known
    // shape with an unknown record gives 404, while an unknown shape gives nullopt and leaves the
    // records alone.
    std::optional<RecordAnswer> answer(const std::string& method, const std::string& path,
                                       const std::map<std::string, std::string>& query, const std::string& body) {
        std::vector<std::string> parts = pathSegments(path);
        if (parts.size() < 2 || (parts[0] != "v1" && parts[0] != "v2")) return std::nullopt;
        // With the version dropped, v1 and v2 paths reach the same records: "/v1/apps/app-1"
        // becomes "apps", "app-1".
        parts.erase(parts.begin());
        if (method == "GET" && parts.size() == 1) return list(parts[0], query, {});
        if (method == "GET" && parts.size() == 2) {
            const Record* found = find(parts[0], parts[1]);
            return found ? ok(json(*found)) : missing();
        }
        if (method == "GET" && parts.size() == 3) return related(parts[0], parts[1], parts[2], query);
        if (method == "POST" && parts.size() == 1) return create(parts[0], body);
        if (method == "PATCH" && parts.size() == 2) return update(parts[0], parts[1], body);
        if (method == "PATCH" && parts.size() == 4 && parts[2] == "relationships") {
            Record* found = find(parts[0], parts[1]);
            if (!found) return missing();
            const base::Value data = base::parseJson(body).valueOr({}).get("data");
            found->links[parts[3]] = data.get("type").asString() + "/" + data.get("id").asString();
            return RecordAnswer{204, ""};
        }
        if (method == "DELETE" && parts.size() == 2) {
            for (auto it = records_.begin(); it != records_.end(); ++it)
                if (it->type == parts[0] && it->id == parts[1]) {
                    // Only this record goes. Children keep its id in parents, and links to it
                    // stay, which related then answers with just the type and id. Returning at
                    // once matters because erase invalidates the loop's iterator.
                    records_.erase(it);
                    return RecordAnswer{204, ""};
                }
            return missing();
        }
        return std::nullopt;
    }

private:
    static RecordAnswer ok(const base::Value& data, int status = 200) {
        return {status, base::dumpJson(base::Value::map({{"data", data}}))};
    }
    static RecordAnswer missing() {
        return {404, R"({"errors":[{"status":"404","detail":"The resource does not exist."}]})"};
    }
    // Turns a path's type into the relation name under which children hold their parent, as "apps"
    // into "app".
    static std::string singular(const std::string& type) {
        return type.ends_with('s') ? type.substr(0, type.size() - 1) : type;
    }
    static base::Value json(const Record& record) {
        return base::Value::map(
            {{"type", record.type}, {"id", record.id}, {"attributes", record.attributes.deepCopy()}});
    }

    Record* find(const std::string& type, const std::string& id) {
        for (Record& record : records_)
            if (record.type == type && record.id == id) return &record;
        return nullptr;
    }

    // All filters must pass, and other query parameters are ignored. For "filter[bundleId]", 16
    // characters long, substr(7, 8) cuts out "bundleId". A string attribute is compared first and
    // a parent id only without one, so an attribute of another kind, such as a number, is not
    // compared itself.
    static bool passes(const Record& record, const std::map<std::string, std::string>& query) {
        for (const auto& [name, value] : query) {
            if (!name.starts_with("filter[")) continue;
            const std::string key = name.substr(7, name.size() - 8);
            std::optional<std::string> held;
            if (const base::Value attribute = record.attributes.get(key); attribute.isString())
                held = attribute.asString();
            else if (auto parent = record.parents.find(key); parent != record.parents.end()) held = parent->second;
            if (!held) continue;
            bool among = false;
            for (const std::string& one : commaList(value)) among = among || one == *held;
            if (!among) return false;
        }
        return true;
    }

    // With a parent, given as relation and id such as "app" and "app-1", only its children are
    // listed. Matches come in insertion order and in one answer, without paging.
    RecordAnswer list(const std::string& type, const std::map<std::string, std::string>& query,
                      std::optional<std::pair<std::string, std::string>> parent) {
        const base::Value data = base::Value::list();
        for (const Record& record : records_) {
            if (record.type != type || !passes(record, query)) continue;
            if (parent) {
                auto held = record.parents.find(parent->first);
                if (held == record.parents.end() || held->second != parent->second) continue;
            }
            data.push(json(record));
        }
        return ok(data);
    }

    RecordAnswer related(const std::string& type, const std::string& id, const std::string& relation,
                         const std::map<std::string, std::string>& query) {
        const Record* owner = find(type, id);
        if (!owner) return missing();
        // An explicit link wins over any search through parents. If its target is not among the
        // records, the answer holds only the type and id cut from the link at the slash, so a link
        // may name something that was not put in.
        if (auto link = owner->links.find(relation); link != owner->links.end()) {
            const std::size_t slash = link->second.find('/');
            const Record* target = find(link->second.substr(0, slash), link->second.substr(slash + 1));
            if (target) return ok(json(*target));
            return ok(
                base::Value::map({{"type", link->second.substr(0, slash)}, {"id", link->second.substr(slash + 1)}}));
        }
        // A relation name ending in "s" is taken as to-many and may give an empty list. Any other
        // name has "s" added to find the child type, and the first child in insertion order is
        // returned.
        if (relation.ends_with('s')) return list(relation, query, std::pair(singular(type), id));
        for (const Record& record : records_) {
            auto held = record.parents.find(singular(type));
            if (record.type == relation + "s" && held != record.parents.end() && held->second == id)
                return ok(json(record));
        }
        return ok(base::Value());
    }

    RecordAnswer create(const std::string& type, const std::string& body) {
        const base::Value data = base::parseJson(body).valueOr({}).get("data");
        if (data.get("type").asString() != type)
            return {409, R"({"errors":[{"status":"409","detail":"The type does not match the path."}]})"};
        // One counter serves all types, so a first appInfos record and then an apps record get
        // "appInfos-1" and "apps-2". A deleted record's number is not used again.
        Record record{type, type + "-" + std::to_string(++made_), base::Value::map(), {}, {}};
        if (const base::Value attributes = data.get("attributes"); attributes.isMap())
            record.attributes = attributes.deepCopy();
        if (const base::Value relationships = data.get("relationships"); relationships.isMap())
            for (const auto& [name, value] : *relationships.asMap()) {
                const base::Value reference = value.get("data");
                // A new record's relationships become parents, which is what makes it appear in
                // its owner's lists. Only object references are kept; a to-many array is skipped.
                if (reference.isMap()) record.parents[name] = reference.get("id").asString();
            }
        records_.push_back(record);
        return ok(json(record), 201);
    }

    RecordAnswer update(const std::string& type, const std::string& id, const std::string& body) {
        Record* found = find(type, id);
        if (!found) return missing();
        const base::Value data = base::parseJson(body).valueOr({}).get("data");
        if (data.get("id").asString() != id)
            return {409, R"({"errors":[{"status":"409","detail":"The id does not match the path."}]})"};
        // Attributes are merged, so names left out of the request keep their values. Relationships
        // go into links here, not into parents as in create, so a PATCH does not move a record to
        // another owner's lists.
        if (const base::Value attributes = data.get("attributes"); attributes.isMap())
            for (const auto& [name, value] : *attributes.asMap()) found->attributes.set(name, value.deepCopy());
        if (const base::Value relationships = data.get("relationships"); relationships.isMap())
            for (const auto& [name, value] : *relationships.asMap()) {
                const base::Value reference = value.get("data");
                found->links[name] = reference.get("type").asString() + "/" + reference.get("id").asString();
            }
        return ok(json(*found));
    }

    std::vector<Record> records_;
    int made_ = 0;
};

/// A Google Play app's store presence and the edits opened on it.
class PlayRecords {
public:
    // Both the store and each open edit have this shape. The three values must stay maps, as the
    // listing read walks its map without checking.
    struct Presence {
        base::Value listings = base::Value::map();              // language → listing object
        std::map<std::string, std::vector<std::string>> images; // "language/type" → sha256 digests
        base::Value tracks = base::Value::map();                // track name → track object
        base::Value details = base::Value::map();
    };

    explicit PlayRecords(std::string packageName) : packageName_(std::move(packageName)) {}

    Presence store;
    /// The edits open now, by id.
    std::vector<std::string> openEdits() const {
        // The ids come sorted as text, not by age: "edit-10" stands before "edit-2".
        std::vector<std::string> ids;
        for (const auto& [id, edit] : edits_) ids.push_back(id);
        return ids;
    }
    /// How many edits were committed.
    int commits = 0;

    /// The "changesNotSentForReview" of each commit ("none" when not sent).
    std::vector<std::string> commitQueries;
    /// The number of the picture upload answered 500 (counted from 1), 0 for none.
    int refuseUpload = 0;

    std::optional<RecordAnswer> answer(const std::string& method, const std::string& path,
                                       const std::map<std::string, std::string>& query, const std::string& body) {
        std::vector<std::string> parts = pathSegments(path);
        // "/api/applications/<package>/edits…" or "/upload/applications/<package>/edits…"
        if (parts.size() < 4 || parts[1] != "applications" || parts[2] != packageName_ || parts[3] != "edits")
            return std::nullopt;
        const bool upload = parts[0] == "upload";
        // After this, parts[0] is the edit id, with ":commit" still attached if present, and the
        // rest names the resource within the edit.
        parts.erase(parts.begin(), parts.begin() + 4);
        if (parts.empty()) {
            if (method != "POST") return std::nullopt;
            const std::string id = "edit-" + std::to_string(++opened_);
            // The edit is a snapshot, so later changes to the store do not show in it.
            edits_[id] = copyOf(store);
            return RecordAnswer{200, R"({"id":")" + id + R"("})"};
        }
        std::string edit = parts[0];
        const bool commit = edit.ends_with(":commit");
        // The suffix is 7 characters long, so "edit-1:commit" is cut from 13 to 6, leaving
        // "edit-1" for the lookup.
        if (commit) edit.resize(edit.size() - 7);
        auto open = edits_.find(edit);
        if (open == edits_.end()) return RecordAnswer{404, R"({"error":{"code":404,"message":"No such edit."}})"};
        Presence& in = open->second;
        if (parts.size() == 1 && commit && method == "POST") {
            // The whole store is replaced, not merged. If edit-1 and edit-2 are open together and
            // commit in that order, the store ends as edit-2's copy without edit-1's changes. The
            // copy must come before the erase, which destroys what in refers to.
            store = copyOf(in);
            edits_.erase(open);
            ++commits;
            auto sent = query.find("changesNotSentForReview");
            commitQueries.push_back(sent == query.end() ? std::string("none") : sent->second);
            return RecordAnswer{200, R"({"id":")" + edit + R"("})"};
        }
        if (parts.size() == 1 && method == "DELETE") {
            edits_.erase(open);
            return RecordAnswer{204, ""};
        }
        if (parts.size() == 2 && parts[1] == "details" && method == "GET") return RecordAnswer{200, text(in.details)};
        if (parts.size() == 3 && parts[1] == "tracks") {
            if (method == "GET") {
                const base::Value track = in.tracks.get(parts[2]);
                if (!track.isMap()) return RecordAnswer{404, R"({"error":{"code":404,"message":"No such track."}})"};
                return RecordAnswer{200, text(track)};
            }
            if (method == "PUT") {
                // A PUT replaces the whole track, unlike the PATCH of a listing below, which keeps
                // the fields it is not given.
                in.tracks.set(parts[2], base::parseJson(body).valueOr(base::Value::map()));
                return RecordAnswer{200, body};
            }
        }
        if (parts.size() == 2 && parts[1] == "listings" && method == "GET") {
            const base::Value all = base::Value::list();
            // Only the listing objects are returned, not their map keys, so the language is
            // visible to the reader only if the object itself contains it.
            for (const auto& [language, listing] : *in.listings.asMap()) all.push(listing.deepCopy());
            return RecordAnswer{200, text(base::Value::map({{"listings", all}}))};
        }
        if (parts.size() == 3 && parts[1] == "listings") {
            const base::Value listing = in.listings.get(parts[2]);
            if (method == "GET") {
                if (!listing.isMap()) return RecordAnswer{404, R"({"error":{"code":404,"message":"No listing."}})"};
                return RecordAnswer{200, text(listing)};
            }
            if (method == "PATCH") {
                // A missing listing starts out empty, so PATCH also creates one.
                const base::Value changed = listing.isMap() ? listing : base::Value::map();
                const base::Value given = base::parseJson(body).valueOr(base::Value::map());
                if (given.isMap())
                    for (const auto& [name, value] : *given.asMap()) changed.set(name, value);
                in.listings.set(parts[2], changed);
                return RecordAnswer{200, text(changed)};
            }
        }
        if (parts.size() == 4 && parts[1] == "listings") {
            // The lookup creates an empty list for an unknown key such as "en-US/icon", so reading
            // pictures that were never uploaded gives an empty list instead of 404, and no listing
            // has to exist for that language.
            std::vector<std::string>& held = in.images[parts[2] + "/" + parts[3]];
            if (upload && method == "POST") {
                // Counts uploads across all edits, refused ones included. With refuseUpload at 2,
                // the second upload gets 500 and stores nothing, and a retry is the third and
                // succeeds. Counting starts at 1, so 0 matches none.
                if (++uploads_ == refuseUpload)
                    return RecordAnswer{500, R"({"error":{"code":500,"message":"Backend error."}})"};
                held.push_back(base::sha256Hex(body));
                // The id is the picture's position in its own list, so the first picture of each
                // language and type is "image-1". Only the digest of the body is kept, not its
                // bytes.
                return RecordAnswer{200, R"({"image":{"id":"image-)" + std::to_string(held.size()) + R"(","sha256":")" +
                                             held.back() + R"("}})"};
            }
            if (method == "GET") {
                const base::Value images = base::Value::list();
                for (const std::string& sha : held) images.push(base::Value::map({{"sha256", sha}}));
                return RecordAnswer{200, text(base::Value::map({{"images", images}}))};
            }
            if (method == "DELETE") {
                held.clear();
                return RecordAnswer{200, "{}"};
            }
        }
        return std::nullopt;
    }

private:
    static std::string text(const base::Value& value) { return base::dumpJson(value); }
    // Edit and store must share no values, or a deleted edit would leave its changes behind. The
    // values therefore need deepCopy, while images is a standard map of strings that copies in
    // full by itself.
    static Presence copyOf(const Presence& presence) {
        return {presence.listings.deepCopy(), presence.images, presence.tracks.deepCopy(), presence.details.deepCopy()};
    }

    std::string packageName_;
    std::map<std::string, Presence> edits_;
    int opened_ = 0;
    int uploads_ = 0;
};

} // namespace talvo_core::testing
