/*
 * Drives the command-line tools that put a prebuilt player on an Android device, an iOS simulator
 * or an iOS device, after adapting it to one app. install() picks the path from the variant held
 * in the request's target, and one StepRunner carries step progress, log lines and command runs
 * through that whole path. The Android path installs the APK as it is and hands over markup and
 * settings afterwards with adb, while the iOS paths edit a staged copy of the app in a temporary
 * folder and then sign it. The private methods return an Outcome: empty means go on, a filled one
 * names the failed step and ends the install. Failures of local file work are mostly thrown as
 * exceptions instead. The free functions build argument lists, texts and byte blocks, which keeps
 * the quoting and path rules apart from the running of commands.
 */
#include "talvo_core/src/install/install_engine.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/json.h"
#include "talvo_core/host/adb_locator.h"
#include "talvo_core/src/project/app_orientation.h"
#include "talvo_core/src/project/private_folder.h"
#include "talvo_core/src/project/process_runner.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace talvo_core {

namespace fs = std::filesystem;

namespace {

// Limits the length of one adb command line. The target folder counts too, so a markup folder with
// 95 subfolders gives 96 paths and three mkdir commands of 40, 40 and 16.
constexpr std::size_t kFoldersPerMkdir = 40;
// Both the slot searched for and the slot written have this size, so a replacement never shifts
// the bytes that follow it in the executable.
constexpr std::size_t kSlotBytes = 1024;
// Kept apart from the rest of the plist so that the padding goes in front of the closing tags,
// where whitespace between elements has no meaning. It takes 17 of the 1024 bytes.
constexpr std::string_view kSlotTail = "</dict>\n</plist>\n";

// Cuts at the first occurrence of the marker and leaves the marker out; a text without the marker
// comes back whole.
std::string before(const std::string& text, std::string_view marker) {
    std::size_t at = text.find(marker);
    return at == std::string::npos ? text : text.substr(0, at);
}

// Tells pushAll which commands need their output kept. Shell paths are no match because they
// arrive wrapped in single quotes.
bool hasPush(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), "push") != arguments.end();
}

std::string badAndroidId(const std::string& id) {
    return "The application id \"" + id +
           "\" is not an Android application id: use two or more parts joined by \".\", each of letters, digits "
           "and \"_\" and starting with a letter (such as com.example.app), in the app's settings.";
}

std::string badIosId(const std::string& id) {
    return "The bundle id \"" + id +
           "\" is not an iOS bundle id: use letters, digits, \".\", \"-\" and \"_\" only (such as com.example.app), "
           "in the app's settings.";
}

std::string errorText(const std::error_code& error) { return error.message(); }

} // namespace

// ----- request

PlayerConfig InstallRequest::playerConfig() const {
    // Designated initializers must follow the order in which PlayerConfig declares its fields, so
    // reordering that struct means reordering this list. The release URL stays empty because a
    // develop install loads from developUrl.
    return {.projectName = name,
            .releaseUrl = "",
            .appId = appId,
            .syncKey = syncKey,
            .dataKey = dataKey,
            .developUrl = developUrl,
            .env = "develop"};
}

// The namespace qualifier is needed: inside the class the bare name finds this member, which takes
// no argument, and the call would not compile.
std::string InstallRequest::playerConfigJson() const { return talvo_core::playerConfigJson(playerConfig()); }

// The path is built without any check or quoting. Callers validate the id first and quote the
// result wherever a device shell will read it.
std::string InstallRequest::androidFilesDir(std::string_view applicationId) {
    return "/sdcard/Android/data/" + std::string(applicationId) + "/files";
}

// The markup has its own subfolder, so the rm -rf that precedes a new copy leaves the rest of the
// files folder, launch.json included, in place.
std::string InstallRequest::androidBakedDir(std::string_view applicationId) {
    return androidFilesDir(applicationId) + "/app";
}

// ----- Android helpers

