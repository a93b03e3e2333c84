/*
 * Exercises the store of model files against a temporary folder, a fake desktop and a clock the
 * tests move by hand. The first fixture drives promotion, rollback and expiry directly and reads
 * state.json back from disk to see what was recorded. The second adds a local model service, so a
 * signed manifest is fetched, supplies the digests for downloads, and a finished download becomes
 * the current file that locate returns. Model files are mostly sparse, since the lookups tested
 * here go by name and size.
 */
#include "corvane/services/ai/runtime/model_store.h"

#include "base/crypto.h"
#include "base/files.h"
#include "base/http.h"
#include "base/json.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/fake_desktop.h"
#include "corvane/tests/tools/model_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

// Reaches the store's private steps that only a download or an update run would take.
class ModelStoreProbe {
public:
    static void promote(ModelStore& store, std::string_view role, const ModelEntry& entry) {
        store.promote(role, entry);
    }
};

namespace {

namespace fs = std::filesystem;
using testing::FakeDesktop;
using testing::ScopedEnv;
using testing::TempFolder;

// The default of 100 bytes matches the sparse files the promotion tests create. The digest belongs
// to no real content, so these entries suit promote but not a download.
ModelEntry entry(std::string file, std::string version, std::int64_t bytes = 100) {
    ModelEntry made;
    made.file = std::move(file);
    made.role = "writer";
    made.version = std::move(version);
    made.quant = "q5_k_m";
    made.bytes = bytes;
    made.sha256 = std::string(64, 'b');
    return made;
}

std::vector<std::string> names(const std::vector<ModelFile>& files) {
    std::vector<std::string> out;
    for (const auto& file : files) out.push_back(file.name);
    return out;
}

class ModelStoreTest : public ::testing::Test {
protected:
    ModelStoreTest() { fs::create_directories(models()); }

    // Reads the file rather than asking the store, so the tests see what was really persisted. An
    // unreadable file gives an empty value.
    base::Value stateFile() const {
        auto text = base::readFile(support_ / "models" / "state.json");
        if (!text.ok()) return {};
        return base::parseJson(text.value()).value();
    }
    fs::path models() const { return support_ / "models"; }

