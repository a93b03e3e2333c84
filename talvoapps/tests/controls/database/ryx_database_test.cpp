#include "talvoapps/src/controls/database/ryx_database.h"

#include "base/crypto.h"
#include "base/files.h"
#include "base/hook.h"
#include "base/http.h"
#include "base/json.h"
#include "base/loop.h"
#include "base/process.h"
#include "base/tests/scoped_env.h"
#include "ryx_sync/src/core/hlc.h"
#include "ryx_sync/tests/tools/sync_test_server.h"
#include "talvoapps/src/assembly/engine_parse_hooks.h"
#include "talvoapps/src/controls/database/ryx_sync_vault.h"
#include "talvoapps/src/controls/database/sqlite_ryx_store.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/scope/ryx_scope.h"
#include "talvoapps/tests/controls/database/ryx_database_test_support.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <unistd.h>

namespace talvoapps {
namespace {

using testing::MemoryKeyring;
using testing::RyxDatabaseTest;
using testing::sqlRows;

// ---- Declaration

TEST(RyxDatabaseDeclarationTest, DurationsReadTheirUnits) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> millis;
    } cases[] = {
        {"10 min", std::nullopt}, {"1.5m", 90000},      {"250ms", 250},    {"2", 2000},
        {"1d", 86400000},         {" 30S ", 30000},     {"1.0005s", 1001}, {"0.5h", 1800000},
        {"x", std::nullopt},      {"1.", std::nullopt}, {"5 m", 300000},
    };
    for (const Case& c : cases) {
        auto parsed = RyxDatabase::parseRyxDuration(c.text);
        if (!c.millis) {
            EXPECT_FALSE(parsed) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->count(), *c.millis) << c.text;
    }
}

