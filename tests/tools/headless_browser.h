// A report opened in a real browser: Debian's headless Chromium, started
// by the test, off the network, with a fresh profile each time.
#pragma once

#include <string>

namespace autocolor::cli::testing {

// Debian's Chromium, or empty where none is installed.
std::string FindChromium();

// Opens `dir`/`page` in a frame 420 pixels wide, a phone's width, with
// `browser`, and expects it laid out without sideways scrolling, every
// image loaded, no console message (the reports have no script, so an
// error in an SVG is the only kind there could be), and its charts drawn
// (a screenshot shows the blue channel's line colour).  `scratch` takes
// the browser's profiles and logs.
void ExpectFitsAPhone(const std::string& browser, const std::string& dir, const std::string& page,
                      const std::string& scratch);

}  // namespace autocolor::cli::testing
