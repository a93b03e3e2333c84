#pragma once

// The "Tags This App Uses" sheet: the developer ticks which tag files and shared tags the open app
// names in its `<config tags>`. Entries the app names already that are neither stay as rows of their
// own, ticked, so choosing again never drops them.

#include "toolkit/widgets/framework.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

/// One row of the sheet: the text shown and the entry written into `<config tags>`.
struct ConfigTagsRow {
    std::string name;
    std::string ref;
    bool operator==(const ConfigTagsRow&) const = default;
};

/// The rows in their order: every tag file (shown as its path), every shared tag (its name, its
/// reference), then every current entry that is neither; blank entries and repeats of a ref are left out.
std::vector<ConfigTagsRow> configTagsRows(const std::vector<std::string>& current,
                                          const std::vector<std::string>& tagFiles,
                                          const std::vector<std::pair<std::string, std::string>>& sharedTags);

/// Opens the sheet with the current entries ticked; `closed` gets the ticked refs in row order, or
/// none when the sheet was cancelled.
void showConfigTagsSheet(toolkit::BuildContext& context, std::vector<std::string> current,
                         std::vector<std::string> tagFiles, std::vector<std::pair<std::string, std::string>> sharedTags,
                         std::function<void(std::optional<std::vector<std::string>> refs)> closed);

} // namespace corvane
