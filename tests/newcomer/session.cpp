/*
 * Drives a running program from two sides: WebDriver scripts look into its page, and its X window
 * takes keystrokes and size changes. The constructor must obtain both handles before anything else
 * can work. Elements are found by polling the page until one is visible, then scrolled to and
 * clicked; typing builds on that click and waits for the page to catch up. Taking pictures builds
 * on resizing, which remembers the last size asked for. Waits that run out of time end in an
 * exception, so a caller that gets control back can rely on the awaited state having been seen.
 */
#include "session.hpp"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "painted_screenshot.hpp"

namespace newcomer {
namespace {

using nlohmann::json;

// Visible: laid out with a box and not hidden; an option counts when its
// drop-down does, closed as it is.
const char* const visible_js =
    "const visible = (e) => e.tagName === 'OPTION' ? visible(e.closest('select')) :"
    " e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';";

/// Width and height from a PNG's header.
std::pair<int, int> png_size(const std::string& png) {
    // The last byte read below is index 23, so 24 bytes are the least that will do. Anything
    // shorter or without the PNG mark gives 0 by 0.
    if (png.size() < 24 || png.substr(1, 3) != "PNG") return {0, 0};
    const auto at = [&](std::size_t i) {
        // Big-endian, four bytes. The casts to unsigned char keep bytes above 127 from turning
        // negative and filling the high bits: 00 00 03 E8 gives 3 * 256 + 232 = 1000.
        return (static_cast<unsigned char>(png[i]) << 24) | (static_cast<unsigned char>(png[i + 1]) << 16) |
               (static_cast<unsigned char>(png[i + 2]) << 8) | static_cast<unsigned char>(png[i + 3]);
    };
    return {static_cast<int>(at(16)), static_cast<int>(at(20))};
}

}  // namespace

Session::Session(const std::filesystem::path& launcher, const std::string& binary,
                 const std::vector<std::string>& environment) {
    // The driver comes first because the search for the program starts from its process id.
    m_driver = std::make_unique<e2e::WebDriver>(WEBKIT_WEBDRIVER, launcher.string(), environment);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!m_window) {
        const pid_t pid = find_program(m_driver->driver_pid(), binary);
        try {
            // The process can exist before its window does, so a failure here only means another
            // try; the process id is looked up afresh each time round.
            if (pid > 0) m_window = std::make_unique<XWindow>(pid);
        } catch (const std::exception& error) {
            // Past the deadline the window's own error goes out, as it says more than the general
            // message below, which serves when no process was found.
            if (std::chrono::steady_clock::now() > deadline) throw;
        }
        if (!m_window) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the window never showed");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

json Session::js(const std::string& script, const json& args) { return m_driver->execute(script, args); }

void Session::wait_for(const std::string& expression, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The expression is pasted into the script, so it must be a single JavaScript expression; it
    // may call visible(). Boolean() turns any truthy result into a real true, the one value the
    // comparison accepts. The test runs before the clock is read, so even a limit of zero gets one
    // look.
    while (js(std::string(visible_js) + "return Boolean(" + expression + ");") != true) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("never true: " + expression);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Returns the first visible match in document order. Without partial, the trimmed text must be
// equal: "Save" finds " Save " but not "Save as", which partial would accept.
json Session::find_text(const std::string& css, const std::string& text, bool partial) {
    const std::string script = std::string(visible_js) + R"JS(
      const [css, text, partial] = arguments;
      return [...document.querySelectorAll(css)].find((e) => visible(e) &&
        (partial ? e.textContent.includes(text) : e.textContent.trim() === text)) || null;)JS";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (;;) {
        json element = js(script, json::array({css, text, partial}));
        // WebDriver hands an element over as a JSON object that refers to it, while no match
        // arrives as null.
        if (element.is_object()) return element;
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("no visible " + css + " showing \"" + text + "\"");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void Session::press(const json& element) {
    // As a person scrolls what they want to click out from under the footer.
    js("arguments[0].scrollIntoView({ block: 'center' });", json::array({element}));
    m_driver->click(element);
}

void Session::click_text(const std::string& css, const std::string& text, bool partial) {
    try {
        press(find_text(css, text, partial));
    } catch (const std::exception& error) {
        // Adds which element was meant, since an error from the click itself need not name the
        // selector or the text.
        throw std::runtime_error("clicking " + css + " showing \"" + text + "\": " + error.what());
    }
}

void Session::click(const std::string& css) {
    const std::string script = std::string(visible_js) +
                               "return [...document.querySelectorAll(arguments[0])].find(visible) || null;";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    json element;
    // Asks anew on each pass, so an element the page adds later is still found.
    while (!(element = js(script, json::array({css}))).is_object()) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no visible " + css);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    try {
        press(element);
    } catch (const std::exception& error) {
        throw std::runtime_error("clicking " + css + ": " + error.what());
    }
}

void Session::type_into(const std::string& css, const std::string& text) { type_into(css, text, text); }

// The value is what the whole field must hold afterwards, which can differ from the keys sent, for
// instance where the page reformats input. Nothing here empties the field first, so text already
// in it counts too. The selector's first match in the document must be the visible field, because
// the click picks the first visible match and both waits look at the first match of all.
void Session::type_into(const std::string& css, const std::string& text, const std::string& value) {
    click(css);
    // Keystrokes go to whatever has the focus, so typing must not begin before the field has it.
    // Dumping the selector as JSON yields a quoted, escaped JavaScript string, so quotes inside it
    // do no harm.
    wait_for("document.activeElement === document.querySelector(" + json(css).dump() + ")", std::chrono::seconds(30));
    m_window->type(text);
    // Keys reach the page through the X server, GTK and the web process:
    // later than the typing returns.
    wait_for("document.querySelector(" + json(css).dump() + ").value === " + json(value).dump(),
             std::chrono::seconds(30));
}

// Looks once without waiting; no visible match gives an empty array.
json Session::texts(const std::string& css) {
    return js(std::string(visible_js) +
                  "return [...document.querySelectorAll(arguments[0])].filter(visible).map((e) => e.textContent.trim());",
              json::array({css}));
}

// A single look, too. innerText leaves out text that is not rendered, unlike textContent.
bool Session::shows(const std::string& text) {
    return js("return document.body.innerText.includes(arguments[0]);", json::array({text})) == true;
}

void Session::resize(int width, int height) {
    // Without this, a repeated size would go through the window and both waits again for nothing.
    if (width == m_width && height == m_height) return;
    m_window->resize(width, height);
    m_width = width;
    m_height = height;
    wait_for("innerWidth === " + std::to_string(width) + " && innerHeight === " + std::to_string(height), 
             std::chrono::seconds(30));
    // Two frames: the first lays out at the new size, the second has painted it.
    m_driver->execute_async(
        "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
}

std::string Session::screenshot() { return window_test::painted_screenshot(*m_driver, std::chrono::seconds(60)); }

void Session::shoot(const std::filesystem::path& folder, const std::string& name, const std::string& focus,
                    const std::vector<std::pair<int, int>>& at) {
    std::filesystem::create_directories(folder);
    // The number is taken before the insertion, and try_emplace leaves a known name alone.
    // Shooting "login", "home" and "login" again gives 01, 02 and 01, so a name keeps its number
    // at every size and a repeat at the same size replaces the earlier file.
    const int next = static_cast<int>(m_numbers.size()) + 1;
    char number[16];
    std::snprintf(number, sizeof number, "%02d", m_numbers.try_emplace(name, next).first->second);
    for (const auto& [width, height] : at) {
        resize(width, height);
        if (!focus.empty()) {
            // With no visible match the optional chaining makes this do nothing, and the picture
            // is taken unscrolled.
            js(std::string(visible_js) + "[...document.querySelectorAll(arguments[0])].find(visible)"
                                         "?.scrollIntoView({ block: 'center' });",
               json::array({focus}));
        }
        // Fonts loaded and transitions over (the endless animations of
        // spinners and pulsing dots aside), at most two seconds.
        js(R"JS(
          const finite = document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity);
          const settled = Promise.all([document.fonts.ready, ...finite.map((a) => a.finished.catch(() => null))]);
          return Promise.race([settled, new Promise((done) => setTimeout(done, 2000))]).then(() => true);)JS");
        const std::string png = screenshot();
        const auto [w, h] = png_size(png);
        // The page was sized in CSS pixels but the picture is measured in its own, so this holds
        // only at a scale of 1: at a scale of 2, 1000x720 would come out as 2000x1440. Data that
        // is no PNG shows up here as 0x0.
        if (w != width || h != height) {
            throw std::runtime_error(name + ": the screenshot is " + std::to_string(w) + "x" + std::to_string(h));
        }
        std::ofstream(folder / (std::string(number) + "-" + name + "-" + std::to_string(width) + "x" +
                                std::to_string(height) + ".png"),
                      std::ios::binary)
            << png;
    }
    // Leaves later steps at one known size, whichever sizes were shot; an exception above skips
    // this.
    resize(1000, 720);
}

}  // namespace newcomer
