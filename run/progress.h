// The status line a run shows while it copies, when standard output is a
// terminal: hold files copied of those planned and the outbound being
// copied from, rewritten in place. Console messages clear it first so
// none runs into it.
#ifndef HOLDXFER_RUN_PROGRESS_H
#define HOLDXFER_RUN_PROGRESS_H

#include <string>
#include <string_view>

#include "host/host.h"

// Width of the line; the completion's sixty blanks clear it.
constexpr std::size_t progress_width = 59;

// The status line for a count and a directory, at most progress_width bytes.
std::string progress_line(long copied, long total, std::string_view dir);

class Progress {
 public:
  void enable(bool on) { enabled_ = on; }
  // Redraws at most every refresh_ms, so that drawing costs nothing.
  void update(Host& host, long copied, long total, std::string_view dir);
  void hide(Host& host);

 private:
  static constexpr long long refresh_ms = 250;
  bool enabled_ = false;
  bool shown_ = false;
  long long last_ms_ = 0;
};

#endif