std::string adbShellQuote(std::string_view text) {
    // Inside single quotes a POSIX shell treats each character literally except the quote itself.
    // A quote therefore closes the string, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'. Empty text becomes '', which still counts as one argument.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

// Gives an empty list when the folder is missing, is not a folder or is itself a symbolic link. An
// error while walking ends the walk and returns what was found so far, without reporting it.
std::vector<std::string> subfoldersOf(const std::string& folder) {
    std::vector<std::string> folders;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error))) return folders;
    for (fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && walk != end; walk.increment(error)) {
        // is_directory follows links, so the second test is what keeps a link to a folder out of
        // the list.
        if (walk->is_directory(error) && !walk->is_symlink(error))
            folders.push_back(fs::relative(walk->path(), folder, error).generic_string());
    }
    // Sorting gives a stable command order whatever order the file system lists entries in, and
    // puts a parent ahead of its children, as "a" sorts before "a/b".
    std::sort(folders.begin(), folders.end());
    return folders;
}

// The order matters: the old copy is removed first so that files deleted from the project do not
// linger, the folders are made before the push fills them, and the permissions are set last so
// that they cover the new files.
std::vector<std::vector<std::string>> androidFilesCommands(const std::string& serial, const std::string& local,
                                                           const std::string& remote) {
    std::vector<std::vector<std::string>> commands;
    // adb shell joins its arguments into one line that the device shell parses again, hence the
    // quoting of each path here and in mkdir and chmod.
    commands.push_back({"-s", serial, "shell", "rm", "-rf", adbShellQuote(remote)});
    // The target itself leads the list, so it is created even when the markup folder has no
    // subfolders.
    std::vector<std::string> folders{remote};
    for (const std::string& sub : subfoldersOf(local)) folders.push_back(remote + "/" + sub);
    for (std::size_t at = 0; at < folders.size(); at += kFoldersPerMkdir) {
        std::vector<std::string> mkdir{"-s", serial, "shell", "mkdir", "-p"};
        for (std::size_t i = at; i < std::min(folders.size(), at + kFoldersPerMkdir); ++i)
            mkdir.push_back(adbShellQuote(folders[i]));
        commands.push_back(std::move(mkdir));
    }
    // The trailing "/." pushes the contents of the local folder instead of the folder itself, so
    // a.ryx lands at remote/a.ryx. These paths are not quoted because push does not pass them
    // through the device shell, and added quotes would become part of the names.
    commands.push_back({"-s", serial, "push", local + "/.", remote});
    // For /sdcard/Android/data/com.example.app/files/app the cut leaves
    // /sdcard/Android/data/com.example.app, so the parent folders are opened up as well. The
    // capital X adds the execute bit to folders and to files that already have one, not to plain
    // files.
    commands.push_back({"-s", serial, "shell", "chmod", "-R", "a+rX", adbShellQuote(before(remote, "/files/"))});
    return commands;
}

// An empty map has a meaning of its own: installAndroid then pushes no launch.json and leaves the
// configFile extra out of the start command.
std::map<std::string, std::string> androidLaunchSecrets(const InstallRequest& request) {
    std::map<std::string, std::string> secrets;
    if (!request.syncKey.empty()) secrets["syncKey"] = request.syncKey;
    if (!request.dataKey.empty()) secrets["dataKey"] = request.dataKey;
    return secrets;
}

// Removing the old file first means that a failed push cannot leave earlier keys to be read. The
// file name must stay equal to the configFile value that installAndroid passes to the activity.
std::vector<std::vector<std::string>> androidLaunchFileCommands(const std::string& serial, const std::string& file,
                                                                const std::string& applicationId) {
    std::string folder = InstallRequest::androidFilesDir(applicationId);
    std::string target = folder + "/launch.json";
    // The marker in the last command has no closing slash because this folder ends in "/files";
    // with "/files/" nothing would match and chmod would get the files folder alone.
    return {{"-s", serial, "shell", "rm", "-f", adbShellQuote(target)},
            {"-s", serial, "shell", "mkdir", "-p", adbShellQuote(folder)},
            {"-s", serial, "push", file, target},
            {"-s", serial, "shell", "chmod", "-R", "a+rX", adbShellQuote(before(folder, "/files"))}};
}

