#include "talvo_core/src/store/accounts/upload_keys.h"

#include "base/ascii.h"
#include "base/crypto.h"
#include "base/files.h"
#include "talvo_core/host/java_tools.h"
#include "talvo_core/src/project/process_runner.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

namespace talvo_core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPasswordCharacters = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr std::size_t kPasswordLength = 28;
/// The variable that carries the password to keytool, set for its process alone.
constexpr const char* kPasswordVariable = "CORVANE_UPLOAD_KEY_PASSWORD";

std::string noJava() { return "Making the key needs Java. " + javaInstallHint() + " Then try again."; }

/// The run's result, or none when keytool could not be run at all.
base::Task<std::optional<ProcessRunResult>> runKeytool(ProcessRunner& runner, std::string keytool,
                                                       std::vector<std::string> arguments, ProcessOptions options) {
    ProcessRunResult result = co_await runner.run(std::move(keytool), std::move(arguments), std::move(options));
    if (result.exitCode == 127 || result.output().find("Unable to locate a Java Runtime") != std::string::npos)
        co_return std::nullopt;
    co_return result;
}

/// keytool's arguments (built outside the coroutine: GCC 12 miscompiles brace lists of literals there).
std::vector<std::string> keytoolArguments(const std::string& keystore) {
    return {"-genkeypair",    "-noprompt",
            "-keystore",      keystore,
            "-alias",         UploadKeys::kAlias,
            "-keyalg",        "RSA",
            "-keysize",       "2048",
            "-validity",      "10000",
            "-storepass:env", kPasswordVariable,
            "-keypass:env",   kPasswordVariable,
            "-dname",         "CN=Talvo Apps upload key"};
}

bool entryExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

std::string UploadKeys::path() const { return (fs::path(home_) / ".talvo" / "keys" / "upload.jks").string(); }

base::Task<UploadKeyMade> UploadKeys::make() const {
    const std::string keystore = path();
    if (entryExists(keystore))
        co_return UploadKeyMade{
            "There is already an upload key at " + keystore + ". Connect it with its password instead.", std::nullopt};
    const std::string folder = fs::path(keystore).parent_path().string();
    if (base::Status made = base::ensureDirectory(folder); !made) co_return UploadKeyMade{made.error().message, {}};
    if (::chmod(folder.c_str(), 0700) != 0)
        co_return UploadKeyMade{"The folder " + folder + " could not be made private: " + std::strerror(errno) + ".",
                                {}};

    const std::string password = newPassword();
    ProcessOptions options;
    options.environment[kPasswordVariable] = password;
    std::optional<ProcessRunResult> run =
        co_await runKeytool(runner_, findKeytool(home_), keytoolArguments(keystore), std::move(options));
    // A keystore left behind by a failed run has a password nobody kept: it goes.
    auto removeLeftover = [&keystore] {
        std::error_code ignored;
        fs::remove(keystore, ignored);
    };
    if (!run) {
        removeLeftover();
        co_return UploadKeyMade{noJava(), {}};
    }
    if (run->exitCode != 0 || !entryExists(keystore)) {
        removeLeftover();
        co_return UploadKeyMade{"keytool could not make the key: " + std::string(base::trimAscii(run->output())), {}};
    }
    if (base::Status restricted = ownerOnly(keystore); !restricted) {
        removeLeftover();
        co_return UploadKeyMade{restricted.error().message, {}};
    }
    co_return UploadKeyMade{std::nullopt, AndroidUploadKey{keystore, kAlias, password}};
}

std::optional<std::string> UploadKeys::backUp(const std::string& keystore, const std::string& destination) {
    struct stat source {};
    if (::stat(keystore.c_str(), &source) != 0 || !S_ISREG(source.st_mode))
        return "The upload key is not at " + keystore + " any more.";
    // The same file by any name: another spelling of its path (whose folders need not exist, as in
    // `x/../upload.jks`, which a copy would still reach), a link or a hard link. Copying over it would
    // truncate the only key.
    std::error_code ignored;
    const fs::path sourcePath = fs::absolute(keystore, ignored).lexically_normal();
    const fs::path targetPath = fs::absolute(destination, ignored).lexically_normal();
    if (!sourcePath.empty() && sourcePath == targetPath) return "Choose a different place than where the key is.";
    if (struct stat target{};
        ::stat(destination.c_str(), &target) == 0 && target.st_dev == source.st_dev && target.st_ino == source.st_ino)
        return "Choose a different place than where the key is.";
    base::Result<std::string> bytes = base::readFile(keystore);
    if (!bytes) return "The copy couldn't be saved there (" + bytes.error().message + ").";
    if (base::Status written = base::writeFileAtomic(destination, *bytes, 0600); !written)
        return "The copy couldn't be saved there (" + written.error().message + ").";
    struct stat copy {};
    if (::stat(destination.c_str(), &copy) != 0 || copy.st_size != source.st_size)
        return "The copy at " + destination + " came out short. Try again.";
    return std::nullopt;
}

std::string UploadKeys::newPassword() {
    std::string password;
    password.reserve(kPasswordLength);
    for (std::size_t i = 0; i < kPasswordLength; ++i)
        password += kPasswordCharacters[base::randomBelow(static_cast<std::uint32_t>(kPasswordCharacters.size()))];
    return password;
}

} // namespace talvo_core
