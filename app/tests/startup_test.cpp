#include <pthread.h>

#include <gtest/gtest.h>

#include <sstream>

#include "app/startup.hpp"

namespace app {
namespace {

TEST(StartupTest, BuildsOnANamedThreadWithAnEightMebibyteStack) {
    std::size_t stack = 0;
    char name[32] = {};
    const bool ran = run_on_thread("harbix-config", configuration_stack_size, [&] {
#ifdef __APPLE__
        stack = pthread_get_stacksize_np(pthread_self());  // macOS has no pthread_getattr_np
#else
        pthread_attr_t attributes;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
#endif
        pthread_getname_np(pthread_self(), name, sizeof name);
    });
    EXPECT_TRUE(ran);
    EXPECT_GE(stack, std::size_t{8388608});
    EXPECT_STREQ(name, "harbix-config");
}

TEST(StartupTest, HandsTheConfigurationToTheWindow) {
    std::ostringstream err;
    std::string seen;
    const int status = start_application(
        [] {
            Configuration configuration;
            configuration.version = "9.9.9";
            return common::Expected<Configuration, std::string>(configuration);
        },
        [&](const Configuration& configuration) {
            seen = configuration.version;
            return 0;
        },
        err);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(seen, "9.9.9");
    EXPECT_EQ(err.str(), "");
}

TEST(StartupTest, AFailedConfigurationEndsWith101AndOneLine) {
    for (const bool throws : {false, true}) {
        std::ostringstream err;
        bool ran = false;
        const int status = start_application(
            [throws]() -> common::Expected<Configuration, std::string> {
                if (throws) throw std::runtime_error("broken table");
                return common::Unexpected{std::string("broken table")};
            },
            [&](const Configuration&) {
                ran = true;
                return 0;
            },
            err);
        EXPECT_EQ(status, 101);
        EXPECT_FALSE(ran);
        EXPECT_EQ(err.str(), "harbix: the application context failed during its creation: broken table\n");
    }
}

}  // namespace
}  // namespace app
