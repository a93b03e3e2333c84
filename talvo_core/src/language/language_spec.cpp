#include "talvo_core/src/language/language_spec.h"

#include "base/json.h"
#include "base/log.h"
#include "talvo_core/src/language/language_tables_data.h"

namespace talvo_core {

std::string_view languageSpecText() { return language_data::languageSpecText(); }

const base::Value& languageSpec() {
    thread_local const base::Value spec = [] {
        auto decoded = base::parseJson(languageSpecText());
        if (decoded && decoded->isMap()) return *decoded;
        base::log("Language", "The language spec could not be read; the checker knows no tags.");
        return base::Value::map();
    }();
    return spec;
}

} // namespace talvo_core
