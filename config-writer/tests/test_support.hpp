#pragma once

// Helpers of the config-writer tests: where the test data and golden files
// are; the shared scaffolding under its usual names.

#include <filesystem>
#include <string>

#include "testsupport/scaffolding.hpp"

namespace config_writer::testing {

using testsupport::listing;
using testsupport::mode_of;
using testsupport::read_file;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::write_file;

inline std::filesystem::path testdata(const std::string& relative) {
    return std::filesystem::path(HARBIX_TESTDATA_DIR) / relative;
}

inline std::filesystem::path golden(const std::string& relative) {
    return std::filesystem::path(HARBIX_SOURCE_DIR) / "config-writer/tests/golden" / relative;
}

}  // namespace config_writer::testing
