/*
 * Builds a status line of fixed width and redraws it between carriage returns, while shown_ tells
 * whether one is on screen.
 */
#include "run/progress.h"

std::string progress_line(long copied, long total, std::string_view dir) {
  std::string line =
      std::to_string(copied) + " of " + std::to_string(total) + " hold files copied, ";
  std::size_t room = progress_width > line.size() ? progress_width - line.size() : 0;
  if (dir.size() > room) {
    // The end of the path says most: keep it, behind an ellipsis.
    std::size_t keep = room > 3 ? room - 3 : 0;
    // For 5 of 20 the text takes 27 bytes, leaving 32: a 40-byte path keeps 29, from byte 11.
    std::size_t start = dir.size() - keep;
    // Never start inside a multi-byte character.
    while (start < dir.size() && (static_cast<unsigned char>(dir[start]) & 0xC0) == 0x80)
      ++start;
    line += "...";
    line.append(dir.substr(start));
  } else {
    line.append(dir);
  }
  // Blanks cover a longer earlier line; an overlong one is cut.
  line.resize(progress_width, ' ');
  return line;
}

void Progress::update(Host& host, long copied, long total, std::string_view dir) {
  if (!enabled_) return;
  long long now = host.monotonic_ms();
  // After hide the next update draws at once.
  if (shown_ && now - last_ms_ < refresh_ms) return;
  last_ms_ = now;
  shown_ = true;
  host.out("\r" + progress_line(copied, total, dir) + "\r");
  host.flush_out();
}

void Progress::hide(Host& host) {
  if (!shown_) return;
  shown_ = false;
  host.out("\r" + std::string(progress_width, ' ') + "\r");
}