// Stored times are local wall-clock text. The text of a second is kept between writes: a change
// of zone within the same second, here with the clock held still, still shows in the next text.
TEST(RyxDatabaseDeclarationTest, TheTimeTextFollowsTheZoneAcrossADaylightChange) {
    struct Case {
        const char* zone;
        std::int64_t micros; // since the epoch, UTC
        const char* text;
    } cases[] = {
        {"UTC0", 1711846799'500000, "2024-03-31T00:59:59.500"},
        // Central Europe, an hour ahead in winter and two in summer, from 01:00 UTC on the last
        // Sundays of March and October.
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1711846799'500000, "2024-03-31T01:59:59.500"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1711846800'000000, "2024-03-31T03:00:00.000"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1711846800'000123, "2024-03-31T03:00:00.000123"},
        {"UTC0", 1711846800'000123, "2024-03-31T01:00:00.000123"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1729990799'999999, "2024-10-27T02:59:59.999999"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1729990800'000000, "2024-10-27T02:00:00.000"},
        {"UTC0", -750000, "1969-12-31T23:59:59.250"},
    };
    const auto clock = RyxDatabase::wallClock();
    struct Restore {
        std::function<std::chrono::system_clock::time_point()> clock;
        ~Restore() {
            RyxDatabase::wallClock() = clock;
            tzset();
        }
    } restore{clock};
    base::testing::ScopedEnv zone("TZ", "UTC0");
    for (const Case& c : cases) {
        ::setenv("TZ", c.zone, 1);
        tzset();
        RyxDatabase::wallClock() = [at = c.micros] {
            return std::chrono::system_clock::time_point(std::chrono::microseconds(at));
        };
        EXPECT_EQ(RyxDatabase::nowText(), c.text) << c.zone << " " << c.micros;
    }
}

TEST(RyxDatabaseDeclarationTest, FieldsCoerceByType) {
    struct Case {
        const char* type;
        bool references;
        base::Value input;
        base::Value expected;
    } cases[] = {
        {"int", false, "3.9", 3},
        {"int", false, "abc", base::Value()},
        {"int", true, "abc", "abc"},
        {"int", true, "", base::Value()},
        {"int", false, 7, 7},
        {"counter", false, "-2", -2},
        {"float", false, "2.5", 2.5},
        {"float", false, 3, 3.0},
        {"float", false, "x", base::Value()},
        {"bool", false, "Yes", true},
        {"bool", false, "no", false},
        {"bool", false, "ON", true},
        {"bool", false, 1, true},
        {"string", false, 12, "12"},
        {"whatever", false, true, "true"},
        {"json", false, "not json", "not json"},
    };
    for (const Case& c : cases) {
        RyxField field;
        field.type = c.type;
        if (c.references) field.references = "list.id";
        base::Value coerced = field.coerce(c.input);
        EXPECT_TRUE(deepEquals(coerced, c.expected))
            << c.type << " " << c.input << " gave " << coerced << ", expected " << c.expected;
    }
    RyxField json;
    json.type = "json";
    base::Value decoded = json.coerce("{\"a\":[1,2]}");
    ASSERT_TRUE(decoded.isMap());
    EXPECT_EQ(json.toSql(decoded), base::Value("{\"a\":[1,2]}"));
    RyxField flag;
    flag.type = "bool";
    EXPECT_EQ(flag.toSql(true), base::Value(1));
    EXPECT_EQ(flag.toSql("true"), base::Value(0));
    EXPECT_EQ(flag.fromSql(1), base::Value(true));
    EXPECT_EQ(flag.fromSql(2), base::Value(false));
}

TEST_F(RyxDatabaseTest, RegistrationReportsEachMistake) {
    struct Case {
        const char* markup;
        const char* warning;
    } cases[] = {
        {R"(<database backup_every="10 min"></database>)",
         "backup_every=\"10 min\" — expected 30s / 5m / 1h / 1d style"},
        {R"(<database sync_every="soon"></database>)", "sync_every=\"soon\" — expected 30s / 5m / 1h style"},
        {R"(<database sync="ftp://x"></database>)",
         "sync=\"ftp://x\": use \"on\", \"off\" or an https: URL (http: only for localhost, in debug builds); this "
         "database stays on this device"},
        {R"(<database><me></me><model name="Me"></model></database>)",
         "<me> and a <model name=\"me\"> in one database: the model is kept, <me> is ignored. Rename the model to "
         "use <me>."},
        {R"(<database><me></me><me></me></database>)", "more than one <me>: the first is used."},
        {R"(<database><model></model></database>)", "<model> without a name — ignored"},
        {R"(<database><model name="a"><field type="int"/></model></database>)",
         "<field> without a name in <model name=\"a\">"},
        {R"(<database><me><seed>name
x</seed></me></database>)",
         "<me> takes no <seed>: a starter person would be nobody. Ignored."},
        {R"(<database><model name="a"><sum name="t"/></model></database>)",
         "<sum name=\"t\"> in <model name=\"a\"> needs of=\"<field>\""},
        {R"(<database><model name="a"><count name="length"/></model></database>)",
         "<count name=\"length\"> in <model name=\"a\"> — length is the built-in row count; ignored"},
        {R"(<database><model name="a"><max/></model></database>)", "<max> without a name in <model name=\"a\">"},
        {R"(<database><model name="a"><field name="b" references="nope.id"/></model></database>)",
         "references=\"nope.id\" on a.b: no model \"nope\""},
        {R"(<database><model name="a"><seed>[1, </seed></model></database>)", nullptr},
        {R"(<database><model name="a"><seed>only</seed></model></database>)",
         "<seed> for \"a\": CSV needs a header line plus at least one row"},
        {R"(<database name="../up"></database>)",
         "<database name=\"../up\">: a database name can't hold \"/\", \"\\\" or NUL; \"app\" is kept"},
    };
    for (const Case& c : cases) {
        RyxWarnings::clear();
        RyxDatabase::dropInstance();
        declare(c.markup);
        if (!c.warning) {
            ASSERT_EQ(RyxWarnings::list().size(), 1u) << c.markup;
            EXPECT_TRUE(RyxWarnings::list()[0].message.starts_with("<seed> for \"a\": invalid JSON — "))
                << RyxWarnings::list()[0].message;
            continue;
        }
        EXPECT_EQ(warnings(), std::vector<std::string>{c.warning}) << c.markup;
    }
    EXPECT_EQ(RyxDatabase::instance().databaseName(), "app");
}

TEST_F(RyxDatabaseTest, ResettingTheStateDropsTheInstance) {
    declare(R"(<database name="shop"><model name="list"><field name="title"/></model></database>)");
    EXPECT_EQ(RyxDatabase::instance().databaseName(), "shop");
    base::ResettableState::resetAll();
    EXPECT_EQ(RyxDatabase::instance().databaseName(), "app");
    EXPECT_TRUE(RyxDatabase::instance().models().empty());
}

TEST_F(RyxDatabaseTest, RegistrationBuildsModelsFieldsAndAggregates) {
    declare(R"(<database name="My Db" version="x">
      <model name="Todo">
        <field name="Qty" type="INT"/>
        <field name="views" type="counter"/>
        <field name="title" required="false"/>
        <field name="note" local/>
        <field name="title" type="string" default="untitled"/>
        <count name="open" where="done == false"/>
        <sum name="total" of="qty * price"/>
        <aggregate name="mid" fn="median" of="qty"/>
        <aggregate name="most" fn="max" of="qty"/>
      </model>
      <me><field name="name"/></me>
    </database>)");
    RyxDatabase& db = RyxDatabase::instance();
    EXPECT_EQ(db.databaseName(), "My Db");
    EXPECT_EQ(db.version(), 1);
    RyxModelPtr todo = db.model("todo");
    ASSERT_TRUE(todo);
    ASSERT_EQ(todo->fields.size(), 4u);
    EXPECT_EQ(todo->fields[0].name, "qty");
    EXPECT_EQ(todo->fields[0].type, "int");
    EXPECT_EQ(todo->fields[1].defaultValue, std::optional<std::string>("0"));
    EXPECT_EQ(todo->fields[2].name, "title");
    EXPECT_EQ(todo->fields[2].defaultValue, std::optional<std::string>("untitled"));
    EXPECT_TRUE(todo->fields[3].local);
    ASSERT_EQ(todo->aggregates.size(), 3u);
    EXPECT_FALSE(todo->aggregates[0].of);
    EXPECT_TRUE(todo->aggregates[1].isExpression());
    EXPECT_EQ(todo->aggregates[2].name, "most");
    EXPECT_TRUE(db.meModel());
    EXPECT_TRUE(warnings().empty());

    // A later registration without `sync` leaves sync off; with `sync_url` every model keeps tombstones.
    declare(R"(<database sync_url="http://127.0.0.1:1/s"><model name="other"></model></database>)");
    EXPECT_TRUE(db.model("todo")->tombstones);
    EXPECT_TRUE(db.model("other")->tombstones);
    EXPECT_EQ(db.models().size(), 3u);
}

TEST_F(RyxDatabaseTest, SeedsReadChildrenJsonAndCsv) {
    declare(R"(<database>
      <model name="a"><seed>name,qty
"Smith, J",2
x
      </seed></model>
      <model name="b"><seed>{"Name": "one", "n": 1}</seed></model>
      <model name="c"><seed>[{"name": "x"}, 3, {"name": "y"}]</seed></model>
      <model name="d"><seed>ignored<row Name="r1"/><anything name="r2" qty="3"/></seed></model>
    </database>)");
    RyxDatabase& db = RyxDatabase::instance();
    const auto& a = db.model("a")->seeds;
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].get("name"), base::Value("Smith, J"));
    EXPECT_EQ(a[0].get("qty"), base::Value("2"));
    EXPECT_FALSE(a[1].contains("qty"));
    ASSERT_EQ(db.model("b")->seeds.size(), 1u);
    EXPECT_EQ(db.model("b")->seeds[0].get("name"), base::Value("one"));
    EXPECT_EQ(db.model("c")->seeds.size(), 2u);
    ASSERT_EQ(db.model("d")->seeds.size(), 2u);
    EXPECT_EQ(db.model("d")->seeds[1].get("qty"), base::Value("3"));
    EXPECT_EQ(ryxCsvSplit(R"("say ""hi"""," b ",a"x,y"z,)"),
              (std::vector<std::string>{"say \"hi\"", "b", "ax,yz", ""}));
}

// ---- SQLite store

TEST(SqliteRyxStoreTest, CreateTableNamesEveryColumn) {
    RyxModel todo;
    todo.name = "todo";
    RyxField title;
    title.name = "title";
    RyxField done;
    done.name = "done";
    done.type = "bool";
    todo.fields = {title, done};
    EXPECT_EQ(SqliteRyxStore::createTableSql(todo),
              "CREATE TABLE IF NOT EXISTS \"todo\" (id INTEGER PRIMARY KEY AUTOINCREMENT, \"title\" TEXT, \"done\" "
              "INTEGER, created_at TEXT, updated_at TEXT, created_by TEXT, updated_by TEXT)");
    todo.name = "we\"ird";
    todo.timestamps = false;
    todo.tombstones = true;
    EXPECT_EQ(SqliteRyxStore::createTableSql(todo),
              "CREATE TABLE IF NOT EXISTS \"we\"\"ird\" (id TEXT PRIMARY KEY, \"title\" TEXT, \"done\" INTEGER, "
              "deleted_at TEXT, device TEXT, created_by TEXT, updated_by TEXT)");
}

TEST_F(RyxDatabaseTest, LoadCreatesTheFileAndAppliesSeedsOnce) {
    const char* markup = R"(<database><model name="todo"><field name="title"/><field name="qty" type="int"/>
      <sum name="total" of="qty"/><seed>title,qty
Milk,2
Bread,3</seed></model></database>)";
    declare(markup);
    RyxDatabase& db = RyxDatabase::instance();
    RyxVariablePtr count = db.materializeVar("db.todo.count");
    EXPECT_EQ(count, db.materializeVar("db.todo.length"));
    EXPECT_EQ(count->value(), base::Value(0));
    load();
    EXPECT_EQ(warnings(), std::vector<std::string>{});
    EXPECT_EQ(count->value(), base::Value(2));
    EXPECT_EQ(db.materializeVar("db.todo.total")->value(), base::Value(5));
    EXPECT_EQ(db.materializeVar("db.todo"), nullptr);
    EXPECT_EQ(db.materializeVar("db.todo.done.count"), nullptr);
    EXPECT_EQ(db.materializeVar("db.todo.median"), nullptr);
    settle();
    auto rows = sqlRows(file("ryx_app.db"), "SELECT id, title, qty, created_by FROM todo ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "1|Milk|2|");
    EXPECT_EQ(sqlRows(file("ryx_app.db"), "SELECT count(*) FROM _ryx_meta"), std::vector<std::string>{"0"});

    // Emptied and opened again, the table exists, so its seeds stay out.
    runTask(db.remove("todo"));
    settle();
    reopenFresh(markup);
    EXPECT_EQ(RyxDatabase::instance().materializeVar("db.todo.count")->value(), base::Value(0));
}

TEST_F(RyxDatabaseTest, AFieldAddedLaterGetsItsColumn) {
    declare(R"(<database><model name="todo"><field name="title"/></model></database>)");
    load();
    runTask(RyxDatabase::instance().create("todo", {{"title", "a"}}));
    settle();
    reopenFresh(R"(<database><model name="todo"><field name="title"/><field name="due"/></model></database>)");
    EXPECT_EQ(sqlRows(file("ryx_app.db"), "SELECT title, due IS NULL FROM todo"), std::vector<std::string>{"a|1"});
    const auto& rows = RyxDatabase::instance().rowsOf("todo");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0]->contains("due"));
}

TEST_F(RyxDatabaseTest, TurningSyncOnMovesIntegerIdsOnce) {
    const char* local = R"(<database name="shop"><model name="list"><field name="title"/>
        <seed>title
Groceries
Tools</seed></model>
      <model name="item"><field name="name"/><field name="list" type="int" references="list.id"/></model>
    </database>)";
    declare(local);
    load();
    RyxDatabase& db = RyxDatabase::instance();
    runTask(db.create("list", {{"title", "Mine"}}));
    runTask(db.create("item", {{"name", "nail"}, {"list", 2}}));
    runTask(db.create("item", {{"name", "mine"}, {"list", 3}}));
    settle();

    const std::string synced = std::string(local).replace(std::string(local).find("name=\"shop\""), 11,
                                                          "name=\"shop\" sync=\"http://127.0.0.1:9/s\"");
    RyxDatabase::dropInstance();
    declare(synced);
    SqliteRyxStore store("shop");
    RyxDatabase& next = RyxDatabase::instance();
    store.syncIdFor = [&](const RyxModel& model, const base::ValueMap& row, const base::ValueList& rows) {
        return next.syncBridge().syncIdFor(model, row, rows);
    };
    runTask(store.load(next.models()));
    runTask(store.close());
    const std::string tools = ryx_sync::seedRowId("shop", "list", "2");
    auto lists = sqlRows(file("ryx_shop.db"), "SELECT id, title FROM list ORDER BY title");
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(lists[0], ryx_sync::seedRowId("shop", "list", "1") + "|Groceries");
    EXPECT_EQ(lists[2], tools + "|Tools");
    const std::string mine = lists[1].substr(0, lists[1].find('|'));
    EXPECT_EQ(mine.size(), 36u);
    EXPECT_EQ(sqlRows(file("ryx_shop.db"), "SELECT name, list FROM item ORDER BY name"),
              (std::vector<std::string>{"mine|" + mine, "nail|" + tools}));

    // A second open finds text ids and moves nothing.
    SqliteRyxStore again("shop");
    again.syncIdFor = [](const RyxModel&, const base::ValueMap&, const base::ValueList&) { return std::string("x"); };
    runTask(again.load(next.models()));
    runTask(again.close());
    EXPECT_EQ(sqlRows(file("ryx_shop.db"), "SELECT count(*) FROM list WHERE id = 'x'"), std::vector<std::string>{"0"});
}

TEST_F(RyxDatabaseTest, AFailingMigrationLeavesTheTablesAsTheyWere) {
    declare(R"(<database name="m"><model name="list"><field name="title"/></model></database>)");
    load();
    runTask(RyxDatabase::instance().create("list", {{"title", "a"}}));
    runTask(RyxDatabase::instance().create("list", {{"title", "b"}}));
    settle();
    RyxDatabase::dropInstance();
    declare(R"(<database name="m" sync="http://127.0.0.1:9/s"><model name="list"><field name="title"/></model>
      </database>)");
    SqliteRyxStore store("m");
    // Two rows under one new id: the second insert breaks the primary key inside the transaction.
    store.syncIdFor = [](const RyxModel&, const base::ValueMap&, const base::ValueList&) {
        return std::string("same");
    };
    EXPECT_THROW(runTask(store.load(RyxDatabase::instance().models())), std::exception);
    EXPECT_FALSE(store.isOpen());
    // Its connection is closed by the time the failure is known: the last one out removed the log.
    EXPECT_FALSE(std::filesystem::exists(file("ryx_m.db-wal")));
    EXPECT_EQ(sqlRows(file("ryx_m.db"), "SELECT id, title FROM list ORDER BY id"),
              (std::vector<std::string>{"1|a", "2|b"}));
    EXPECT_EQ(sqlRows(file("ryx_m.db"), "SELECT count(*) FROM sqlite_master WHERE name LIKE '%__ryx_old'"),
              std::vector<std::string>{"0"});
}

TEST_F(RyxDatabaseTest, AFailedWriteLeavesItsKeptStatementReadyAndRowsLoadWithTheirTypes) {
    declare(R"(<database name="k"><model name="task"><field name="title"/><field name="done" type="bool"/>
      <field name="meta" type="json"/></model></database>)");
    RyxModelPtr task = RyxDatabase::instance().model("task");
    ASSERT_NE(task, nullptr);
    SqliteRyxStore store("k");
    auto row = [](std::int64_t id, std::string title, bool done) {
        base::ValueMap values;
        values.set("id", id);
        values.set("title", std::move(title));
        values.set("done", done ? 1 : 0);
        values.set("meta", std::string(R"({"n":1})"));
        return values;
    };
    EXPECT_EQ(runTask(store.insert(task, row(1, "first", true))), 1);
    // The same statement again breaks the primary key; it must still run for the next row.
    EXPECT_THROW(runTask(store.insert(task, row(1, "again", false))), std::exception);
    EXPECT_EQ(runTask(store.insert(task, row(2, "second", false))), 2);
    RyxLoadResult loaded = runTask(store.load({task}));
    runTask(store.close());
    const std::vector<base::MapPtr>& rows = loaded.rows["task"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->get("title"), base::Value("first"));
    EXPECT_EQ(rows[0]->get("done"), base::Value(true));
    EXPECT_EQ(rows[1]->get("done"), base::Value(false));
    EXPECT_EQ(rows[1]->get("meta").get("n"), base::Value(1));
    EXPECT_TRUE(rows[1]->contains("created_by"));
    EXPECT_EQ(sqlRows(file("ryx_k.db"), "SELECT id, title FROM task ORDER BY id"),
              (std::vector<std::string>{"1|first", "2|second"}));
}

const char* kTodo = R"(<database>
  <model name="list"><field name="title"/></model>
  <model name="todo">
    <field name="title" required/>
    <field name="done" type="bool"/>
    <field name="views" type="counter"/>
    <field name="qty" type="int"/>
    <field name="list_id" type="int" references="list.id"/>
    <field name="note" local/>
    <avg name="mean" of="qty"/>
    <min name="least" of="qty"/>
  </model>
  <me><field name="name"/><field name="total" type="counter"/></me>
</database>)";

TEST_F(RyxDatabaseTest, AStoreBatchCommitsItsGoodWritesAtItsEndAndOneDroppedWritesNothing) {
    declare(R"(<database name="b"><model name="item"><field name="title"/></model></database>)");
    RyxModelPtr item = RyxDatabase::instance().model("item");
    ASSERT_NE(item, nullptr);
    SqliteRyxStore store("b");
    runTask(store.load({item}));
    auto insert = [&](std::int64_t id, std::string title) {
        base::ValueMap values;
        values.set("id", id);
        values.set("title", std::move(title));
        return RyxStoreWrite{item, {SqliteRyxStore::insertStatement(*item, values)}};
    };
    auto rows = [&] { return sqlRows(file("ryx_b.db"), "SELECT id, title FROM item ORDER BY id"); };
    {
        std::unique_ptr<SqliteRyxStore::Batch> batch = store.batch();
        batch->add(insert(1, "one"));
        // The same id again breaks the primary key: that write alone fails.
        batch->add(insert(1, "again"));
        batch->add(insert(2, "two"));
        // Nothing reaches the file before the end.
        EXPECT_EQ(rows(), std::vector<std::string>{});
        std::vector<RyxWriteOutcome> outcomes = runTask(batch->end());
        ASSERT_EQ(outcomes.size(), 3u);
        EXPECT_EQ(outcomes[0], RyxWriteOutcome(std::int64_t(1)));
        ASSERT_TRUE(std::holds_alternative<std::string>(outcomes[1]));
        EXPECT_NE(std::get<std::string>(outcomes[1]).find("UNIQUE"), std::string::npos);
        EXPECT_EQ(outcomes[2], RyxWriteOutcome(std::int64_t(2)));
    }
    EXPECT_EQ(rows(), (std::vector<std::string>{"1|one", "2|two"}));
    {
        std::unique_ptr<SqliteRyxStore::Batch> batch = store.batch();
        batch->add(insert(3, "three"));
        // Answered after the write was taken into the open transaction.
        runTask(store.readMeta("k"));
    }
    // Answered after the dropped batch was taken back.
    runTask(store.readMeta("k"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"1|one", "2|two"}));
    std::unique_ptr<SqliteRyxStore::Batch> next = store.batch();
    next->add(insert(4, "four"));
    EXPECT_EQ(runTask(next->end()).size(), 1u);
    EXPECT_EQ(rows(), (std::vector<std::string>{"1|one", "2|two", "4|four"}));
    runTask(store.close());
}

TEST_F(RyxDatabaseTest, EveryKindOfValueReachesTheFileAsGivenThroughABatchAndAlone) {
    // An integer column keeps texts, numbers and bools as the kinds they were bound as.
    declare(R"(<database name="p"><model name="item"><field name="v" type="int"/></model></database>)");
    RyxModelPtr item = RyxDatabase::instance().model("item");
    ASSERT_NE(item, nullptr);
    SqliteRyxStore store("p");
    runTask(store.load({item}));
    auto hex = [](std::string_view text) {
        static const char kDigits[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : text) out += {kDigits[c >> 4], kDigits[c & 15]};
        return out;
    };
    struct Case {
        base::Value value;
        std::string stored; // typeof(v) ":" hex(v), as SQLite reads the column back
    };
    const std::string withNul("a\0b", 3);
    const std::string accented = "\xC3\xBCn\xC3\xAF \xE2\x9C\x93";
    const std::string longText(300, 'x');
    const std::vector<Case> cases = {
        {base::Value(), "null:"},
        {true, "integer:" + hex("1")},
        {false, "integer:" + hex("0")},
        {std::numeric_limits<std::int64_t>::min(), "integer:" + hex("-9223372036854775808")},
        {std::int64_t(42), "integer:" + hex("42")},
        {2.5, "real:" + hex("2.5")},
        {std::string(), "text:"},
        {withNul, "text:" + hex(withNul)},
        {accented, "text:" + hex(accented)},
        {longText, "text:" + hex(longText)},
        // Rows share no list or map with the SQLite thread: such a value is stored as the empty text.
        {base::Value::list({1}), "text:"},
        {base::Value::map({{"k", 1}}), "text:"},
    };
    auto values = [](std::int64_t id, const base::Value& value) {
        base::ValueMap out;
        out.set("id", id);
        out.set("v", value);
        return out;
    };
    // Each value alone as row k + 1, then all of them in one batch from row n + 1 on.
    const auto n = static_cast<std::int64_t>(cases.size());
    std::vector<std::string> expected;
    for (std::int64_t k = 0; k < n; ++k) {
        const Case& c = cases[static_cast<std::size_t>(k)];
        EXPECT_EQ(runTask(store.insert(item, values(k + 1, c.value))), k + 1);
        expected.push_back(std::to_string(k + 1) + "|" + c.stored);
    }
    std::unique_ptr<SqliteRyxStore::Batch> batch = store.batch();
    for (std::int64_t k = 0; k < n; ++k) {
        const Case& c = cases[static_cast<std::size_t>(k)];
        batch->add(RyxStoreWrite{item, {SqliteRyxStore::insertStatement(*item, values(n + k + 1, c.value))}});
        expected.push_back(std::to_string(n + k + 1) + "|" + c.stored);
    }
    EXPECT_EQ(runTask(batch->end()).size(), cases.size());
    EXPECT_EQ(sqlRows(file("ryx_p.db"), "SELECT id, typeof(v) || ':' || hex(v) FROM item ORDER BY id"), expected);
    runTask(store.close());
}

TEST_F(RyxDatabaseTest, IdsFollowTheLargestIntegerAndFileAndMemoryAgree) {
    declare(kTodo);
    load();
    RyxDatabase& db = RyxDatabase::instance();
    EXPECT_EQ(runTask(db.create("todo", {{"title", "a"}})), std::optional<base::Value>(1));
    db.findRow("todo", 1)->set("id", 7);
    db.syncBridge().applySyncedRows("todo", {{"abc", base::ValueMap{{"title", "t"}}}});
    EXPECT_EQ(runTask(db.create("todo", {{"title", "b"}})), std::optional<base::Value>(8));
    // The update queued right behind the insert finds its row in the file.
    db.handleCommand("todo.update", "8,title=changed", std::nullopt, {});
    settle();
    EXPECT_EQ(sqlRows(file("ryx_app.db"), "SELECT id, title FROM todo WHERE id = 8"),
              std::vector<std::string>{"8|changed"});
}

TEST_F(RyxDatabaseTest, WritesChangeMemoryAtOnceAndTheFileInOrder) {
    declare(kTodo);
    load();
    RyxDatabase& db = RyxDatabase::instance();
    RyxVariablePtr count = db.materializeVar("db.todo.count");
    RyxVariablePtr mean = db.materializeVar("db.todo.mean");
    RyxVariablePtr least = db.materializeVar("db.todo.least");
    EXPECT_EQ(least->value(), base::Value());
    std::optional<base::Value> none = runTask(db.create("todo", {{"title", ""}}));
    EXPECT_FALSE(none);
    EXPECT_EQ(warnings(),
              std::vector<std::string>{"#db.todo.create missing required field \"title\" — row not created"});
    runTask(db.create("list", {{"title", "Home"}}));
    runTask(db.create("todo", {{"title", "Milk"}, {"qty", "3"}, {"list_id", "1"}}));
    runTask(db.create("todo", {{"title", "Eggs"}, {"qty", 4}}));
    runTask(db.create("todo", {{"title", "x"}, {"qty", "x"}}));
    EXPECT_EQ(count->value(), base::Value(3));
    EXPECT_EQ(mean->value(), base::Value(3.5));
    EXPECT_EQ(least->value(), base::Value(3));

    runTask(db.toggle("todo", 1, "done"));
    EXPECT_EQ(db.findRow("todo", 1)->get("done"), base::Value(true));
    runTask(db.toggle("todo", "1", "done"));
    EXPECT_EQ(db.findRow("todo", 1)->get("done"), base::Value(false));
    db.findRow("todo", 2)->set("qty", "abc");
    runTask(db.incrementBy("todo", 2, "qty", 2));
    EXPECT_EQ(db.findRow("todo", 2)->get("qty"), base::Value(2));

    RyxWarnings::clear();
    const std::int64_t before = db.tableVersion("todo")->value();
    runTask(db.update("todo", 1, {{"nope", 1}, {"Other", 2}}));
    EXPECT_EQ(warnings(), (std::vector<std::string>{"#db.todo.update: \"nope\" is not a declared field — ignored",
                                                    "#db.todo.update: \"Other\" is not a declared field — ignored"}));
    EXPECT_EQ(db.tableVersion("todo")->value(), before);

    // Relations follow references both ways.
    base::ValueList rows = db.query("todo", std::nullopt, "title", {}, std::nullopt);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(resolveRyxPath(rows[1], "list.title"), base::Value("Home"));
    base::ValueList lists = db.query("list", std::nullopt, std::nullopt, {}, std::nullopt);
    EXPECT_EQ(resolveRyxPath(lists[0], "todos.length"), base::Value(1));
    EXPECT_EQ(rows[0].get("mine"), base::Value(!db.installId().value().empty()));
    EXPECT_TRUE(db.query("todo", std::nullopt, std::nullopt, {}, std::nullopt, 5).empty());
    EXPECT_EQ(db.query("todo", -1, std::nullopt, {}, "qty > 2").size(), 1u);

    runTask(db.remove("todo", std::nullopt, std::string("qty == 2")));
    EXPECT_EQ(count->value(), base::Value(2));
    settle();
    EXPECT_EQ(sqlRows(file("ryx_app.db"), "SELECT id, title, done, qty FROM todo ORDER BY id"),
              (std::vector<std::string>{"1|Milk|0|3", "3|x||"}));
    EXPECT_EQ(
        sqlRows(file("ryx_app.db"), "SELECT count(*) FROM todo WHERE created_by = '" + db.installId().value() + "'"),
        std::vector<std::string>{"2"});
}

TEST_F(RyxDatabaseTest, ToggleAndIncrementWaitForTheLoad) {
    declare(kTodo);
    load();
    runTask(RyxDatabase::instance().create("todo", {{"title", "a"}}));
    settle();
    runTask(RyxDatabase::resetForScope());
    declare(kTodo);
    RyxDatabase& db = RyxDatabase::instance();
    // Issued before anything loaded: the rows arrive first, then the row is looked up.
    db.handleCommand("todo.toggle", "1,done", std::nullopt, {});
    db.handleCommand("todo.increment", "1,views,5", std::nullopt, {});
    load();
    settle();
    EXPECT_EQ(db.findRow("todo", 1)->get("done"), base::Value(true));
    EXPECT_EQ(db.findRow("todo", 1)->get("views"), base::Value(5));
    EXPECT_TRUE(warnings().empty()) << warnings()[0];
}

TEST_F(RyxDatabaseTest, CommandsParseTheirArgumentsAndWarnOnMisuse) {
    declare(kTodo);
    load();
    RyxDatabase& db = RyxDatabase::instance();
    struct Case {
        const char* command;
        std::optional<std::string> args;
        const char* warning;
    } cases[] = {
        {"Backup", std::nullopt, "#db.Backup — expected #db.<model>.<verb>"},
        {"todo", std::nullopt, "#db.todo — expected #db.<model>.<verb>"},
        {"nope.create", "a=1", "#db.nope.create — unknown model \"nope\""},
        {"todo.a.b", std::nullopt,
         "#db.todo.a.b — unknown verb (create/update/toggle/increment/decrement/delete/truncate)"},
        {"todo.update", "title=x", "#db.todo.update needs an id: #db.todo.update:$row.id,field=value"},
        {"todo.toggle", "1", "#db.todo.toggle usage: #db.todo.toggle:$row.id,field"},
        {"todo.decrement", "1", "#db.todo.decrement usage: #db.todo.decrement:$row.id,field[,amount]"},
        {"todo.delete", " ",
         "#db.todo.delete needs an id or a condition (#db.todo.delete:where done == true); use "
         "#db.todo.truncate to clear the table"},
        {"todo.delete", "title=x", "#db.todo.delete: \"title=x\" is not an id"},
        {"sync.erase", std::nullopt, "#db.sync.erase needs <database sync=\"on\"> (or a sync URL); nothing happened"},
        {"sync", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        RyxWarnings::clear();
        db.handleCommand(c.command, c.args, std::nullopt, {});
        settle();
        if (c.warning) EXPECT_EQ(warnings(), std::vector<std::string>{c.warning}) << c.command;
        else EXPECT_TRUE(warnings().empty()) << c.command;
    }

    RyxWarnings::clear();
    db.handleCommand("Todo.Create", "title='Milk, 2 l',qty=2,note='a=b'", std::nullopt, {});
    db.handleCommand("todo.create", "x", base::ValueMap{{"title", "From form"}}, {});
    runTask(db.ensureLoaded());
    settle();
    EXPECT_EQ(db.findRow("todo", 1)->get("title"), base::Value("Milk, 2 l"));
    EXPECT_EQ(db.findRow("todo", 1)->get("note"), base::Value("a=b"));
    EXPECT_EQ(db.findRow("todo", 2)->get("title"), base::Value("From form"));
    db.handleCommand("todo.increment", "1,views", std::nullopt, {});
    db.handleCommand("todo.increment", "1,views,abc", std::nullopt, {});
    db.handleCommand("todo.decrement", "1, views ,2.5", std::nullopt, {});
    settle();
    EXPECT_EQ(db.findRow("todo", 1)->get("views"), base::Value(0)); // 1 + 1 - 2.5, toward zero
    db.handleCommand("todo.update", "1,done=true", std::nullopt, {});
    db.handleCommand("todo.delete", "where(done == true)", std::nullopt, {});
    settle();
    EXPECT_FALSE(db.findRow("todo", 1));
    db.handleCommand("todo.truncate", "anything", std::nullopt, {});
    settle();
    EXPECT_TRUE(db.rowsOf("todo").empty());
    EXPECT_TRUE(warnings().empty()) << warnings()[0];

    EXPECT_EQ(RyxDatabase::parsePairs("a=1,,=x,b,c = ' q ' ,a=2").size(), 2u);
    EXPECT_EQ(RyxDatabase::parsePairs("a=1,a=2").get("a"), base::Value("2"));
    EXPECT_EQ(RyxDatabase::splitOutsideQuotes("a,b,"), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(RyxDatabase::splitLeadingId("0x1F,rest").first, std::optional<base::Value>(31));
    EXPECT_EQ(RyxDatabase::splitLeadingId(" ab-c ").first, std::optional<base::Value>("ab-c"));
}

TEST_F(RyxDatabaseTest, TheInstallsOwnRow) {
    declare(kTodo);
    RyxDatabase& db = RyxDatabase::instance();
    RyxVariablePtr me = db.materializeVar("me");
    load();
    runTask(db.writesIdle());
    ASSERT_FALSE(db.installId().value().empty());
    base::Value map = me->value();
    EXPECT_EQ(map.get("name"), base::Value(""));
    EXPECT_EQ(map.get("total"), base::Value(0));
    EXPECT_EQ(map.get("exists"), base::Value(false));
    EXPECT_EQ(map.get("id"), base::Value(db.installId().value()));
    EXPECT_EQ(map.get("_rowid"), base::Value(ryx_sync::seedRowId("app", "me", db.installId().value())));

    RyxVariablePtr name = db.materializeVar("me.name");
    db.handleMeCommand("update", "name=Ada,age=3", std::nullopt);
    settle();
    EXPECT_EQ(name->value(), base::Value("Ada"));
    EXPECT_EQ(warnings(),
              std::vector<std::string>{"<me> has no field \"age\" (declare it with <field name=\"age\"/>)."});
    RyxWarnings::clear();
    EXPECT_EQ(db.writeMeField("total", 3), RyxRowWrite::written);
    settle();
    EXPECT_EQ(db.writeMeField("total", 5), RyxRowWrite::written);
    settle();
    EXPECT_EQ(me->value().get("total"), base::Value(5));
    EXPECT_EQ(db.writeMeField("total", 5), RyxRowWrite::written);
    EXPECT_EQ(db.writeMeField("total", "x"), RyxRowWrite::refused);
    EXPECT_EQ(db.writeMeField("id", 1), RyxRowWrite::refused);
    EXPECT_EQ(db.writeMeField("exists", true), RyxRowWrite::refused);
    db.handleMeCommand("Decrement", "total", std::nullopt);
    settle();
    EXPECT_EQ(me->value().get("total"), base::Value(4));
    db.handleMeCommand("rename", "x", std::nullopt);
    EXPECT_EQ(warnings(), (std::vector<std::string>{"$me.total is a counter: \"x\" is not a number.",
                                                    "$me.id is read-only.", "$me.exists is read-only.",
                                                    "#me.rename: $me takes update, increment, decrement and delete."}));

    // Writes through row variables.
    RyxWarnings::clear();
    EXPECT_EQ(db.writeRowField(me->value().asMap(), "name", "Bo"), RyxRowWrite::written);
    runTask(db.create("todo", {{"title", "a"}}));
    base::MapPtr row = db.query("todo", std::nullopt, std::nullopt, {}, std::nullopt)[0].asMap();
    EXPECT_EQ(db.writeRowField(row, "editing", true), RyxRowWrite::notARow);
    EXPECT_EQ(db.writeRowField(row, "created_at", "x"), RyxRowWrite::refused);
    EXPECT_EQ(db.writeRowField(row, "views", "x"), RyxRowWrite::refused);
    EXPECT_EQ(db.writeRowField(row, "views", 4), RyxRowWrite::written);
    EXPECT_EQ(db.writeRowField(row, "done", true), RyxRowWrite::written);
    settle();
    EXPECT_EQ(db.findRow("todo", 1)->get("views"), base::Value(4));
    EXPECT_EQ(db.findRow("todo", 1)->get("done"), base::Value(true));
    EXPECT_EQ(warnings(), (std::vector<std::string>{"todo.created_at is read-only: the database sets it.",
                                                    "todo.views is a counter: \"x\" is not a number."}));
    EXPECT_EQ(resolveRyxPath(base::Value(row), "owner.name"), base::Value("Bo"));

    runTask(db.deleteMe());
    EXPECT_EQ(me->value().get("exists"), base::Value(false));
}

TEST_F(RyxDatabaseTest, ARecreatedOwnRowReplacesItsTombstoneAtOnce) {
    declare(R"(<database sync_url="http://127.0.0.1:9/none"><me><field name="name"/></me></database>)");
    RyxDatabase& db = RyxDatabase::instance();
    RyxVariablePtr me = db.materializeVar("me");
    load();
    runTask(db.writeMe({{"name", "Ada"}}));
    runTask(db.deleteMe());
    EXPECT_EQ(me->value().get("exists"), base::Value(false));
    runTask(db.writeMe({{"name", "Again"}}));
    EXPECT_EQ(me->value().get("exists"), base::Value(true));
    EXPECT_EQ(me->value().get("name"), base::Value("Again"));
    EXPECT_EQ(db.rowsOf("me").size(), 1u);
    settle();
    EXPECT_EQ(sqlRows(file("ryx_app.db"), "SELECT name, deleted_at IS NULL FROM me"),
              std::vector<std::string>{"Again|1"});
}

TEST_F(RyxDatabaseTest, WithoutMeTheOwnRowStillHasItsKeys) {
    declare(R"(<database><model name="a"></model></database>)");
    RyxDatabase& db = RyxDatabase::instance();
    load();
    settle();
    base::ValueMap map = db.meMap();
    EXPECT_EQ(map.keys(), (std::vector<std::string>{"id", "exists", "_model", "_rowid"}));
    EXPECT_EQ(db.writeMeField("name", "x"), RyxRowWrite::refused);
    EXPECT_EQ(warnings(), std::vector<std::string>{"$me.name: declare it in a <me> inside your <database>, e.g. "
                                                   "<me><field name=\"name\"/></me>."});
}

/// The app's own server: stores backups, answers restores, and keeps one file per device.
class AppServer {
public:
    AppServer() {
        server.route("/backup", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            ++backups;
            response.status = backupStatus;
            if (backupStatus == 200) backup = fileOf(request.body);
        });
        server.route("/restore", [this](const base::HttpServerRequest&, base::HttpServerResponse& response) {
            if (!backup) response.status = 404;
            else response.body = *backup;
        });
        server.route("/peers", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            std::string name = request.path.size() > 7 ? request.path.substr(7) : std::string();
            if (name.empty()) {
                base::ValueList names;
                for (const auto& [file, bytes] : peers) names.push_back(file);
                response.body = base::dumpJson(base::Value::list(std::move(names)));
            } else if (request.method == "POST" && refuseUploads) {
                response.status = 500;
            } else if (request.method == "POST") {
                peers[name] = fileOf(request.body);
                ++uploads;
            } else if (auto found = peers.find(name); found != peers.end()) {
                response.body = found->second;
            } else {
                response.status = 404;
            }
        });
        EXPECT_TRUE(server.listen(0));
    }

    std::string url(const std::string& path) const { return server.baseUrl() + path; }

    /// The bytes of the one file part of a multipart body.
    static std::string fileOf(const std::string& body) {
        std::size_t start = body.find("\r\n\r\n");
        std::size_t boundaryEnd = body.find("\r\n");
        std::string boundary = body.substr(0, boundaryEnd);
        std::size_t end = body.rfind("\r\n" + boundary + "--");
        return body.substr(start + 4, end - start - 4);
    }

    base::HttpServer server;
    int backups = 0;
    int backupStatus = 200;
    std::optional<std::string> backup;
    std::map<std::string, std::string> peers;
    int uploads = 0;
    bool refuseUploads = false;
};

class RyxDatabaseServerTest : public RyxDatabaseTest {
protected:
    template <typename Done>
    void turnUntil(const Done& done) {
        ryx_sync::testing::turnUntil(clock_, done);
    }

    void useFolder(const std::string& name) {
        std::filesystem::create_directories(folder_ / name);
        RyxScope::setSupportFolder(folder_ / name);
    }

    AppServer app;
};

TEST_F(RyxDatabaseServerTest, TimedBackupsSendOnlyChangesAndReportRefusals) {
    declare("<database backup_url=\"" + app.url("/backup") +
            "\" backup_every=\"1m\"><model name=\"todo\"><field name=\"title\"/></model></database>");
    RyxDatabase& db = RyxDatabase::instance();
    load();
    settle();
    RyxVariablePtr status = db.materializeVar("db.backup.status");
    clock_.advance(std::chrono::minutes(1)); // the load marked the tables changed
    turnUntil([&] { return status->value() == base::Value("ok"); });
    EXPECT_EQ(app.backups, 1);
    EXPECT_FALSE(db.changedSinceBackup());
    clock_.advance(std::chrono::minutes(1));
    turnUntil([&] { return base::spawnedCount() == 0; });
    EXPECT_EQ(app.backups, 1);

    db.handleCommand("backup", std::nullopt, std::nullopt, {});
    turnUntil([&] { return app.backups == 2 && status->value() == base::Value("ok"); });
    EXPECT_FALSE(db.materializeVar("db.backup.at")->value().asString().empty());

    app.backupStatus = 500;
    runTask(db.create("todo", {{"title", "a"}}));
    clock_.advance(std::chrono::minutes(1));
    turnUntil([&] { return status->value() == base::Value("error"); });
    EXPECT_TRUE(db.changedSinceBackup());
    EXPECT_EQ(warnings(), std::vector<std::string>{"Backup to " + app.url("/backup") + " failed: HTTP 500"});

    app.server.close();
    app.backupStatus = 200;
    RyxWarnings::clear();
    EXPECT_FALSE(runTask(db.backupNow(true)));
    EXPECT_EQ(status->value(), base::Value("error"));
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_TRUE(db.changedSinceBackup());
}

TEST_F(RyxDatabaseServerTest, AFreshInstallRestoresTheServersBytes) {
    const std::string markup = "<database backup_url=\"" + app.url("/backup") + "\" restore_url=\"" +
                               app.url("/restore") +
                               "\"><model name=\"todo\"><field name=\"title\"/></model></database>";
    useFolder("first");
    declare(markup);
    load();
    EXPECT_TRUE(warnings().empty()); // the server answered 404: nothing to restore
    runTask(RyxDatabase::instance().create("todo", {{"title", "kept"}}));
    EXPECT_TRUE(runTask(RyxDatabase::instance().backupNow()));

    useFolder("second");
    runTask(RyxDatabase::resetForScope());
    declare(markup);
    load();
    ASSERT_EQ(RyxDatabase::instance().rowsOf("todo").size(), 1u);
    EXPECT_EQ(RyxDatabase::instance().rowsOf("todo")[0]->get("title"), base::Value("kept"));
    EXPECT_TRUE(warnings().empty());
    // The restored file took its place whole: no temporary sibling is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "second")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "ryx_app.db" || name == "ryx_app.db-wal" || name == "ryx_app.db-shm") << name;
    }
}

TEST_F(RyxDatabaseServerTest, TwoDevicesConvergeThroughWholeFileSync) {
    const std::string markup = "<database sync_url=\"" + app.url("/peers") +
                               "\"><model name=\"note\"><field name=\"text\"/></model></database>";
    auto texts = [] {
        std::vector<std::string> out;
        for (const base::Value& row : RyxDatabase::instance().query("note", std::nullopt, "text", {}, std::nullopt))
            out.push_back(row.get("text").asString());
        return out;
    };
    useFolder("a");
    declare(markup);
    load();
    runTask(RyxDatabase::instance().create("note", {{"text", "from a"}}));
    EXPECT_TRUE(runTask(RyxDatabase::instance().syncNow()));
    EXPECT_EQ(RyxDatabase::instance().syncStatus().value(), "ok");

    useFolder("b");
    runTask(RyxDatabase::resetForScope());
    declare(markup);
    load();
    runTask(RyxDatabase::instance().create("note", {{"text", "from b"}}));
    EXPECT_TRUE(runTask(RyxDatabase::instance().syncNow()));
    EXPECT_EQ(texts(), (std::vector<std::string>{"from a", "from b"}));
    EXPECT_EQ(app.peers.size(), 2u);

    useFolder("a");
    runTask(RyxDatabase::resetForScope());
    declare(markup);
    load();
    EXPECT_TRUE(runTask(RyxDatabase::instance().syncNow()));
    EXPECT_EQ(texts(), (std::vector<std::string>{"from a", "from b"}));
    settle();
    EXPECT_EQ(sqlRows(folder_ / "a" / "ryx_app.db", "SELECT text FROM note ORDER BY text"),
              sqlRows(folder_ / "b" / "ryx_app.db", "SELECT text FROM note ORDER BY text"));
    EXPECT_TRUE(warnings().empty()) << warnings()[0];
}

TEST_F(RyxDatabaseServerTest, ARefusedPeerUploadKeepsItsChangeForTheNextSync) {
    declare("<database sync_url=\"" + app.url("/peers") +
            "\"><model name=\"note\"><field name=\"text\"/></model></database>");
    load();
    RyxDatabase& db = RyxDatabase::instance();
    runTask(db.create("note", {{"text", "kept"}}));
    app.refuseUploads = true;
    EXPECT_FALSE(runTask(db.syncNow()));
    EXPECT_EQ(db.syncStatus().value(), "error");
    EXPECT_TRUE(db.changedSinceFileSync());
    EXPECT_EQ(warnings(), std::vector<std::string>{"Sync failed: HTTP 500"});
    app.refuseUploads = false;
    EXPECT_TRUE(runTask(db.syncNow()));
    EXPECT_EQ(db.syncStatus().value(), "ok");
    EXPECT_EQ(app.peers.size(), 1u);
}

TEST(RyxDatabasePeerTest, TheLaterRowWinsAndTiesGoToTheLargerDevice) {
    struct Case {
        base::Value peerTime, localTime, peerDevice, localDevice;
        bool peerWins;
    } cases[] = {
        {base::Value(), "2024-01-01T00:00:00.000", "b", "a", false},
        {"2024-01-01T00:00:00.000", base::Value(), "a", "b", true},
        {"2024-01-01T00:00:01.000", "2024-01-01T00:00:00.000", "a", "b", true},
        {"2024-01-01T00:00:00.000", "2024-01-01T00:00:00.500", "z", "a", false},
        {"2024-01-01T00:00:00.000", "2024-01-01T00:00:00.000", "b", "a", true},
        {"2024-01-01T00:00:00.000", "2024-01-01T00:00:00.000", "a", "a", false},
        {"2024-01-01T00:00:00.000", "2024-01-01T00:00:00.000", "a", base::Value(), false},
    };
    for (const Case& c : cases) {
        base::ValueMap peer{{"updated_at", c.peerTime}, {"device", c.peerDevice}};
        base::ValueMap local{{"updated_at", c.localTime}, {"device", c.localDevice}};
        EXPECT_EQ(RyxDatabase::peerWins(peer, local), c.peerWins) << c.peerTime << " " << c.localTime;
    }
}

class RyxDatabaseSyncTest : public RyxDatabaseTest {
protected:
    /// An install of the app in its own folder with its own keyring.
    std::shared_ptr<RyxDatabase> install(const std::string& name, std::shared_ptr<MemoryKeyring> keys) {
        std::filesystem::create_directories(folder_ / name);
        RyxScope::setSupportFolder(folder_ / name);
        keyring_ = std::move(keys);
        RyxDatabase::dropInstance();
        declare(markup());
        std::shared_ptr<RyxDatabase> db = RyxDatabase::shared();
        load();
        runTask(db->syncStarted());
        return db;
    }

    std::string markup() const {
        return "<database name=\"tasks\" sync=\"" + server.baseUrl() +
               "\"><model name=\"task\"><field name=\"title\"/><field name=\"memo\" local default=\"none\"/>"
               "<seed key=\"code\"><row code=\"a\" title=\"First\"/><row code=\"b\" title=\"Second\"/></seed>"
               "<field name=\"code\"/></model></database>";
    }

    void round(RyxDatabase& db) {
        runTask(db.syncLink()->round());
        runTask(db.writesIdle());
    }

    ryx_sync::testing::SyncTestServer server;
};

TEST_F(RyxDatabaseSyncTest, TwoInstallsEndWithEqualRowsAndKeepTheirLocalFields) {
    auto a = install("a", std::make_shared<MemoryKeyring>());
    ASSERT_TRUE(a->syncLink()) << (warnings().empty() ? "" : warnings()[0]);
    runTask(a->create("task", {{"title", "from a"}, {"memo", "mine"}}));
    round(*a);
    auto b = install("b", std::make_shared<MemoryKeyring>());
    ASSERT_TRUE(b->syncLink());
    runTask(b->create("task", {{"title", "from b"}}));
    round(*b);
    round(*a);
    EXPECT_NE(a->installId().value(), b->installId().value());

    const std::string sql = "SELECT id, title, code FROM task WHERE deleted_at IS NULL ORDER BY id";
    auto rowsA = sqlRows(folder_ / "a" / "ryx_tasks.db", sql);
    auto rowsB = sqlRows(folder_ / "b" / "ryx_tasks.db", sql);
    EXPECT_EQ(rowsA.size(), 4u);
    EXPECT_EQ(rowsA, rowsB);
    const std::string first = ryx_sync::seedRowId("tasks", "task", "a");
    EXPECT_EQ(sqlRows(folder_ / "b" / "ryx_tasks.db", "SELECT title FROM task WHERE id = '" + first + "'"),
              std::vector<std::string>{"First"});
    EXPECT_EQ(sqlRows(folder_ / "a" / "ryx_tasks.db", "SELECT memo FROM task WHERE title = 'from a'"),
              std::vector<std::string>{"mine"});
    EXPECT_EQ(sqlRows(folder_ / "b" / "ryx_tasks.db", "SELECT memo FROM task WHERE title = 'from a'"),
              std::vector<std::string>{"none"});
    EXPECT_EQ(a->syncStatus().value(), "ok");
    runTask(a->syncLink()->close());
    runTask(b->syncLink()->close());
}

TEST_F(RyxDatabaseSyncTest, AHostedBaseWithoutADataKeyStaysLocalWithItsSeeds) {
    declare(R"(<database name="tasks" sync="on"><model name="task"><field name="title"/>
      <seed><row title="one"/><row title="two"/></seed></model></database>)");
    load();
    RyxDatabase& db = RyxDatabase::instance();
    runTask(db.syncStarted());
    settle();
    EXPECT_EQ(db.syncStatus().value(), "local");
    EXPECT_FALSE(db.syncLink());
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0], "RYX Sync: \"tasks\" is not synced. talvo.app takes only sealed data, and this build has "
                             "no data key (a store or player build stamps one; or sync to your own server).");
    EXPECT_TRUE(db.findRow("task", ryx_sync::seedRowId("tasks", "task", "2")));
    EXPECT_EQ(db.materializeVar("db.task.count")->value(), base::Value(2));
}

// The reading a query must equal: copies of every live row with "_model" and "mine", filtered,
// sorted and paged in memory, its warnings worded as the database words them.
base::ValueList copiesQueried(RyxDatabase& db, const std::string& modelName, std::optional<std::string_view> where,
                              std::optional<std::string> order, std::optional<std::int64_t> limit,
                              std::optional<std::int64_t> offset, std::vector<std::string>& warned) {
    const std::string me = db.installId().value();
    base::ValueList copies;
    for (const base::MapPtr& row : db.liveRows(modelName)) {
        auto copy = std::make_shared<base::ValueMap>(*row);
        copy->set("_model", modelName);
        const base::Value author = row->get("created_by");
        copy->set("mine", !me.empty() && author.isString() && author.asString() == me);
        copies.emplace_back(std::move(copy));
    }
    RyxQueryEngine::Options options{.order = std::move(order), .limit = limit, .offset = offset};
    return RyxQueryEngine::apply(
        copies,
        [&](std::string_view message) { warned.push_back("where on \"" + modelName + "\": " + std::string(message)); },
        where, options);
}

/// Queries of every kind against `copiesQueried` on random rows of the declared "item" table,
/// with creates, updates and deletes (of one row, or of those a where picks) between them.
void queriesAnswerAsTheReadingOfCopies(RyxDatabase& db, unsigned seed) {
    db.installId().setValue("me-install");
    std::mt19937 random(seed);
    const std::vector<base::Value> titles = {"b", "B", "a", "10", " 2 ", "2.5", "", "é", "zz", base::Value()};
    auto pick = [&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); };
    auto makeRow = [&]() {
        base::ValueMap values;
        values.set("title", titles[pick(titles.size())]);
        if (pick(5)) values.set("rank", static_cast<std::int64_t>(pick(8)));
        if (pick(4)) values.set("score", static_cast<double>(pick(100)) / 50.0);
        values.set("flag", pick(2) == 0);
        if (pick(3) == 0) values.set("note", pick(2) ? "x marks" : "plain");
        return values;
    };
    for (int i = 0; i < 300; ++i) runTask(db.create("item", makeRow()));
    // Some rows are somebody else's.
    for (const base::MapPtr& row : db.rowsOf("item"))
        if (pick(3) == 0) row->set("created_by", "another");
    db.bump("item");

    const std::vector<std::optional<std::string>> wheres = {std::nullopt,
                                                            "",
                                                            "rank > 3",
                                                            "flag == true && rank < 5",
                                                            "title == 'b' || score > 0.5",
                                                            "mine == false",
                                                            "_model == 'item' && rank > 1",
                                                            "note contains 'x'",
                                                            "rank >"};
    const std::vector<std::optional<std::string>> orders = {
        std::nullopt,      " ",    "rank",         "title desc", "score, title", "rank desc, score desc",
        "mine desc, rank", "flag", "_model, title"};
    const std::vector<std::optional<std::int64_t>> limits = {std::nullopt, 0, 3, 7, -1};
    const std::vector<std::optional<std::int64_t>> offsets = {std::nullopt, 0, 2, 50, 400};
    for (int round = 0; round < 400; ++round) {
        const auto& where = wheres[pick(wheres.size())];
        const auto& order = orders[pick(orders.size())];
        const auto limit = limits[pick(limits.size())];
        const auto offset = offsets[pick(offsets.size())];
        std::optional<std::string_view> whereText;
        if (where) whereText = *where;
        // Asked twice: the second time an order asked before is walked.
        for (int again = 0; again < 2; ++again) {
            RyxWarnings::clear();
            base::ValueList got = db.query("item", limit, order, {}, whereText, offset);
            std::vector<std::string> warnedGot;
            for (const auto& warning : RyxWarnings::list()) warnedGot.push_back(warning.message);
            std::vector<std::string> warnedWanted;
            base::ValueList wanted = copiesQueried(db, "item", whereText, order, limit, offset, warnedWanted);
            const std::string asked = where.value_or("(none)") + " / " + order.value_or("(none)") + " / " +
                                      (limit ? std::to_string(*limit) : "-") + " / " +
                                      (offset ? std::to_string(*offset) : "-");
            ASSERT_EQ(got.size(), wanted.size()) << asked;
            for (std::size_t i = 0; i < got.size(); ++i)
                ASSERT_TRUE(deepEquals(got[i], wanted[i])) << asked << " at " << i;
            // The list of warnings keeps each message once.
            EXPECT_EQ(std::set<std::string>(warnedGot.begin(), warnedGot.end()),
                      std::set<std::string>(warnedWanted.begin(), warnedWanted.end()))
                << asked;
        }
        // Now and then the table changes between queries.
        switch (pick(6)) {
        case 0: runTask(db.create("item", makeRow())); break;
        case 1: {
            const base::Value id = db.rowsOf("item")[pick(db.rowsOf("item").size())]->get("id");
            runTask(db.update("item", id, makeRow()));
            break;
        }
        case 2: {
            const base::Value id = db.rowsOf("item")[pick(db.rowsOf("item").size())]->get("id");
            runTask(db.remove("item", id, std::nullopt, {}));
            break;
        }
        case 3:
            if (pick(4) == 0) runTask(db.remove("item", std::nullopt, std::string("rank == 7 && flag == true"), {}));
            break;
        default: break;
        }
    }
}

TEST_F(RyxDatabaseTest, QueriesAnswerAsTheReadingOfCopiesOfEveryRowOnRandomRowsAndChanges) {
    declare(R"(<database name="q"><model name="item"><field name="title"/><field name="rank" type="int"/>
      <field name="score" type="float"/><field name="flag" type="bool"/><field name="note"/></model></database>)");
    load();
    queriesAnswerAsTheReadingOfCopies(RyxDatabase::instance(), 71);
}

// A synced table keeps its deleted rows as tombstones, which queries pass over.
TEST_F(RyxDatabaseTest, QueriesOverATableKeepingTombstonesAnswerAsTheReadingOfCopiesOfItsLiveRows) {
    declare(R"(<database name="q" sync="on"><model name="item"><field name="title"/><field name="rank" type="int"/>
      <field name="score" type="float"/><field name="flag" type="bool"/><field name="note"/></model></database>)");
    load();
    ASSERT_TRUE(RyxDatabase::instance().model("item")->tombstones);
    queriesAnswerAsTheReadingOfCopies(RyxDatabase::instance(), 72);
    EXPECT_GT(RyxDatabase::instance().rowsOf("item").size(), RyxDatabase::instance().liveRows("item").size());
}

/// Random writes on the declared "item" table; after each, every id (as written, as its text and
/// as a decimal number, and some no row holds) finds the rows a reading of the whole table finds.
void rowsByIdAnswerAsAReadingOfTheTable(RyxDatabase& db, unsigned seed, bool synced) {
    std::mt19937 random(seed);
    auto pick = [&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); };
    auto values = [&] {
        return base::ValueMap{{"title", "t" + std::to_string(pick(5))}, {"rank", static_cast<std::int64_t>(pick(4))}};
    };
    auto anyId = [&]() -> base::Value {
        const auto& rows = db.rowsOf("item");
        return rows.empty() ? base::Value(1) : rows[pick(rows.size())]->get("id");
    };
    auto check = [&](int step) {
        std::vector<base::Value> asked = {base::Value(), 0, -1, "none", "99999"};
        for (const base::MapPtr& row : db.rowsOf("item")) {
            const base::Value id = row->get("id");
            asked.push_back(id);
            asked.push_back(RyxExpression::text(id));
            if (id.isInt()) asked.push_back(static_cast<double>(id.asInt()));
        }
        for (const base::Value& id : asked) {
            RyxDatabase::Rows read;
            for (const base::MapPtr& row : db.rowsOf("item"))
                if (RyxDatabase::idMatches(row->get("id"), id)) read.push_back(row);
            ASSERT_EQ(db.rowsWithId("item", id), read) << "step " << step << ", id " << RyxExpression::text(id);
            ASSERT_EQ(db.findRow("item", id), read.empty() ? nullptr : read.front()) << "step " << step;
        }
    };
    for (int step = 0; step < 300; ++step) {
        switch (pick(7)) {
        case 0:
        case 1: runTask(db.create("item", values())); break;
        case 2: runTask(db.update("item", anyId(), values())); break;
        case 3: runTask(db.remove("item", anyId())); break;
        case 4:
            // The newest row goes and a new one takes its id.
            if (!db.rowsOf("item").empty()) runTask(db.remove("item", db.rowsOf("item").back()->get("id")));
            runTask(db.create("item", values()));
            break;
        case 5: runTask(db.remove("item", std::nullopt, "rank == " + std::to_string(pick(8)), {})); break;
        default:
            if (synced) {
                // Rows arriving from the sync server: new ones, changed ones and gone ones.
                RyxSyncDatabase::Rows arriving;
                arriving.emplace_back("s" + std::to_string(step), values());
                arriving.emplace_back(RyxExpression::text(anyId()), pick(2) ? std::optional(values()) : std::nullopt);
                db.syncBridge().applySyncedRows("item", arriving);
            }
            break;
        }
        if (pick(3) == 0) runTask(db.writesIdle());
        check(step);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST_F(RyxDatabaseTest, RowsFoundByIdAreThoseAReadingOfTheTableFindsUnderRandomWrites) {
    declare(R"(<database name="ids"><model name="item"><field name="title"/><field name="rank" type="int"/>
      </model></database>)");
    load();
    rowsByIdAnswerAsAReadingOfTheTable(RyxDatabase::instance(), 31, false);
}

TEST_F(RyxDatabaseTest, RowsFoundByIdInATableKeepingTombstonesAreThoseAReadingOfTheTableFinds) {
    declare(R"(<database name="ids" sync="on"><model name="item"><field name="title"/><field name="rank" type="int"/>
      </model></database>)");
    load();
    ASSERT_TRUE(RyxDatabase::instance().model("item")->tombstones);
    rowsByIdAnswerAsAReadingOfTheTable(RyxDatabase::instance(), 32, true);
}

constexpr int kStreamLength = 60;
const char* kCrashMarkup = R"(<database name="crash"><model name="entry"><field name="n" type="int"/>
  <field name="label"/></model></database>)";

TEST_F(RyxDatabaseTest, LongBurstsHaveTheirLogCopiedAsTheyGoAndACloseRightAfterLeavesOneWholeFile) {
    declare(kCrashMarkup);
    load();
    RyxDatabase& db = RyxDatabase::instance();
    // Each burst logs about 700 pages, so commits pass the mark at which the log is copied into
    // the file on the checkpoint thread, which may still be at it when the next burst commits.
    constexpr int kBursts = 4;
    constexpr int kRows = 6000;
    for (int n = 0; n < kBursts * kRows;) {
        for (int i = 0; i < kRows; ++i, ++n)
            db.handleCommand("entry.create", "n=" + std::to_string(n) + ",label=" + std::string(400, 'a' + n % 26), {},
                             {});
        settle();
    }
    // The open file itself holds what the copies took from the log: more than the mark's pages.
    runTask(SqliteRyxStore::checkpointsIdle());
    EXPECT_GT(std::filesystem::file_size(file("ryx_crash.db")), 1000u * 4096u);
    for (int n = kBursts * kRows; n < kBursts * kRows + kRows; ++n)
        db.handleCommand("entry.create", "n=" + std::to_string(n) + ",label=" + std::string(400, 'a' + n % 26), {}, {});
    settle();
    // Closed at once, its last commit's copy perhaps asked for or running: the close waits for a
    // running one, so its connection is the file's last and takes the log along.
    runTask(RyxDatabase::resetForScope());
    EXPECT_FALSE(std::filesystem::exists(file("ryx_crash.db-wal")));
    EXPECT_EQ(sqlRows(file("ryx_crash.db"), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(sqlRows(file("ryx_crash.db"), "SELECT count(*), min(n), max(n), sum(id = n + 1) FROM entry"),
              std::vector<std::string>{"30000|0|29999|30000"});
}

/// Writes a line to the standard output at once, so that a killed helper's lines are all read.
void tell(const std::string& text) {
    const std::string line = text + "\n";
    (void)!::write(1, line.data(), line.size());
}

/// Writes "committed {n}" to the standard output once every write queued so far has reached the file.
base::Task<void> reportCommitted(std::shared_ptr<RyxDatabase> self, int written) {
    co_await self->writesIdle();
    tell("committed " + std::to_string(written));
}

// Run by the crash test as a process of its own: writes the stream through the write chain,
// reports each write once the file holds it, and kills itself after the given number of writes.
TEST_F(RyxDatabaseTest, CrashHelperWritesUntilKilled) {
    const char* folder = std::getenv("RYX_DB_CRASH_FOLDER");
    if (!folder) GTEST_SKIP() << "run by the crash test only";
    const int killAfter = std::atoi(std::getenv("RYX_DB_CRASH_AFTER"));
    const int spin = std::atoi(std::getenv("RYX_DB_CRASH_SPIN"));
    std::mt19937 random(static_cast<unsigned>(spin));
    RyxScope::setSupportFolder(folder);
    // Killed, this run never reaches TearDown: its own fixture folder goes now.
    std::filesystem::remove_all(folder_);
    declare(kCrashMarkup);
    load();
    RyxDatabase& db = RyxDatabase::instance();
    for (int n = 0; n < kStreamLength; ++n) {
        runTask(db.create("entry", {{"n", n}, {"label", std::string(64, 'a' + n % 26)}}));
        base::spawn(reportCommitted(RyxDatabase::shared(), n), "crash report");
        // Now and then the file catches up, so kills fall both between and amid writes.
        if (random() % 3 == 0) runTask(db.writesIdle());
        if (n + 1 == killAfter) {
            for (int turn = 0; turn < spin; ++turn) base::Loop::runPending();
            ::raise(SIGKILL);
        }
    }
    settle();
}

/// What a crash helper of this binary left when it was killed: the last write it reported
/// committed, and the rows ("id|n") of its file, which is checked whole and a prefix of its stream.
struct KilledWriter {
    int committed = -1;
    std::vector<std::string> rows;
    std::string output;
};

KilledWriter runKilledWriter(const std::string& helper, const std::filesystem::path& folder,
                             std::map<std::string, std::string> environment,
                             const std::function<base::ProcessResult(base::Task<base::ProcessResult>)>& run) {
    base::ProcessOptions options;
    options.environment = std::move(environment);
    base::ProcessResult result = run(base::runProcess(
        {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=RyxDatabaseTest." + helper},
        options));
    EXPECT_EQ(result.exitCode, -1) << "the helper was to be killed: " << result.output << result.errors;
    KilledWriter out;
    out.output = result.output;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("committed ")) out.committed = std::max(out.committed, std::stoi(line.substr(10)));
    const std::filesystem::path file = folder / "ryx_crash.db";
    EXPECT_EQ(sqlRows(file, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    out.rows = sqlRows(file, "SELECT id, n FROM entry ORDER BY id");
    for (std::size_t i = 0; i < out.rows.size(); ++i)
        EXPECT_EQ(out.rows[i], std::to_string(i + 1) + "|" + std::to_string(i)) << helper;
    return out;
}

TEST_F(RyxDatabaseTest, AKilledWriterLeavesAWholeFileHoldingAPrefixOfItsWrites) {
    std::mt19937 random(20240501);
    for (int attempt = 0; attempt < 6; ++attempt) {
        const int killAfter = std::uniform_int_distribution<int>(1, kStreamLength)(random);
        const int spin = std::uniform_int_distribution<int>(0, 40)(random);
        const std::filesystem::path folder = folder_ / ("run" + std::to_string(attempt));
        std::filesystem::create_directories(folder);
        const KilledWriter killed =
            runKilledWriter("CrashHelperWritesUntilKilled", folder,
                            {{"RYX_DB_CRASH_FOLDER", folder.string()},
                             {"RYX_DB_CRASH_AFTER", std::to_string(killAfter)},
                             {"RYX_DB_CRASH_SPIN", std::to_string(spin)}},
                            [this](base::Task<base::ProcessResult> run) { return runTask(std::move(run)); });
        const std::vector<std::string>& rows = killed.rows;
        const int committed = killed.committed;
        EXPECT_GE(static_cast<int>(rows.size()), committed + 1) << "kill after " << killAfter;
        EXPECT_LE(static_cast<int>(rows.size()), killAfter);
    }
}

constexpr int kBurstStreamLength = 400;

// Rows the SQLite thread lets through before it kills the process: set by the helper below.
std::atomic<int> rowsBeforeKill{0};

int killInsideTheTransaction(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_update_hook(
        db,
        [](void*, int, const char*, const char* table, sqlite3_int64) {
            if (std::string_view(table) == "entry" && rowsBeforeKill.fetch_sub(1) == 1) ::raise(SIGKILL);
        },
        nullptr);
    return SQLITE_OK;
}

/// In a crash helper: SQLite's thread kills the process as it writes row `killAt` (counted over
/// every connection opened from here on), and the database lives in `folder`. Killed, the run
/// never reaches TearDown: its own fixture folder goes now.
void awaitTheKill(int killAt, const char* folder, const std::filesystem::path& fixtureFolder) {
    rowsBeforeKill = killAt;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&killInsideTheTransaction));
    RyxScope::setSupportFolder(folder);
    std::filesystem::remove_all(fixtureFolder);
}

// Run by the burst crash test as a process of its own: queues the stream in bursts whose writes
// share transactions, reports each write once its transaction has committed, and is killed by
// SQLite's own thread as it writes the given row, inside that row's transaction.
TEST_F(RyxDatabaseTest, CrashHelperIsKilledInsideABatch) {
    const char* folder = std::getenv("RYX_DB_BURST_FOLDER");
    if (!folder) GTEST_SKIP() << "run by the crash test only";
    std::mt19937 random(static_cast<unsigned>(std::atoi(std::getenv("RYX_DB_BURST_SEED"))));
    awaitTheKill(std::atoi(std::getenv("RYX_DB_BURST_KILL_AT")), folder, folder_);
    declare(kCrashMarkup);
    load();
    RyxDatabase& db = RyxDatabase::instance();
    for (int n = 0; n < kBurstStreamLength;) {
        const int burst = std::uniform_int_distribution<int>(1, 40)(random);
        for (int i = 0; i < burst && n < kBurstStreamLength; ++i, ++n) {
            db.handleCommand("entry.create", "n=" + std::to_string(n) + ",label=" + std::string(32, 'a' + n % 26), {},
                             {});
            base::spawn(reportCommitted(RyxDatabase::shared(), n), "crash report");
        }
        if (random() % 2 == 0) settle();
        else base::Loop::runPending();
    }
    settle();
}

TEST_F(RyxDatabaseTest, AWriterKilledInsideABatchKeepsEveryWriteItConfirmedAndNoneOfTheBatch) {
    std::mt19937 random(20261219);
    bool lostABatchMate = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int killAt = std::uniform_int_distribution<int>(2, kBurstStreamLength)(random);
        const std::filesystem::path folder = folder_ / ("burst" + std::to_string(attempt));
        std::filesystem::create_directories(folder);
        const KilledWriter killed =
            runKilledWriter("CrashHelperIsKilledInsideABatch", folder,
                            {{"RYX_DB_BURST_FOLDER", folder.string()},
                             {"RYX_DB_BURST_KILL_AT", std::to_string(killAt)},
                             {"RYX_DB_BURST_SEED", std::to_string(random())}},
                            [this](base::Task<base::ProcessResult> run) { return runTask(std::move(run)); });
        const std::vector<std::string>& rows = killed.rows;
        const int committed = killed.committed;
        // Every write confirmed is in the file; the killed row's transaction is not.
        EXPECT_GE(static_cast<int>(rows.size()), committed + 1) << "killed at row " << killAt;
        EXPECT_LT(static_cast<int>(rows.size()), killAt) << "killed at row " << killAt;
        if (static_cast<int>(rows.size()) < killAt - 1) lostABatchMate = true;
    }
    // Some kill fell after the first row of a transaction of several, which took its mates along.
    EXPECT_TRUE(lostABatchMate);
}

constexpr int kLongBurst = 1500;
constexpr int kLongBursts = 3;

// Run by the overlap crash test as a process of its own: queues long bursts, each in one turn of
// the loop, so that SQLite's thread writes a burst's first rows while the rest are still being
// made. It tells "burst {first row}" before queueing a burst and "queued {last row}" once it has
// queued it all, reports each write once committed, and is killed by SQLite's own thread as it
// writes the given row.
TEST_F(RyxDatabaseTest, CrashHelperIsKilledWhileItsBatchIsMade) {
    const char* folder = std::getenv("RYX_DB_OVERLAP_FOLDER");
    if (!folder) GTEST_SKIP() << "run by the crash test only";
    awaitTheKill(std::atoi(std::getenv("RYX_DB_OVERLAP_KILL_AT")), folder, folder_);
    declare(kCrashMarkup);
    load();
    RyxDatabase& db = RyxDatabase::instance();
    for (int n = 0; n < kLongBurst * kLongBursts;) {
        tell("burst " + std::to_string(n));
        for (int i = 0; i < kLongBurst; ++i, ++n) {
            db.handleCommand("entry.create", "n=" + std::to_string(n) + ",label=" + std::string(32, 'a' + n % 26), {},
                             {});
            base::spawn(reportCommitted(RyxDatabase::shared(), n), "crash report");
        }
        tell("queued " + std::to_string(n - 1));
        settle();
    }
    settle();
}

TEST_F(RyxDatabaseTest, AWriterKilledWhileItsBatchIsMadeKeepsEveryWriteItConfirmedAndOnlyWholeBatches) {
    std::mt19937 random(20261220);
    bool killedWhileQueueing = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int killAt = std::uniform_int_distribution<int>(2, kLongBurst * kLongBursts)(random);
        const std::filesystem::path folder = folder_ / ("overlap" + std::to_string(attempt));
        std::filesystem::create_directories(folder);
        const KilledWriter killed = runKilledWriter(
            "CrashHelperIsKilledWhileItsBatchIsMade", folder,
            {{"RYX_DB_OVERLAP_FOLDER", folder.string()}, {"RYX_DB_OVERLAP_KILL_AT", std::to_string(killAt)}},
            [this](base::Task<base::ProcessResult> run) { return runTask(std::move(run)); });
        std::set<int> firstRows;
        int queued = -1;
        std::istringstream lines(killed.output);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("burst ")) firstRows.insert(std::stoi(line.substr(6)));
            if (line.starts_with("queued ")) queued = std::max(queued, std::stoi(line.substr(7)));
        }
        const int rows = static_cast<int>(killed.rows.size());
        // Every write confirmed is in the file, and the killed row's batch is not, not even the
        // rows its thread had written before the kill.
        EXPECT_GE(rows, killed.committed + 1) << "killed at row " << killAt;
        EXPECT_LT(rows, killAt) << "killed at row " << killAt;
        EXPECT_TRUE(firstRows.count(rows)) << rows << " rows, killed at row " << killAt;
        if (queued < killAt - 1) killedWhileQueueing = true;
    }
    // Some kill fell while the loop was still making the killed row's batch.
    EXPECT_TRUE(killedWhileQueueing);
}

TEST_F(RyxDatabaseTest, ATodoAppRendersItsSeedRowsCountAndAggregate) {
    const std::filesystem::path app = folder_ / "todo";
    std::filesystem::create_directories(app);
    ASSERT_TRUE(base::writeFile(app / "main.ryx", R"(<app>
  <database>
    <model name="todo">
      <field name="title"/>
      <field name="qty" type="int"/>
      <sum name="total" of="qty"/>
      <seed>title,qty
Milk,2
Bread,3</seed>
    </model>
  </database>
  <screen><main>
    <text>Count: @{$db.todo.count}</text>
    <text>Total: @{$db.todo.total}</text>
    <@foreach in="todo" as="t"><text>Item @{$t.title}</text></@foreach>
  </main></screen>
</app>)"));
    const std::filesystem::path renderer = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ryx-render";
    base::ProcessResult result = runTask(base::runProcess(
        {renderer.string(), app.string(), (folder_ / "todo.png").string(), "--dump", "--advance", "10"}));
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    for (const char* text : {"\"Count: 2\"", "\"Total: 5\"", "\"Item Milk\"", "\"Item Bread\""})
        EXPECT_NE(result.output.find(text), std::string::npos) << text << " in\n" << result.output;
    EXPECT_EQ(result.output.find("Database load failed"), std::string::npos) << result.output;
}

} // namespace
} // namespace talvoapps