// Works in three parts: pick the line that tells most, find the path it names, and take the reason
// after that path. With remote /r/app, the line "adb: error: failed to copy '/tmp/x' to
// '/r/app/x': remote Permission denied" gives "Could not copy the RYX files to the device at x:
// remote Permission denied."
std::string adbPushProblem(std::string_view output, const std::string& remote) {
    std::vector<std::string> lines;
    for (std::string_view line : base::splitAt(output, '\n')) {
        std::string_view trimmed = base::trimAscii(line);
        if (!trimmed.empty()) lines.emplace_back(trimmed);
    }
    std::string telling;
    // Read from the end, since progress lines usually come before the error. If no line looks like
    // an error, the last non-empty one is used.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->starts_with("adb: error") || line->find("failed") != std::string::npos ||
            line->find("error:") != std::string::npos) {
            telling = *line;
            break;
        }
    }
    if (telling.empty() && !lines.empty()) telling = lines.back();

    // The quoted pieces that hold a "/": adb names the paths it failed on in single quotes.
    std::vector<std::string> paths;
    // An apostrophe in a word can pair with the quote that opens a path. In "couldn't create
    // '/a/b'" the first piece is "t create ", which has no slash, so its closing quote is tried
    // again as an opening one and yields /a/b.
    for (std::size_t open = telling.find('\''); open != std::string::npos;) {
        std::size_t close = telling.find('\'', open + 1);
        if (close == std::string::npos) break;
        std::string_view inside = std::string_view(telling).substr(open + 1, close - open - 1);
        if (inside.find('/') == std::string_view::npos) {
            open = close; // the closing quote may open the next piece
            continue;
        }
        paths.emplace_back(inside);
        open = telling.find('\'', close + 1);
    }
    // The closing slash keeps a sibling such as /r/app2 from counting as a path below /r/app.
    std::string prefix = remote + "/";
    std::optional<std::string> place;
    for (const std::string& path : paths)
        if (path.starts_with(prefix)) {
            place = path;
            break;
        }
    // Without a path below the target, the last one named is shown in full; adb puts the
    // destination after the source.
    if (!place && !paths.empty()) place = paths.back();
    std::string placePart;
    if (place) placePart = " at " + (place->starts_with(prefix) ? place->substr(prefix.size()) : *place);

    std::string reason;
    // The last "': " marks the end of the final quoted path, and the reason starts three
    // characters later. Lines without one lose only the 12 characters of "adb: error: ".
    if (telling.empty()) reason = "adb said nothing";
    else if (std::size_t at = telling.rfind("': "); at != std::string::npos) reason = telling.substr(at + 3);
    else reason = telling.starts_with("adb: error: ") ? telling.substr(12) : telling;

    std::string sentence = "Could not copy the RYX files to the device" + placePart + ": " + reason + ".";
    if (telling.find("mkdirs") != std::string::npos || telling.find("Operation not permitted") != std::string::npos)
        sentence += " This device does not let adb make folders in the player's files folder: keep the app's files in "
                    "its top folder, or serve it (talvo run without --files).";
    return sentence;
}

bool isAndroidApplicationId(std::string_view id) {
    // Two or more dot-separated names, each a letter followed by letters, digits and underscores.
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    std::size_t names = 0;
    // The empty test must come first because front() on an empty name is undefined. So
    // com.example.app passes with three names, player fails with one, and com.1app fails on its
    // digit.
    for (std::string_view name : base::splitAt(id, '.')) {
        if (name.empty() || !isLetter(name.front())) return false;
        if (!std::all_of(name.begin(), name.end(),
                         [&](char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '_'; }))
            return false;
        ++names;
    }
    return names >= 2;
}

// Keeps spaces and quotes out of the id, which configureIos puts inside a single PlistBuddy
// command string. The underscore is accepted here but not by simEntitlementsSlot.
bool isIosBundleId(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_';
    });
}

// ----- the simulator keychain slot

std::string simEntitlementsSlot(std::string_view bundleId) {
    // Narrower than isIosBundleId: an id with "_" passes the configure step and is refused here,
    // which installSimulator treats as an app without a keychain, not as a failed install.
    auto accepted = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    };
    // The id goes into the XML without escaping, so a character such as "&" or "<" would spoil the
    // plist. An empty id is tested separately because all_of is true for an empty range.
    if (bundleId.empty() || !std::all_of(bundleId.begin(), bundleId.end(), accepted))
        throw std::invalid_argument("bundleId: not a bundle id");
    std::string group = "TLVOPLAYER." + std::string(bundleId);
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n"
                       "<dict>\n"
                       "\t<key>application-identifier</key>\n"
                       "\t<string>" +
                       group +
                       "</string>\n"
                       "\t<key>keychain-access-groups</key>\n"
                       "\t<array>\n"
                       "\t\t<string>" +
                       group +
                       "</string>\n"
                       "\t</array>\n";
    // 1024 less the 17 bytes of the tail leaves 1007 for the head. A shorter head is filled with
    // spaces up to that size, and a longer one is refused because cutting it would break the XML.
    // The id counts twice, as the group name appears in two places.
    std::size_t room = kSlotBytes - kSlotTail.size();
    if (head.size() > room) throw std::invalid_argument("bundleId: too long for the entitlements slot");
    head.append(room - head.size(), ' ');
    return head + std::string(kSlotTail);
}

