/*
 * Writes the run's log through a sink that open obtains and close gives up. Each block of lines,
 * such as the header or the footer, first refreshes one shared time stamp and then puts it before
 * its lines. Without a sink the writes do nothing, so a caller need not ask first whether there is
 * a log.
 */
#include "run/run_log.h"

#include "run/program.h"

namespace {

const char* const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Puts exactly two digits, 7 as 07, and 00 for a value outside 0 to 99, so the width of the stamp
// does not change.
char* put_two_digits(char* p, int value) {
  if (value < 0 || value > 99) value = 0;
  *p++ = static_cast<char>('0' + value / 10);
  *p++ = static_cast<char>('0' + value % 10);
  return p;
}

char* put_text(char* p, const char* text) {
  while (*text) *p++ = *text++;
  return p;
}

}  // namespace

// No terminating zero is written; len alone says where the text ends. The 5th of March at 14:07:09
// gives "+ 05 Mar 14:07:09 HXF  ", 23 characters, as does any other time.
void format_stamp(const std::tm& tm, LogStamp& stamp) {
  char* p = stamp.text;
  p = put_text(p, "+ ");
  p = put_two_digits(p, tm.tm_mday);
  *p++ = ' ';
  // A month outside 0 to 11 falls back to Jan, which keeps the index inside the table.
  p = put_text(p, month_names[tm.tm_mon >= 0 && tm.tm_mon < 12 ? tm.tm_mon : 0]);
  *p++ = ' ';
  p = put_two_digits(p, tm.tm_hour);
  *p++ = ':';
  p = put_two_digits(p, tm.tm_min);
  *p++ = ':';
  p = put_two_digits(p, tm.tm_sec);
  p = put_text(p, " HXF  ");
  stamp.len = static_cast<std::size_t>(p - stamp.text);
}

HostStatus RunLog::open(const std::string& host_path) {
  host_path_ = host_path;
  HostStatus st = host_.open_append(host_path, sink_);
  if (st != HostStatus::ok) {
    sink_.reset();
    return st;
  }
  // The writer gets a bare pointer while sink_ keeps ownership, so the sink must outlive the
  // writer's use of it.
  writer_.attach(sink_.get());
  return HostStatus::ok;
}

void RunLog::make_stamp() {
  std::time_t t = host_.now();
  // Lines within one second share the formatted text; the test of len keeps an empty stamp from
  // passing as current.
  if (t == stamp_.second && stamp_.len > 0) return;
  std::tm tm{};
  host_.local_time(t, tm);
  format_stamp(tm, stamp_);
  stamp_.second = t;
}

// Write results are dropped here; convert judges the log by what close returns.
void RunLog::stamped(std::string_view text) {
  if (!sink_) return;
  (void)writer_.write(stamp_.view());
  (void)writer_.write(text);
}

void RunLog::more(std::string_view text) {
  if (sink_) (void)writer_.write(text);
}

void RunLog::write_header() {
  make_stamp();
  more("\n");
  stamped(std::string(program_name) + " (v" + version_text + ")\n");
  stamped(std::string(rights_notice) + "\n");
}

void RunLog::write_config_dump(const DomainTable& domains) {
  make_stamp();
  stamped("My configuration reads\n");
  for (const DomainEntry* e = domains.primary(); e; e = e->next.get()) {
    if (e->net == AnyNet)
      stamped("Zone " + std::to_string(e->zone) + " is for " + printable(e->domain) + "\n");
    else
      stamped("Zone " + std::to_string(e->zone) + ", Net " + std::to_string(e->net) +
              " is for " + printable(e->domain) + "\n");
  }
  stamped("Now check some Zone:Net combinations\n");
  static const int probes[5][2] = {{2, 257}, {2, 440}, {81, 123}, {81, 400}, {81, 444}};
  for (const auto& probe : probes) {
    // The line shows the zone and net of the entry found, not the pair asked for.
    const DomainEntry* e = domains.find_domain(probe[0], probe[1]);
    if (e)
      stamped(printable(e->domain) + "#" + std::to_string(e->zone) + ":" +
              std::to_string(e->net) + "\n");
    else
      stamped(" no matching record\n");
  }
}

void RunLog::write_translations(const TranslateTable& table) {
  make_stamp();
  for (const TranslateLine& t : table.lines())
    stamped("translate " + printable(t.from) + " to " + printable(t.to) + "\n");
}

void RunLog::write_footer(std::string_view summary, int status) {
  make_stamp();
  stamped("\n");
  stamped(completion_message());
  stamped(summary);
  stamped("exit status " + std::to_string(status) + "\n");
  more("\n");
}

HostStatus RunLog::flush() { return sink_ ? writer_.flush() : HostStatus::ok; }

HostStatus RunLog::close() {
  if (!sink_) return HostStatus::ok;
  // The writer is closed while its sink still exists. Once the sink is gone, a second close
  // returns ok.
  HostStatus st = writer_.close();
  sink_.reset();
  return st;
}
