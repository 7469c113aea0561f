#include <gtest/gtest.h>

#include "world.hpp"
