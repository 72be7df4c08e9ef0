#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace autocolor::cli {

std::string FormatDuration(double seconds) {
  const int64_t s = int64_t(std::max(0.0, std::round(seconds)));
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", (long long)(s / 3600),
                  (long long)(s / 60 % 60), (long long)(s % 60));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", (long long)(s / 60), (long long)(s % 60));
  return text;
}

Progress::Progress(int64_t total, std::string label, bool quiet, std::FILE* out)
    : total_(std::max<int64_t>(total, 1)),
      label_(std::move(label)),
      quiet_(quiet),
      terminal_(isatty(fileno(out)) != 0),
      out_(out),
      start_(Clock::now()),
      lastPrint_(start_) {}

std::string Progress::Line(int64_t done, double seconds) const {
  const double rate = seconds > 0 ? double(done) / seconds : 0.0;
  const std::string left =
      rate > 0 ? FormatDuration(double(total_ - done) / rate) + " left" : "--:-- left";
  char text[160];
  std::snprintf(text, sizeof text, "%lld/%lld frames, %.1f fps, %s", (long long)done,
                (long long)total_, rate, left.c_str());
  if (!terminal_) return label_ + ": " + text;
  constexpr int kBarWidth = 24;
  const int filled = int(kBarWidth * done / total_);
  return label_ + " [" + std::string(size_t(filled), '#') +
         std::string(size_t(kBarWidth - filled), '.') + "] " + text;
}

void Progress::Update(int64_t done) {
  if (quiet_) return;
  const Clock::time_point now = Clock::now();
  const double sinceLast = std::chrono::duration<double>(now - lastPrint_).count();
  // A terminal line is redrawn at most ten times a second, a log line once.
  if (sinceLast < (terminal_ ? 0.1 : 1.0) && done < total_) return;
  lastPrint_ = now;
  const std::string line = Line(done, std::chrono::duration<double>(now - start_).count());
  // A line the next one replaces is not worth waiting for the libraries'
  // calls running (writing image files, say); the last one is.
  const StderrLine turn(done == total_);
  if (!turn.held()) return;
  if (terminal_)
    std::fprintf(out_, "\r%s\033[K", line.c_str());
  else
    std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
  printed_ = true;
}

void Progress::Finish() {
  if (!quiet_ && terminal_ && printed_) {
    const StderrLine turn;
    std::fputc('\n', out_);
  }
}

}  // namespace autocolor::cli
