/*
 * Keeps a drawing in an SQLite file: its document row, the current tiles as PNGs, the event log,
 * and the tiles before and after a step for undo and redo. DrawStore, on the loop thread, turns
 * calls into messages; DrawStoreHandler, on the store's own thread, owns the connection and runs
 * them in the order queued. A commit or a restore changes the tiles and the document's head in one
 * transaction and updates head_ after it. Opening a file that is already open gives the same
 * store, and a file whose last store is still finishing is opened after that.
 */
#include "talvoapps/src/drawing/store/draw_store.h"

#include "talvoapps/src/controls/database/sqlite_ryx_store.h"
#include "talvoapps/src/drawing/raster/draw_pixels.h"
#include "talvoapps/src/drawing/raster/draw_raster.h"

#include "base/error.h"
#include "base/json.h"
#include "base/log.h"
#include "base/loop.h"
#include "base/worker.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace talvoapps {

namespace {

// The create statements are also how a file is recognised: open() compares them letter for letter
// with the text in sqlite_master. Changing even the spacing inside one would make existing files
// be refused. The check on id allows a single document row.
constexpr const char* kCreateDocument = "CREATE TABLE IF NOT EXISTS document(\n"
                                        "      id INTEGER PRIMARY KEY CHECK (id = 1),\n"
                                        "      format INTEGER NOT NULL,\n"
                                        "      w INTEGER NOT NULL, h INTEGER NOT NULL,\n"
                                        "      layers TEXT NOT NULL, settings TEXT NOT NULL,\n"
                                        "      active INTEGER NOT NULL, head_seq INTEGER NOT NULL,\n"
                                        "      created_ms INTEGER NOT NULL, updated_ms INTEGER NOT NULL)";
// A null png stands for a fully transparent tile. rev is the seq of the event that wrote the tile,
// or the head a restore moved to.
constexpr const char* kCreateTiles = "CREATE TABLE IF NOT EXISTS tiles(\n"
                                     "      layer INTEGER NOT NULL, tx INTEGER NOT NULL, ty INTEGER NOT NULL,\n"
                                     "      rev INTEGER NOT NULL, png BLOB,\n"
                                     "      PRIMARY KEY (layer, tx, ty))";
// AUTOINCREMENT keeps SQLite from giving a deleted event's seq to a later event, so leftover
// references to a dropped step cannot point at a new one. It also makes SQLite add the
// sqlite_sequence table that open() leaves out of its check.
constexpr const char* kCreateEvents = "CREATE TABLE IF NOT EXISTS events(\n"
                                      "      seq INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                      "      t_ms INTEGER NOT NULL, kind TEXT NOT NULL, layer INTEGER,\n"
                                      "      payload TEXT NOT NULL, box TEXT)";
// Tiles as they stood before event seq, copied back to step backwards; the `after` table holds the
// tiles to copy when stepping forwards again. Null pngs are kept in both, because they mean that
// the tile must become transparent.
constexpr const char* kCreateUndo =
    "CREATE TABLE IF NOT EXISTS undo(\n"
    "      seq INTEGER NOT NULL, layer INTEGER NOT NULL, tx INTEGER NOT NULL, ty INTEGER NOT NULL,\n"
    "      png BLOB, PRIMARY KEY (seq, layer, tx, ty))";
constexpr const char* kCreateAfter =
    "CREATE TABLE IF NOT EXISTS after(\n"
    "      seq INTEGER NOT NULL, layer INTEGER NOT NULL, tx INTEGER NOT NULL, ty INTEGER NOT NULL,\n"
    "      png BLOB, PRIMARY KEY (seq, layer, tx, ty))";

/// The statement as SQLite keeps it in sqlite_master: "IF NOT EXISTS" is not kept.
std::string keptForm(std::string_view create) {
    std::string text(create);
    const std::string marker = "IF NOT EXISTS ";
    if (std::size_t at = text.find(marker); at != std::string::npos) text.erase(at, marker.size());
    return text;
}

// ---- The store's thread: one connection, statements with bound values only.

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    Statement(sqlite3* db, std::string_view sql) {
        if (sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
            throw base::Exception(std::string(sqlite3_errmsg(db)));
    }
    ~Statement() { sqlite3_finalize(stmt); }
    // The destructor finalizes stmt, so a copy would finalize it a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Positions count from 1, as in SQLite. SQLITE_TRANSIENT makes SQLite copy the text during the
    // call, so the value need not outlive it. What is not null, a number or a bool is bound as
    // text; picture bytes go through bindBlob.
    void bind(int at, const base::Value& value) {
        if (value.isNone()) sqlite3_bind_null(stmt, at);
        else if (value.isInt() || value.isBool())
            sqlite3_bind_int64(stmt, at, value.isBool() ? value.asBool() : value.asInt());
        else if (value.isDouble()) sqlite3_bind_double(stmt, at, value.asDouble());
        else sqlite3_bind_text(stmt, at, value.asString().data(), int(value.asString().size()), SQLITE_TRANSIENT);
    }
    void bindBlob(int at, const std::optional<std::string>& bytes) {
        if (!bytes) sqlite3_bind_null(stmt, at);
        else sqlite3_bind_blob(stmt, at, bytes->data(), int(bytes->size()), SQLITE_TRANSIENT);
    }
    /// Steps once: true with a row, false when done.
    bool step(sqlite3* db) {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw base::Exception(std::string(sqlite3_errmsg(db)));
    }
    // Runs to the end, then resets and clears the bindings, so that the same statement can be
    // bound again for the next row of a loop and no value carries over.
    void run(sqlite3* db) {
        while (step(db)) {}
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
    // SQLite lets a column hold another type than it declares and converts silently on reading, so
    // the stored type is checked first and a mismatch throws.
    std::int64_t integer(int column, std::string_view what) const {
        if (sqlite3_column_type(stmt, column) != SQLITE_INTEGER)
            throw base::Exception("the column " + std::string(what) + " is not an integer");
        return sqlite3_column_int64(stmt, column);
    }
    std::optional<std::int64_t> optionalInteger(int column, std::string_view what) const {
        if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
        return integer(column, what);
    }
    std::string text(int column, std::string_view what) const {
        if (sqlite3_column_type(stmt, column) != SQLITE_TEXT)
            throw base::Exception("the column " + std::string(what) + " is not a text");
        // Asked for before the byte count, which then refers to the UTF-8 text just fetched.
        const auto* data = sqlite3_column_text(stmt, column);
        return std::string(reinterpret_cast<const char*>(data), std::size_t(sqlite3_column_bytes(stmt, column)));
    }
    // Null comes back as a none value. Text is accepted as well and gives its bytes, which
    // events() uses to read the nullable box column.
    base::Value blob(int column) const {
        if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return {};
        const void* data = sqlite3_column_blob(stmt, column);
        return base::Value(
            std::string(static_cast<const char*>(data), std::size_t(sqlite3_column_bytes(stmt, column))));
    }
};

// Used on the store's thread alone, so its connection, head and tokens need no lock. An exception
// thrown from a call leaves the connection open for the next one, except when open() itself fails.
class DrawStoreHandler final : public base::WorkerHandler {
public:
    ~DrawStoreHandler() override { close(); }

    base::Value handle(const base::Value& m) override {
        const std::string op = m.get("op").asString();
        if (op == "open") return open(m.get("path").asString());
        // `open` has to come first; after a failed open db_ is null again, so the calls queued
        // behind it fail here.
        if (!db_) throw base::Exception("the store is not open");
        if (op == "saveMeta") return saveMeta(m);
        if (op == "meta") return meta();
        if (op == "commit") return commit(m);
        if (op == "undoable") return undoable();
        if (op == "events") return events(m.get("after").asInt());
        // Null pictures are left out here, since a tile that is absent is transparent anyway. The
        // undo and after reads below keep them, because there a null tells the reader to clear the
        // tile.
        if (op == "tiles") return tileRows("SELECT layer, tx, ty, png FROM tiles WHERE png IS NOT NULL", {});
        if (op == "undoTiles") return tileRows("SELECT layer, tx, ty, png FROM undo WHERE seq = ?", m.get("seq"));
        if (op == "afterTiles") return tileRows("SELECT layer, tx, ty, png FROM after WHERE seq = ?", m.get("seq"));
        if (op == "restore") return restore(m);
        // Does nothing; its answer shows that the calls queued before it have run.
        if (op == "flush") return {};
        throw base::Exception("unknown store call " + op);
    }

    void dispose() override { close(); }
    bool freshReplies() const override { return true; }

private:
    // Both dispose() and the destructor come here; nulling db_ makes the second call do nothing.
    void close() {
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    void exec(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            // The text is copied before SQLite's buffer is freed.
            std::string text = message ? message : sqlite3_errmsg(db_);
            sqlite3_free(message);
            throw base::Exception(text);
        }
    }

    base::Value open(const std::string& path) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            // SQLite usually hands back a connection even when opening fails. It carries the error
            // message and still has to be closed.
            std::string message = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close_v2(db);
            throw base::Exception(message);
        }
        // Set before the checks, so that exec() can use it and the catch below closes it.
        db_ = db;
        // A lock held by another connection is waited for up to 2000 milliseconds before a
        // statement fails.
        sqlite3_busy_timeout(db_, 2000);
        try {
            // A file that holds tables of another kind is refused before anything is written to it.
            Statement tables(db_, "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name <> "
                                  "'sqlite_sequence'");
            std::map<std::string, std::string> found;
            while (tables.step(db_)) found[tables.text(0, "name")] = tables.text(1, "sql");
            static const std::map<std::string, std::string> kOurs = {{"document", keptForm(kCreateDocument)},
                                                                     {"tiles", keptForm(kCreateTiles)},
                                                                     {"events", keptForm(kCreateEvents)},
                                                                     {"undo", keptForm(kCreateUndo)},
                                                                     {"after", keptForm(kCreateAfter)}};
            // A new file has no tables and passes, and so does one with just some of ours: the
            // schema loop creates the rest. One unknown table name, or one definition that
            // differs, refuses the file.
            for (const auto& [name, sql] : found) {
                auto ours = kOurs.find(name);
                if (ours == kOurs.end() || ours->second != sql)
                    throw base::Exception("the file holds another kind of database (table " + name + ")");
            }
            exec("PRAGMA journal_mode=WAL");
            exec("PRAGMA synchronous=NORMAL");
            for (const std::string& create : DrawStore::schema()) exec(create.c_str());
            // A file without a document row leaves head_ at 0.
            Statement head(db_, "SELECT head_seq FROM document WHERE id = 1");
            if (head.step(db_) && sqlite3_column_type(head.stmt, 0) == SQLITE_INTEGER)
                head_ = sqlite3_column_int64(head.stmt, 0);
        } catch (...) {
            close();
            throw;
        }
        return {};
    }

