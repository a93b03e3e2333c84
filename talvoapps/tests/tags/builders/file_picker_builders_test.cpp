/*
 * Drives the file picker element from its tag attributes to the value it reports, then the desktop
 * picker and the picture scaling beneath it. The fixture sets a scripted picker and an event hook,
 * builds the element under a change scope, taps it and pumps frames and tasks until the pick's
 * coroutine has moved on. What came out is read from the recorded requests, changes and events.
 * The desktop tests clear the current picker, which makes `MediaPicker::current()` ask a chooser
 * function that they supply. Picker, hooks, feature probe and chooser are global state, so they
 * are put back when a test is done.
 */
#include "talvoapps/src/tags/builders/file_picker_builders.h"

#include "talvoapps/src/controls/device/media_store.h"
#include "talvoapps/src/controls/device/platform_support.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"
#include "talvoapps/src/media/media_picker.h"
#include "talvoapps/src/media/picture_decode.h"
#include "talvoapps/src/tags/builders/element_run_hooks.h"
#include "talvoapps/src/tags/builders/ryx_tap.h"
#include "talvoapps/tests/controls/device/media_folder_support.h"
#include "talvoapps/tests/media/picture_fixtures.h"

#include "base/files.h"
#include "base/loop.h"
#include "base/task.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/png_encoder.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace talvoapps {
namespace {

using namespace toolkit;

TEST(FilePickerCropRatio, ReadsNamedAndWrittenRatios) {
    // An empty optional means that no fixed ratio was read. A ratio needs exactly two finite
    // numbers above zero around one colon, so "4:5" gives 4 / 5 = 0.8, while "4:3:2", "0:1" and
    // "nan:1" give nothing. The named shapes are matched without regard to case in "Square".
    const std::vector<std::pair<std::string, std::optional<double>>> rows = {
        {"true", std::nullopt},
        {"circle", 1.0},
        {"Square", 1.0},
        {"1:1", 1.0},
        {"16:9", 16.0 / 9},
        {"9:16", 9.0 / 16},
        {"4:3", 4.0 / 3},
        {"3:2", 1.5},
        {"4:5", 0.8},
        {"2.5:1", 2.5},
        {"0:1", std::nullopt},
        {"-4:3", std::nullopt},
        {"4:3:2", std::nullopt},
        {"wide", std::nullopt},
        {"4:", std::nullopt},
        {"nan:1", std::nullopt},
        {"inf:1", std::nullopt},
    };
    for (const auto& [text, ratio] : rows) {
        std::optional<double> got = FilePickerBuilders::parseCropRatio(text);
        // This has to stop the test on a mismatch, because the comparison below dereferences `got`
        // whenever the row expects a ratio.
        ASSERT_EQ(got.has_value(), ratio.has_value()) << text;
        if (ratio) {
            EXPECT_DOUBLE_EQ(*got, *ratio) << text;
        }
    }
}

TEST(FilePickerErrorsReason, SortsErrorTexts) {
    // The reason comes from words found inside the text, so codes, sentences and exception names
    // sort alike: "NSAccessDenied" is a denial although the word is not on its own. A text that
    // matches neither group, the empty one included, falls to "failed".
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Permission denied by the user", "denied"},
        {"photo_access_denied The user did not allow photo access.", "denied"},
        {"NSAccessDenied", "denied"},
        {"MissingPluginException(No implementation found)", "unavailable"},
        {"no_available_camera No camera is available on this computer.", "unavailable"},
        {"The camera is not available", "unavailable"},
        {"Cannot read the picked file /x: No such file", "failed"},
        {"", "failed"},
    };
    for (const auto& [text, reason] : rows) EXPECT_EQ(FilePickerErrors::reason(text), reason) << text;
}

/// Answers picks from a script; a held pick waits until `release`.
class FakePicker final : public MediaPicker {
public:
    // Handed back whole whatever the request asked for, so cutting a single pick down to its first
    // file is left to the element.
    std::vector<PickedFile> files;
    // When set, a pick throws this instead of returning `files`; it is read after the wait, so it
    // can still be set while a pick is held.
    std::optional<std::string> error;
    // The answer to the camera or gallery question; an empty optional stands for a dismissed
    // sheet.
    std::optional<std::string> sourceAnswer = "gallery";
    // The path of the cropped picture; an empty optional stands for a crop the user gave up.
    std::optional<std::string> cropAnswer;
    bool hold = false;
    std::vector<PickRequest> picks;
    std::vector<CropRequest> crops;
    int sourceQuestions = 0;
    base::Completer<void> held;

    base::Task<std::vector<PickedFile>> pick(PickRequest request) override {
        // Recorded before the wait, so a held pick already counts and a test can tell whether a
        // second tap started another one.
        picks.push_back(request);
        if (hold) co_await held.task();
        if (error) throw PickerError(*error, "");
        co_return files;
    }
    base::Task<std::optional<std::string>> crop(CropRequest request) override {
        crops.push_back(request);
        co_return cropAnswer;
    }
    base::Task<std::optional<std::string>> askSource(BuildContext&) override {
        ++sourceQuestions;
        co_return sourceAnswer;
    }
};

