#include "shell/event_batch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace app {
namespace {

TEST(EventBatch, CarriesEveryEventInArrivalOrderOnce) {
    EventBatch batch;
    EXPECT_EQ(batch.take(), "");
    EXPECT_TRUE(batch.add("install-log", R"({"kind":"log","line":"a"})"));
    EXPECT_FALSE(batch.add("update-progress", R"({"kind":"installing"})"));
    EXPECT_EQ(batch.take(),
              R"([["install-log",{"kind":"log","line":"a"}],["update-progress",{"kind":"installing"}]])");
    EXPECT_EQ(batch.take(), "");
    // After a delivery took the batch, the next event asks for a new one.
    EXPECT_TRUE(batch.add("install-log", "null"));
    EXPECT_EQ(batch.take(), R"([["install-log",null]])");
}

TEST(EventBatch, LosesNothingWhileWritersAndTheDeliveryRace) {
    EventBatch batch;
    constexpr int per_writer = 5000;
    std::vector<std::thread> writers;
    std::vector<nlohmann::json> delivered;
    int deliveries_asked = 0;
    std::atomic<int> asked{0};
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&batch, &asked, w] {
            for (int i = 0; i < per_writer; ++i) {
                if (batch.add("install-log", std::to_string(w * per_writer + i))) ++asked;
            }
        });
    }
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (true) {
            const bool last = done.load();
            const std::string text = batch.take();
            if (!text.empty()) delivered.push_back(nlohmann::json::parse(text));
            if (last) break;
        }
    });
    for (auto& writer : writers) writer.join();
    done = true;
    reader.join();
    deliveries_asked = asked.load();

    std::vector<int> seen;
    for (const auto& array : delivered) {
        for (const auto& pair : array) seen.push_back(pair[1].get<int>());
    }
    ASSERT_EQ(seen.size(), 2u * per_writer);
    // Each writer's events keep their order.
    std::vector<int> last_of(2, -1);
    for (int value : seen) {
        const int writer = value / per_writer;
        EXPECT_GT(value, last_of[writer]);
        last_of[writer] = value;
    }
    // Every non-empty delivery was asked for by the add that found the batch empty.
    EXPECT_GE(deliveries_asked, static_cast<int>(delivered.size()));
}

}  // namespace
}  // namespace app