// Finds the slot by rebuilding the player's own one byte for byte, so the text and padding made by
// simEntitlementsSlot must match what was built into the player. A refused id throws before
// anything is written. Zero means that no slot was found and the file is untouched.
int patchSimEntitlements(const std::string& file, std::string_view bundleId) {
    base::Result<std::string> bytes = base::readFile(file);
    if (!bytes) throw base::Exception(bytes.error().message);
    std::string own = simEntitlementsSlot(kSimulatorPlayerBundleId);
    std::string wanted = simEntitlementsSlot(bundleId);
    std::string& data = *bytes;
    int count = 0;
    // Both slots are equally long, so the search resumes right after the replaced one. Resuming at
    // the same place would loop forever when the wanted slot equals the player's own.
    for (std::size_t at = data.find(own); at != std::string::npos; at = data.find(own, at + own.size())) {
        data.replace(at, own.size(), wanted);
        ++count;
    }
    // With the player's own id the replacement changes nothing, so the write is skipped while the
    // count still reports the slots found.
    if (count > 0 && bundleId != kSimulatorPlayerBundleId) {
        base::Status written = base::writeFile(file, data);
        if (!written) throw base::Exception(written.error().message);
    }
    return count;
}

// ----- the install

std::vector<BuildStep> InstallEngine::stepsFor(const InstallRequest& request) {
    // The ids listed here are the ones later given to run.begin, in the same order, so a step
    // added, renamed or moved in an install method must change here too. The files step is listed
    // under the same condition that installAndroid uses to begin it.
    if (std::holds_alternative<AndroidTarget>(request.target)) {
        std::vector<BuildStep> steps{{"install", "Install APK"}};
        if (request.files) steps.push_back({"files", "Copy RYX files to the device"});
        steps.push_back({"launch", "Launch with project configuration"});
        return steps;
    }
    // This list ends with the install: unlike the other two targets, a physical iOS device gets no
    // launch step. On iOS the markup is copied as part of configure, not as a step of its own.
    if (std::holds_alternative<DeviceTarget>(request.target))
        return {{"stage", "Stage player binary"},
                {"configure", "Inject project configuration"},
                {"provision", "Select provisioning profile"},
                {"sign", "Code-sign app"},
                {"verify", "Verify signature"},
                {"install", "Install on device"}};
    return {{"stage", "Stage player binary"},      {"configure", "Inject project configuration"},
            {"sign", "Ad-hoc sign for simulator"}, {"boot", "Boot simulator"},
            {"install", "Install on simulator"},   {"launch", "Launch app"}};
}

// The request is taken by value so that it lives in this coroutine's frame; the methods awaited
// below hold references to it across their suspensions.
base::Task<InstallResult> InstallEngine::install(InstallRequest request, LogCallback log, StepCallback step) {
    StepRunner run(runner_, stepsFor(request), std::move(log), std::move(step));
    Outcome outcome;
    if (std::holds_alternative<AndroidTarget>(request.target)) {
        outcome = co_await installAndroid(run, request);
    } else {
        // The work folder holds the staged app and its entitlements: private, removed in every case.
        base::Result<PrivateFolder> work = PrivateFolder::make("corvane-install-");
        if (!work) throw base::Exception(work.error().message);
        // The folder object lives until the end of this block, so the staged app remains on disk
        // for the whole awaited install.
        outcome = co_await installIos(run, request, work->path());
    }
    // Only expected failures arrive here, with the step id and its reason. Exceptions pass through
    // to whoever awaits the task.
    if (outcome) co_return InstallResult{false, outcome->step, outcome->reason};
    co_return InstallResult{true, std::nullopt, std::nullopt};
}

