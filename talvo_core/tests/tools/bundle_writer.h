#pragma once

// ZIP archives written for tests and benchmarks with libzip: entries from bytes in memory, or from a
// generator called piece by piece (so a large entry never sits in memory), stored or deflated.

#include <zip.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvo_core::testing {

struct ZipEntry {
    std::string name;
    std::string bytes;
    bool stored = false;
    /// When set, writes the entry's bytes in order instead of `bytes`: each call fills up to the
    /// given size and returns how much it wrote, 0 at the end. `size` is the entry's whole length.
    std::function<std::size_t(char* out, std::size_t most)> generate;
    std::uint64_t size = 0;
};

namespace detail {

struct GeneratedSource {
    GeneratedSource(std::function<std::size_t(char*, std::size_t)> writer, std::uint64_t length)
        : generate(std::move(writer)), size(length) {
        zip_error_init(&error);
    }
    ~GeneratedSource() { zip_error_fini(&error); }

    std::function<std::size_t(char*, std::size_t)> generate;
    std::uint64_t size = 0;
    zip_error_t error;
};

inline zip_int64_t generatedCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* source = static_cast<GeneratedSource*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN: return 0;
    case ZIP_SOURCE_READ: return static_cast<zip_int64_t>(source->generate(static_cast<char*>(data), length));
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = source->size;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE: delete source; return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: return -1;
    }
}

} // namespace detail

/// Writes `entries` in order as the ZIP archive `path`; throws on failure.
inline void writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) throw std::runtime_error("zip_open failed for " + path);
    for (const ZipEntry& entry : entries) {
        zip_source_t* source = nullptr;
        if (entry.generate) {
            auto* state = new detail::GeneratedSource(entry.generate, entry.size);
            source = zip_source_function(archive, detail::generatedCallback, state);
        } else {
            // libzip copies nothing until the archive is closed: the bytes stay ours until then.
            source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        }
        zip_int64_t index = source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (source) zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("zip_file_add failed for " + entry.name);
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1);
    }
    if (zip_close(archive) != 0) {
        std::string reason = zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error("zip_close failed for " + path + ": " + reason);
    }
}

} // namespace talvo_core::testing
