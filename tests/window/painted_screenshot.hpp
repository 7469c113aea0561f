#pragma once

// A screenshot of the window as it is painted now.

#include <chrono>
#include <string>

#include "webdriver.hpp"

namespace window_test {

/// The window's screenshot as PNG bytes. WebKit answers a screenshot after
/// the window's next painted frame, and a page at rest paints none: a dot in
/// the corner, too faint to see, changes until the shot is taken.
inline std::string painted_screenshot(e2e::WebDriver& driver, std::chrono::seconds limit) {
    driver.execute(R"JS(
      const dot = document.createElement('div');
      dot.id = '__repaint';
      dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;' +
                          'z-index:2147483647;background:#000;opacity:0.01';
      document.documentElement.appendChild(dot);
      let odd = false;
      window.__repaint = setInterval(() => { odd = !odd; dot.style.opacity = odd ? '0.02' : '0.01'; }, 50);)JS");
    std::string png = driver.screenshot(limit);
    driver.execute("clearInterval(window.__repaint); document.getElementById('__repaint')?.remove();");
    return png;
}

}  // namespace window_test
