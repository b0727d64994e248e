// The zone[:net] -> domain table filled from the ADDRESS and AKA lines, in
// the order they were accepted; the first entry is the primary one.
#ifndef HOLDXFER_OUTBOUND_DOMAIN_TABLE_H
#define HOLDXFER_OUTBOUND_DOMAIN_TABLE_H

#include <cstdint>
#include <memory>
#include <string>

constexpr std::int32_t AnyNet = -1;

struct DomainEntry {
  std::unique_ptr<DomainEntry> next;
  std::string domain;
  std::int32_t zone = 0;
  std::int32_t net = AnyNet;
};

// A value the table would take, split into its parts.
struct DomainValue {
  std::int32_t zone;
  std::int32_t net;
  std::string domain;
};

// Scans "zone:net\domain" or "zone\domain" as "%d:%d\%s", then "%d\%s".
// Refuses numbers outside 32 bits and a domain holding "\", "/", ":" or a
// NUL byte, which would steer the output file out of its directory.
bool parse_domain_value(const std::string& value, DomainValue& parsed);

class DomainTable {
 public:
  DomainTable() = default;
  DomainTable(const DomainTable&) = delete;
  DomainTable& operator=(const DomainTable&) = delete;
  // Unlinks iteratively: a recursive release of a long list would overflow
  // the stack.
  ~DomainTable();

  // 1 when an entry was appended, 0 when the value does not scan.
  int add_domain(const std::string& value);
  // The exact zone:net entry, else the zone's any-net entry, earliest first.
  const DomainEntry* find_domain(std::int32_t zone, std::int32_t net) const;
  const DomainEntry* primary() const { return first_.get(); }
  // The first entry whose domain equals name ignoring ASCII case.
  const DomainEntry* find_by_name(const std::string& name) const;

 private:
  std::unique_ptr<DomainEntry> first_;
  DomainEntry* last_ = nullptr;
};

#endif
