#pragma once

// Reads a ZIP archive held in memory back for tests: its entries in archive order with their
// compression method, CRC and content.

#include <zip.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core::testing {

struct ReadEntry {
    std::string name;
    bool stored = false;
    std::uint32_t crc = 0;
    std::string bytes;
};

inline std::vector<ReadEntry> readZip(std::string_view archiveBytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(archiveBytes.data(), archiveBytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        if (source) zip_source_free(source);
        throw std::runtime_error("not a ZIP archive");
    }
    std::vector<ReadEntry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        ReadEntry entry{stat.name, stat.comp_method == ZIP_CM_STORE, stat.crc, std::string(stat.size, '\0')};
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (!file || zip_fread(file, entry.bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
            throw std::runtime_error("cannot read " + entry.name);
        zip_fclose(file);
        entries.push_back(std::move(entry));
    }
    zip_discard(archive);
    return entries;
}

inline const ReadEntry* entryNamed(const std::vector<ReadEntry>& entries, std::string_view name) {
    for (const ReadEntry& entry : entries)
        if (entry.name == name) return &entry;
    return nullptr;
}

} // namespace talvo_core::testing
