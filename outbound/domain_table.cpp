/*
 * Turns address values into an owned linked list and answers lookups by scanning it from the
 * front. A value is parsed before its entry is allocated, so a refused one leaves the table as it
 * was. Entries keep their insertion order, duplicates included, and lookups return pointers into
 * the list that last as long as the table.
 */
#include "outbound/domain_table.h"

#include <cstddef>

#include "host/host.h"

namespace {

bool is_scan_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

// "%d": white space skipped, an optional sign, then at least one decimal
// digit; the value must fit in 32 bits.
bool scan_int(const std::string& s, std::size_t& pos, std::int32_t& out) {
  std::size_t i = pos;
  while (i < s.size() && is_scan_space(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::size_t digits = i;
  std::int64_t value = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    value = value * 10 + (s[i] - '0');
    // Checked at each digit, so value cannot overflow however long the run is. 2147483648 passes
    // here because a minus sign may still make it INT32_MIN; without one, the range check after
    // the loop refuses it.
    if (value > std::int64_t{INT32_MAX} + 1) return false;
    ++i;
  }
  if (i == digits) return false;
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  out = static_cast<std::int32_t>(value);
  pos = i;
  return true;
}

// "\%s": a backslash, then a run of non-blank characters.
bool scan_domain(const std::string& s, std::size_t pos, std::string& out) {
  if (pos >= s.size() || s[pos] != '\\') return false;
  ++pos;
  while (pos < s.size() && is_scan_space(s[pos])) ++pos;
  std::size_t end = pos;
  while (end < s.size() && !is_scan_space(s[end])) ++end;
  if (end == pos) return false;
  out.assign(s, pos, end - pos);
  // The explicit length 4 keeps the NUL in the set; a plain literal would end before it.
  return out.find_first_of(std::string("\\/:\0", 4)) == std::string::npos;
}

}  // namespace

bool parse_domain_value(const std::string& value, DomainValue& parsed) {
  std::size_t pos = 0;
  std::int32_t zone = 0;
  if (!scan_int(value, pos, zone)) return false;
  std::size_t after_zone = pos;
  std::int32_t net = 0;
  if (pos < value.size() && value[pos] == ':') {
    ++pos;
    if (scan_int(value, pos, net) && scan_domain(value, pos, parsed.domain)) {
      parsed.zone = zone;
      parsed.net = net;
      return true;
    }
  }
  // Restarts right after the zone, where this form needs its backslash: "2\fidonet" passes,
  // "2:x\fidonet" stops at the colon.
  if (!scan_domain(value, after_zone, parsed.domain)) return false;
  parsed.zone = zone;
  parsed.net = AnyNet;
  return true;
}

DomainTable::~DomainTable() {
  std::unique_ptr<DomainEntry> e = std::move(first_);
  while (e) e = std::move(e->next);
}

int DomainTable::add_domain(const std::string& value) {
  DomainValue parsed;
  if (!parse_domain_value(value, parsed)) return 0;
  auto entry = std::make_unique<DomainEntry>();
  entry->domain = std::move(parsed.domain);
  entry->zone = parsed.zone;
  entry->net = parsed.net;
  DomainEntry* raw = entry.get();
  if (last_)
    last_->next = std::move(entry);
  else
    first_ = std::move(entry);
  last_ = raw;
  return 1;
}

const DomainEntry* DomainTable::find_domain(std::int32_t zone,
                                            std::int32_t net) const {
  // Two passes let an exact entry win over an any-net one listed earlier: with "2\a" then
  // "2:280\b", 2:280 finds b and 2:5020 finds a.
  for (const DomainEntry* e = first_.get(); e; e = e->next.get())
    if (e->zone == zone && e->net == net) return e;
  for (const DomainEntry* e = first_.get(); e; e = e->next.get())
    if (e->zone == zone && e->net == AnyNet) return e;
  return nullptr;
}

const DomainEntry* DomainTable::find_by_name(const std::string& name) const {
  for (const DomainEntry* e = first_.get(); e; e = e->next.get())
    if (same_ignoring_case(e->domain, name)) return e;
  return nullptr;
}
