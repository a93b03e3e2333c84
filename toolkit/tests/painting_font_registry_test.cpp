/*
 * Runs FontRegistry against a cache folder of its own for each test, and checks what it writes
 * there, what it registers with fontconfig and when its generation moves. The fixture points the
 * registry at the folder, a registration leaves one copy in it, and the damage table then spoils
 * that copy before the test registers or prepares again. Further tests compare faces prepared on
 * another thread with those fontconfig reads by itself, and check the thread rule. Registered
 * faces and aliases outlive each test, so tests share that state although their folders are
 * separate.
 */
#include "toolkit/painting/font_registry.h"

#include "base/files.h"
#include "base/tests/test_paths.h"
#include "toolkit/painting/text_engine.h"

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace toolkit {
namespace {

namespace fs = std::filesystem;

// Registered faces point at their files for the rest of the process (fontconfig forgets none), so
// the tests' cache folders are removed only when the process ends.
struct ProcessFolder {
    // When no folder can be made, `path` stays empty and SetUp stops the test on it. The null
    // check matters because a path cannot be built from a null pointer; g_free accepts null.
    ProcessFolder() {
        gchar* dir = g_dir_make_tmp("toolkit-font-cache-XXXXXX", nullptr);
        if (dir) path = dir;
        g_free(dir);
    }
    // The error_code overload keeps a failed removal from throwing out of a destructor at process
    // exit.
    ~ProcessFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    fs::path path;
};

// Gives each test an empty cache folder named after it, so entries() shows only what that test's
// own registrations wrote.
class FontRegistryCache : public ::testing::Test {
protected:
    void SetUp() override {
        // A function-local static is built by the first test's SetUp and destroyed at process
        // exit, so all tests share one root and no folder goes while a registered face still
        // points into it.
        static ProcessFolder root;
        ASSERT_FALSE(root.path.empty());
        folder_ = root.path / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(base::ensureDirectory(folder_).ok());
        FontRegistry::setCacheDirectory(folder_.string());
    }
    // The cache directory is a static setting that outlives the fixture, so it is reset here to
    // keep later registrations out of this test's folder.
    void TearDown() override { FontRegistry::setCacheDirectory({}); }

    /// The files of the cache folder, by name.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
        // directory_iterator gives no fixed order; sorting lets tests compare the result with a
        // literal vector.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder_;
};

// One way to spoil a cached copy. `apply` works from the `whole` bytes handed to it and not from
// what is on disk, so a row gives the same damage whatever the row before it left behind.
struct Damage {
    const char* name;
    std::function<void(const fs::path&, const std::string& whole)> apply;
};

// What a copy left by an interrupted or unflushed write, or a disk fault, looks like.
const std::vector<Damage>& damages() {
    static const std::vector<Damage> rows = {
        {"cut short by one byte",
         [](const fs::path& file, const std::string& whole) {
             // `whole` must not be empty: size() - 1 would wrap round and substr would return
             // everything undamaged. A failed ASSERT in these functions leaves only the function,
             // while the calling test runs on.
             ASSERT_TRUE(base::writeFileAtomic(file, whole.substr(0, whole.size() - 1)).ok());
         }},
        {"a block lost to zeros at the same size",
         [](const fs::path& file, const std::string& whole) {
             std::string torn = whole;
             // Zeros the second half and keeps the length: of 1001 bytes, the 501 from offset 500
             // on. A check of the file's size alone would not notice this row.
             std::fill(torn.begin() + std::ptrdiff_t(torn.size() / 2), torn.end(), '\0');
             ASSERT_TRUE(base::writeFileAtomic(file, torn).ok());
         }},
        {"empty", [](const fs::path& file, const std::string&) { ASSERT_TRUE(base::writeFileAtomic(file, "").ok()); }},
        {"missing", [](const fs::path& file, const std::string&) { fs::remove(file); }},
    };
    return rows;
}

TEST_F(FontRegistryCache, ADamagedUnwrappedCopyIsMadeAgainBeforeUse) {
    const std::string woff2 =
        std::string(base::testing::depsDir()) + "/@fontsource/caveat/files/caveat-latin-400-normal.woff2";
    auto first = FontRegistry::registerFile(woff2);
    ASSERT_TRUE(first.ok()) << first.error().message;
    // Also makes entries().front() below valid.
    ASSERT_EQ(entries().size(), 1u) << "one unwrapped copy and nothing else";
    const fs::path copy = folder_ / entries().front();
    const std::string whole = base::readFile(copy).valueOr("");
    // A failed read gives an empty string, and the comparisons with `whole` in the loop would then
    // prove nothing.
    ASSERT_GT(whole.size(), 1000u);

    for (const Damage& damage : damages()) {
        SCOPED_TRACE(damage.name);
        damage.apply(copy, whole);
        auto again = FontRegistry::registerFile(woff2);
        ASSERT_TRUE(again.ok()) << again.error().message;
        // Registering over a damaged copy has to give the same result as the first registration,
        // besides restoring the file byte for byte.
        EXPECT_EQ(*again, *first);
        EXPECT_EQ(base::readFile(copy).valueOr(""), whole);
        EXPECT_EQ(entries(), std::vector<std::string>{copy.filename().string()}) << "no temporary left";
    }
    EXPECT_TRUE(FontRegistry::hasFamily("Caveat"));
}

// The part registered before the first frame takes a bundled file only from a whole unwrapped
// copy and never makes one: a cold or damaged cache leaves the file to the full preparation, which
// then leaves out what was prepared ahead. Installed plain files load as they are.
TEST_F(FontRegistryCache, TheCachedPartUnwrapsNothingAndTheRestLeavesItOut) {
    const std::string name = "@fontsource/caveat/files/caveat-latin-400-normal.woff2";
    const std::string woff2 = std::string(base::testing::depsDir()) + "/" + name;
    const std::vector<std::string> installed = FontRegistry::installedToPrepare();
    ASSERT_FALSE(installed.empty()) << "JetBrains Mono is installed with the program";
    // Reads the folder afresh on each call, so the same call serves for the cold, the warm and the
    // damaged cache.
    auto cheap = [&] {
        return FontRegistry::prepareCachedBundledFonts(base::testing::depsDir(), folder_.string(), {name}, installed);
    };

    FontRegistry::BundledFonts cold = cheap();
    EXPECT_TRUE(cold.fonts.empty()) << "no copy yet";
    EXPECT_TRUE(entries().empty()) << "none made";
    ASSERT_EQ(cold.installed.size(), installed.size());
    for (std::size_t i = 0; i < installed.size(); ++i) EXPECT_EQ(cold.installed[i].loadable, installed[i]);

    // The full registration writes the copy that the next cheap() call finds; cheap() itself
    // leaves the folder as it was.
    ASSERT_TRUE(FontRegistry::registerFile(woff2).ok());
    ASSERT_EQ(entries().size(), 1u);
    const fs::path copy = folder_ / entries().front();
    const std::string whole = base::readFile(copy).valueOr("");
    FontRegistry::BundledFonts warm = cheap();
    ASSERT_EQ(warm.fonts.size(), 1u);
    EXPECT_EQ(warm.fonts[0].original, woff2);
    EXPECT_EQ(warm.fonts[0].loadable, copy.string());
    ASSERT_NE(warm.fonts[0].faces, nullptr) << "its faces read ahead";

    // Given `warm`, the full preparation skips both the one bundled file and the installed files
    // that `warm` already holds, which is why `rest.installed` is empty although `installed` is
    // passed again.
    const FontRegistry::BundledFonts rest =
        FontRegistry::prepareBundledFonts(base::testing::depsDir(), folder_.string(), installed, &warm);
    EXPECT_FALSE(rest.fonts.empty());
    for (const FontRegistry::BundledFont& font : rest.fonts) EXPECT_NE(font.original, woff2);
    EXPECT_TRUE(rest.installed.empty());

    for (const Damage& damage : damages()) {
        SCOPED_TRACE(damage.name);
        // Nothing in this loop repairs the copy, unlike in the tests that register again, so each
        // row starts by putting the whole file back.
        ASSERT_TRUE(base::writeFileAtomic(copy, whole).ok());
        damage.apply(copy, whole);
        // The marker tells a missing file from an empty one: had cheap() created an empty file in
        // the "missing" row, the comparison below would see "" against "(missing)".
        const std::string damaged = base::readFile(copy).valueOr("(missing)");
        EXPECT_TRUE(cheap().fonts.empty());
        EXPECT_EQ(base::readFile(copy).valueOr("(missing)"), damaged) << "left for the full preparation";
    }
}

// Bytes are cached just as they are given, so the copy is compared with the input itself. The
// alias passed along must still resolve to the family named inside the font.
TEST_F(FontRegistryCache, ADamagedCopyOfRegisteredBytesIsWrittenAgain) {
    const std::vector<std::string> files = FontRegistry::filesOfFamily("Liberation Serif");
    ASSERT_FALSE(files.empty());
    const std::string bytes = base::readFile(files.front()).valueOr("");
    ASSERT_FALSE(bytes.empty());
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(FontRegistry::registerBytes(data, {"SerifFromBytes"}).ok());
    ASSERT_EQ(entries().size(), 1u);
    const fs::path copy = folder_ / entries().front();
    EXPECT_EQ(base::readFile(copy).valueOr(""), bytes);

    for (const Damage& damage : damages()) {
        SCOPED_TRACE(damage.name);
        damage.apply(copy, bytes);
        auto again = FontRegistry::registerBytes(data, {"SerifFromBytes"});
        ASSERT_TRUE(again.ok()) << again.error().message;
        EXPECT_EQ(base::readFile(copy).valueOr(""), bytes);
        EXPECT_EQ(entries(), std::vector<std::string>{copy.filename().string()}) << "no temporary left";
    }
    EXPECT_EQ(FontRegistry::resolveFamily("SerifFromBytes"), "Liberation Serif");
}

TEST_F(FontRegistryCache, ACacheFolderThatCannotBeMadeFailsTheRegistrationWithASentence) {
    // A plain file stands where a parent folder is needed, so "taken/fonts" cannot be created.
    ASSERT_TRUE(base::writeFile(folder_ / "taken", "a file where the folder should be").ok());
    FontRegistry::setCacheDirectory((folder_ / "taken" / "fonts").string());
    const uint8_t bytes[] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto registered = FontRegistry::registerBytes(bytes);
    ASSERT_FALSE(registered.ok());
    // rfind with position 0 can match only at the start, so this tests that the message begins
    // with the folder's sentence.
    EXPECT_EQ(registered.error().message.rfind("The folder " + (folder_ / "taken" / "fonts").string(), 0), 0u)
        << registered.error().message;
    EXPECT_EQ(entries(), std::vector<std::string>{"taken"});
}

// Text laid out under a generation keeps its layout while the generation stands: a registration
// moves it only when fontconfig takes a face or a family name it did not have.
TEST_F(FontRegistryCache, RegisteringWhatIsRegisteredAlreadyLeavesTheGeneration) {
    const std::string caveat =
        std::string(base::testing::depsDir()) + "/@fontsource/caveat/files/caveat-latin-400-normal.woff2";
    const std::vector<std::string> serifFiles = FontRegistry::filesOfFamily("Liberation Serif");
    ASSERT_FALSE(serifFiles.empty());
    const std::string serif = base::readFile(serifFiles.front()).valueOr("");
    ASSERT_FALSE(serif.empty());
    const std::span<const uint8_t> serifBytes(reinterpret_cast<const uint8_t*>(serif.data()), serif.size());
    struct Row {
        const char* registration;
        std::function<bool()> apply;
    };
    // The order counts: the second row repeats "Caveat Twice" from the first, so "Caveat Thrice"
    // is the one new name that moves the generation. No other test here uses these aliases, since
    // a name registered earlier in the process would no longer be new.
    const Row rows[] = {
        {"a WOFF2 file", [&] { return FontRegistry::registerFile(caveat, {"Caveat Twice"}).ok(); }},
        {"a further alias of it",
         [&] {
             return FontRegistry::registerFile(caveat, {"Caveat Twice", "Caveat Thrice"}).ok();
         }},
        {"font bytes", [&] { return FontRegistry::registerBytes(serifBytes, {"Serif Bytes Twice"}).ok(); }},
        {"an installed family's alias",
         [] { return FontRegistry::addFamilyAlias("Liberation Mono", "Mono Twice").ok(); }},
    };
    for (const Row& row : rows) {
        const std::uint64_t before = FontRegistry::generation();
        ASSERT_TRUE(row.apply()) << row.registration;
        const std::uint64_t after = FontRegistry::generation();
        EXPECT_GT(after, before) << row.registration << " adds a face or a family name";
        // The second run adds nothing new, so the generation must stay exactly at `after`; the
        // first run only has to raise it, by whatever amount.
        ASSERT_TRUE(row.apply()) << row.registration;
        EXPECT_EQ(FontRegistry::generation(), after) << row.registration << ", registered again";
    }
    EXPECT_EQ(FontRegistry::resolveFamily("Caveat Thrice"), "Caveat");
    EXPECT_EQ(FontRegistry::resolveFamily("Serif Bytes Twice"), "Liberation Serif");
    EXPECT_EQ(FontRegistry::resolveFamily("Mono Twice"), "Liberation Mono");

    const FontRegistry::BundledFonts prepared = FontRegistry::prepareBundledFonts(base::testing::depsDir(), folder_);
    auto first = FontRegistry::registerBundledFonts(prepared);
    ASSERT_TRUE(first.ok()) << first.error().message;
    const std::uint64_t registered = FontRegistry::generation();
    auto again = FontRegistry::registerBundledFonts(prepared);
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(FontRegistry::generation(), registered);
    EXPECT_EQ(FontRegistry::resolveFamily("JetBrainsMono"), "JetBrains Mono");
}

// The faces of `file` in `config`'s application fonts, in order.
std::vector<FcPattern*> applicationFaces(FcConfig* config, const std::string& file) {
    std::vector<FcPattern*> faces;
    FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* f = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &f) == FcResultMatch && file == reinterpret_cast<char*>(f))
            faces.push_back(set->fonts[i]);
    }
    return faces;
}

