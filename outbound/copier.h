// Carries out a plan: each hold flow file is copied with the line rewrite
// into a file no other program can see, and only once complete is that
// file given its "H." name, or merged into what stands there already; a
// copy that fails is removed and the destination stays as it was. Worker
// threads make the copies; one committer names them, merges and reports
// in plan order, so a run reads exactly as if made one step at a time.
#ifndef HOLDXFER_OUTBOUND_COPIER_H
#define HOLDXFER_OUTBOUND_COPIER_H

#include <string>

#include "host/host.h"
#include "outbound/name_set.h"
#include "outbound/transfer_plan.h"
#include "outbound/transfer_report.h"

struct CopySettings {
  std::string output_shown;  // the output directory as messages show it
  std::string output_host;
  bool diagnostics = false;
  int jobs = 1;  // copying threads; 1 copies each step on the calling thread
};

struct CopyTotals {
  long copied = 0;
  long read_failures = 0;   // sources not handed over, the walk's errors included
  long write_failures = 0;  // copies that could not be written
};

CopyTotals carry_out_plan(Host& host, const TransferPlan& plan, const CopySettings& settings,
                          TransferReport& report);

// What stands in the output directory under the names of H. files, taken
// once before the first copy.
class OutputListing {
 public:
  void take(Host& host, const std::string& output_host);
  EntryType type_of(std::string_view name, bool& present) const;
  bool empty() const { return regular_.size() + symlinks_.size() + others_.size() == 0; }

 private:
  NameSet regular_, symlinks_, others_;
};

#endif
