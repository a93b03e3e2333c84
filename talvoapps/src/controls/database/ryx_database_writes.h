#pragma once

// RyxDatabaseWrites: the app database's row writes — create, update, toggle, increment, delete
// and wipe, the next integer id, the authors of each row and the install id they are signed with,
// the `#db.*` and `#me.*` commands, and the install's own row (`$me`). A part of `RyxDatabase`,
// which owns it; memory changes at once and the file follows through the database's write chain.
//
// UI thread only.

#include "talvoapps/src/controls/database/ryx_database_model.h"
#include "talvoapps/src/controls/database/sqlite_ryx_store.h"
#include "talvoapps/src/controls/language/ryx_path.h"
#include "talvoapps/src/controls/language/ryx_query_engine.h"

#include "base/notifier.h"
#include "base/task.h"
#include "base/value.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoapps {

class RyxDatabase;

class RyxDatabaseWrites {
public:
    using Text = base::ValueNotifier<std::string>;

    explicit RyxDatabaseWrites(RyxDatabase& database) : database_(database) {}
    RyxDatabaseWrites(const RyxDatabaseWrites&) = delete;
    RyxDatabaseWrites& operator=(const RyxDatabaseWrites&) = delete;

    // Rows.
    base::Task<std::optional<base::Value>> create(std::string modelName, base::ValueMap values);
    base::Task<void> update(std::string modelName, base::Value id, base::ValueMap values);
    base::Task<void> toggle(std::string modelName, base::Value id, std::string field);
    base::Task<void> incrementBy(std::string modelName, base::Value id, std::string field, base::Value amount);
    /// `delete`: by id, by a condition, or every live row.
    base::Task<void> remove(std::string modelName, std::optional<base::Value> id = {},
                            std::optional<std::string> where = {}, RyxQueryEngine::Resolver resolver = {});
    base::Task<void> wipe();
    /// Adds a row in memory and appends its write; the row's id, or none when a required field is
    /// missing. A seed row is not signed.
    std::optional<base::Value> insertRow(const RyxModelPtr& model, const base::ValueMap& values,
                                         std::optional<base::Value> fixedId = {}, bool seed = false);
    /// `create` once the rows are loaded: the insert and the table's change mark.
    std::optional<base::Value> createLoaded(const RyxModelPtr& model, const base::ValueMap& values);

    // Commands.
    void handleCommand(const std::string& command, std::optional<std::string> args,
                       std::optional<base::ValueMap> formValues, RyxQueryEngine::Resolver resolver);
    /// The `#db.<command>` names `handleCommand` runs, in its table's order.
    static std::vector<std::string> commandNames();
    /// The `#db.<model>.<verb>` verbs `handleCommand` runs, in its table's order.
    static std::vector<std::string> modelVerbNames();
    void handleMeCommand(const std::string& verb, std::optional<std::string> args,
                         std::optional<base::ValueMap> formValues);
    static base::ValueMap parsePairs(std::optional<std::string_view> args);
    static std::vector<std::string> splitOutsideQuotes(std::string_view text);
    /// The same pieces as `splitOutsideQuotes`, as views into `text`.
    static std::vector<std::string_view> splitViewsOutsideQuotes(std::string_view text);
    static std::pair<std::optional<base::Value>, std::optional<std::string>>
    splitLeadingId(std::optional<std::string_view> text);

    // The install id: the author of this install's rows.
    Text& installId() { return installId_; }
    const Text& installId() const { return installId_; }
    /// Starts reading the install id from the keyring; rows written meanwhile are signed after.
    void startReadingInstallId();
    bool readingStarted() const { return installIdRead_ != InstallIdRead::notStarted; }

    // The install's own row.
    base::Task<void> writeMe(base::ValueMap values);
    RyxRowWrite writeMeField(std::string_view field, const base::Value& value);
    base::Task<void> deleteMe();
    RyxRowWrite writeRowField(const base::MapPtr& row, std::string_view field, const base::Value& value);
    base::ValueMap meMap() const;
    std::optional<std::string> meRowId() const;
    /// Asks for the install id when it is not known yet (the `$me` variables are read).
    void ensureMeId();

private:
    struct CommandCall;
    using CommandRun = void (*)(RyxDatabaseWrites& writes, const CommandCall& call);
    using CommandTable = std::vector<std::pair<std::string_view, CommandRun>>;
    static const CommandTable& commands();
    static const CommandTable& modelVerbs();

    /// `insertRow` and `createLoaded` over any values that find a value by its field's name.
    template <typename Given>
    std::optional<base::Value> insertGiven(const RyxModelPtr& model, const Given& values,
                                           std::optional<base::Value> fixedId, bool seed);
    template <typename Given>
    std::optional<base::Value> createGiven(const RyxModelPtr& model, const Given& values);

    /// How far the install id has been read from the keyring.
    enum class InstallIdRead : std::uint8_t { notStarted, reading, done };
    struct UnsignedRow {
        RyxModelPtr model;
        base::MapPtr row;
        std::vector<std::string> columns;
    };

    void sign(const RyxModelPtr& model, const base::MapPtr& row, std::initializer_list<std::string_view> columns);
    /// Keeps a row just signed with the empty author to sign again once the install id is read.
    void keepUnsigned(const RyxModelPtr& model, const base::MapPtr& row,
                      std::initializer_list<std::string_view> columns);
    base::ValueMap withoutLocal(const RyxModel& model, const base::ValueMap& row) const;
    base::Task<void> readInstallId();
    void stampUnsigned();
    base::Task<std::optional<std::string>> meReady();
    void eraseWhenOpen();
    /// The id of a new row of `model`, whose rows are `table`.
    std::optional<base::Value> nextIntegerId(const RyxModel& model, const std::vector<base::MapPtr>& table);
    /// The row, once the rows are loaded; none with the "no row" warning of the verb.
    base::Task<base::MapPtr> loadedRow(std::string modelName, base::Value id, std::string verb);

    RyxDatabase& database_;
    Text installId_;
    InstallIdRead installIdRead_ = InstallIdRead::notStarted;
    std::vector<UnsignedRow> unsignedRows_;                       // signed once the install id is known
    std::map<std::string, std::int64_t, std::less<>> largestIds_; // per table, while its last row holds it
    /// The columns of the model last inserted into, in the order a new row sets them, none in each:
    /// a burst's rows start as a copy and are never regrown, and each column is set at its place.
    struct RowShape {
        std::weak_ptr<RyxModel> model;
        bool timestamps = false;
        bool tombstones = false;
        std::size_t fields = 0;
        base::ValueMap row;
        std::vector<std::size_t> fieldPlaces; // the place in `row` of each declared field
        std::size_t id = 0;
        std::size_t createdAt = 0;
        std::size_t updatedAt = 0;
        std::size_t createdBy = 0;
        std::size_t updatedBy = 0;
        std::size_t deletedAt = 0;
        std::size_t device = 0;
        RyxInsertShape insert;
        std::vector<std::size_t> paramPlaces; // the place in `row` each parameter of `insert` reads
        std::size_t paramBytes = 0;           // the packed parameters of the last row's insert
    };
    RowShape rowShape_;
    RowShape& rowShapeOf(const RyxModelPtr& model);
};

} // namespace talvoapps
