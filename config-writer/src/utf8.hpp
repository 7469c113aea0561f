#pragma once

// The config writer's UTF-8 helpers are the shared header-only ones.

#include "common/utf8.hpp"

namespace config_writer {

namespace utf8 = common::utf8;

}  // namespace config_writer
