/*
 * Rebuilds a bundle in one pass over the player's zip entries: each one is left out, replaced with
 * the app's own bytes or carried over still compressed, and the app's files are added after the
 * last one. The manifest entry takes a detour through the manifest rewriter, which edits a parsed
 * tree in a fixed order, since later edits look at names and schemes set by earlier ones. libzip
 * reads entry data only when the output is closed, so the player's bytes, its open archive and the
 * replacement bytes must all live until then. Problems with the player or the app throw
 * RepackException, failures while writing the output a plain base::Exception, and the archive
 * wrappers release their handles as the stack unwinds.
 */
#include "talvo_core/src/store/build/repack.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "talvo_core/src/project/constant_pattern.h"
#include "talvo_core/src/store/proto/proto_manifest.h"

#include <zip.h>

#include <algorithm>
#include <ctime>
#include <deque>
#include <memory>
#include <set>

namespace talvo_core {

RepackException::~RepackException() = default;

// The function-local static lives until the program ends, so the reference stays valid wherever it
// is kept, also as the default argument of the two repack functions.
const RepackSettings& storePlayerSettings() {
    static const RepackSettings settings;
    return settings;
}

// Only the part after the folder is matched without regard to case: "META-INF/cert.rsa" is a
// signature file, "meta-inf/CERT.RSA" is not. Other files in META-INF, such as service lists, are
// carried over.
bool isSignature(std::string_view name) {
    if (!name.starts_with("META-INF/")) return false;
    std::string upper = base::toUpperAscii(name);
    return upper == "META-INF/MANIFEST.MF" || upper.ends_with(".SF") || upper.ends_with(".RSA") ||
           upper.ends_with(".DSA") || upper.ends_with(".EC");
}

namespace {

constexpr std::string_view kManifestEntry = "base/manifest/AndroidManifest.xml";
constexpr std::string_view kAdsMetaData = "com.google.android.gms.ads.APPLICATION_ID";
constexpr std::string_view kPlayerLinkScheme = "talvoapps";

// ---- The manifest ----

void removeChild(ManifestElement& parent, const ManifestElement* child) {
    // A child node can hold something other than an element, so the type is tested first. Erasing
    // the node destroys the element it owns, which leaves the caller's pointer to it dangling.
    std::erase_if(parent.children, [child](const ManifestElement::Child& node) {
        const auto* element = std::get_if<std::unique_ptr<ManifestElement>>(&node);
        return element && element->get() == child;
    });
}

// Renames the package itself and names below it. With "com.a.player" moving to "com.b.app",
// "com.a.player.files" becomes "com.b.app.files".
std::string movedName(const std::string& name, const std::string& oldPackage, const std::string& newPackage) {
    if (name == oldPackage) return newPackage;
    // The dot test keeps names that merely begin with the same letters: "com.a.player2.files" has
    // '2' where the dot must be and stays as it is.
    if (name.size() > oldPackage.size() && name.starts_with(oldPackage) && name[oldPackage.size()] == '.')
        return newPackage + name.substr(oldPackage.size());
    return name;
}

void moveAttr(ManifestElement& element, std::string_view attribute, const std::string& oldPackage,
              const std::string& newPackage) {
    std::optional<std::string> value = element.attr(attribute);
    if (!value) return;
    std::string moved = movedName(*value, oldPackage, newPackage);
    if (moved != *value) element.setAttr(attribute, moved);
}

// A provider may list several authorities separated by semicolons. Each part is moved by itself,
// so foreign ones survive unchanged, and so do the order and the separators.
void moveAuthorities(ManifestElement& element, const std::string& oldPackage, const std::string& newPackage) {
    std::optional<std::string> value = element.attr("authorities");
    if (!value) return;
    std::string moved;
    bool first = true;
    for (std::string_view part : base::splitAt(*value, ';')) {
        if (!first) moved += ';';
        first = false;
        moved += movedName(std::string(part), oldPackage, newPackage);
    }
    if (moved != *value) element.setAttr("authorities", moved);
}

void movePackageNames(ManifestElement& root, const std::string& oldPackage, const std::string& newPackage) {
    std::vector<ManifestElement*> elements{&root};
    for (ManifestElement* element : root.descendants()) elements.push_back(element);
    for (ManifestElement* element : elements) {
        std::string kind = element->name();
        // The name attribute is moved for permissions only. Names of activities, services and
        // other components refer to classes in the player's compiled code, which keep their old
        // package, so renaming them would make Android look for classes that do not exist.
        if (kind == "permission" || kind == "uses-permission" || kind == "permission-tree")
            moveAttr(*element, "name", oldPackage, newPackage);
        moveAuthorities(*element, oldPackage, newPackage);
        for (std::string_view attribute : {"permission", "readPermission", "writePermission", "taskAffinity"})
            moveAttr(*element, attribute, oldPackage, newPackage);
    }
}

void setAds(ManifestElement& application, const std::optional<std::string>& admobAppId) {
    std::vector<ManifestElement*> adsIds;
    for (ManifestElement* data : application.named("meta-data"))
        if (data->attr("name") == kAdsMetaData) adsIds.push_back(data);
    // An ad id needs a player that already declares the entry: adding the metadata alone would not
    // bring the SDK's code into the app. Without an id, the entries found are removed below.
    if (admobAppId && adsIds.empty())
        throw RepackException("This app shows ads, but the store player it was made from has no ad SDK.");
    for (ManifestElement* data : adsIds) {
        if (admobAppId) data->setAttr("value", *admobAppId);
        else removeChild(application, data);
    }
}

// Without a scheme the callback activity goes entirely. With one, only data elements that already
// have a scheme are changed, so other data elements keep their meaning. Activities are compared by
// full class name, which movePackageNames leaves alone.
void setSignIn(ManifestElement& application, const std::optional<std::string>& authScheme,
               const std::string& signInActivity) {
    std::vector<ManifestElement*> callbacks;
    for (ManifestElement* activity : application.named("activity"))
        if (activity->attr("name") == signInActivity) callbacks.push_back(activity);
    for (ManifestElement* activity : callbacks) {
        if (!authScheme) {
            removeChild(application, activity);
            continue;
        }
        for (ManifestElement* element : activity->descendants())
            if (element->name() == "data" && element->attr("scheme")) element->setAttr("scheme", *authScheme);
    }
}

// The action and the category must stand in the same intent filter. MAIN in one filter and
// LAUNCHER in another do not make an activity the launcher.
bool isLauncher(const ManifestElement& activity) {
    for (ManifestElement* filter : activity.named("intent-filter")) {
        bool main = false;
        bool launcher = false;
        for (ManifestElement* action : filter->named("action"))
            main = main || action->attr("name") == "android.intent.action.MAIN";
        for (ManifestElement* category : filter->named("category"))
            launcher = launcher || category->attr("name") == "android.intent.category.LAUNCHER";
        if (main && launcher) return true;
    }
    return false;
}

void setOrientation(ManifestElement& application, AppOrientation orientation) {
    std::vector<ManifestElement*> launchers;
    for (ManifestElement* activity : application.named("activity"))
        if (isLauncher(*activity)) launchers.push_back(activity);
    if (launchers.empty()) throw RepackException("The store player's manifest has no launcher activity.");
    auto [name, number] = androidScreenOrientation(orientation);
    for (ManifestElement* activity : launchers) activity->putAndroidInt("screenOrientation", name, number);
}

std::string simpleName(std::string_view name) {
    std::size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

// Services come first, because the general foreground service permission is judged by how many of
// them stay. Services without a foreground type are kept and not counted.
void keepNeeded(ManifestElement& root, ManifestElement& application, const AndroidNeeds& needs,
                std::vector<std::string>& dropped) {
    int keptServices = 0;
    for (ManifestElement* service : application.named("service")) {
        std::optional<std::string> types = service->attr("foregroundServiceType");
        if (!types || types->empty()) continue;
        bool kept = false;
        // One needed type saves the whole service with its full type list: "camera|microphone"
        // stays unchanged if only the microphone is needed.
        for (std::string_view type : base::splitAt(*types, '|')) kept = kept || needs.keepsServiceType(type);
        if (kept) {
            ++keptServices;
            continue;
        }
        // The entry is composed before removeChild destroys the service. It reads like
        // "UploadService (dataSync)", with the package cut off.
        dropped.push_back(simpleName(service->attr("name").value_or("")) + " (" + *types + ")");
        removeChild(application, service);
    }
    std::vector<ManifestElement*> permissions;
    for (ManifestElement* element : root.elements())
        if (element->name() == "uses-permission" || element->name() == "uses-permission-sdk-23")
            permissions.push_back(element);
    for (ManifestElement* permission : permissions) {
        std::string name = permission->attr("name").value_or("");
        // FOREGROUND_SERVICE belongs to no single type, so it stays only while a typed service
        // does. The other names are put to needs, and by now they carry the new application id
        // where they had the player's package.
        bool kept = name == "android.permission.FOREGROUND_SERVICE" ? keptServices > 0 : needs.keepsPermission(name);
        if (kept) continue;
        std::string listed = name;
        // Only Android's own prefix is cut for the list: "android.permission.CAMERA" is reported
        // as "CAMERA", while permissions of other packages keep their full name.
        if (std::size_t at = listed.find("android.permission."); at != std::string::npos)
            listed.erase(at, std::string_view("android.permission.").size());
        dropped.push_back(listed);
        removeChild(root, permission);
    }
}

// One matching data element removes its whole intent filter, with the filter's other data, but the
// activity stays. This runs after setSignIn, so a sign-in filter that had the player's scheme
// already has the app's and is not mistaken for a player link.
void dropPlayerLinks(ManifestElement& application) {
    for (ManifestElement* activity : application.named("activity")) {
        std::vector<ManifestElement*> linkFilters;
        for (ManifestElement* filter : activity->named("intent-filter")) {
            bool link = false;
            for (ManifestElement* data : filter->named("data"))
                link = link || data->attr("scheme") == kPlayerLinkScheme;
            if (link) linkFilters.push_back(filter);
        }
        for (ManifestElement* filter : linkFilters) removeChild(*activity, filter);
    }
}

// ---- The archive ----

std::string zipReason(zip_error_t* error) { return zip_error_strerror(error); }

struct ArchiveCloser {
    // zip_discard closes without writing, which suits both a read-only archive and one given up
    // halfway.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct SourceFreer {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, SourceFreer>;

Archive openPlayer(std::string_view player) {
    zip_error_t error;
    zip_error_init(&error);
    // The last 0 before the error means that libzip neither frees nor copies the buffer, so the
    // bytes behind `player` must outlive the archive.
    zip_source_t* source = zip_source_buffer_create(player.data(), player.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!archive) {
        // The text belongs to the error object, so it is copied before zip_error_fini. A source
        // that failed to open is still the caller's to free, whereas an opened archive owns it.
        std::string reason = zipReason(&error);
        if (source) zip_source_free(source);
        zip_error_fini(&error);
        throw RepackException("The store player is not a readable bundle (" + reason + ").");
    }
    zip_error_fini(&error);
    return Archive(archive);
}

// `size` is the uncompressed size from the entry's stat. A read that ends early counts as an
// error, so a truncated manifest never reaches the parser.
std::string readEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t size) {
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file)
        throw RepackException("The store player is not a readable bundle (" + std::string(zip_strerror(archive)) +
                              ").");
    std::string bytes(size, '\0');
    zip_int64_t read = zip_fread(file, bytes.data(), size);
    // The reason is stored in the open file handle and has to be fetched before zip_fclose.
    std::string reason = read < 0 ? zip_file_strerror(file) : "";
    zip_fclose(file);
    if (read < 0 || static_cast<zip_uint64_t>(read) != size)
        throw RepackException("The store player is not a readable bundle (" +
                              (reason.empty() ? "short entry" : reason) + ").");
    return bytes;
}

/// The output archive, kept in memory.
class OutputArchive {
public:
    OutputArchive() {
        zip_error_t error;
        zip_error_init(&error);
        buffer_ = zip_source_buffer_create(nullptr, 0, 0, &error);
        if (!buffer_) throw base::Exception("Could not start the bundle: " + zipReason(&error));
        // The archive takes over one reference and gives it up when it is closed or discarded.
        // This second one keeps the written buffer alive for finish and is released by the
        // destructor.
        zip_source_keep(buffer_);
        archive_ = zip_open_from_source(buffer_, ZIP_TRUNCATE, &error);
        std::string reason = zipReason(&error);
        zip_error_fini(&error);
        if (!archive_) {
            zip_source_free(buffer_);
            throw base::Exception("Could not start the bundle: " + reason);
        }
    }
    ~OutputArchive() {
        // Still set when finish was not reached or zip_close failed, as a failed close leaves the
        // archive open.
        if (archive_) zip_discard(archive_);
        zip_source_free(buffer_);
    }
    OutputArchive(const OutputArchive&) = delete;
    OutputArchive& operator=(const OutputArchive&) = delete;