// One call of the change callback. The value arrives as a view and is copied here, so it stays
// readable after the callback has returned.
struct Change {
    std::string value;
    base::Value previous;
    base::Value extras;
};

// Holds one element on a headless host together with what it reported. Changes and events pile up
// over a whole test, so tests that loop over rows clear them between rows.
class FilePickerElement : public ::testing::Test {
protected:
    void SetUp() override {
        MediaPicker::setCurrent(picker);
        // The hook stores into this fixture through `this`, so it must be gone before the fixture
        // is; `TearDown` resets it.
        ElementRunHooks::setHooks({.fireEvent = [this](BuildContext&, const std::string& event, const TagAttributes&) {
            events.push_back(event);
        }});
    }
    void TearDown() override {
        // The element is taken off the tree first, so that it is disposed while the hook and the
        // picker it was built with are still set.
        host.pumpWidget(SizedBox::shrink());
        ElementRunHooks::resetHooks();
        MediaPicker::setCurrent(nullptr);
        PlatformSupport::setFeatureProbe(nullptr);
    }

    // Answers for the cropper alone. The empty optional for other features means that the probe
    // has no say about them.
    static void cropper(bool present) {
        PlatformSupport::setFeatureProbe([present](RyxFeature feature) -> std::optional<bool> {
            if (feature == RyxFeature::imageCropper) return present;
            return std::nullopt;
        });
    }
    void show(TagAttributes attributes, bool scoped = true) {
        auto record = TagData::element("file-picker", std::move(attributes));
        // This local widget hides the fixture's `picker` member for the rest of the method, so the
        // scripted picker cannot be reached here by its plain name.
        WidgetPtr picker = FilePickerBuilders::buildFilePicker(record, 0, 1, {})({});
        auto onChange = std::make_shared<const TalvoChangeScope::ChangeCallback>(
            [this](std::string_view value, const base::Value& previous, const base::Value& extras) {
                changes.push_back({std::string(value), previous, extras});
            });
        // Without the scope the element has nobody to report a pick to, which one test checks on
        // purpose.
        if (scoped) picker = TalvoChangeScope::make({.onChange = onChange, .child = picker});
        host.pumpWidget(
            Align::make({.alignment = Alignment::topLeft(), .child = SizedBox::make({.width = 300, .child = picker})}));
    }
    void tap() {
        auto found = find::byType<RyxTap>(host);
        // A fatal assertion in a helper leaves only the helper, so the calling test carries on and
        // its own checks fail as well.
        ASSERT_FALSE(found.empty());
        host.tapAt(found.front().rect.center());
        settle();
    }
    // A pick passes through several awaits, and a resumed step may need a new frame before the
    // next can run, so frames and pending tasks alternate. The fixed number of rounds lets this
    // return even while a pick is held. Work on another thread is not waited for; that takes
    // `awaitChanges`.
    void settle() {
        for (int i = 0; i < 10; ++i) {
            host.pump();
            base::Loop::runPending();
        }
    }
    /// Until `count` changes came (the copy into the media folder runs on a worker).
    void awaitChanges(std::size_t count) {
        // The wait gives up at its limit, so callers still assert the count. The settling
        // afterwards gives a surplus change the chance to show up in that count.
        base::Loop::runUntil([&] { return changes.size() >= count; }, 5000);
        settle();
    }
    std::string write(const std::string& name, const std::string& text = "data") {
        std::filesystem::path path = folder.path() / "picked" / name;
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is handed out. A second call with the same name
        // overwrites the first file.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    PickedFile file(const std::string& name, const std::string& text = "data") {
        // The size is taken from the text, so the default "data" makes a file of 4 bytes.
        return {.path = write(name, text), .name = name, .size = static_cast<std::int64_t>(text.size())};
    }

    // Declared first and therefore destroyed last: the folder with the picked files outlives the
    // host and the picker.
    testing::TempSupportFolder folder;
    std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
    HeadlessHost host;
    std::vector<std::string> events;
    std::vector<Change> changes;
};

TEST_F(FilePickerElement, DefaultFaceNamesTheType) {
    // An unknown type such as "audio" borrows the image label, yet a tap on it does not open the
    // image picker; see `AnyOtherTypePicksNothing`.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"image", "Select Image"}, {"video", "Select Video"}, {"media", "Select Media"},
        {"file", "Select File"},   {"audio", "Select Image"},
    };
    for (const auto& [type, label] : rows) {
        show({{"type", type}});
        auto found = find::byKey(host, makeKey("file-picker-label"));
        ASSERT_EQ(found.size(), 1u) << type;
        // The cast is unchecked and relies on the label key sitting on the `Text` widget itself,
        // not on a wrapper around it.
        EXPECT_EQ(static_cast<const Text&>(found.front().widget()).args.text, label) << type;
    }
}