// Runs the commands one after another and stops at the first push that fails. Results of the rm,
// mkdir and chmod commands are not looked at, so trouble there ends the step only if it makes the
// push fail too.
base::Task<InstallEngine::Outcome> InstallEngine::pushAll(StepRunner& run, BuildStep& step,
                                                          std::vector<std::vector<std::string>> commands,
                                                          std::string adb, std::string remote) {
    for (std::vector<std::string>& arguments : commands) {
        if (hasPush(arguments)) {
            // Captured instead of just run, because adbPushProblem needs the output to build its
            // sentence.
            ProcessRunResult pushed = co_await run.capture(adb, std::move(arguments));
            if (pushed.exitCode != 0) co_return run.fail(step, adbPushProblem(pushed.output(), remote));
        } else {
            co_await run.run(adb, std::move(arguments));
        }
    }
    co_return std::nullopt;
}

base::Task<InstallEngine::Outcome> InstallEngine::installAndroid(StepRunner& run, const InstallRequest& request) {
    const auto& target = std::get<AndroidTarget>(request.target);
    const std::string& id = request.bundleId;
    std::optional<std::string> adb = AdbLocator::find();
    // The step begins ahead of the checks so that a bad id or a missing adb has a step to be
    // reported under.
    BuildStep& installing = run.begin("install");
    // The id reaches the device shell unquoted in the activity name and builds the folders removed
    // there, so nothing runs before it is known to be a plain application id.
    if (!isAndroidApplicationId(id)) co_return run.fail(installing, badAndroidId(id));
    if (!adb) co_return run.fail(installing, "adb not found. " + AdbLocator::installHint());
    // With -r an installed copy is replaced and keeps its data; -t lets adb accept an APK marked
    // as test-only.
    std::vector<std::string> installApk{"-s", target.serial, "install", "-r", "-t", request.player.path};
    if (!co_await run.run(*adb, std::move(installApk)))
        co_return run.fail(installing, "adb install failed. Is the device still connected and unlocked? A device "
                                       "already holding a copy signed by a different key must uninstall it first: "
                                       "adb -s " +
                                           target.serial + " uninstall " + id);
    run.done(installing);

    if (request.files) {
        BuildStep& files = run.begin("files");
        std::string remote = InstallRequest::androidBakedDir(id);
        if (Outcome failed =
                co_await pushAll(run, files, androidFilesCommands(target.serial, *request.files, remote), *adb, remote))
            co_return failed;
        run.done(files);
    }

    BuildStep& launch = run.begin("launch");
    std::map<std::string, std::string> secrets = androidLaunchSecrets(request);
    // The keys travel in a file, and the start command carries only its name, so they do not show
    // up among the logged command arguments. The local folder lasts until the end of this block,
    // which is after the push has finished.
    if (!secrets.empty()) {
        base::Result<PrivateFolder> folder = PrivateFolder::make("talvo-launch-");
        if (!folder) throw base::Exception(folder.error().message);
        base::ValueMap record;
        for (const auto& [key, value] : secrets) record.set(key, value);
        std::string file = *folder / "launch.json";
        base::Status written = base::writeFileAtomic(file, base::dumpJson(base::Value::map(std::move(record))), 0600);
        if (!written) throw base::Exception(written.error().message);
        if (Outcome failed = co_await pushAll(run, launch, androidLaunchFileCommands(target.serial, file, id), *adb,
                                              InstallRequest::androidFilesDir(id)))
            co_return failed;
    }
    // Stopping the app first makes the start below launch a new process with the new extras
    // instead of bringing a running one forward. The result is ignored, as the start decides
    // whether the step succeeds.
    std::vector<std::string> forceStop{"-s", target.serial, "shell", "am", "force-stop", id};
    co_await run.run(*adb, std::move(forceStop));
    // The short class name is expanded by am with the package, so com.example.app/.MainActivity
    // means com.example.app.MainActivity. Values are quoted for the device shell: an app named My
    // App would otherwise split into two arguments.
    std::vector<std::string> start{"-s",
                                   target.serial,
                                   "shell",
                                   "am",
                                   "start",
                                   "-n",
                                   id + "/.MainActivity",
                                   "-e",
                                   "projectName",
                                   adbShellQuote(request.name),
                                   "-e",
                                   "developUrl",
                                   adbShellQuote(request.developUrl),
                                   "-e",
                                   "env",
                                   adbShellQuote("develop")};
    if (!request.appId.empty()) start.insert(start.end(), {"-e", "appId", adbShellQuote(request.appId)});
    if (!secrets.empty()) start.insert(start.end(), {"-e", "configFile", "launch.json"});
    if (!co_await run.run(*adb, std::move(start))) co_return run.fail(launch, "The app installed but did not launch.");
    run.log("\"" + request.name + "\" running on " + target.label + (target.watch ? " (Wear OS)" : "") + ".");
    run.done(launch);
    co_return std::nullopt;
}