    zip_t* get() const { return archive_; }

    /// Adds `bytes` (kept until the archive is written) under `name`, stored or deflated.
    void add(const std::string& name, std::string bytes, bool stored) {
        // libzip keeps just a pointer to these bytes and reads them in zip_close. A deque does not
        // move its elements when it grows at the end; a vector would, and short strings, which
        // hold their characters inside the object, would leave the pointers dangling.
        const std::string& kept = contents_.emplace_back(std::move(bytes));
        zip_source_t* source = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
        zip_int64_t index = add(name, source);
        zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }

    /// Carries the player's entry over as it is: its compressed data is copied without inflating.
    void carry(const std::string& name, zip_t* player, zip_uint64_t index, bool stored) {
        // Start 0 with length 0 takes the whole entry. The source reads from the player's archive
        // during zip_close, so that archive must stay open until finish returns.
        zip_source_t* source = zip_source_zip(archive_, player, index, 0, 0, 0);
        zip_int64_t added = add(name, source);
        // libzip's default method for an added entry is deflate, so an entry that the player
        // stores uncompressed has to be marked to stay that way.
        if (stored) zip_set_file_compression(archive_, static_cast<zip_uint64_t>(added), ZIP_CM_STORE, 0);
    }

    // Can succeed only once: zip_close does the actual compressing and writing and frees the
    // archive, so the pointer is cleared to keep the destructor from discarding it again. The
    // result is then read back through the buffer's own reference.
    std::string finish() {
        if (zip_close(archive_) != 0) {
            std::string reason = zip_strerror(archive_);
            throw base::Exception("Could not write the bundle: " + reason);
        }
        archive_ = nullptr;
        zip_stat_t stat;
        if (zip_source_stat(buffer_, &stat) != 0 || zip_source_open(buffer_) != 0)
            throw base::Exception("Could not read the written bundle back.");
        std::string bytes(stat.size, '\0');
        zip_int64_t read = zip_source_read(buffer_, bytes.data(), stat.size);
        zip_source_close(buffer_);
        if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
            throw base::Exception("Could not read the written bundle back.");
        return bytes;
    }

private:
    zip_int64_t add(const std::string& name, zip_source_t* source) {
        // The archive owns the source only after success; on failure it is freed here. Without the
        // overwrite flag, a name that is already present is an error, so two app files with the
        // same path stop the build.
        zip_int64_t index = source ? zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (source) zip_source_free(source);
            throw base::Exception("Could not add " + name + " to the bundle: " + zip_strerror(archive_));
        }
        zip_file_set_mtime(archive_, static_cast<zip_uint64_t>(index), now_, 0);
        return index;
    }