TEST_F(FilePickerElement, PicksReportValueAndExtras) {
    struct Row {
        std::string name;
        TagAttributes attributes;
        std::vector<std::string> files;
        std::string filename;
        std::optional<std::string> type;
        int count;
        int joinedPaths; // how many picked paths the value holds
    };
    // With "keep" false the value is the picked path itself and the change arrives within `tap`,
    // with no copy to wait for. The extras describe the first file, only "count" covers them all.
    // The type follows the kind of pick: images say "image/jpeg" and videos "video/mp4" whatever
    // the name ends in, files say "application/" plus the part after the dot, or the whole name if
    // there is none, so "notes" gives "application/notes".
    const std::vector<Row> rows = {
        {"a PNG photo still reads as JPEG", {{"keep", "false"}}, {"shot.png"}, "shot.png", "image/jpeg", 1, 1},
        {"a video", {{"type", "video"}, {"keep", "false"}}, {"clip.mov"}, "clip.mov", "video/mp4", 1, 1},
        {"one media has no type", {{"type", "media"}, {"keep", "false"}}, {"a.jpg"}, "a.jpg", std::nullopt, 1, 1},
        {"three files",
         {{"type", "file"}, {"multiple", "true"}, {"keep", "false"}},
         {"a.pdf", "b.txt", "c.txt"},
         "a.pdf",
         "application/pdf",
         3,
         3},
        {"a file without a dot", {{"type", "file"}, {"keep", "false"}}, {"notes"}, "notes", "application/notes", 1, 1},
        {"a single file keeps only the first",
         {{"type", "file"}, {"keep", "false"}},
         {"a.pdf", "b.pdf"},
         "a.pdf",
         "application/pdf",
         1,
         1},
        {"several images", {{"multiple", "true"}, {"keep", "false"}}, {"a.jpg", "b.jpg"}, "a.jpg", "image/jpeg", 2, 2},
    };
    for (const Row& row : rows) {
        changes.clear();
        picker->files.clear();
        // The content is built from the name, so the expected size can be worked out again below:
        // "bytes of shot.png" is 9 + 8 = 17 bytes.
        for (const std::string& name : row.files) picker->files.push_back(file(name, "bytes of " + name));
        show(row.attributes);
        tap();
        ASSERT_EQ(changes.size(), 1u) << row.name;
        std::string expected;
        // Commas stand between paths only, so three files give two commas and a single file gives
        // its bare path.
        for (int i = 0; i < row.joinedPaths; ++i) expected += (i ? "," : "") + picker->files[i].path;
        EXPECT_EQ(changes[0].value, expected) << row.name;
        const base::ValueMap& extras = *changes[0].extras.asMap();
        EXPECT_EQ(extras.get("filename").asString(), row.filename) << row.name;
        EXPECT_EQ(extras.get("size").asInt(), static_cast<std::int64_t>(("bytes of " + row.files[0]).size()))
            << row.name;
        // For a media pick the key must be missing altogether, not present with an empty value.
        EXPECT_EQ(extras.contains("type"), row.type.has_value()) << row.name;
        if (row.type) {
            EXPECT_EQ(extras.get("type").asString(), *row.type) << row.name;
        }
        EXPECT_EQ(extras.get("count").asInt(), row.count) << row.name;
        EXPECT_TRUE(events.empty()) << row.name;
        // Every path in the joined value has to be known to the store, not just the first one.
        for (std::string_view piece : base::splitAt(changes[0].value, ','))
            EXPECT_TRUE(MediaStore::wasProduced(piece)) << row.name << ": a pick kept as a path may be uploaded";
        // Disposes the element, so the next row starts with a new one that remembers no earlier
        // pick.
        host.pumpWidget(SizedBox::shrink());
    }
}

TEST_F(FilePickerElement, KeepingCopiesIntoTheMediaFolderAndLeavesThePick) {
    picker->files = {file("Holiday.PNG", "picture")};
    // With no "keep" attribute the pick is copied, so keeping is the default and the other tests
    // have to switch it off.
    show({});
    tap();
    // The copy runs outside the loop that `tap` drains, so the change may not have come yet when
    // `tap` returns.
    awaitChanges(1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].value.starts_with("media:")) << changes[0].value;
    // The stored name has its extension in lower case, while the "filename" extra below keeps the
    // spelling of the picked file.
    EXPECT_TRUE(changes[0].value.ends_with(".png")) << changes[0].value;
    EXPECT_EQ(changes[0].extras.asMap()->get("filename").asString(), "Holiday.PNG");
    EXPECT_TRUE(std::filesystem::exists(picker->files[0].path)) << "the user's own file stays where it was";
    EXPECT_EQ(changes[0].previous.asString(), "");

    tap();
    // The first change is still in the list, so the second keep is awaited as a total of two.
    awaitChanges(2);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].previous.asString(), changes[0].value) << "the last pick is the previous value";
    EXPECT_NE(changes[1].value, changes[0].value) << "each keep draws a new name";
}

