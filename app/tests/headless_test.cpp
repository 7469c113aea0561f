#include "shell/headless.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace {

TEST(HeadlessApplication, WritesEachEventAsOneJsonLine) {
    std::ostringstream events;
    app::HeadlessApplication application(engine::Settings::defaults(), events);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&application, i] {
            for (int k = 0; k < 50; ++k) {
                application.emit("install-log", {{"kind", "log"}, {"line", "第 " + std::to_string(i) + " 行\n"}});
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::istringstream lines(events.str());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        const auto event = app::Json::parse(line);
        EXPECT_EQ(event.begin().key(), "channel");
        EXPECT_EQ(event["channel"], "install-log");
        EXPECT_EQ(event["payload"]["kind"], "log");
        ++count;
    }
    EXPECT_EQ(count, 200);
}

}  // namespace
