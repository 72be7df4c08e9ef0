#include "headless_browser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "tool_runner.h"

namespace autocolor::cli::testing {
namespace {

// A headless run that stays off the network and keeps nothing between runs:
// a fresh profile each time.
std::string Chromium(const std::string& browser, const std::string& profile) {
  std::string command = "timeout 120 '" + browser +
                        "' --headless --disable-gpu --disable-quic --no-first-run"
                        " --disable-background-networking --disable-component-update"
                        " --disable-sync --user-data-dir='" +
                        profile + "'";
  // Chromium's sandbox refuses to start as root.
  if (geteuid() == 0) command += " --no-sandbox";
  return command;
}

// Holds the report in a frame 420 pixels wide, a phone's width (a headless
// window is never narrower than 500), and writes into #result how wide its
// page is laid out against the width it has, and how many of its images
// did not load.
constexpr const char* kPhoneFrame = R"(<!DOCTYPE html>
<html><head><meta charset='utf-8'><title>report at 420 pixels</title></head>
<body style='margin: 0'>
<iframe id='report' src='PAGE' style='width: 420px; height: 800px; border: 0'></iframe>
<pre id='result'>not loaded</pre>
<script>
window.addEventListener('load', function () {
  var page = document.getElementById('report').contentDocument;
  var broken = Array.prototype.filter.call(page.images, function (image) {
    return !image.complete || image.naturalWidth === 0;
  }).length;
  document.getElementById('result').textContent =
      'laid out ' + page.documentElement.scrollWidth + ' of ' +
      page.documentElement.clientWidth + ', broken images ' + broken;
});
</script>
</body></html>
)";

}  // namespace

// Debian's Chromium, or empty where none is installed.
std::string FindChromium() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    for (const char* name : {"chromium", "chromium-browser"}) {
      const std::string candidate = dir + "/" + name;
      if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  return "";
}

void ExpectFitsAPhone(const std::string& browser, const std::string& dir, const std::string& page,
                      const std::string& scratch) {
  std::string frame = kPhoneFrame;
  frame.replace(frame.find("PAGE"), 4, page);
  WriteFile(dir + "/phone.html", frame);

  // The layout at a phone's width: no sideways scrolling, every image there.
  // The frame page reads the report, which needs file access across pages.
  const std::string dom =
      Shell("{ " + Chromium(browser, scratch + "/profile-layout") +
            " --allow-file-access-from-files --enable-logging=stderr --v=0 --dump-dom 'file://" +
            dir + "/phone.html' 2>'" + scratch + "/console.txt" + "'; }");
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(dom, m, std::regex("laid out (\\d+) of (\\d+), broken images (\\d+)")))
      << dom;
  const int laidOut = std::stoi(m[1]), width = std::stoi(m[2]);
  EXPECT_GT(width, 380) << "the frame is narrower than asked";
  EXPECT_LE(laidOut, width) << "the report scrolls sideways at 420 pixels";
  EXPECT_EQ(m[3], "0") << "images that did not load";

  // Chromium logs every console message, errors in the SVG included, as
  // CONSOLE; the report has no script, so there must be none.
  std::istringstream log(ReadFile(scratch + "/console.txt"));
  for (std::string line; std::getline(log, line);)
    EXPECT_EQ(line.find(":CONSOLE"), std::string::npos) << line;

  // A screenshot at that width shows the charts drawn: the blue channel's
  // line colour, found nowhere in the stills, is there.
  const std::string shot = scratch + "/report-420.png";
  Shell("{ " + Chromium(browser, scratch + "/profile-shot") +
        " --hide-scrollbars --window-size=420,3200 --screenshot='" + shot + "' 'file://" + dir +
        "/" + page + "' 2>/dev/null; }");
  const hostkit::RgbaImage image = ReadImageFile(shot);
  EXPECT_EQ(image.width, 420);
  int blueLine = 0;
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x)
      blueLine += std::abs(image.Get(x, y, 0) - 31) + std::abs(image.Get(x, y, 1) - 119) +
                      std::abs(image.Get(x, y, 2) - 180) <
                  30;
  EXPECT_GT(blueLine, 100);
}

}  // namespace autocolor::cli::testing