TEST_F(FilePickerElement, RequestsFollowTheAttributes) {
    struct Row {
        std::string name;
        TagAttributes attributes;
        PickRequest::Kind kind;
        bool several;
        bool camera;
        int sourceQuestions;
        std::vector<std::string> extensions;
    };
    // The source question is asked only for a single image with source "both"; the fake answers
    // "gallery", hence no camera in that row. Asking for several turns the camera off even when
    // the source names it. The extensions " pdf , ,txt " split into " pdf ", " " and "txt ", which
    // trim to "pdf", an empty item that is dropped, and "txt".
    const std::vector<Row> rows = {
        {"several images with source both do not ask",
         {{"multiple", "true"}, {"source", "both"}},
         PickRequest::Kind::image,
         true,
         false,
         0,
         {}},
        {"one image with source both asks", {{"source", "both"}}, PickRequest::Kind::image, false, false, 1, {}},
        {"a video from the camera",
         {{"type", "video"}, {"source", "camera"}},
         PickRequest::Kind::video,
         false,
         true,
         0,
         {}},
        {"several images never use the camera",
         {{"multiple", "true"}, {"source", "camera"}},
         PickRequest::Kind::image,
         true,
         false,
         0,
         {}},
        {"extensions are trimmed and empty items dropped",
         {{"type", "file"}, {"extensions", " pdf , ,txt "}},
         PickRequest::Kind::file,
         false,
         false,
         0,
         {"pdf", "txt"}},
        {"an empty list allows any file",
         {{"type", "file"}, {"extensions", " , "}},
         PickRequest::Kind::file,
         false,
         false,
         0,
         {}},
        {"media with source both does not ask",
         {{"type", "media"}, {"source", "both"}},
         PickRequest::Kind::media,
         false,
         false,
         0,
         {}},
    };
    for (const Row& row : rows) {
        picker->picks.clear();
        picker->sourceQuestions = 0;
        show(row.attributes);
        tap();
        ASSERT_EQ(picker->picks.size(), 1u) << row.name;
        const PickRequest& request = picker->picks[0];
        EXPECT_EQ(request.kind, row.kind) << row.name;
        EXPECT_EQ(request.several, row.several) << row.name;
        EXPECT_EQ(request.camera, row.camera) << row.name;
        EXPECT_EQ(request.extensions, row.extensions) << row.name;
        EXPECT_EQ(picker->sourceQuestions, row.sourceQuestions) << row.name;
        // The fake has no files in this test, and an empty result counts as a cancel. The list is
        // compared whole, so a second event would fail the row too.
        EXPECT_EQ(events, std::vector<std::string>{"cancel"}) << row.name << ": nothing picked";
        events.clear();
        host.pumpWidget(SizedBox::shrink());
    }
}

TEST_F(FilePickerElement, AnyOtherTypePicksNothing) {
    // The unknown type is turned away before the picker is asked, but the element still fires
    // "cancel", so a page waiting for an outcome gets one.
    show({{"type", "audio"}});
    tap();
    EXPECT_TRUE(picker->picks.empty());
    EXPECT_EQ(events, std::vector<std::string>{"cancel"});
}

TEST_F(FilePickerElement, CameraAnswerFromTheSheetUsesTheCamera) {
    picker->sourceAnswer = "camera";
    // The answer of the sheet, not the "source" attribute, decides on the camera here. The other
    // attributes must survive the question and reach the request, and a bound that is not written
    // stays empty instead of becoming zero.
    show({{"source", "both"}, {"camera-facing", "front"}, {"quality", "55"}, {"max-width", "640"}});
    tap();
    ASSERT_EQ(picker->picks.size(), 1u);
    EXPECT_TRUE(picker->picks[0].camera);
    EXPECT_TRUE(picker->picks[0].frontCamera);
    EXPECT_EQ(picker->picks[0].quality, 55);
    EXPECT_EQ(picker->picks[0].maxWidth, 640.0);
    EXPECT_FALSE(picker->picks[0].maxHeight.has_value());
}

TEST_F(FilePickerElement, DismissedSheetCancelsWithoutPicking) {
    picker->sourceAnswer = std::nullopt;
    show({{"source", "both"}});
    tap();
    EXPECT_TRUE(picker->picks.empty());
    EXPECT_EQ(events, std::vector<std::string>{"cancel"});
    // The same element stays mounted for the second tap, because the point is that the dismissed
    // question has ended its busy state. Only the request is counted: this pick is kept, and its
    // copy is not waited for.
    picker->sourceAnswer = "gallery";
    picker->files = {file("a.jpg")};
    tap();
    EXPECT_EQ(picker->picks.size(), 1u) << "the element is not left busy";
}

TEST_F(FilePickerElement, ASecondTapDuringAPickIsIgnored) {
    // Keeps the first pick suspended inside the fake, so the second tap falls while the element is
    // still busy.
    picker->hold = true;
    picker->files = {file("a.jpg")};
    show({{"keep", "false"}});
    tap();
    tap();
    EXPECT_EQ(picker->picks.size(), 1u);
    picker->held.complete();
    settle();
    EXPECT_EQ(changes.size(), 1u);
    // Lets the third tap's pick answer without waiting on `held`, which has been completed
    // already.
    picker->hold = false;
    tap();
    EXPECT_EQ(picker->picks.size(), 2u) << "taps count again once the pick ended";
}

