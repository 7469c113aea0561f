#include "config_writer/config_error.hpp"

namespace config_writer {

std::string ConfigError::text() const {
    switch (kind) {
        case Kind::Io: return "io error: " + detail;
        case Kind::Json: return "json parse error: " + detail;
        case Kind::Toml: return "toml parse error: " + detail;
        case Kind::Yaml: return "yaml parse error: " + detail;
        case Kind::Json5: return "json5 parse error: " + detail;
        case Kind::Shape: return "config shape error: " + detail;
        case Kind::Refused: return detail;
    }
    return detail;
}

}  // namespace config_writer