    base::Value saveMeta(const base::Value& m) {
        exec("BEGIN");
        try {
            // Takes effect only while there is no row yet, so created_ms keeps the time of the
            // first save. The update that follows writes the other changeable fields in either
            // case.
            Statement insert(db_, "INSERT OR IGNORE INTO document(id, format, w, h, layers, settings, active, "
                                  "head_seq, created_ms, updated_ms) VALUES (1, 3, ?, ?, ?, ?, ?, ?, ?, ?)");
            // The row keeps the head the queue stands on, which a save made between two commits may
            // not know yet.
            base::Value fields = m.deepCopy();
            fields.set("head", head_);
            // In the order of the insert's placeholders. `now` stands twice, for created_ms and
            // updated_ms; the update uses the first seven, where the seventh is updated_ms.
            const char* keys[] = {"w", "h", "layers", "settings", "active", "head", "now", "now"};
            for (int i = 0; i < 8; ++i) insert.bind(i + 1, fields.get(keys[i]));
            insert.run(db_);
            Statement update(db_, "UPDATE document SET w = ?, h = ?, layers = ?, settings = ?, active = ?, "
                                  "head_seq = ?, updated_ms = ? WHERE id = 1");
            for (int i = 0; i < 7; ++i) update.bind(i + 1, fields.get(keys[i]));
            update.run(db_);
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        return {};
    }

    base::Value meta() {
        Statement read(db_, "SELECT w, h, layers, settings, active, head_seq FROM document WHERE id = 1");
        // No row means that no metadata was ever saved, and the caller gets none rather than an
        // error.
        if (!read.step(db_)) return {};
        return base::Value::map({{"w", read.integer(0, "w")},
                                 {"h", read.integer(1, "h")},
                                 {"layers", read.text(2, "layers")},
                                 {"settings", read.text(3, "settings")},
                                 {"active", read.integer(4, "active")},
                                 {"head", read.integer(5, "head_seq")}});
    }

    /// A lent tile's pixels, read here from the pictures on loan, with the put-back parts laid over
    /// them.
    static DrawArgb lentPixels(const base::Value& tile) {
        int left = int(tile.get("x").asInt()), top = int(tile.get("y").asInt());
        int w = int(tile.get("w").asInt()), h = int(tile.get("h").asInt());
        // A missing loan throws instead of storing a blank, since a null tile would read later as
        // a transparent one. In a commit this fails the whole call.
        auto gone = [] { return base::Exception("the pixels of a tile were gone before they were stored"); };
        DrawArgb out;
        if (tile.get("loan").isInt()) {
            std::optional<DrawArgb> lent =
                DrawPixelLoan::copy(tile.get("loan").asInt(), toolkit::Rect::fromLTWH(left, top, w, h));
            if (!lent) throw gone();
            out = std::move(*lent);
        }
        base::Value putBack = tile.get("putBack");
        // Without parts the lent pixels go out as they are; empty ones, from a null image, end up
        // as a null png.
        if (!putBack.isList() || putBack.size() == 0) return out;
        // Parts need a full tile to be laid over, so a tile without lent pixels starts out
        // transparent.
        if (out.bytes.empty()) {
            out.width = w;
            out.height = h;
            out.bytes.assign(std::size_t(std::max(0, w)) * std::size_t(std::max(0, h)) * 4, '\0');
        }
        for (std::size_t i = 0; i < putBack.size(); ++i) {
            base::Value part = putBack.at(i);
            int x = int(part.get("x").asInt()), y = int(part.get("y").asInt());
            int pw = int(part.get("w").asInt()), ph = int(part.get("h").asInt());
            // A part must lie wholly within the tile; one that sticks out is passed over, not cut.
            // This also keeps the row copies below inside the buffer.
            if (pw <= 0 || ph <= 0 || x < left || y < top || x + pw > left + w || y + ph > top + h) continue;
            std::optional<DrawArgb> source;
            if (part.get("before").isInt()) {
                // fromX and fromY are the document position of the `before` picture's corner. With
                // x = 300 and fromX = 290 the part is read from column 10 of that picture.
                source = DrawPixelLoan::copy(
                    part.get("before").asInt(),
                    toolkit::Rect::fromLTWH(x - part.get("fromX").asInt(), y - part.get("fromY").asInt(), pw, ph));
                if (!source) throw gone();
                if (source->bytes.empty()) continue;
            }
            for (int row = 0; row < ph; ++row) {
                // Turns document coordinates into an offset in the tile. For a 256 wide tile at
                // (256, 0), a part at (300, 10) starts at (10 × 256 + 44) × 4 = 10416. Parts are
                // applied in list order, so a later one wins where two overlap.
                char* to = out.bytes.data() + (std::size_t(y - top + row) * std::size_t(w) + std::size_t(x - left)) * 4;
                if (source)
                    std::memcpy(to, source->bytes.data() + std::size_t(row) * std::size_t(pw) * 4, std::size_t(pw) * 4);
                else std::memset(to, 0, std::size_t(pw) * 4);
            }
        }
        return out;
    }

    /// The tile's PNG: its bytes, or its raw pixels encoded here.
    static std::optional<std::string> pngOf(const base::Value& tile) {
        // A ready PNG wins over lent pixels, and those over raw bytes. Pixel sources are encoded
        // with skipEmpty on, so a fully transparent tile gives none and is stored as null.
        base::Value png = tile.get("png");
        if (png.isString()) return png.asString();
        if (tile.get("loan").isInt() || tile.get("putBack").isList()) return DrawPixels::png(lentPixels(tile), true);
        base::Value raw = tile.get("argb");
        if (!raw.isString() || raw.asString().empty()) return std::nullopt;
        return DrawPixels::png({raw.asString(), int(tile.get("w").asInt()), int(tile.get("h").asInt())}, true);
    }

    // Stores one row a tile through a prepared insert. With `encoded`, entry i is the ready PNG of
    // tile i, so that pixels stored in two tables are encoded once. withRev picks the column
    // order: layer, tx, ty, rev, png for `tiles`, and seq, layer, tx, ty, png for `undo` and
    // `after`. A tile without a layer of its own takes the event's.
    void writeTiles(Statement& into, std::int64_t seq, const base::Value& tiles, std::int64_t eventLayer,
                    std::vector<std::optional<std::string>>* encoded, bool withRev) {
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            base::Value tile = tiles.at(i);
            std::optional<std::string> png = encoded && i < encoded->size() ? (*encoded)[i] : pngOf(tile);
            base::Value layer = tile.get("layer");
            std::int64_t l = layer.isInt() ? layer.asInt() : eventLayer;
            if (withRev) {
                into.bind(1, base::Value(l));
                into.bind(2, tile.get("tx"));
                into.bind(3, tile.get("ty"));
                into.bind(4, base::Value(seq));
                into.bindBlob(5, png);
            } else {
                into.bind(1, base::Value(seq));
                into.bind(2, base::Value(l));
                into.bind(3, tile.get("tx"));
                into.bind(4, tile.get("ty"));
                into.bindBlob(5, png);
            }
            into.run(db_);
        }
    }