TEST_F(FilePickerElement, DisposedDuringAPickFiresNothing) {
    picker->hold = true;
    picker->files = {file("a.jpg")};
    show({{"keep", "false"}});
    tap();
    // The element is disposed while its coroutine is suspended in the picker. Completing `held`
    // then resumes the coroutine, which has a file in hand but must report neither a change nor a
    // cancel.
    host.pumpWidget(SizedBox::shrink());
    picker->held.complete();
    settle();
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(FilePickerElement, FailuresFireErrorAndKeepThePreviousValue) {
    picker->files = {file("a.jpg")};
    // The id makes the last event readable as the variable "pick.event", which is where the
    // failure is looked up below.
    show({{"keep", "false"}, {"id", "pick"}});
    tap();
    ASSERT_EQ(changes.size(), 1u);
    picker->error = "no_available_camera";
    tap();
    RyxVariablePtr event = MediaStateRegistry::get("pick.event");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->value().asString(), "error");
    EXPECT_EQ(changes.size(), 1u) << "nothing is stored";
    picker->error.reset();
    // The pick after the failure shows what the element remembers: its previous value must be the
    // path from before the error, so a failed pick neither clears nor replaces it.
    picker->files = {file("b.jpg")};
    tap();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].previous.asString(), changes[0].value);
}

TEST_F(FilePickerElement, WithoutAChangeScopeAPickIsReportedNowhere) {
    picker->files = {file("a.jpg")};
    // A finished pick is reported through the change scope alone. Without one it is dropped
    // quietly and is not turned into a cancel or an error.
    show({{"keep", "false"}}, false);
    tap();
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(FilePickerElement, CropsOnePickedImageWhereThePlatformCan) {
    cropper(true);
    struct Row {
        std::string name;
        TagAttributes attributes;
        int pickedFiles;
        bool crops;
        std::optional<double> ratio;
        bool circle;
    };
    // Any value but "false" asks for a crop. One that is no ratio, such as "wide", leaves the
    // ratio open instead of turning cropping off, and "circle" sets both the ratio 1.0 and the
    // round flag. Several picks and files skip the crop even where a ratio is written.
    const std::vector<Row> rows = {
        {"4:5 crops at 4:5", {{"crop", "4:5"}}, 1, true, 0.8, false},
        {"an unknown word crops freely", {{"crop", "wide"}}, 1, true, std::nullopt, false},
        {"true crops freely", {{"crop", "true"}}, 1, true, std::nullopt, false},
        {"circle crops round and square", {{"crop", "circle"}}, 1, true, 1.0, true},
        {"false does not crop", {{"crop", "false"}}, 1, false, std::nullopt, false},
        {"several images are never cropped", {{"crop", "1:1"}, {"multiple", "true"}}, 2, false, std::nullopt, false},
        {"files are never cropped", {{"crop", "1:1"}, {"type", "file"}}, 1, false, std::nullopt, false},
    };
    for (const Row& row : rows) {
        picker->crops.clear();
        changes.clear();
        picker->files.clear();
        for (int i = 0; i < row.pickedFiles; ++i) picker->files.push_back(file("p" + std::to_string(i) + ".jpg"));
        const std::string cropped = write("cropped.jpg");
        picker->cropAnswer = cropped;
        TagAttributes attributes = row.attributes;
        // Set on a copy because the rows are constant; the value can then be compared directly
        // with the path of the cropped file.
        attributes.set("keep", "false");
        show(attributes);
        tap();
        ASSERT_EQ(picker->crops.size(), row.crops ? 1u : 0u) << row.name;
        ASSERT_EQ(changes.size(), 1u) << row.name;
        // The checks below read the first crop request, which exists only in rows that crop.
        if (!row.crops) continue;
        EXPECT_EQ(picker->crops[0].ratio.has_value(), row.ratio.has_value()) << row.name;
        if (row.ratio) {
            EXPECT_DOUBLE_EQ(*picker->crops[0].ratio, *row.ratio) << row.name;
        }
        EXPECT_EQ(picker->crops[0].circle, row.circle) << row.name;
        EXPECT_EQ(changes[0].value, cropped) << row.name;
        // The name is taken from the cropped file and replaces that of the picked one.
        EXPECT_EQ(changes[0].extras.asMap()->get("filename").asString(), "cropped.jpg") << row.name;
        EXPECT_EQ(changes[0].extras.asMap()->get("size").asInt(), 4) << row.name << ": the picked file's size";
        host.pumpWidget(SizedBox::shrink());
    }
}

TEST_F(FilePickerElement, ACancelledCropCancels) {
    cropper(true);
    picker->files = {file("a.jpg")};
    // Giving up the crop gives up the whole pick; the uncropped picture is not used in its place.
    picker->cropAnswer = std::nullopt;
    show({{"crop", "true"}, {"keep", "false"}});
    tap();
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(events, std::vector<std::string>{"cancel"});
}

TEST_F(FilePickerElement, WithoutACropperThePickGoesOnUncropped) {
    // The crop is asked for but the platform reports no cropper, so that step is skipped and the
    // picked path itself becomes the value.
    cropper(false);
    picker->files = {file("a.jpg")};
    show({{"crop", "4:3"}, {"keep", "false"}});
    tap();
    EXPECT_TRUE(picker->crops.empty());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].value, picker->files[0].path);
}

