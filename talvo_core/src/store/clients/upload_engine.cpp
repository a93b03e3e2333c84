/*
 * Sends a finished app to its store and reports the work as named steps. The Android path gets a
 * token, opens a Play edit, uploads the bundle, assigns its version code to a track and commits;
 * each step needs the result of those before it, and the first failure ends the run. The iOS path
 * stages the API key in a private folder and lets `xcrun altool` do the upload. Both drive a
 * `StepRunner`, which carries the log and step callbacks, and a failed step comes back as an
 * `UploadResult` with its reason.
 */
#include "talvo_core/src/store/clients/upload_engine.h"

#include "talvo_core/src/project/private_folder.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/store/clients/play_tokens.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

namespace talvo_core {

namespace {

// Made outside the coroutines: GCC 12 cannot hold a brace list of texts in a coroutine frame.
std::vector<BuildStep> playSteps(const PlayTokenSource& tokens, const std::string& track) {
    // The concrete type of the source chooses the title. A new kind of token source would be shown
    // as a service account until it is handled here.
    const bool signIn = dynamic_cast<const OAuthTokens*>(&tokens) != nullptr;
    // The ids must match the `begin` calls in `uploadAndroidWith`, and the order is the order in
    // which they run.
    return {{"auth", signIn ? "Sign in to Google Play" : "Authenticate service account"},
            {"edit", "Open Play edit"},
            {"upload", "Upload app bundle"},
            {"track", "Assign to " + track + " track"},
            {"commit", "Commit edit"}};
}

std::vector<BuildStep> appStoreSteps() {
    return {{"key", "Stage App Store Connect API key"}, {"upload", "Upload to App Store Connect"}};
}

// Only the key's id and issuer go on the command line, where other processes could read them; the
// private key itself stays in the staged file.
std::vector<std::string> altoolArguments(const std::string& archive, const AscCredentials& key) {
    return {"altool", "--upload-app", "-f", archive, "-t", "ios", "--api-key", key.keyId, "--api-issuer", key.issuerId};
}

// Marks the step as failed in the runner and gives the same step and reason to the caller, so that
// the progress shown and the result agree.
UploadResult failed(const StepRunner& run, BuildStep& step, std::string message) {
    StepFailure failure = run.fail(step, std::move(message));
    return {false, std::move(failure.step), std::move(failure.reason)};
}

// "5.5" for 5,767,168 bytes: megabytes of 1,048,576 bytes, one decimal.
std::string megabytes(std::uintmax_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
    return text;
}

// A key id names the staged file, so it may hold nothing a path reads specially.
bool plainKeyId(const std::string& keyId) {
    // "AB12CD34EF" passes, while "../x" fails at its first dot and so cannot lead the file out of
    // the key folder. The cast matters: `isalnum` is undefined for a negative `char`.
    if (keyId.empty() || keyId.size() > 64) return false;
    for (char c : keyId)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// Writes the key into "private_keys/AuthKey_<id>.p8" of `folder`: the folder 0700, the file made
// new (never an existing file or a link) with mode 0600.
std::string stageKey(const PrivateFolder& folder, const AscCredentials& key) {
    const std::string keys = folder / "private_keys";
    // An existing folder is an error too, so one private folder takes one key.
    if (::mkdir(keys.c_str(), 0700) != 0)
        throw base::Exception("The App Store Connect key could not be staged (" + std::string(std::strerror(errno)) +
                              ").");
    const std::string file = keys + "/AuthKey_" + key.keyId + ".p8";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw base::Exception("The App Store Connect key could not be staged (" + std::string(std::strerror(errno)) +
                              ").");
    std::size_t written = 0;
    // `write` may take fewer bytes than asked, or be interrupted by a signal before it takes any;
    // the loop goes on from `written` until the whole key is in the file.
    while (written < key.p8.size()) {
        const ssize_t n = ::write(fd, key.p8.data() + written, key.p8.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Read before `close`, which may overwrite `errno`.
            const std::string reason = std::strerror(errno);
            ::close(fd);
            throw base::Exception("The App Store Connect key could not be staged (" + reason + ").");
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The folder and not the file, since altool is given a directory and finds the key there by
    // its "AuthKey_<id>.p8" name.
    return keys;
}

std::string systemTempFolder() {
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    return error ? std::string("/tmp") : temp.string();
}

} // namespace

UploadEngine::UploadEngine(ProcessRunner& runner, PlayEndpoints play) : runner_(runner), play_(std::move(play)) {}

// Each step catches its own exceptions and keeps the text in `failure`. A non-empty text returns
// at once, so the next step starts with it empty again. Play keeps an edit's changes to itself
// until the commit, so a run that stops earlier leaves the track as it was.
base::Task<UploadResult> UploadEngine::uploadAndroidWith(std::string bundlePath, LogCallback onLog, StepCallback onStep,
                                                         std::string packageName, PlayTokenSource& tokens,
                                                         std::string track) {
    StepRunner run(runner_, playSteps(tokens, track), std::move(onLog), std::move(onStep));
    PlayClient client(tokens, play_);
    std::string failure;

    BuildStep& auth = run.begin("auth");
    std::string token;
    try {
        // This one token serves every request of the run; it is not renewed between steps.
        token = co_await client.fetchAccessToken();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure.empty()) co_return failed(run, auth, "Play authentication failed: " + failure);
    // The label is empty for a sign-in whose e-mail address is not known.
    const std::string label = tokens.label();
    run.log("Authenticated as " + (label.empty() ? std::string("your Google account") : label) + ".");
    run.done(auth);

    BuildStep& edit = run.begin("edit");
    std::string editId;
    try {
        editId = co_await client.createEdit(token, packageName);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure.empty())
        co_return failed(run, edit,
                         "Could not open an edit on " + packageName + ": " + failure +
                             ". A brand-new app must be created — and its first bundle uploaded — in the Play "
                             "Console before the API can publish to it.");
    run.log("Edit " + editId + " opened on " + packageName + ".");
    run.done(edit);

    BuildStep& upload = run.begin("upload");
    std::int64_t versionCode = 0;
    std::error_code sizeError;
    // The `error_code` form does not throw, so a missing or unreadable bundle gets its own message
    // before the upload request is made.
    const std::uintmax_t size = std::filesystem::file_size(bundlePath, sizeError);
    if (sizeError)
        co_return failed(run, upload,
                         "Bundle upload failed: could not read " + bundlePath + " (" + sizeError.message() + ")");
    run.log("Uploading " + fileBaseName(bundlePath) + " (" + megabytes(size) + " MB)…");
    try {
        // The version code comes from Play's answer and not from the caller; the track step and
        // the final result both use it.
        versionCode = co_await client.uploadBundle(token, packageName, editId, bundlePath);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure.empty()) co_return failed(run, upload, "Bundle upload failed: " + failure);
    run.log("Play accepted version code " + std::to_string(versionCode) + ".");
    run.done(upload);

    BuildStep& assign = run.begin("track");
    try {
        co_await client.setTrack(token, packageName, editId, track, versionCode);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure.empty()) co_return failed(run, assign, "Could not assign the release to " + track + ": " + failure);
    run.done(assign);

    BuildStep& commit = run.begin("commit");
    try {
        // The step that makes the release take effect; "track" before it only changed the open
        // edit.
        co_await client.commitEdit(token, packageName, editId);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure.empty()) co_return failed(run, commit, "Commit failed: " + failure);
    run.log("Committed — version code " + std::to_string(versionCode) + " is on the " + track + " track.");
    run.done(commit);
    co_return UploadResult{true, std::nullopt, "versionCode " + std::to_string(versionCode)};
}

// The key is on disk only while this frame lives. Failures of the key check and of altool come
// back as an `UploadResult`, whereas a private folder or key file that cannot be made throws.
base::Task<UploadResult> UploadEngine::altool(std::string archivePath, AscCredentials key, LogCallback onLog,
                                              StepCallback onStep) {
    const std::string temp = systemTempFolder();
    // A process that was killed could not remove its key folder, so each upload first clears old
    // ones, before it makes its own.
    removeStaleKeyFolders(temp, std::chrono::system_clock::now() - kStaleKeyFolderAge);

    base::Result<PrivateFolder> made = PrivateFolder::make(kAscKeyFolderPrefix);
    if (!made.ok()) throw base::Exception(made.error().message);
    // Removed with the staged key when this frame ends, on every outcome.
    const PrivateFolder folder = std::move(made).value();

    StepRunner::Options options;
    options.process.workingFolder = folder.path();
    // altool's output is kept because `altoolFailure` reads the reason for a refusal from it.
    options.collectOutput = true;
    options.timeLimit = kAltoolTimeLimit;
    StepRunner run(runner_, appStoreSteps(), std::move(onLog), std::move(onStep), std::move(options));

    BuildStep& stage = run.begin("key");
    // Must come before `stageKey`, which puts the id into a path unchecked.
    if (!plainKeyId(key.keyId))
        co_return failed(run, stage,
                         "The App Store Connect key id \"" + key.keyId +
                             "\" is not a key id: it is letters and digits, as App Store Connect shows it.");
    const std::string keysFolder = stageKey(folder, key);
    run.log("API key " + key.keyId + " staged (removed after upload).");
    run.done(stage);

    BuildStep& upload = run.begin("upload");
    std::map<std::string, std::string> environment;
    // altool looks for the key file in the directory that this variable names.
    environment["API_PRIVATE_KEYS_DIR"] = keysFolder;
    bool uploaded = false;
    std::string failure;
    try {
        // Two kinds of failure are kept apart: an exception is reported with a hint about Apple's
        // command-line tools, while a false result is explained from the collected output.
        uploaded = co_await run.run("xcrun", altoolArguments(archivePath, key), std::move(environment));
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure.empty())
        co_return failed(run, upload,
                         failure + ". Uploads to App Store Connect need Apple's command-line tools (xcrun altool).");
    if (!uploaded) co_return failed(run, upload, altoolFailure(run.collected(), false));
    run.log("Uploaded. Apple is now processing the build — it appears in TestFlight within a few minutes.");
    run.done(upload);
    co_return UploadResult{true, std::nullopt, "Processing"};
}

// Looks for known codes and phrases in altool's output and answers with advice. `build` only
// changes the noun, so the same texts serve a refused build and a refused upload. The order
// decides: output with both 90179 and 90062 gets the certificate advice.
std::string UploadEngine::altoolFailure(std::string_view output, bool build) {
    const std::string noun = build ? "build" : "upload";
    if (output.find("90179") != std::string_view::npos ||
        output.find("must be signed with the certificate that is contained in the provisioning profile") !=
            std::string_view::npos)
        return "App Store Connect refused the " + noun +
               " (ITMS-90179): the app was signed with an Apple Distribution certificate that its provisioning "
               "profile was not made for (the profile holds an older or another Mac's certificate). talvo build "
               "ios --new-profile makes a profile for the keychain's certificate with your App Store Connect key; "
               "then build and upload again.";
    const auto holds = [output](std::string_view part) { return output.find(part) != std::string_view::npos; };
    // One match is enough, since the output may hold the code or only the wording.
    if (holds("bundle version must be higher") || holds("has already been used") || holds("90062") || holds("90186"))
        return "App Store Connect refused the " + noun +
               ": this build number was already used. Build again with a higher one (talvo build ios picks one "
               "past the store's latest).";
    return "altool rejected the " + noun +
           " — see the log above. Common causes: the build number was already used, the bundle id has no App "
           "Store Connect record yet, the app is signed with a certificate its provisioning profile was not made "
           "for (ITMS-90179), or the API key lacks the App Manager role.";
}

// Removes key folders that earlier runs left behind. Only real directories of this user, with the
// prefix and last modified before `olderThan`, are deleted; the age limit spares the folder of an
// upload still running in another process. A temp folder that cannot be opened is passed over.
void UploadEngine::removeStaleKeyFolders(const std::string& tempFolder,
                                         std::chrono::system_clock::time_point olderThan) {
    std::error_code error;
    std::filesystem::directory_iterator entries(tempFolder, error);
    if (error) return;
    const auto limit = std::chrono::system_clock::to_time_t(olderThan);
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kAscKeyFolderPrefix)) continue;
        struct stat status {};
        // `lstat` does not follow links, so a symbolic link with a matching name fails the
        // directory test and its target is left alone.
        if (::lstat(entry.path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
            continue;
        // Whole seconds are compared, and a folder exactly at the limit stays.
        if (status.st_mtime >= limit) continue;
        // The `error_code` keeps a folder that cannot be removed from stopping the upload; the
        // loop goes on to the next entry.
        std::filesystem::remove_all(entry.path(), error);
    }
}

} // namespace talvo_core