    base::Value commit(const base::Value& m) {
        bool affectsHead = m.get("affectsHead").asBool(true);
        // Without a head from the caller, the one this queue last reached is used, which takes in
        // commits whose answers the caller has not seen yet.
        std::int64_t head = m.get("head").isInt() ? m.get("head").asInt() : head_;
        base::Value eventLayer = m.get("layer");
        std::int64_t tileLayer = eventLayer.isInt() ? eventLayer.asInt() : 0;
        // Encoding runs before the transaction, so the file is locked only for the writes.
        base::Value writes = m.get("writes");
        std::vector<std::optional<std::string>> writePngs;
        for (std::size_t i = 0; i < writes.size(); ++i) writePngs.push_back(pngOf(writes.at(i)));
        bool afterAreWrites = m.get("afterAreWrites").asBool();
        std::int64_t seq = 0;
        // Takes the write lock at the start, so waiting for another writer happens here and not
        // halfway through the changes.
        exec("BEGIN IMMEDIATE");
        try {
            if (affectsHead) {
                // A new step after undoing makes the steps beyond the head unreachable. With the
                // head at 3, tile-carrying events 4 and 5 are deleted and the new event becomes 6.
                // Events without undo or after tiles stay in the log.
                Statement tail(db_, "SELECT seq FROM events WHERE seq > ? AND (seq IN (SELECT seq FROM undo) OR seq "
                                    "IN (SELECT seq FROM after))");
                tail.bind(1, base::Value(head));
                // Collected first, so that the deletes do not change tables the select is still
                // reading.
                std::vector<std::int64_t> dropped;
                while (tail.step(db_)) dropped.push_back(tail.integer(0, "seq"));
                Statement dropEvent(db_, "DELETE FROM events WHERE seq = ?");
                Statement dropUndo(db_, "DELETE FROM undo WHERE seq = ?");
                Statement dropAfter(db_, "DELETE FROM after WHERE seq = ?");
                for (std::int64_t each : dropped)
                    for (Statement* s : {&dropEvent, &dropUndo, &dropAfter}) {
                        s->bind(1, base::Value(each));
                        s->run(db_);
                    }
            }
            Statement insert(db_, "INSERT INTO events(t_ms, kind, layer, payload, box) VALUES (?, ?, ?, ?, ?)");
            insert.bind(1, m.get("tMs"));
            insert.bind(2, m.get("kind"));
            insert.bind(3, eventLayer);
            insert.bind(4, m.get("payload"));
            insert.bind(5, m.get("box"));
            insert.run(db_);
            // Read before the tile inserts, which would replace the last row id with their own.
            seq = sqlite3_last_insert_rowid(db_);
            Statement tiles(db_, "INSERT OR REPLACE INTO tiles(layer, tx, ty, rev, png) VALUES (?, ?, ?, ?, ?)");
            writeTiles(tiles, seq, writes, tileLayer, &writePngs, true);
            Statement undo(db_, "INSERT OR REPLACE INTO undo(seq, layer, tx, ty, png) VALUES (?, ?, ?, ?, ?)");
            writeTiles(undo, seq, m.get("undo"), tileLayer, nullptr, false);
            Statement after(db_, "INSERT OR REPLACE INTO after(seq, layer, tx, ty, png) VALUES (?, ?, ?, ?, ?)");
            // With afterAreWrites the PNGs written to `tiles` serve as the after tiles too,
            // without being sent or encoded twice.
            if (afterAreWrites) writeTiles(after, seq, writes, tileLayer, &writePngs, false);
            else writeTiles(after, seq, m.get("after"), tileLayer, nullptr, false);
            if (affectsHead) {
                Statement move(db_, "UPDATE document SET head_seq = ?, updated_ms = ? WHERE id = 1");
                move.bind(1, base::Value(seq));
                move.bind(2, m.get("now"));
                move.run(db_);
            }
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        // Changed after COMMIT, so a rolled back commit leaves the head and the tokens as they
        // were.
        if (affectsHead) head_ = seq;
        if (m.get("token").isInt()) tokens_[m.get("token").asInt()] = seq;
        compact();
        return base::Value(seq);
    }

    /// Drops the oldest undoable steps while more than 200 remain or their tiles pass the byte cap.
    /// Only steps that can be dropped count: the after tiles of a migration stay for good.
    void compact() {
        // Sums up undo and after bytes for each seq that has undo rows, oldest first. LENGTH of a
        // null png is null, which SUM ignores, and COALESCE turns a sum over no rows into 0.
        Statement sizes(db_, "SELECT s.seq, "
                             "(SELECT COALESCE(SUM(LENGTH(png)), 0) FROM undo WHERE seq = s.seq) + "
                             "(SELECT COALESCE(SUM(LENGTH(png)), 0) FROM after WHERE seq = s.seq) "
                             "FROM (SELECT DISTINCT seq FROM undo) s ORDER BY s.seq");
        std::vector<std::pair<std::int64_t, std::int64_t>> steps;
        std::int64_t total = 0;
        while (sizes.step(db_)) {
            steps.emplace_back(sizes.integer(0, "seq"), sizes.integer(1, "bytes"));
            total += steps.back().second;
        }
        std::size_t n = steps.size();
        std::size_t drop = 0;
        // Drops from the oldest end. With steps of 3, 4 and 5 bytes and a cap of 8, the total goes
        // 12, 9, 5, so two steps go. A step larger than the cap by itself is dropped even if it is
        // the newest.
        while (drop < steps.size() && (n > std::size_t(DrawStore::kMaxSteps) || total > DrawStore::kMaxBytes)) {
            total -= steps[drop].second;
            --n;
            ++drop;
        }
        if (drop == 0) return;
        exec("BEGIN");
        try {
            // Only the tiles go; the event stays in the log but is no longer listed by undoable().
            Statement dropUndo(db_, "DELETE FROM undo WHERE seq = ?");
            Statement dropAfter(db_, "DELETE FROM after WHERE seq = ?");
            for (std::size_t i = 0; i < drop; ++i)
                for (Statement* s : {&dropUndo, &dropAfter}) {
                    s->bind(1, base::Value(steps[i].first));
                    s->run(db_);
                }
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // A step counts as undoable as long as it has undo rows, so this list shrinks when compact()
    // or a new commit drops steps.
    base::Value undoable() {
        Statement read(db_, "SELECT DISTINCT seq FROM undo ORDER BY seq");
        base::Value seqs = base::Value::list();
        while (read.step(db_)) seqs.push(read.integer(0, "seq"));
        return seqs;
    }

    base::Value events(std::int64_t after) {
        Statement read(db_, "SELECT seq, t_ms, kind, layer, payload, box FROM events WHERE seq > ? ORDER BY seq");
        read.bind(1, base::Value(after));
        base::Value rows = base::Value::list();
        while (read.step(db_)) {
            std::optional<std::int64_t> layer = read.optionalInteger(3, "layer");
            base::Value box = read.blob(5);
            rows.push(base::Value::map({{"seq", read.integer(0, "seq")},
                                        {"tMs", read.integer(1, "t_ms")},
                                        {"kind", read.text(2, "kind")},
                                        {"layer", layer ? base::Value(*layer) : base::Value()},
                                        {"payload", read.text(4, "payload")},
                                        {"box", box}}));
        }
        return rows;
    }

    base::Value tileRows(const char* sql, const base::Value& seq) {
        Statement read(db_, sql);
        // The query for the current tiles has no placeholder and comes with a none value.
        if (!seq.isNone()) read.bind(1, seq);
        base::Value rows = base::Value::list();
        while (read.step(db_))
            rows.push(base::Value::map({{"layer", read.integer(0, "layer")},
                                        {"tx", read.integer(1, "tx")},
                                        {"ty", read.integer(2, "ty")},
                                        {"png", read.blob(3)}}));
        return rows;
    }

    /// A seq, or the seq of the commit that carried the token −value.
    std::int64_t resolve(std::int64_t value) const {
        // Tokens let the caller name a commit before its seq has come back: after a commit with
        // token 7, the value -7 stands for its seq. An unknown token, such as that of a failed
        // commit, gives 0.
        if (value >= 0) return value;
        auto found = tokens_.find(-value);
        return found == tokens_.end() ? 0 : found->second;
    }

    // Steps the document back (undo tiles) or forward (after tiles) by copying the tiles stored
    // for seq over the current ones. To undo event 5 on top of event 4, seq is 5 and head is 4; to
    // redo it, both are 5.
    base::Value restore(const base::Value& m) {
        bool fromUndo = m.get("fromUndo").asBool();
        std::int64_t seq = resolve(m.get("seq").asInt());
        std::int64_t head = resolve(m.get("head").asInt());
        // Nothing was committed under that token, so there is nothing to copy and the head stays.
        if (seq == 0) return {};
        exec("BEGIN IMMEDIATE");
        try {
            // The select is copied inside SQLite, so no PNG is decoded or carried over. Null pngs
            // replace existing tiles as well, which clears them.
            Statement copy(db_, fromUndo ? "INSERT OR REPLACE INTO tiles(layer, tx, ty, rev, png) SELECT layer, tx, "
                                           "ty, ?, png FROM undo WHERE seq = ?"
                                         : "INSERT OR REPLACE INTO tiles(layer, tx, ty, rev, png) SELECT layer, tx, "
                                           "ty, ?, png FROM after WHERE seq = ?");
            copy.bind(1, base::Value(head));
            copy.bind(2, base::Value(seq));
            copy.run(db_);
            Statement move(db_, "UPDATE document SET head_seq = ? WHERE id = 1");
            move.bind(1, base::Value(head));
            move.run(db_);
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        head_ = head;
        return {};
    }

    sqlite3* db_ = nullptr;
    // The head as the queue has left it: every head-moving call passes through here in order, so
    // it is right even while the UI thread still waits for earlier commits' answers.
    std::int64_t head_ = 0;
    // Grows by one entry for each commit that carries a token and lasts as long as the handler.
    std::map<std::int64_t, std::int64_t> tokens_; // commit token → seq
};

// Packs a tile for the store's thread in the form pngOf() and lentPixels() read. Lent pixels cross
// as ticket numbers with the tile's document rectangle, raw pixels as bytes with their size. A
// tile with none of these is sent without a picture and is stored as null.
base::Value tileValue(const DrawTile& tile) {
    base::Value value = base::Value::map({{"tx", tile.tx}, {"ty", tile.ty}});
    if (tile.layer) value.set("layer", *tile.layer);
    if (tile.png) value.set("png", *tile.png);
    if (tile.loan || !tile.putBack.empty()) {
        if (tile.loan) value.set("loan", tile.loan->ticket());
        value.set("x", std::int64_t(std::lround(tile.rect.left)));
        value.set("y", std::int64_t(std::lround(tile.rect.top)));
        value.set("w", std::int64_t(std::lround(tile.rect.width())));
        value.set("h", std::int64_t(std::lround(tile.rect.height())));
        base::ValueList parts;
        for (const DrawTilePutBack& part : tile.putBack) {
            base::Value each = base::Value::map({{"x", part.x},
                                                 {"y", part.y},
                                                 {"w", part.w},
                                                 {"h", part.h},
                                                 {"fromX", part.fromX},
                                                 {"fromY", part.fromY}});
            if (part.before) each.set("before", part.before->ticket());
            parts.push_back(std::move(each));
        }
        if (!parts.empty()) value.set("putBack", base::Value::list(std::move(parts)));
    } else if (!tile.argb.empty()) {
        value.set("argb", tile.argb);
        value.set("w", tile.width);
        value.set("h", tile.height);
    }
    return value;
}

/// The loans that tiles name, kept until the store has read them.
std::shared_ptr<const void> lentIn(std::initializer_list<const std::vector<DrawTile>*> lists) {
    auto loans = std::make_shared<std::vector<std::shared_ptr<const DrawPixelLoan>>>();
    for (const std::vector<DrawTile>* tiles : lists)
        for (const DrawTile& tile : *tiles) {
            // Tiles from one lendTiles() call share a loan and stand next to each other, so
            // comparing with the last entry avoids most repeats. A repeat that remains just holds
            // the loan twice.
            if (tile.loan && (loans->empty() || loans->back() != tile.loan)) loans->push_back(tile.loan);
            for (const DrawTilePutBack& part : tile.putBack)
                if (part.before) loans->push_back(part.before);
        }
    if (loans->empty()) return nullptr;
    return loans;
}

base::Value tileList(const std::vector<DrawTile>& tiles) {
    base::ValueList list;
    list.reserve(tiles.size());
    for (const DrawTile& tile : tiles) list.push_back(tileValue(tile));
    return base::Value::list(std::move(list));
}

std::vector<DrawTile> tilesOf(const base::Value& rows) {
    std::vector<DrawTile> tiles;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        base::Value row = rows.at(i);
        DrawTile tile;
        tile.tx = int(row.get("tx").asInt());
        tile.ty = int(row.get("ty").asInt());
        // Clamped before narrowing, so that a huge stored layer cannot wrap into a valid one:
        // 5000000000 becomes 1048576.
        tile.layer = int(std::clamp<std::int64_t>(row.get("layer").asInt(), -1, 1 << 20));
        if (row.get("png").isString()) tile.png = row.get("png").asString();
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

/// Stores let go whose last calls still run, by file: how many, and the opens waiting for them.
/// Only the loop thread touches it.
struct Retiring {
    int count = 0;
    // Completed together when count falls to 0.
    std::vector<base::Completer<>> waiters;
};

std::map<std::string, Retiring>& retiringStores() {
    static auto* stores = new std::map<std::string, Retiring>();
    return *stores;
}

/// The stores open now, by file: a second open of a file answers the store already open, so every
/// call to one file goes through one queue in the order made, whoever holds it.
std::map<std::string, std::weak_ptr<DrawStore>>& liveStores() {
    static auto* stores = new std::map<std::string, std::weak_ptr<DrawStore>>();
    return *stores;
}

std::int64_t epochMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

/// Copies the tile's pixels (or transparency) into `target` at its rectangle.
bool placeTile(toolkit::Image& target, const DrawTile& tile, int width, int height) {
    // Multiplied as doubles, so a large tile index cannot overflow an int before it is compared
    // with the document's size.
    if (tile.tx < 0 || tile.ty < 0 || tile.tx * double(DrawStore::kTileSize) >= width ||
        tile.ty * double(DrawStore::kTileSize) >= height)
        return false;
    toolkit::Rect rect = DrawStore::tileRect(tile.tx, tile.ty, width, height);
    int x0 = int(rect.left), y0 = int(rect.top), w = int(rect.width()), h = int(rect.height());
    RasterImage decoded;
    if (tile.png) {
        // The picture must have exactly the size of the tile's rectangle, which is smaller at the
        // right and bottom edges. That makes the row copies below stay within both images.
        base::Result<RasterImage> image = DrawPixels::decodePng(*tile.png, w, h, true);
        if (!image) return false;
        decoded = std::move(*image);
    }
    std::uint8_t* dst = target.data();
    int stride = target.stride();
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = dst + std::size_t(y0 + y) * std::size_t(stride) + std::size_t(x0) * 4;
        // A tile without a picture clears its rectangle; patchTiles() relies on this to undo paint
        // on a spot that was empty before.
        if (decoded)
            std::memcpy(row, decoded->data() + std::size_t(y) * std::size_t(decoded->stride()), std::size_t(w) * 4);
        else std::memset(row, 0, std::size_t(w) * 4);
    }
    return true;
}

} // namespace

const std::vector<std::string>& DrawStore::schema() {
    static const std::vector<std::string> kSchema = {kCreateDocument, kCreateTiles, kCreateEvents, kCreateUndo,
                                                     kCreateAfter};
    return kSchema;
}

DrawStore::DrawStore(std::filesystem::path file, std::unique_ptr<base::Worker> worker)
    : file_(std::move(file)), worker_(std::move(worker)) {}

DrawStore::~DrawStore() {
    // The weak entry has expired by the time the last handle's store is destroyed. An entry that
    // still names a living store is left in place.
    if (auto live = liveStores().find(file_.string()); live != liveStores().end() && live->second.expired())
        liveStores().erase(live);
    if (!worker_) return;
    // The calls still queued run to their end first: the thread retires after a last empty call,
    // and is let go from the loop once that call has been answered. Until then an open of the same
    // file waits, so that it reads what those calls wrote.
    std::shared_ptr<base::Worker> retiring(std::move(worker_));
    std::string key = file_.string();
    // Raised before the flush is queued, so an open made from now on finds the file retiring and
    // waits.
    ++retiringStores()[key].count;
    retiring->request(base::Value::map({{"op", "flush"}}), [retiring, key](base::Result<base::Value>) {
        // The posted function holds the worker handle beyond this callback, so the worker is
        // stopped from the loop and not from inside its own reply.
        base::Loop::post([retiring] { retiring->stopWithoutWaiting(); });
        auto found = retiringStores().find(key);
        if (found == retiringStores().end() || --found->second.count > 0) return;
        // The waiters are taken out and the entry erased before they are completed, because a
        // resumed open looks in this map again and would otherwise wait once more.
        std::vector<base::Completer<>> waiters = std::move(found->second.waiters);
        retiringStores().erase(found);
        for (const base::Completer<>& waiter : waiters) waiter.complete();
    });
}

// Three cases, in this order: a living store is shared, a retiring file is waited for, and
// otherwise a new thread and store are made. The messages are queued before returning, except when
// waiting.
base::Task<std::shared_ptr<DrawStore>> DrawStore::open(std::filesystem::path file) {
    if (auto live = liveStores().find(file.string()); live != liveStores().end()) {
        if (std::shared_ptr<DrawStore> store = live->second.lock()) {
            // Answered once the store's own open (and every call before) has run: a failed open
            // fails this one too.
            base::Task<base::Value> queued = store->job(base::Value::map({{"op", "flush"}}));
            return openedStore(std::move(store), std::move(queued));
        }
    }
    if (auto found = retiringStores().find(file.string()); found != retiringStores().end()) {
        base::Completer<> retired;
        found->second.waiters.push_back(retired);
        return openAfter(retired.task(), std::move(file));
    }
    SqliteRyxStore::useDesktopSqlite();
    std::unique_ptr<base::Worker> worker =
        base::Worker::start("draw-store", [] { return std::make_unique<DrawStoreHandler>(); });
    std::shared_ptr<DrawStore> store(new DrawStore(file, std::move(worker)));
    // Registered before the open has been answered, so a second open made meanwhile joins this
    // store instead of starting another connection.
    liveStores()[file.string()] = store;
    base::Task<base::Value> opened = store->job(base::Value::map({{"op", "open"}, {"path", file.string()}}));
    return openedStore(std::move(store), std::move(opened));
}

base::Task<std::shared_ptr<DrawStore>> DrawStore::openAfter(base::Task<void> retired, std::filesystem::path file) {
    co_await std::move(retired);
    // Goes through open() again because several waiters may resume: the first makes the store and
    // the others then find it alive.
    std::shared_ptr<DrawStore> store = co_await open(std::move(file));
    co_return store;
}

// The coroutine's frame holds the store while the open runs. If the open fails, the exception
// leaves here and this handle is dropped with it.
base::Task<std::shared_ptr<DrawStore>> DrawStore::openedStore(std::shared_ptr<DrawStore> store,
                                                              base::Task<base::Value> opened) {
    co_await std::move(opened);
    co_return store;
}

// `keep` holds what the message names by number, such as loans, until the reply is back.
base::Task<base::Value> DrawStore::job(base::Value message, std::shared_ptr<const void> keep) {
    return askWorker(*worker_, std::move(message), std::move(keep));
}

// Layers and settings are stored as JSON text. The head sent along is replaced on the store's
// thread by its own head_, so an out-of-date headSeq cannot move the document back.
base::Task<void> DrawStore::saveMeta(DrawStoreMeta meta) {
    base::ValueList layers;
    for (const base::ValueMap& each : meta.layers) layers.push_back(base::Value::map(each));
    base::Task<base::Value> queued =
        job(base::Value::map({{"op", "saveMeta"},
                              {"w", meta.w},
                              {"h", meta.h},
                              {"layers", base::dumpJson(base::Value::list(layers))},
                              {"settings", base::dumpJson(base::Value::map(meta.settings))},
                              {"active", meta.active},
                              {"head", meta.headSeq},
                              {"now", epochMs()}}));
    // The job is already queued at this point; the coroutine merely waits and drops the answer. It
    // takes the task as a parameter rather than a capture, because the lambda object is gone after
    // this statement.
    return [](base::Task<base::Value> pending) -> base::Task<void> { co_await std::move(pending); }(std::move(queued));
}

base::Task<std::optional<DrawStoreMeta>> DrawStore::meta() { return metaOf(job(base::Value::map({{"op", "meta"}}))); }

// No row gives none. Layers that are not a list of maps, or settings that are not a map, throw, so
// a damaged row is not mistaken for an empty document.
base::Task<std::optional<DrawStoreMeta>> DrawStore::metaOf(base::Task<base::Value> reply) {
    base::Value row = co_await std::move(reply);
    if (row.isNone()) co_return std::nullopt;
    DrawStoreMeta meta;
    meta.w = int(row.get("w").asInt());
    meta.h = int(row.get("h").asInt());
    meta.active = int(row.get("active").asInt());
    meta.headSeq = row.get("head").asInt();
    base::Result<base::Value> layers = base::parseJson(row.get("layers").asString());
    if (!layers || !layers->isList()) throw base::Exception("the document row's layers are not a list");
    for (std::size_t i = 0; i < layers->size(); ++i) {
        base::Value each = layers->at(i);
        if (!each.isMap()) throw base::Exception("the document row's layers are not a list of maps");
        meta.layers.push_back(*each.asMap());
    }
    base::Result<base::Value> settings = base::parseJson(row.get("settings").asString());
    if (!settings || !settings->isMap()) throw base::Exception("the document row's settings are not a map");
    meta.settings = *settings->asMap();
    co_return meta;
}

// Queues the event and its tiles as one message, so they are stored together or not at all. An
// absent head leaves the choice to the store's thread, and a token lets restoreTiles() name this
// commit before its seq is known. The answer is the new event's seq.
base::Task<std::int64_t> DrawStore::commitEvent(DrawStoreEvent event, std::vector<DrawTile> after,
                                                std::vector<DrawTile> undo, std::optional<std::int64_t> head,
                                                std::vector<DrawTile> writes, bool affectsHead, bool afterAreWrites,
                                                std::optional<std::int64_t> token) {
    // Stays none, and so null in the table, when the event has no box.
    base::Value box;
    if (event.box) {
        base::ValueList numbers;
        for (double each : *event.box) numbers.push_back(base::Value(each));
        box = base::dumpJson(base::Value::list(std::move(numbers)));
    }
    base::Task<base::Value> queued =
        job(base::Value::map({{"op", "commit"},
                              {"tMs", event.tMs},
                              {"kind", event.kind},
                              {"layer", event.layer ? base::Value(*event.layer) : base::Value()},
                              {"payload", base::dumpJson(base::Value::map(event.payload))},
                              {"box", box},
                              {"head", head ? base::Value(*head) : base::Value()},
                              {"affectsHead", affectsHead},
                              {"afterAreWrites", afterAreWrites},
                              {"token", token ? base::Value(*token) : base::Value()},
                              {"now", epochMs()},
                              {"writes", tileList(writes)},
                              {"undo", tileList(undo)},
                              {"after", tileList(after)}}),
            lentIn({&writes, &undo, &after}));
    return [](base::Task<base::Value> pending) -> base::Task<std::int64_t> {
        base::Value seq = co_await std::move(pending);
        co_return seq.asInt();
    }(std::move(queued));
}

base::Task<std::vector<std::int64_t>> DrawStore::undoableSeqs() {
    return seqsOf(job(base::Value::map({{"op", "undoable"}})));
}

base::Task<std::vector<std::int64_t>> DrawStore::seqsOf(base::Task<base::Value> reply) {
    base::Value seqs = co_await std::move(reply);
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < seqs.size(); ++i) out.push_back(seqs.at(i).asInt());
    co_return out;
}

base::Task<std::vector<DrawStoreEvent>> DrawStore::events(std::int64_t afterSeq) {
    return eventsOf(job(base::Value::map({{"op", "events"}, {"after", afterSeq}})));
}

// Parses the JSON columns back into events in seq order. One malformed payload or box fails the
// whole read instead of leaving a gap in the history.
base::Task<std::vector<DrawStoreEvent>> DrawStore::eventsOf(base::Task<base::Value> reply) {
    base::Value rows = co_await std::move(reply);
    std::vector<DrawStoreEvent> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        base::Value row = rows.at(i);
        DrawStoreEvent event;
        event.seq = row.get("seq").asInt();
        event.tMs = row.get("tMs").asInt();
        event.kind = row.get("kind").asString();
        if (row.get("layer").isInt()) event.layer = int(row.get("layer").asInt());
        base::Result<base::Value> payload = base::parseJson(row.get("payload").asString());
        if (!payload || !payload->isMap()) throw base::Exception("an event's payload is not a JSON object");
        event.payload = *payload->asMap();
        if (row.get("box").isString()) {
            base::Result<base::Value> box = base::parseJson(row.get("box").asString());
            if (!box || !box->isList()) throw base::Exception("an event's box is not a list");
            std::vector<double> numbers;
            for (std::size_t k = 0; k < box->size(); ++k) {
                if (!box->at(k).isNumber()) throw base::Exception("an event's box is not a list of numbers");
                numbers.push_back(box->at(k).asDouble());
            }
            event.box = std::move(numbers);
        }
        out.push_back(std::move(event));
    }
    co_return out;
}

base::Task<std::map<int, std::vector<DrawTile>>> DrawStore::tiles() {
    return byLayerOf(job(base::Value::map({{"op", "tiles"}})));
}

// Groups the rows by layer; layers without a stored picture have no entry in the map.
base::Task<std::map<int, std::vector<DrawTile>>> DrawStore::byLayerOf(base::Task<base::Value> reply) {
    base::Value rows = co_await std::move(reply);
    std::map<int, std::vector<DrawTile>> byLayer;
    for (DrawTile& tile : tilesOf(rows)) byLayer[tile.layer.value_or(0)].push_back(std::move(tile));
    co_return byLayer;
}

base::Task<std::vector<DrawTile>> DrawStore::undoTiles(std::int64_t seq) {
    return tileListOf(job(base::Value::map({{"op", "undoTiles"}, {"seq", seq}})));
}

base::Task<std::vector<DrawTile>> DrawStore::afterTiles(std::int64_t seq) {
    return tileListOf(job(base::Value::map({{"op", "afterTiles"}, {"seq", seq}})));
}

base::Task<std::vector<DrawTile>> DrawStore::tileListOf(base::Task<base::Value> reply) {
    base::Value rows = co_await std::move(reply);
    co_return tilesOf(rows);
}

// seq and head may each be the negated token of a commit that is still queued. The store's thread
// resolves them when it gets to this call, by which time the earlier commit has run.
base::Task<void> DrawStore::restoreTiles(std::int64_t seq, bool fromUndo, std::int64_t head) {
    base::Task<base::Value> queued =
        job(base::Value::map({{"op", "restore"}, {"seq", seq}, {"fromUndo", fromUndo}, {"head", head}}));
    return [](base::Task<base::Value> pending) -> base::Task<void> { co_await std::move(pending); }(std::move(queued));
}

// Completes once the calls queued before it have run on the store's thread.
base::Task<void> DrawStore::flush() {
    base::Task<base::Value> queued = job(base::Value::map({{"op", "flush"}}));
    return [](base::Task<base::Value> pending) -> base::Task<void> { co_await std::move(pending); }(std::move(queued));
}

// Tiles at the right and bottom are cut to the document. With tiles of 256 pixels and a width of
// 1000, tx = 3 spans 768 to 1000 and is 232 wide. tx and ty are not checked here.
toolkit::Rect DrawStore::tileRect(int tx, int ty, int width, int height) {
    double left = double(tx) * kTileSize;
    double top = double(ty) * kTileSize;
    return {left, top, std::min(left + kTileSize, double(width)), std::min(top + kTileSize, double(height))};
}

// Lists tiles row by row for the whole pixels the rect touches inside the document. The far edges
// are exclusive: with tiles of 256 pixels, 250 to 260 touches columns 0 and 1, while 250 to 256
// touches column 0 alone.
std::vector<DrawTileRect> DrawStore::tilesUnder(const toolkit::Rect& rect, int width, int height) {
    toolkit::Rect pixels = DrawRaster::pixelRect(rect, width, height);
    std::vector<DrawTileRect> out;
    if (pixels.isEmpty()) return out;
    for (int ty = int(pixels.top) / kTileSize; double(ty) * kTileSize < pixels.bottom; ++ty)
        for (int tx = int(pixels.left) / kTileSize; double(tx) * kTileSize < pixels.right; ++tx)
            out.push_back({tx, ty, tileRect(tx, ty, width, height)});
    return out;
}

std::vector<DrawTile> DrawStore::lendTiles(const RasterImage& image, const std::vector<DrawTileRect>& rects,
                                           int layer) {
    std::vector<DrawTile> out;
    out.reserve(rects.size());
    // One loan serves all the tiles, and the last tile or message to let go ends it. The image
    // must not be drawn on meanwhile, because its pixels are read later, on the store's thread. A
    // null image gives tiles without pixels, stored as transparent.
    std::shared_ptr<const DrawPixelLoan> loan = image ? std::make_shared<const DrawPixelLoan>(image) : nullptr;
    for (const DrawTileRect& each : rects) {
        DrawTile tile{each.tx, each.ty, layer, std::nullopt, {}, 0, 0, loan, each.rect};
        out.push_back(std::move(tile));
    }
    return out;
}

// Copies the raw pixels right away, so the image may change or go afterwards. The PNG itself is
// made later by pngOf() on the store's thread.
std::vector<DrawTile> DrawStore::encodeTiles(const RasterImage& image, const std::vector<DrawTileRect>& rects,
                                             int layer) {
    std::vector<DrawTile> out;
    out.reserve(rects.size());
    for (const DrawTileRect& each : rects) {
        DrawTile tile{each.tx, each.ty, layer, std::nullopt, {}, 0, 0};
        if (image) {
            DrawArgb argb = DrawPixels::copy(*image, each.rect);
            tile.argb = std::move(argb.bytes);
            tile.width = argb.width;
            tile.height = argb.height;
        }
        out.push_back(std::move(tile));
    }
    return out;
}

// Builds a layer's image from its stored tiles. Null means that no tile had a picture, that none
// could be placed, or that the budget refused the image; places without a tile stay transparent.
RasterImage DrawStore::composeTiles(const std::vector<DrawTile>& tiles, int width, int height) {
    bool any = std::any_of(tiles.begin(), tiles.end(), [](const DrawTile& tile) { return tile.png.has_value(); });
    if (!any) return nullptr;
    std::shared_ptr<toolkit::Image> image = RasterBudget::allocate(width, height);
    if (!image) return nullptr;
    bool placed = false;
    int skipped = 0;
    for (const DrawTile& tile : tiles) {
        // A tile without a picture has nothing to clear in a new image and does not count as
        // skipped.
        if (!tile.png) continue;
        if (placeTile(*image, tile, width, height)) placed = true;
        else ++skipped;
    }
    if (skipped)
        base::log("Draw", "skipped " + std::to_string(skipped) + " stored tiles that are not tiles of this " +
                              std::to_string(width) + " × " + std::to_string(height) + " document");
    image->markDirty();
    return placed ? RasterImage(image) : nullptr;
}

// Lays tiles over a copy, so holders of the old image keep seeing it unchanged. Without tiles the
// same image comes back; null means that the budget or the memory refused the copy.
RasterImage DrawStore::patchTiles(const RasterImage& image, const std::vector<DrawTile>& tiles, int width, int height) {
    if (tiles.empty()) return image;
    std::shared_ptr<toolkit::Image> next = RasterBudget::allocate(width, height);
    if (!next) return nullptr;
    if (image && image->width() == width && image->height() == height) {
        std::memcpy(next->data(), image->data(), std::size_t(image->stride()) * std::size_t(height));
    } else if (image) {
        toolkit::Canvas canvas(*next);
        toolkit::Paint plain;
        plain.filterQuality = toolkit::FilterQuality::none;
        canvas.drawImage(*image, {0, 0}, plain);
    }
    int skipped = 0;
    // Unlike in composeTiles(), tiles without a picture are placed too, because here they clear
    // what the old image shows at that spot.
    for (const DrawTile& tile : tiles)
        if (!placeTile(*next, tile, width, height)) ++skipped;
    if (skipped) base::log("Draw", "skipped " + std::to_string(skipped) + " stored tiles that do not fit the document");
    next->markDirty();
    return next;
}

} // namespace talvoapps
