// The copy of one step, as a worker makes it: the hold flow file is read,
// rewritten and written into an unnamed file of the output directory (or
// kept in memory when it is only going to be merged), where it waits for
// the committer to name it. A move first takes the flow file's claim
// (claim.h) and reads the claim. The same code runs on the pool's workers
// and, with one job, on the committer's own thread; each StepCopier is its
// thread's own.
#ifndef HOLDXFER_OUTBOUND_COPY_STEP_H
#define HOLDXFER_OUTBOUND_COPY_STEP_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/text_file.h"
#include "outbound/held_back.h"
#include "outbound/line_rewrite.h"
#include "outbound/output_listing.h"
#include "outbound/root_lines.h"
#include "outbound/transfer_plan.h"
#include "outbound/translate.h"

class Claim;        // claim.h
class ClaimTaker;   // claim.h
class NodeLocks;    // claim.h

struct PreparedCopy {
  // Made and destroyed where a claim is known whole (copy_step.cpp).
  PreparedCopy();
  ~PreparedCopy();
  PreparedCopy(PreparedCopy&&) noexcept;
  PreparedCopy& operator=(PreparedCopy&&) noexcept;

  enum Outcome : unsigned char {
    copied, open_failed, create_failed, read_failed, write_failed, out_of_memory,
    // A move's claim could not be taken (held says why), or the flow file
    // is gone (the old mailer sent it since the listing).
    held_back, vanished
  };
  Outcome outcome = copied;
  HeldBack held = HeldBack::busy_flag;
  HostStatus cause;                  // of the call that failed
  std::string cause_path;            // what a claim's failure names: the flag, the claim
  // A move's claim the copy was read from (taken now, or left by an
  // interrupted move), read or not.
  std::unique_ptr<Claim> claim;
  // The old flags of its node a move removed before it claimed the step
  // (indices of the plan's old_flags()), for the log in plan order.
  std::vector<std::uint32_t> removed_flags;
  std::unique_ptr<OutputFile> file;  // unnamed; with read and write failures too
  // A copy that is only going to be merged is kept in memory when small.
  bool in_memory = false;
  std::string text;
  bool echo_kept = false;            // echo holds the whole copy
  std::string echo;
  SentLines sent;                    // lines left out as sent, for the log
  // A line of the copy names a file under the Binkley root: counted once
  // the list is handed over.
  bool names_root_files = false;
  // What the translated lines named, counted as well once handed over.
  ListPaths paths;
  // What was read of the list, for a copy run's second look at one whose
  // text (its bytes less CR and 0x1A) ends inside a line, as a line being
  // written ends (second_look.h): the bytes read, and the list's time when
  // it was opened where the host told it (time_known).
  bool ends_inside_line = false;
  FileState as_read;
  bool time_known = false;
};

struct CopyOptions {
  // The copy starts on its way to the disk as soon as it is written, so
  // that the final flush has less to wait for.
  bool writeback = false;
  // A small copy's text is kept for the diagnostic log.
  bool keep_echo = false;
  // The lines left out as sent are kept for the diagnostic log.
  bool keep_sent = false;
  // A move: each flow file is claimed under its node's flag (claim.h),
  // holding the node's lock, before it is copied, and copied from its claim.
  NodeLocks* node_locks = nullptr;
  // BINKLEYPATH as written, for the lines that name files under it.
  std::string binkley_root;
  // With TRANSLATE lines: what every copy's translation shares.
  PathTranslation* translation = nullptr;
};

// Copies the steps of a plan one at a time on one thread, keeping its
// buffers and the path of the directory it last copied from.
class StepCopier {
 public:
  StepCopier(Host& host, const TransferPlan& plan,
             const std::vector<StepDestination>& destinations, const std::string& output_host,
             CopyOptions options);
  ~StepCopier();
  StepCopier(const StepCopier&) = delete;
  StepCopier& operator=(const StepCopier&) = delete;

  PreparedCopy copy(std::uint32_t i);

 private:
  // as_read, where given, gets the source's state as it was opened, where
  // the host tells it.
  PreparedCopy copy_file(const std::string& source, bool merge_only,
                         std::optional<FileState>* as_read);

  Host& host_;
  const TransferPlan& plan_;
  const std::vector<StepDestination>& destinations_;
  const std::string& output_host_;
  const CopyOptions options_;
  TextReader reader_;
  TextWriter writer_;
  RootLineTest root_lines_;
  std::optional<LineTranslator> translator_;  // with TRANSLATE lines
  std::unique_ptr<ClaimTaker> taker_;  // a move's
};

#endif
