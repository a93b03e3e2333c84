#include "talvo_core/src/store/audit/plist_reader.h"

#include "base/json.h"
#include "talvo_core/src/project/process_runner.h"

namespace talvo_core {

base::Task<std::optional<base::Value>> readPlist(ProcessRunner& runner, std::string path, std::string plutil) {
    std::vector<std::string> arguments{"-convert", "json", "-o", "-", std::move(path)};
    ProcessRunResult result = co_await runner.run(std::move(plutil), std::move(arguments));
    if (result.exitCode != 0) co_return std::nullopt;
    base::Result<base::Value> json = base::parseJson(result.standardOutput);
    if (!json || !json->isMap()) co_return std::nullopt;
    co_return std::move(*json);
}

} // namespace talvo_core