    zip_source_t* buffer_ = nullptr;
    zip_t* archive_ = nullptr;
    std::deque<std::string> contents_;
    // Taken once, so that the entries share one modification time.
    time_t now_ = std::time(nullptr);
};

const std::string* iconFor(const LauncherIcons& icons, std::string_view density) {
    for (const auto& [name, bytes] : icons)
        if (name == density) return &bytes;
    return nullptr;
}

} // namespace

std::string repackManifest(std::string_view manifestBytes, const AppIdentity& identity,
                           std::vector<std::string>& dropped, const RepackSettings& settings) {
    ProtoManifest manifest = ProtoManifest::parse(manifestBytes);
    ManifestElement& root = *manifest.root;
    // Copied before the package attribute is overwritten, because movePackageNames needs the old
    // value to recognise the names to move.
    const std::string oldPackage = manifest.package();
    if (oldPackage.empty()) throw RepackException("The store player's manifest has no package.");

    root.setAttr("package", identity.applicationId, "");
    if (!root.attr("versionCode") || !root.attr("versionName"))
        throw RepackException("The store player's manifest has no versionCode or versionName.");
    root.setAttr("versionCode", std::to_string(identity.versionCode));
    root.setAttr("versionName", identity.versionName);
    ManifestElement* application = manifest.application();
    if (!application || !application->attr("label"))
        throw RepackException("The store player's manifest has no <application android:label>.");
    application->setAttr("label", identity.label);

    movePackageNames(root, oldPackage, identity.applicationId);
    setAds(*application, identity.admobAppId);
    setSignIn(*application, identity.authScheme, settings.signInActivity);
    if (identity.orientation) setOrientation(*application, *identity.orientation);
    if (identity.needs) keepNeeded(root, *application, *identity.needs, dropped);
    dropPlayerLinks(*application);
    return manifest.toBytes();
}

