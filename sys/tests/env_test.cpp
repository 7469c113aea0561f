#include "sys/env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(EnvVar, ReadsValidUnicodeIncludingEmptyValues) {
    ::setenv("HARBIX_TEST_VAR", "值", 1);
    EXPECT_EQ(sys::env_var("HARBIX_TEST_VAR"), "值");
    ::setenv("HARBIX_TEST_VAR", "", 1);
    EXPECT_EQ(sys::env_var("HARBIX_TEST_VAR"), "");
}

TEST(EnvVar, TreatsInvalidUnicodeAndUnsetAsAbsent) {
    ::setenv("HARBIX_TEST_VAR", "bad\xff", 1);
    EXPECT_EQ(sys::env_var("HARBIX_TEST_VAR"), std::nullopt);
    ::unsetenv("HARBIX_TEST_VAR");
    EXPECT_EQ(sys::env_var("HARBIX_TEST_VAR"), std::nullopt);
}

}  // namespace