    // The order of these members matters: home_ and store_ take their paths from support_, and
    // store_ is given desktop_, so both must exist first.
    TempFolder support_;
    ScopedEnv home_{"HOME", support_.string()};
    FakeDesktop desktop_;
    ModelStore store_{"", support_ / "models", desktop_};
    // The lambda reads now_ at each call, so a test moves the store's time just by adding to now_.
    base::Hook<ModelStore::WallTime()>::Override clock_{ModelStore::wallClock(), [this] { return now_; }};
    ModelStore::WallTime now_ = ModelStore::WallTime(std::chrono::hours(24 * 20000));
};

TEST_F(ModelStoreTest, WritersAreSearchedInTheirOrderAndBySizeOnly) {
    // A chosen variant goes to the front and the others keep their places behind it; without a
    // choice q5 leads and q4 follows.
    store_.chosenVariant = WriterVariant::q4;
    EXPECT_EQ(names(store_.writers()),
              (std::vector<std::string>{"ryx-specialist-w20-q4_k_m.gguf", "ryx-specialist-w20-q5_k_m.gguf",
                                        "ryx-specialist-q8.gguf", "qwen2.5-coder-1.5b-instruct-q4_k_m.gguf"}));
    store_.chosenVariant.reset();
    EXPECT_EQ(names(store_.writers())[0], "ryx-specialist-w20-q5_k_m.gguf");
    EXPECT_EQ(names(store_.writers())[1], "ryx-specialist-w20-q4_k_m.gguf");

    // The installed version comes first.
    ModelStoreProbe::promote(store_, "writer", entry("ryx-w-3.gguf", "3"));
    EXPECT_EQ(names(store_.writers())[0], "ryx-w-3.gguf");

    store_.chosenVariant = WriterVariant::q4;
    // The promoted ryx-w-3.gguf heads the search but was never written to disk, so nothing is
    // found yet.
    EXPECT_FALSE(store_.locate());
    // One byte short of the expected size, the preferred q4 file is passed over for the complete
    // q5. Once it has its full 2497276288 bytes, it wins again.
    testing::writeSparseFile(models() / "ryx-specialist-w20-q4_k_m.gguf", 2497276288 - 1);
    testing::writeSparseFile(models() / "ryx-specialist-w20-q5_k_m.gguf", 2889509248);
    EXPECT_EQ(store_.locate(), (models() / "ryx-specialist-w20-q5_k_m.gguf").string());
    testing::writeSparseFile(models() / "ryx-specialist-w20-q4_k_m.gguf", 2497276288);
    EXPECT_EQ(store_.locate(), (models() / "ryx-specialist-w20-q4_k_m.gguf").string());
    EXPECT_EQ(store_.writerPath(), (models() / "ryx-specialist-w20-q4_k_m.gguf").string());
}

TEST_F(ModelStoreTest, ThePlannerNeedsSixteenGigabytesUnlessChosen) {
    struct Case {
        std::optional<std::int64_t> memory;
        std::optional<bool> choice;
        bool fits;
    };
    // The limit is 16000000000 bytes, inclusive, and unknown memory counts as too little. An
    // explicit choice overrides the memory both ways: true fits even with 1 byte, false refuses
    // even 64 GB.
    for (const Case& c : {Case{15999999999, {}, false}, Case{16000000000, {}, true}, Case{std::nullopt, {}, false},
                          Case{1, true, true}, Case{64000000000, false, false}}) {
        desktop_.memory = c.memory;
        store_.brainChoice = c.choice;
        EXPECT_EQ(base::runTask(store_.brainFits()), c.fits) << c.memory.value_or(-1);
        // Asked after the task has run, this must give the same answer without a task of its own.
        EXPECT_EQ(store_.brainFitsNow(), c.fits);
    }

    int heard = 0;
    auto id = store_.addListener([&] { ++heard; });
    // The last case above ended in "does not fit" and nothing has changed since, so listeners stay
    // quiet. Turning the choice to true flips the answer and calls them once.
    base::runTask(store_.brainFits());
    EXPECT_EQ(heard, 0);
    store_.brainChoice = true;
    base::runTask(store_.brainFits());
    EXPECT_EQ(heard, 1);
    // The listener holds a reference to the local heard, while store_ outlives this test body, so
    // it has to be removed here.
    store_.removeListener(id);

    testing::writeSparseFile(models() / "ryx-brain-q4_k_m.gguf", 5027779488);
    EXPECT_EQ(base::runTask(store_.locateBrain()), (models() / "ryx-brain-q4_k_m.gguf").string());
    // The file is still on disk, but a planner that is not wanted is not located.
    store_.brainChoice = false;
    EXPECT_FALSE(base::runTask(store_.locateBrain()));
}

TEST_F(ModelStoreTest, PromotionsKeepOnePreviousVersionAndRollBackToIt) {
    for (const char* file : {"w1.gguf", "w2.gguf", "w3.gguf"}) testing::writeSparseFile(models() / file, 100);
    ModelStoreProbe::promote(store_, "writer", entry("w1.gguf", "1"));
    // Marks w1 as loaded so that the later promotions have a flag to reset.
    store_.markLoaded("writer");
    ModelStoreProbe::promote(store_, "writer", entry("w2.gguf", "2"));
    ModelStoreProbe::promote(store_, "writer", entry("w3.gguf", "3"));

    base::Value record = stateFile().get("writer");
    EXPECT_EQ(record.get("current").asString(), "w3.gguf");
    EXPECT_EQ(record.get("previous").asString(), "w2.gguf");
    EXPECT_EQ(record.get("previous_version").asString(), "2");
    // The default of true makes a missing key fail too: loaded must be written as false.
    EXPECT_FALSE(record.get("loaded").asBool(true));
    // The third promotion moved w2 into the previous slot and deleted w1, which had held it.
    EXPECT_FALSE(fs::exists(models() / "w1.gguf"));
    EXPECT_TRUE(fs::exists(models() / "w2.gguf"));
    EXPECT_TRUE(store_.canRollBack("writer"));

    // The same file again leaves no previous version.
    ModelStore again{"", models(), desktop_};
    ModelStoreProbe::promote(again, "writer", entry("w1.gguf", "1"));
    ModelStoreProbe::promote(again, "writer", entry("w1.gguf", "1"));
    EXPECT_FALSE(again.canRollBack("writer"));
    ModelStoreProbe::promote(store_, "writer", entry("w3.gguf", "3"));

    ModelStoreProbe::promote(store_, "writer", entry("w4.gguf", "4"));
    fs::remove(models() / "w3.gguf");
    // The whole text is kept so that a refused rollback can be shown to leave the record
    // untouched, not just the current file.
    const std::string before = base::readFile(models() / "state.json").value();
    EXPECT_FALSE(store_.rollback("writer")); // its previous file was deleted by hand
    EXPECT_EQ(base::readFile(models() / "state.json").value(), before);

    // Both files are needed: w3 is what the rollback returns to, and w4 has to exist for its
    // deletion to be seen.
    testing::writeSparseFile(models() / "w3.gguf", 100);
    testing::writeSparseFile(models() / "w4.gguf", 100);
    EXPECT_TRUE(store_.rollback("writer"));
    record = stateFile().get("writer");
    EXPECT_EQ(record.get("current").asString(), "w3.gguf");
    // The version rolled back from is noted under skip, and the restored one counts as loaded at
    // once. The previous slot is now empty, so a second rollback has nothing to return to.
    EXPECT_EQ(record.get("skip").asString(), "w4.gguf");
    EXPECT_TRUE(record.get("loaded").asBool());
    EXPECT_FALSE(fs::exists(models() / "w4.gguf"));
    EXPECT_FALSE(store_.rollback("writer"));
}

TEST_F(ModelStoreTest, APreviousVersionGoesSevenDaysAfterTheFirstLoad) {
    for (const char* file : {"w1.gguf", "w2.gguf"}) testing::writeSparseFile(models() / file, 100);
    ModelStoreProbe::promote(store_, "writer", entry("w1.gguf", "1"));
    ModelStoreProbe::promote(store_, "writer", entry("w2.gguf", "2"));

    now_ += std::chrono::hours(24 * 400); // never loaded: kept however old
    // Run for its clean-up of expired versions; the list it returns is not looked at in this test.
    base::runTask(store_.updates());
    EXPECT_TRUE(store_.canRollBack("writer"));

    // The seven days start at this call, not at the promotion, which by now lies 400 days back.
    store_.markLoaded("writer");
    EXPECT_EQ(stateFile().get("writer").get("loaded_at").asString().back(), 'Z');
    // Seven days are 604800 seconds. At 604799 the old file must still be there, and the one
    // second added next reaches the limit.
    now_ += std::chrono::seconds(604799);
    base::runTask(store_.updates());
    EXPECT_TRUE(fs::exists(models() / "w1.gguf"));
    now_ += std::chrono::seconds(1);
    base::runTask(store_.updates());
    EXPECT_FALSE(fs::exists(models() / "w1.gguf"));
    EXPECT_FALSE(store_.canRollBack("writer"));
    EXPECT_EQ(stateFile().get("writer").get("current").asString(), "w2.gguf");
    EXPECT_TRUE(stateFile().get("writer").get("previous_version").isNone());
}

TEST_F(ModelStoreTest, TheStateFileIsReplacedWholeAndABadOneCountsAsEmpty) {
    ASSERT_TRUE(base::ensureDirectory(models()).ok());
    ASSERT_TRUE(base::writeFile(models() / "state.json", "{not json").ok());
    // Makes the store read the damaged file before anything is promoted; it then carries on with
    // an empty state instead of failing.
    EXPECT_FALSE(store_.locate());
    EXPECT_EQ(store_.state().size(), 0u);

    // A second name for the old file keeps the old bytes: the record was written to a new file
    // and renamed into place, never truncated and rewritten where it stood.
    fs::create_hard_link(models() / "state.json", support_ / "old-state.json");
    ModelStoreProbe::promote(store_, "writer", entry("w1.gguf", "1"));
    EXPECT_EQ(base::readFile(support_ / "old-state.json").value(), "{not json");
    EXPECT_EQ(stateFile().get("writer").get("version").asString(), "1");
}

// Adds a running service to the fixture. service_ comes first because the settings and the address
// of served_ are taken from it; served_ shares its models folder with the inherited store_.
class ModelStoreServiceTest : public ModelStoreTest {
protected:
    testing::ModelService service_;
    base::Hook<ModelServiceSettings>::Override settings_{modelServiceSettings, service_.settings()};
    ModelStore served_{service_.baseUrl(), support_ / "models", desktop_};
};

TEST_F(ModelStoreServiceTest, AManifestIsTakenWhenItVerifiesAndIsNotOlder) {
    // The values are file name, role, version, quant and content, from which the expected digests
    // are worked out; a sixth value, used further down, is the file's own address.
    service_.files = {{"w1.gguf", "writer", "1", "q5_k_m", "writer one"}};
    EXPECT_TRUE(base::runTask(served_.refreshManifest()));
    ASSERT_TRUE(served_.writerEntry());
    EXPECT_EQ(served_.writerEntry()->file, "w1.gguf");
    const std::string stored = base::readFile(models() / "manifest.json").value();
    EXPECT_EQ(stored, service_.envelope());

    fs::create_hard_link(models() / "manifest.json", support_ / "old-manifest.json");
    // One second before the moment accepted below. The refused list must leave the stored copy as
    // it was, while an equal time is still taken: only an older list is turned away.
    service_.issued = "2026-03-01T09:59:59Z";
    service_.files[0].version = "older";
    EXPECT_FALSE(base::runTask(served_.refreshManifest()));
    EXPECT_EQ(base::readFile(models() / "manifest.json").value(), stored);

    service_.issued = "2026-03-01T10:00:00Z";
    service_.files[0].version = "same moment";
    EXPECT_TRUE(base::runTask(served_.refreshManifest()));
    EXPECT_EQ(served_.writerEntry()->version, "same moment");
    EXPECT_EQ(base::readFile(support_ / "old-manifest.json").value(), stored); // replaced, not rewritten

    // A new store on the same folder stands for a restart: loadManifest gets the list from the
    // stored file, with no refresh on this store.
    ModelStore fresh{service_.baseUrl(), models(), desktop_};
    fresh.loadManifest();
    ASSERT_TRUE(fresh.manifest());
    EXPECT_EQ(fresh.writerEntry()->version, "same moment");

    ModelStore off{"", models(), desktop_};
    EXPECT_FALSE(base::runTask(off.refreshManifest()));
}

TEST_F(ModelStoreServiceTest, AManifestFileComesFromTheServiceAddressAskedAgainAfterA403) {
    service_.files = {{"w1.gguf", "writer", "1", "q5_k_m", std::string(3000, 'w')},
                      {"b1.gguf", "brain", "1", "", std::string(2000, 'b')}};
    ASSERT_TRUE(base::runTask(served_.refreshManifest()));
    // Two refusals and one success make the three requests expected below, all for the same file.
    service_.refusals = 2;
    auto path = base::runTask(served_.downloadFineTuned());
    ASSERT_TRUE(path) << served_.error().value_or("");
    EXPECT_EQ(*path, (models() / "w1.gguf").string());
    EXPECT_EQ(service_.asked, (std::vector<std::string>{"w1.gguf", "w1.gguf", "w1.gguf"}));
    EXPECT_EQ(stateFile().get("writer").get("current").asString(), "w1.gguf");
    EXPECT_EQ(served_.locate(), *path);

    // Three refusals in a row use up the attempts, so the error reaches the caller. They are also
    // spent by then, which lets the later downloadBrain succeed.
    service_.refusals = 3;
    served_.brainChoice = true;
    EXPECT_FALSE(base::runTask(served_.downloadBrain()));
    EXPECT_EQ(served_.error(), "b1.gguf: the server answered 403");
    EXPECT_FALSE(served_.downloading());

    // The installed writer is no update; the planner is one, until it is installed too.
    std::vector<ModelEntry> updates = base::runTask(served_.updates());
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].role, "brain");
    // The size in the manifest is that of the served content, here 2000 letters.
    EXPECT_EQ(updates[0].bytes, 2000);
    ASSERT_TRUE(base::runTask(served_.downloadBrain()));
    EXPECT_TRUE(base::runTask(served_.updates()).empty());
}