std::string repackBundle(std::string_view player, const AppIdentity& identity, const AssetFiles& files,
                         const LauncherIcons& icons, std::vector<std::string>& dropped,
                         const std::optional<std::string>& banner, const RepackSettings& settings) {
    // Group 1 is the density without the version suffix:
    // "base/res/mipmap-television-xhdpi-v4/ic_launcher.png" gives "television-xhdpi". Names such
    // as ic_launcher_foreground.png do not match and are carried over.
    static const base::Regex launcherIcon =
        constantPattern(R"re(^base/res/mipmap-([a-z-]*?dpi)(-v\d+)?/ic_launcher\.png$)re");
    static const base::Regex tvBanner = constantPattern(R"re(^base/res/drawable-xhdpi(-v\d+)?/tv_banner\.png$)re");

    // Declared before the output so that it is destroyed after it: carried entries hold sources
    // that point into this archive.
    Archive archive = openPlayer(player);
    std::set<std::string_view> appAssets;
    for (const auto& [path, bytes] : files) appAssets.insert(path);

    OutputArchive output;
    bool manifestSeen = false;
    bool iconSeen = false;
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
            throw RepackException("The store player is not a readable bundle (" +
                                  std::string(zip_strerror(archive.get())) + ").");
        const std::string name = stat.name;
        // Replacements take over the player's choice between stored and deflated for the same
        // entry.
        const bool stored = (stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method == ZIP_CM_STORE;
        if (name.ends_with('/')) continue;
        if (isSignature(name)) continue;
        if (name == kManifestEntry) {
            manifestSeen = true;
            output.add(name, repackManifest(readEntry(archive.get(), index, stat.size), identity, dropped, settings),
                       stored);
            continue;
        }
        if (!icons.empty()) {
            if (std::optional<base::RegexMatch> match = launcherIcon.search(name)) {
                std::string density(match->text(name, 1));
                iconSeen = true;
                const std::string* icon = iconFor(icons, density);
                // A density that the player has but the app lacks stops the build, since carrying
                // the entry over would show the player's icon on some screens.
                if (!icon)
                    throw RepackException("No " + density + " launcher icon was made (the store player has one).");
                output.add(name, *icon, stored);
                continue;
            }
        }
        // The banner is optional on both sides: without one the player's is carried over, and a
        // player with no matching file is no error.
        if (banner && tvBanner.matches(name)) {
            output.add(name, *banner, stored);
            continue;
        }
        // A player asset that the app also supplies is skipped, or adding the app's version later
        // would fail on the duplicate name. With the default root, the app path "a.json" displaces
        // "base/assets/player/a.json".
        if (name.starts_with(settings.assetRoot) &&
            appAssets.contains(std::string_view(name).substr(settings.assetRoot.size())))
            continue;
        output.carry(name, archive.get(), index, stored);
    }
    // These checks wait until the loop has seen all entries, as their order in the zip is not
    // fixed.
    if (!manifestSeen) throw RepackException("The store player has no base/manifest/AndroidManifest.xml.");
    if (!icons.empty() && !iconSeen)
        throw RepackException("The store player has no launcher icon files (base/res/mipmap-*/ic_launcher.png).");
    for (const auto& [path, bytes] : files) output.add(settings.assetRoot + path, bytes, false);
    return output.finish();
}

} // namespace talvo_core