// ----- iOS

base::Task<InstallEngine::Outcome> InstallEngine::installIos(StepRunner& run, const InstallRequest& request,
                                                             const std::string& work) {
    // Stage, configure and sign must keep this order, because a signature covers the bundle's
    // contents and an edit made after signing would invalidate it.
    std::string app = work + "/Runner.app";
    if (Outcome failed = co_await stageIos(run, request, work)) co_return failed;
    if (Outcome failed = co_await configureIos(run, request, app)) co_return failed;
    if (std::holds_alternative<SimulatorTarget>(request.target)) co_return co_await installSimulator(run, request, app);
    co_return co_await installDevice(run, request, work, app);
}

// Leaves the player at the fixed path Runner.app in the work folder, whichever form it came in.
// The later steps edit that copy, so the source player stays unchanged and can be used for other
// apps.
base::Task<InstallEngine::Outcome> InstallEngine::stageIos(StepRunner& run, const InstallRequest& request,
                                                           const std::string& work) {
    BuildStep& stage = run.begin("stage");
    std::string app = work + "/Runner.app";
    if (request.player.isZip) {
        std::vector<std::string> unzip{"-x", "-k", request.player.path, work};
        if (!co_await run.run("ditto", std::move(unzip))) co_return run.fail(stage, "Could not unzip player binary.");
        std::error_code error;
        // A zip may hold its bundle under another name. The first top-level folder ending in .app
        // is then renamed, so Player.app becomes Runner.app; with several, the choice follows the
        // unspecified listing order. This rename throws on failure instead of returning a step
        // failure.
        if (!fs::exists(app, error)) {
            std::vector<fs::path> apps;
            for (const fs::directory_entry& entry : fs::directory_iterator(work, error))
                if (entry.is_directory(error) && entry.path().string().ends_with(".app")) apps.push_back(entry.path());
            if (apps.empty()) co_return run.fail(stage, "Zip did not contain a .app.");
            fs::rename(apps.front(), app);
        }
    } else {
        std::vector<std::string> copyPlayer{request.player.path, app};
        if (!co_await run.run("ditto", std::move(copyPlayer))) co_return run.fail(stage, "Could not copy player .app.");
    }
    run.done(stage);
    co_return std::nullopt;
}

base::Task<InstallEngine::Outcome> InstallEngine::configureIos(StepRunner& run, const InstallRequest& request,
                                                               const std::string& app) {
    BuildStep& configure = run.begin("configure");
    const std::string& id = request.bundleId;
    // Checked before any edit, since the id later becomes part of a command text that PlistBuddy
    // parses itself.
    if (!isIosBundleId(id)) co_return run.fail(configure, badIosId(id));
    if (request.files) {
        std::vector<std::string> copyFiles{*request.files, app + "/app"};
        if (!co_await run.run("ditto", std::move(copyFiles)))
            co_return run.fail(configure, "Could not copy the RYX files into the app.");
        run.log("RYX files → " + fs::path(app).filename().string() + "/app");
    }
    base::Status written = base::writeFile(app + "/player_config.json", request.playerConfigJson());
    if (!written) throw base::Exception(written.error().message);
    run.log("player_config.json → " + request.env + " → " + request.developUrl);
    std::string plist = app + "/Info.plist";
    // plutil receives the name as an argument of its own, with no shell in between, so spaces and
    // quotes in it need no escaping.
    std::vector<std::string> setName{"-replace", "CFBundleDisplayName", "-string", request.name, plist};
    if (!co_await run.run("plutil", std::move(setName)))
        co_return run.fail(configure,
                           "Could not set the app's name (\"" + request.name + "\", talvo.toml's name) in Info.plist.");
    // Without a resolved orientation the player's own Info.plist settings stay as they are.
    if (std::optional<AppOrientation> orientation = appOrientationOf(request.files)) {
        std::string name(appOrientationName(*orientation));
        for (std::vector<std::string> edit : iosOrientationEdits(*orientation, plist)) {
            // The key is copied out for the error text before the edit is moved into the run,
            // after which its contents can no longer be relied on.
            std::string key = edit.size() > 1 ? edit[1] : std::string();
            if (!co_await run.run("plutil", std::move(edit)))
                co_return run.fail(configure, "Could not make the app " + name + " (" + key + " in Info.plist).");
        }
        run.log("Info.plist → " + name + " only");
    }
    std::string command = "Set :CFBundleIdentifier " + id;
    std::vector<std::string> setId{"-c", command, plist};
    if (!co_await run.run("/usr/libexec/PlistBuddy", std::move(setId)))
        co_return run.fail(configure, "Could not patch Info.plist (" + command + ").");
    run.done(configure);
    co_return std::nullopt;
}