// The program knows no digest of the public files: the signed manifest's entry of the same file
// name gives it, and without one nothing is downloaded at all.
TEST_F(ModelStoreServiceTest, APublicFileIsCheckedAgainstTheDigestOfTheSignedManifest) {
    const ModelFile writer = builtin_models::file(builtin_models::kPublicWriter);
    EXPECT_EQ(writer.sha256, "");
    EXPECT_EQ(served_.checked(writer).sha256, "");
    EXPECT_FALSE(served_.calibration());
    EXPECT_FALSE(base::runTask(served_.download()));
    // rfind with position 0 tests only how the message starts, so the wording after this part is
    // free to change.
    EXPECT_EQ(served_.error().value_or("").rfind(
                  std::string(builtin_models::kPublicWriter) + ": no checksum is known to check it against", 0),
              0u)
        << served_.error().value_or("");

    const std::string calibrationAddress = "https://models.example/calibration.gguf";
    service_.files = {{builtin_models::kPublicWriter, "fallback", "1", "q4_k_m", "public writer"},
                      {"calibration.gguf", "calibration", "1", "q8_0", "calibration bytes", calibrationAddress}};
    ASSERT_TRUE(base::runTask(served_.refreshManifest()));
    const ModelFile checked = served_.checked(writer);
    EXPECT_EQ(checked.sha256, base::sha256Hex("public writer"));
    EXPECT_EQ(checked.url, writer.url); // the address stays the model host's
    // Only the digest is borrowed: the served text has 13 bytes, yet the size stays the built-in
    // one. The calibration model below differs, as it takes its address from the manifest as well.
    EXPECT_EQ(checked.bytes, writer.bytes);
    const auto calibration = served_.calibration();
    ASSERT_TRUE(calibration);
    EXPECT_EQ(calibration->url, calibrationAddress);
    EXPECT_EQ(calibration->sha256, base::sha256Hex("calibration bytes"));
    EXPECT_EQ(calibration->name, builtin_models::kCalibration);

    // A digest the program knows itself wins, and a manifest that disagrees with it names no
    // calibration model.
    ModelServiceSettings known = service_.settings();
    known.digests[builtin_models::kCalibration] = std::string(64, 'c');
    known.digests[builtin_models::kPublicWriter] = std::string(64, 'a');
    base::Hook<ModelServiceSettings>::Override override{modelServiceSettings, known};
    EXPECT_EQ(served_.checked(builtin_models::file(builtin_models::kPublicWriter)).sha256, std::string(64, 'a'));
    EXPECT_FALSE(served_.calibration());
}