TEST(DesktopMediaPicker, CameraFailsUnavailableAndFilesComeFromTheChooser) {
    // With no picker set, `current()` falls back to the desktop one, which is under test here.
    MediaPicker::setCurrent(nullptr);
    std::vector<std::string> patterns;
    bool several = false;
    const std::string path = (std::filesystem::temp_directory_path() / "corvane-picker-test.txt").string();
    std::ofstream(path) << "12345";
    // The chooser refers to locals of this test, so it has to be cleared before they go out of
    // scope.
    MediaPicker::setChooser([&](bool many, std::vector<std::string> asked) -> base::Task<std::vector<std::string>> {
        several = many;
        patterns = std::move(asked);
        // The inner lambda takes the path as a parameter because a coroutine copies its parameters
        // into its own frame. Captures would stay in the lambda object, a temporary that is gone
        // by the time the task runs.
        return [](std::string chosen) -> base::Task<std::vector<std::string>> {
            co_return std::vector<std::string>{chosen};
        }(path);
    });
    try {
        base::runTask(MediaPicker::current().pick({.camera = true}));
        ADD_FAILURE() << "the camera pick should fail";
    } catch (const std::exception& error) {
        EXPECT_EQ(FilePickerErrors::reason(error.what()), "unavailable") << error.what();
    }
    // The extension "txt" must reach the chooser as the pattern "*.txt", and the wish for several
    // files must be passed on. The size is read from the file itself: "12345" is 5 bytes.
    std::vector<PickedFile> files = base::runTask(
        MediaPicker::current().pick({.kind = PickRequest::Kind::file, .several = true, .extensions = {"txt"}}));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "corvane-picker-test.txt");
    EXPECT_EQ(files[0].size, 5);
    EXPECT_TRUE(several);
    EXPECT_EQ(patterns, std::vector<std::string>{"*.txt"});
    MediaPicker::setChooser(nullptr);
    std::filesystem::remove(path);
}

TEST(PictureFit, ScalesDownWithinBothBoundsKeepingProportions) {
    struct Row {
        PictureSize size;
        std::optional<double> maxWidth;
        std::optional<double> maxHeight;
        std::optional<std::pair<int, int>> fitted;
    };
    // The tighter bound decides: for 400 by 200 within 300 by 50 the factors are 0.75 and 0.25, so
    // 0.25 gives 100 by 50. Bounds of zero or less count as none, and a picture that already fits
    // gives an empty result, as it is not enlarged. A side does not shrink below one pixel: 1000
    // by 1 at width 10 would be 0.01 high and becomes 1.
    std::vector<Row> rows = {
        {{400, 200}, 100, std::nullopt, std::pair{100, 50}}, {{400, 200}, std::nullopt, 50, std::pair{100, 50}},
        {{400, 200}, 300, 50, std::pair{100, 50}},           {{400, 200}, 400, 200, std::nullopt},
        {{400, 200}, 1000, std::nullopt, std::nullopt},      {{400, 200}, 0, -5, std::nullopt},
        {{3, 1000}, 1, std::nullopt, std::pair{1, 333}},     {{1000, 1}, 10, std::nullopt, std::pair{10, 1}},
    };
    for (const Row& row : rows) {
        std::optional<PictureSize> got = PictureDecode::fitted(row.size, row.maxWidth, row.maxHeight);
        ASSERT_EQ(got.has_value(), row.fitted.has_value()) << row.size.width << "x" << row.size.height;
        // The extra parentheses are needed because braces do not shield a comma from the macro,
        // which would otherwise see too many arguments.
        if (got) EXPECT_EQ((std::pair{got->width, got->height}), *row.fitted);
    }
}

