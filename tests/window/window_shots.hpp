#pragma once

// Photographs of the window for a person to look at.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "painted_screenshot.hpp"
#include "test_files.hpp"
#include "webdriver.hpp"

namespace window_test {

/// Saves the window into `folder` at 1000×720 and 880×600 as
/// "<name>-<width>x<height>.png", `focus` scrolled to the middle each time.
/// `wait_for` is the test's own wait for a page expression to hold.
inline void shoot_both_sizes(e2e::WebDriver& driver, const std::filesystem::path& folder, const std::string& name,
                             const std::string& focus, const std::function<void(const std::string&)>& wait_for) {
    std::filesystem::create_directories(folder);
    for (const auto& [width, height] : {std::pair{1000, 720}, std::pair{880, 600}}) {
        driver.set_window_size(width, height);
        wait_for("innerWidth === " + std::to_string(width) + " && innerHeight === " + std::to_string(height));
        driver.execute("document.querySelector(arguments[0]).scrollIntoView({ block: 'center' });",
                       nlohmann::json::array({focus}));
        const std::string png = painted_screenshot(driver, std::chrono::seconds(120));
        ASSERT_EQ(png.substr(1, 3), "PNG");
        write_file(folder / (name + "-" + std::to_string(width) + "x" + std::to_string(height) + ".png"), png);
    }
}

}  // namespace window_test