// Signs from the inside out: the app's signature records its nested code, so signing a framework
// after the app would break the outer seal. Entitlements go to the app alone. The first codesign
// failure returns false, and the caller words the message for its own target.
base::Task<bool> InstallEngine::sign(StepRunner& run, const std::string& app, const std::string& identity,
                                     const std::optional<std::string>& entitlements) {
    std::error_code error;
    std::string frameworks = app + "/Frameworks";
    if (fs::is_directory(frameworks, error)) {
        // The listing is completed before any signing starts, because codesign rewrites files in
        // the folder being listed.
        std::vector<std::string> entries;
        for (const fs::directory_entry& entry : fs::directory_iterator(frameworks, error))
            entries.push_back(entry.path().string());
        for (const std::string& entry : entries) {
            std::vector<std::string> arguments{"-f", "-s", identity, entry};
            if (!co_await run.run("codesign", std::move(arguments))) co_return false;
        }
    }
    std::vector<std::string> arguments{"-f", "-s", identity};
    if (entitlements) arguments.insert(arguments.end(), {"--entitlements", *entitlements});
    arguments.push_back(app);
    co_return co_await run.run("codesign", std::move(arguments));
}

base::Task<InstallEngine::Outcome> InstallEngine::installSimulator(StepRunner& run, const InstallRequest& request,
                                                                   const std::string& app) {
    const auto& target = std::get<SimulatorTarget>(request.target);
    BuildStep& signing = run.begin("sign");
    std::string executable = app + "/Runner";
    std::error_code error;
    if (fs::exists(executable, error)) {
        try {
            // This changes bytes in the executable, so it has to come before the signing. Finding
            // no slot is only logged, and the install goes on.
            if (patchSimEntitlements(executable, request.bundleId) == 0)
                run.log("This player has no keychain entitlements: sign-ins are kept in a file in the app (rebuild "
                        "the player).");
        } catch (const std::invalid_argument& refused) {
            std::string message = refused.what();
            if (message.starts_with("bundleId: ")) message.erase(0, 10);
            run.log("No keychain for this app on the simulator (" + message + ").");
        } catch (const std::exception& failed) {
            co_return run.fail(signing, "Could not give the app its keychain (" + std::string(failed.what()) + ").");
        }
    }
    // The identity "-" asks codesign for an ad-hoc signature, which needs no certificate.
    if (!co_await sign(run, app, "-", std::nullopt)) co_return run.fail(signing, "Ad-hoc signing failed.");
    run.done(signing);

    BuildStep& boot = run.begin("boot");
    // With -b a simulator that is shut down is booted, and the command waits until the boot is
    // complete, so the install below does not run too early.
    std::vector<std::string> bootStatus{"simctl", "bootstatus", target.udid, "-b"};
    if (!co_await run.run("xcrun", std::move(bootStatus))) co_return run.fail(boot, "Could not boot the simulator.");
    std::vector<std::string> openSimulator{"-a", "Simulator"};
    // This only brings up the Simulator window; its result is ignored because simctl works without
    // it.
    co_await run.run("open", std::move(openSimulator));
    run.done(boot);

    BuildStep& installing = run.begin("install");
    std::vector<std::string> simInstall{"simctl", "install", target.udid, app};
    if (!co_await run.run("xcrun", std::move(simInstall)))
        co_return run.fail(installing, "simctl install failed. Is the player zip a simulator build "
                                       "(player/build-player.sh produces talvoapps-player-sim.zip)?");
    run.done(installing);

    BuildStep& launch = run.begin("launch");
    // Fails harmlessly when the app is not running, as on a first install, so the result is not
    // checked.
    std::vector<std::string> terminate{"simctl", "terminate", target.udid, request.bundleId};
    co_await run.run("xcrun", std::move(terminate));
    std::vector<std::string> launchApp{"simctl", "launch", target.udid, request.bundleId};
    if (!co_await run.run("xcrun", std::move(launchApp)))
        co_return run.fail(launch, "The app installed but did not launch.");
    run.log("\"" + request.name + "\" running on " + target.name + ".");
    run.done(launch);
    co_return std::nullopt;
}