// Offline the signed list cannot be fetched: the store says so, with the host and the reason,
// instead of a missing checksum, and says nothing of it again once a list came.
TEST_F(ModelStoreServiceTest, AListThatCouldNotBeFetchedIsSaidWithHostAndReason) {
    // Port 1 on the loopback address normally has no listener, so the connection fails quickly and
    // without using a real network.
    ModelStore offline{"http://127.0.0.1:1/api", models(), desktop_};
    EXPECT_FALSE(offline.manifestFailure());
    EXPECT_FALSE(base::runTask(offline.refreshManifest()));
    const std::string sentence = "Corvane could not download its list of models from 127.0.0.1:1 (no network). "
                                 "Connect to the internet and press Try again.";
    EXPECT_EQ(offline.manifestFailure(), sentence);
    // The download fails with the same sentence as the refresh, and must not leave the store
    // marked as downloading.
    EXPECT_FALSE(base::runTask(offline.download()));
    EXPECT_EQ(offline.error(), sentence);
    EXPECT_FALSE(offline.downloading());

    service_.files = {{builtin_models::kPublicWriter, "fallback", "1", "q4_k_m", "public writer"}};
    ASSERT_TRUE(base::runTask(served_.refreshManifest()));
    EXPECT_FALSE(served_.manifestFailure());
}

} // namespace
} // namespace corvane
