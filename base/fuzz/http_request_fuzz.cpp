// Request heads of arbitrary bytes: the parser never reads past its input, a complete head ends
// inside it and parses the same when cut there, and its path is absolute, free of NULs and never
// climbs out of the served folder.

#include "base/http_file_server.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    base::HttpRequestHead head;
    const base::HttpHeadParse parsed = base::parseHttpRequestHead(input, head);
    if (parsed.state == base::HttpHeadParse::State::bad && parsed.status < 400) std::abort();
    if (parsed.state == base::HttpHeadParse::State::complete) {
        if (parsed.consumed == 0 || parsed.consumed > size) std::abort();
        const std::string& path = head.path;
        if (!path.starts_with('/') || path.find('\0') != std::string::npos) std::abort();
        if (path.find("/../") != std::string::npos || path.ends_with("/..")) std::abort();
        const std::string path0 = path;
        base::HttpRequestHead again;
        const base::HttpHeadParse cut = base::parseHttpRequestHead(input.substr(0, parsed.consumed), again);
        if (cut.state != base::HttpHeadParse::State::complete || cut.consumed != parsed.consumed) std::abort();
        if (again.path != path0) std::abort();
    }
    (void)base::decodeRequestPath(input);
    return 0;
}
