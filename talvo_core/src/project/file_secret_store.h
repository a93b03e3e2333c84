#pragma once

// FileSecretStore: the secret store kept in one JSON object file readable by the user only
// (~/.talvo/credentials.json), shared with the command-line tool. Every call reads the file afresh;
// a change is read, made and written under the file's locks, written with mode 0600 into a folder of
// mode 0700. A damaged file is kept aside, never overwritten. Entries whose stored value is not a
// text read as absent and are kept as they are.

#include "talvo_core/src/project/locked_json_file.h"
#include "talvo_core/src/project/secret_store.h"

#include <string>

namespace talvo_core {

class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(std::string path);
    const std::string& path() const { return file_.path(); }

    base::Task<std::optional<std::string>> get(std::string name) override;
    base::Task<void> put(std::string name, std::string value) override;
    base::Task<void> remove(std::string name) override;

private:
    LockedJsonFile file_;
};

} // namespace talvo_core
