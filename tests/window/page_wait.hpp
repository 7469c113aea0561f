#pragma once

// Waiting for the page in the real window to reach a state.

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "webdriver.hpp"

namespace window_test {

/// Whether `expression` is true in the page now. A script that meets the page
/// as it unloads (a reload under way) is asked again: the page is not there yet.
inline bool holds(e2e::WebDriver& driver, const std::string& expression) {
    try {
        return driver.execute("return Boolean(" + expression + ");") == true;
    } catch (const std::runtime_error& error) {
        if (std::string_view(error.what()).find("no such frame") != std::string_view::npos) return false;
        throw;
    }
}

/// Asks `done` until it is true; a generous minute and a half later the test
/// ends with `what` (thrown, so the steps after it do not run on a wrong page).
inline void wait_until(const std::function<bool()>& done, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) throw std::runtime_error("never true: " + what);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

inline void wait_for(e2e::WebDriver& driver, const std::string& expression) {
    wait_until([&] { return holds(driver, expression); }, expression);
}

/// Waits until the element `css` selects has stood still for two looks in a
/// row with no relay being saved above it, so a click aimed at it lands on it:
/// a fetch's relay card appears above the form and pushes it down.
inline void wait_still(e2e::WebDriver& driver, const std::string& css) {
    const std::string where =
        "return document.querySelector('.saved-relay-saving') ? null : "
        "JSON.stringify(document.querySelector(arguments[0])?.getBoundingClientRect() ?? null);";
    nlohmann::json last;
    wait_until(
        [&] {
            const nlohmann::json now = driver.execute(where, nlohmann::json::array({css}));
            const bool still = !now.is_null() && now == last;
            last = now;
            if (!still) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return still;
        },
        css + " standing still");
}

/// The text of every element `css` selects, in document order.
inline nlohmann::json texts(e2e::WebDriver& driver, const std::string& css) {
    return driver.execute("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);",
                          nlohmann::json::array({css}));
}

}  // namespace window_test
