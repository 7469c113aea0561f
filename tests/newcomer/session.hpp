#pragma once

#include <array>
#include <chrono>
#include <map>
#include <vector>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "webdriver.hpp"
#include "x_window.hpp"

namespace newcomer {

/// The harbix window of one WebKitWebDriver session, used the way a person
/// uses it: found by what it shows, clicked, typed into through the X
/// server, resized, photographed.
class Session {
public:
    /// Starts `launcher --automation` (see World::launcher), whose program is
    /// `binary`, through a WebKitWebDriver given `environment` besides ours,
    /// and waits for its window.
    Session(const std::filesystem::path& launcher, const std::string& binary,
            const std::vector<std::string>& environment);

    e2e::WebDriver& driver() { return *m_driver; }
    XWindow& window() { return *m_window; }

    nlohmann::json js(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
    /// Evaluates `expression` until it is truthy; throws after `limit` with the expression.
    void wait_for(const std::string& expression, std::chrono::seconds limit = std::chrono::seconds(90));
    /// The first visible element matching `css` whose trimmed text is `text`
    /// (or contains it, with `partial`); waits for it to appear.
    nlohmann::json find_text(const std::string& css, const std::string& text, bool partial = false);
    /// Scrolls `element` to the middle of the view, then clicks it.
    void press(const nlohmann::json& element);
    void click_text(const std::string& css, const std::string& text, bool partial = false);
    /// Clicks the first visible element matching `css`; waits for it.
    void click(const std::string& css);
    /// Clicks the field matching `css`, types `text` on the keyboard and waits
    /// until the field holds `value` (by default, the text).
    void type_into(const std::string& css, const std::string& text);
    void type_into(const std::string& css, const std::string& text, const std::string& value);
    /// The trimmed texts of the visible elements matching `css`.
    nlohmann::json texts(const std::string& css);
    /// True when some visible element's text contains `text`.
    bool shows(const std::string& text);

    /// Resizes the window from outside and waits until the page has laid out
    /// and painted at the new size.
    void resize(int width, int height);
    /// The window sizes every phase is photographed at.
    static constexpr std::array<std::pair<int, int>, 2> sizes{{{1000, 720}, {880, 600}}};
    /// Saves "NN-name-WIDTHxHEIGHT.png" into `folder` for each of `at` (NN
    /// numbering the names in order of first use) and leaves the window at
    /// 1000×720. With `focus`, the first visible element matching it is
    /// scrolled to the middle of the view first, at each size.
    void shoot(const std::filesystem::path& folder, const std::string& name, const std::string& focus = "",
               const std::vector<std::pair<int, int>>& at = {sizes.begin(), sizes.end()});

private:
    std::string screenshot();

    std::unique_ptr<e2e::WebDriver> m_driver;
    std::unique_ptr<XWindow> m_window;
    int m_width = 1000;
    int m_height = 720;
    std::map<std::string, int> m_numbers;
};

}  // namespace newcomer
