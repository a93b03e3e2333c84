#pragma once

// An Android upload keystore for the tests, made by the JDK's real keytool: PKCS#12, one P-256 key
// under the alias "upload", the one password given for store and key (passed in the environment).

#include "base/task.h"
#include "talvo_core/src/project/process_runner.h"

#include <string>

namespace talvo_core::testing {

/// Makes the keystore at `path`; the result says how keytool ended.
inline ProcessRunResult makeUploadKeystore(const std::string& path, const std::string& password) {
    SystemProcessRunner runner;
    ProcessOptions options;
    options.environment["KS_PASSWORD"] = password;
    return base::runTask(runner.run("keytool",
                                    {"-genkeypair", "-keystore", path, "-storetype", "PKCS12", "-storepass:env",
                                     "KS_PASSWORD", "-keypass:env", "KS_PASSWORD", "-alias", "upload", "-keyalg", "EC",
                                     "-groupname", "secp256r1", "-dname", "CN=Upload", "-validity", "400"},
                                    options),
                         std::chrono::seconds(60));
}

} // namespace talvo_core::testing