TEST(DesktopMediaPicker, ALargePickIsScaledIntoAJpegAndTheOriginalStays) {
    MediaPicker::setCurrent(nullptr);
    const std::filesystem::path original = std::filesystem::temp_directory_path() / "corvane-picker-large.png";
    // Four bytes a pixel, so 400 * 200 * 4 = 320000 bytes; the encoder is given the same width and
    // height.
    std::vector<std::uint8_t> rgba(400 * 200 * 4, 0x80);
    const std::vector<std::uint8_t> png = toolkit::encodePng(rgba, 400, 200);
    std::ofstream(original, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    MediaPicker::setChooser([&](bool, std::vector<std::string>) -> base::Task<std::vector<std::string>> {
        return [](std::string chosen) -> base::Task<std::vector<std::string>> {
            co_return std::vector<std::string>{chosen};
        }(original.string());
    });
    // The width bound of 100 against 400 gives a factor of 0.25, so the result must be 100 by 50.
    // Being a new file, it is named after the original with its extension changed to ".jpg".
    std::vector<PickedFile> files =
        base::runTask(MediaPicker::current().pick({.kind = PickRequest::Kind::image, .maxWidth = 100, .quality = 50}));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(MediaStore::inPrivateTemp(files[0].path)) << files[0].path;
    EXPECT_TRUE(files[0].path.ends_with(".jpg"));
    EXPECT_EQ(files[0].name, "corvane-picker-large.jpg");
    std::ifstream in(files[0].path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(files[0].size, static_cast<std::int64_t>(bytes.size()));
    base::Result<PictureSize> size = PictureDecode::size(bytes);
    ASSERT_TRUE(size);
    EXPECT_EQ(size.value().width, 100);
    EXPECT_EQ(size.value().height, 50);
    // Plain `char` may be signed, in which case 0xFF would read as -1 and not match without the
    // cast.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF) << "a JPEG";
    EXPECT_EQ(std::filesystem::file_size(original), png.size()) << "the picked file is left as it was";
    // A bound equal to the width is already met, so no new file is made and the chooser's path
    // comes back unchanged.
    files = base::runTask(MediaPicker::current().pick({.kind = PickRequest::Kind::image, .maxWidth = 400}));
    EXPECT_EQ(files[0].path, original.string()) << "a picture that fits is taken as it is";
    MediaPicker::setChooser(nullptr);
    std::filesystem::remove(original);
}

/// Odd and hostile pictures given to the scaling of picks: each is scaled into a JPEG within the
/// bounds, taken as it is, or refused with a reason, and a refusal leaves no file behind.
TEST(PictureFit, OddAndHostilePicturesAreScaledTakenOrRefused) {
    testing::TempSupportFolder support;
    const std::filesystem::path in = support.path() / "in";
    const std::filesystem::path out = support.path() / "out";
    std::filesystem::create_directories(in);
    std::filesystem::create_directories(out);
    const std::string wide = testing::pngOf(400, 200);
    // A JPEG of the wide picture, written by the scaling itself into a folder of its own.
    std::string jpeg;
    {
        const std::filesystem::path source = in / "source.png";
        ASSERT_TRUE(base::writeFile(source, wide).ok());
        // Scaling 400 by 200 to a width of 300 gives a JPEG of 300 by 150, which serves as input
        // for a row below.
        base::Result<std::optional<std::string>> made =
            PictureDecode::fitJpeg(source.string(), 300, std::nullopt, 90, support.path().string());
        // Both layers are checked: the result can hold an error, and a success can still be empty
        // when no scaling was needed.
        ASSERT_TRUE(made && made.value()) << (made ? "" : made.error().message);
        jpeg = base::readFile(*made.value()).valueOr("");
    }
    struct Row {
        std::string name;
        std::string bytes;
        std::optional<double> maxWidth;
        std::optional<double> maxHeight;
        int quality;
        std::optional<std::pair<int, int>> scaled; ///< the JPEG's size; none when taken as it is or refused
        std::string error;                         ///< part of the refusal's reason
    };
    // With an empty error text, an empty `scaled` means taken as it is. In "both.png" the height
    // bound wins: 20 / 200 = 0.1 gives 40 by 20. "a-jpeg-named.png" shows that the content counts
    // and not the extension: 300 by 150 at width 150 becomes 150 by 75. "claims-too-much.png" is
    // refused for the size it declares, 20000 * 20000 = 400 megapixels.
    const std::vector<Row> rows = {
        {"wide.png", wide, 100, std::nullopt, 80, std::pair{100, 50}, ""},
        {"both.png", wide, 300, 20, 80, std::pair{40, 20}, ""},
        {"clear.png", testing::pngOf(50, 300, 0x00), std::nullopt, 30, 80, std::pair{5, 30}, ""},
        {"fits.png", wide, 400, 200, 80, std::nullopt, ""},
        {"no-bounds.png", wide, std::nullopt, std::nullopt, 80, std::nullopt, ""},
        {"zero-bounds.png", wide, 0, -1, 80, std::nullopt, ""},
        {"thin.png", testing::pngOf(1000, 1), 10, std::nullopt, 80, std::pair{10, 1}, ""},
        {"worst-quality.png", wide, 100, std::nullopt, 0, std::pair{100, 50}, ""},
        {"best-quality.png", wide, 100, std::nullopt, 100, std::pair{100, 50}, ""},
        {"a-jpeg-named.png", jpeg, 150, std::nullopt, 80, std::pair{150, 75}, ""},
        {"words.png", "these are words, not a picture", 100, std::nullopt, 80, std::nullopt, "does not decode"},
        {"empty.png", "", 100, std::nullopt, 80, std::nullopt, "does not decode"},
        {"claims-too-much.png", testing::claimingPng(20000, 20000), 100, std::nullopt, 80, std::nullopt,
         "more than 100 megapixels"},
        // Cut short after its header: scaled as far as it reads, as it would show.
        {"cut.png", wide.substr(0, 60), 100, std::nullopt, 80, std::pair{100, 50}, ""},
    };
    // Rows of equal quality overwrite one another; only 0 and 100, which one row each uses, are
    // compared at the end.
    std::map<int, std::uintmax_t> bytesAtQuality;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path path = in / row.name;
        ASSERT_TRUE(base::writeFile(path, row.bytes).ok());
        // Counted anew for each row, because the JPEGs of earlier rows stay in the folder. The
        // empty braces are the end iterator.
        const std::size_t before = std::distance(std::filesystem::directory_iterator(out), {});
        base::Result<std::optional<std::string>> got =
            PictureDecode::fitJpeg(path.string(), row.maxWidth, row.maxHeight, row.quality, out.string());
        const std::size_t after = std::distance(std::filesystem::directory_iterator(out), {});
        EXPECT_EQ(base::readFile(path).valueOr("?"), row.bytes) << "the picked file is left as it was";
        if (!row.error.empty()) {
            ASSERT_FALSE(got);
            EXPECT_NE(got.error().message.find(row.error), std::string::npos) << got.error().message;
            EXPECT_EQ(after, before) << "a refused picture leaves no file";
            continue;
        }
        ASSERT_TRUE(got) << got.error().message;
        if (!row.scaled) {
            EXPECT_FALSE(got.value()) << "a picture within the bounds is taken as it is";
            EXPECT_EQ(after, before);
            continue;
        }
        ASSERT_TRUE(got.value());
        const std::filesystem::path written = *got.value();
        EXPECT_EQ(written.parent_path(), out);
        EXPECT_EQ(written.extension(), ".jpg");
        const std::string bytes = base::readFile(written).valueOr("");
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8") << "a JPEG";
        base::Result<PictureSize> size = PictureDecode::size(bytes);
        ASSERT_TRUE(size);
        EXPECT_EQ((std::pair{size.value().width, size.value().height}), *row.scaled);
        // The mask drops bits that are not permissions, such as an unknown marker. The scaled copy
        // of a user's picture must be readable and writable by its owner only.
        EXPECT_EQ(std::filesystem::status(written).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        bytesAtQuality[row.quality] = bytes.size();
    }
    // Both rows scale the same picture to 100 by 50, so the quality is the only thing that can
    // make their sizes differ.
    EXPECT_LT(bytesAtQuality[0], bytesAtQuality[100]) << "the quality reaches the encoder";
}

TEST(PictureFit, TwoScalingsOfOnePictureNeverShareAFile) {
    testing::TempSupportFolder support;
    const std::filesystem::path source = support.path() / "photo.png";
    ASSERT_TRUE(base::writeFile(source, testing::pngOf(200, 100)).ok());
    // A set drops repeated paths, so three entries after three runs prove that source, bounds and
    // folder do not alone determine the file name.
    std::set<std::string> written;
    for (int i = 0; i < 3; ++i) {
        base::Result<std::optional<std::string>> got =
            PictureDecode::fitJpeg(source.string(), 50, std::nullopt, 80, support.path().string());
        ASSERT_TRUE(got && got.value());
        written.insert(*got.value());
    }
    EXPECT_EQ(written.size(), 3u);
    // A folder that cannot be written to refuses the scaling instead of writing elsewhere.
    base::Result<std::optional<std::string>> nowhere =
        PictureDecode::fitJpeg(source.string(), 50, std::nullopt, 80, (support.path() / "missing").string());
    // The missing folder is not created on the way, so this call has to end in an error and not in
    // a path.
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().message, "the scaled picture could not be written");
}

TEST(DesktopMediaPicker, APickedPictureThatDoesNotDecodeFailsThePick) {
    MediaPicker::setCurrent(nullptr);
    testing::TempSupportFolder support;
    const std::filesystem::path broken = support.path() / "broken.png";
    ASSERT_TRUE(base::writeFile(broken, "not a picture").ok());
    MediaPicker::setChooser([&](bool, std::vector<std::string>) -> base::Task<std::vector<std::string>> {
        return [](std::string chosen) -> base::Task<std::vector<std::string>> {
            co_return std::vector<std::string>{chosen};
        }(broken.string());
    });
    try {
        // The bound matters: a width limit makes the picker read the picture for scaling, and that
        // is where this file fails.
        base::runTask(MediaPicker::current().pick({.kind = PickRequest::Kind::image, .maxWidth = 100}));
        ADD_FAILURE() << "the pick should fail";
    } catch (const PickerError& error) {
        EXPECT_EQ(FilePickerErrors::reason(error.what()), "failed");
        // The message must name the picked file, and the line above shows that its wording still
        // sorts as "failed", not as a denial or a missing device.
        EXPECT_NE(std::string(error.what()).find("Cannot scale the picked picture " + broken.string()),
                  std::string::npos)
            << error.what();
    }
    MediaPicker::setChooser(nullptr);
}

} // namespace
} // namespace talvoapps