// Finds the identity and the profile before signing, since both shape the signature. The target's
// udid is matched against profiles, while its identifier is what devicectl is given.
base::Task<InstallEngine::Outcome> InstallEngine::installDevice(StepRunner& run, const InstallRequest& request,
                                                                const std::string& work, const std::string& app) {
    const auto& target = std::get<DeviceTarget>(request.target);
    BuildStep& provision = run.begin("provision");
    std::optional<SigningIdentity> identity = co_await signing_.findIdentity();
    if (!identity)
        co_return run.fail(provision, "No Apple Development signing identity in the keychain. Create one in Xcode → "
                                      "Settings → Accounts, or add an App Store Connect API key so corvane can issue "
                                      "one.");
    run.log("Identity: " + identity->name);
    std::optional<ProvisioningProfile> profile =
        selectProfile(co_await signing_.listProfiles(), request.bundleId, target.udid);
    if (!profile)
        co_return run.fail(provision, "No provisioning profile covers " + request.bundleId + " on this device (udid " +
                                          target.udid +
                                          "). The device must be registered with your team and Developer Mode "
                                          "enabled.");
    run.log("Profile: " + profile->name + " (" + profile->appId + ", expires " + profile->expiryDay() + ")");
    std::error_code error;
    // The profile is part of the bundle that gets signed, so it must be in place before the sign
    // step. Any profile shipped with the player is overwritten.
    fs::copy_file(profile->path, app + "/embedded.mobileprovision", fs::copy_options::overwrite_existing, error);
    if (error) throw base::Exception("Could not copy the provisioning profile (" + errorText(error) + ").");
    run.done(provision);

    BuildStep& signing = run.begin("sign");
    // Written beside the app, not in it, so it serves as codesign input without becoming part of
    // the installed bundle.
    std::string entitlements = work + "/entitlements.plist";
    base::Status written =
        base::writeFile(entitlements, entitlementsPlist(profile->aps, request.bundleId, profile->teamIdentifier));
    if (!written) throw base::Exception(written.error().message);
    // The hash picks out one certificate even when the keychain holds several with the same name.
    if (!co_await sign(run, app, identity->hash, entitlements))
        co_return run.fail(signing,
                           "Failed to sign the app. If a keychain prompt appeared, click \"Always Allow\" and retry.");
    run.done(signing);

    BuildStep& verify = run.begin("verify");
    // Checks the nested code as well as the app before the transfer, so a bad signature is
    // reported here and not as a device install error.
    std::vector<std::string> verifyApp{"--verify", "--deep", "--strict", app};
    if (!co_await run.run("codesign", std::move(verifyApp)))
        co_return run.fail(verify, "Signature verification failed.");
    run.log("Signature OK.");
    run.done(verify);

    BuildStep& installing = run.begin("install");
    std::vector<std::string> deviceInstall{"devicectl", "device", "install", "app", "--device", target.identifier, app};
    if (!co_await run.run("xcrun", std::move(deviceInstall)))
        co_return run.fail(installing, "Install failed. Is the device unlocked, on the same network or plugged in, "
                                       "and is Developer Mode enabled? First launch also needs Settings → General → "
                                       "VPN & Device Management → trust the developer certificate.");
    run.log("\"" + request.name + "\" installed on " + target.name + ".");
    run.done(installing);
    co_return std::nullopt;
}

} // namespace talvo_core