// Used for failure messages only. An unparsed pattern can list a face's whole coverage, so it is
// cut to 200 bytes; the unparsed string is allocated by fontconfig and freed here.
std::string faceName(FcPattern* face) {
    FcChar8* text = FcNameUnparse(face);
    std::string name = text ? reinterpret_cast<char*>(text) : "";
    FcStrFree(text);
    return name.substr(0, 200);
}

// The faces read on the preparing thread are registered as fontconfig reads them from their
// files on its own (the aliases aside): the same faces, in the same order, with the same
// coverage, style and first family name.
TEST_F(FontRegistryCache, FacesReadAheadAreTheFacesFontconfigReads) {
    const std::vector<std::string> installed = FontRegistry::installedToPrepare();
    ASSERT_FALSE(installed.empty()) << "JetBrains Mono is installed with the program";
    FontRegistry::BundledFonts prepared;
    // The join comes before any read of `prepared`, so the two threads need no lock. Only the
    // preparation runs off the main thread; the registration below stays on it.
    std::thread([&] {
        prepared = FontRegistry::prepareBundledFonts(base::testing::depsDir(), folder_, installed);
    }).join();
    ASSERT_FALSE(prepared.fonts.empty());
    ASSERT_EQ(prepared.installed.size(), installed.size());
    auto families = FontRegistry::registerBundledFonts(prepared);
    ASSERT_TRUE(families.ok()) << families.error().message;

    // A configuration of the system's rules (its scan rules included) and none of its fonts.
    FcConfig* plain = FcInitLoadConfig();
    ASSERT_NE(plain, nullptr);
    // The family is left out because aliases add family names to the registered faces; the first
    // family name is compared separately below. The argument list must end in a null pointer.
    FcObjectSet* compared =
        FcObjectSetBuild(FC_STYLE, FC_SLANT, FC_WEIGHT, FC_WIDTH, FC_INDEX, FC_CHARSET, FC_LANG, FC_SPACING,
                         FC_VARIABLE, FC_FONTFORMAT, FC_FONTVERSION, FC_COLOR, FC_SYMBOL, nullptr);
    std::vector<FontRegistry::BundledFont> all = prepared.fonts;
    all.insert(all.end(), prepared.installed.begin(), prepared.installed.end());
    for (const FontRegistry::BundledFont& font : all) {
        ASSERT_TRUE(FcConfigAppFontAddFile(plain, reinterpret_cast<const FcChar8*>(font.loadable.c_str())))
            << font.loadable;
        // `plain` gathers the files of all earlier rounds, so the faces are picked out by file
        // path.
        const std::vector<FcPattern*> expected = applicationFaces(plain, font.loadable);
        const std::vector<FcPattern*> registered = applicationFaces(text_engine::config(), font.loadable);
        ASSERT_FALSE(expected.empty()) << font.loadable;
        // Equal counts make it valid to index both lists with one `i` below.
        ASSERT_EQ(registered.size(), expected.size()) << font.loadable;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_TRUE(FcPatternEqualSubset(registered[i], expected[i], compared))
                << font.loadable << " face " << i << ": " << faceName(registered[i]) << " against "
                << faceName(expected[i]);
            FcChar8 *registeredFamily = nullptr, *expectedFamily = nullptr;
            ASSERT_EQ(FcPatternGetString(registered[i], FC_FAMILY, 0, &registeredFamily), FcResultMatch);
            ASSERT_EQ(FcPatternGetString(expected[i], FC_FAMILY, 0, &expectedFamily), FcResultMatch);
            EXPECT_STREQ(reinterpret_cast<char*>(registeredFamily), reinterpret_cast<char*>(expectedFamily));
        }
    }
    FcObjectSetDestroy(compared);
    // The patterns in `expected` belonged to this configuration, so it is destroyed only after the
    // last comparison.
    FcConfigDestroy(plain);
    EXPECT_EQ(FontRegistry::resolveFamily("JetBrainsMono"), "JetBrains Mono");
    EXPECT_TRUE(FontRegistry::hasFamily("PlayfairDisplay"));
}

TEST_F(FontRegistryCache, IsUsedFromTheMainThreadOnly) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check is compiled out in builds without assertions";
#else
    // This style runs the test program anew for the child process instead of only forking it,
    // which suits a statement that starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child process, so the abort does not end this one; the text is
    // matched against what the child writes to stderr.
    EXPECT_DEATH(
        {
            std::thread other([] { FontRegistry::hasFamily("Liberation Sans"); });
            other.join();
        },
        "FontRegistry must be called on the loop thread");
#endif
}

} // namespace
} // namespace toolkit
