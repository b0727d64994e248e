// The walk of the Binkley tree under BINKLEYPATH: outbound directories,
// their hold flow files and point directories, three levels, depth first.
// Each hold flow file goes to transfer_hold_file with its full address.
#ifndef HOLDXFER_OUTBOUND_OUTBOUND_SCAN_H
#define HOLDXFER_OUTBOUND_OUTBOUND_SCAN_H

#include <cstdint>
#include <string>

struct RunContext;
struct DomainEntry;

struct ScanResult {
  long copied = 0;
  long read_failures = 0;   // sources that could not be read
  long write_failures = 0;  // copies that could not be written
};

ScanResult scan_outbound_root(RunContext& run);

// find_domain, falling back to the primary entry with a warning.
const DomainEntry& resolve_domain(RunContext& run, std::int32_t zone, std::int32_t net);

#endif
