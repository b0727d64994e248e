// A move's claim of one hold flow file, from its node's busy flag to the
// claim's removal: the flag, the node's flags in other spellings, the
// rename to the claim and the flag's removal (ClaimTaker, on the copier's
// workers or the committer's thread, under the node's lock), the claim's
// states and the one function that makes each transition (Claim), the
// claims of a run in plan order (ClaimBook: the committer's thread fills
// it, the move's finish settles it, move.h), the rule that tells this
// program's stale flags from live ones (StaleFlags, the walk's thread), and
// the removal of other programs' flags older than BUSYTIMEOUT right before
// a node is claimed (ClaimTaker::clear_old_flags).
//
// States and transitions
// ----------------------
//
//   (flow file) -ClaimTaker::take: old flags removed, flag made-> flagged
//   flagged  -take: other spellings free, renamed, unflagged-> claimed
//   flagged  -take: node busy, claim beside, rename refused--> given up:
//             the flag removed, the flow file stays (no claim)
//   (claim an interrupted move left) -the walk--------------> claimed
//   claimed  -Claim::read: the claim opened for its copy-----> copied
//   copied   -Claim::hand_over: its list named (on_handed)---> handed
//   handed   -Claim::found_changed: a writer appended--------> changed
//   changed  -Claim::merge_again: merged again, read again---> changed
//   changed  -Claim::settle: as it was last read-------------> handed
//   changed  -Claim::give_up: too often, or the merge failed-> kept
//   handed   -Claim::remove: the output on disk, removed-----> removed
//   claimed, copied -Claim::give_back: its copy failed-------> renamed back
//
// A transition from any other state is a fault of the program: it throws
// std::logic_error, and nothing changes.
//
// What a kill leaves, and what the next move does with it
// -------------------------------------------------------
//
//   (old flags removed, no flag made yet): the flow file as it was; the
//                 next move claims it, its node no longer held.
//   flagged:      a flag of this program beside the flow file. The next
//                 move finds it stale (its process is gone), removes it,
//                 and claims the flow file.
//   claimed:      the claim, and the flag until its removal. The next move
//                 removes a stale flag and finishes the claim: copies it.
//   copied:       the claim; the output holds at most an unnamed or
//                 temporary file, which the next run clears. As claimed.
//   handed:       the claim, and its lines in the output. The next move
//                 merges the claim again, which adds nothing, and removes it.
//   changed:      the claim holds lines the output lacks. The next move
//                 merges them in and removes the claim.
//   kept:         as changed: said as an error, left for the next move.
//   renamed back: the flow file under its own name; the next move claims it.
//   removed:      nothing in the tree, the list in the output; nothing left
//                 for the next move. No line is ever in neither place.
#ifndef HOLDXFER_OUTBOUND_CLAIM_H
#define HOLDXFER_OUTBOUND_CLAIM_H

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "outbound/copy_totals.h"
#include "outbound/held_back.h"
#include "outbound/transfer_plan.h"

enum class ClaimState : unsigned char {
  flagged, claimed, copied, handed, changed, kept, renamed_back, removed
};

const char* claim_state_name(ClaimState state);

// One claim and what is known of it. Owned by one thread at a time: the
// worker that takes and reads it, then the committer's thread, then the
// move's finish (whose helper threads each own the claims they are given).
class Claim {
 public:
  explicit Claim(std::uint32_t step, ClaimState state = ClaimState::claimed)
      : step_(step), state_(state) {}

  std::uint32_t step() const { return step_; }
  ClaimState state() const { return state_; }
  Handed kind() const { return kind_; }
  // The claim as it was last read, where the host told.
  bool read_known() const { return read_known_; }
  const FileState& as_read() const { return read_; }

  void taken();                                 // flagged -> claimed
  void read(bool known, const FileState& now);  // claimed -> copied
  void hand_over(Handed kind);                  // copied -> handed
  void found_changed();                         // handed -> changed
  void merge_again(const FileState& now);       // changed -> changed
  void settle();                                // changed -> handed
  // changed -> kept: it no longer counts as handed over.
  void give_up(CopyTotals& totals);
  void remove();     // handed -> removed
  void give_back();  // claimed, copied -> renamed back

 private:
  void require(ClaimState from, const char* transition) const;

  std::uint32_t step_;
  ClaimState state_;
  Handed kind_ = Handed::created;
  bool read_known_ = false;
  FileState read_;
};

// Claims the flow files of one node one after another, so that a move never
// takes its own flag for another program's: a worker holds the node's lock
// from its flag to the flag's removal. Shared by the workers; each lock
// guards no data, only the claim.
class NodeLocks {
 public:
  std::mutex& of(std::uint32_t dir, std::string_view flow_name);

 private:
  std::mutex locks_[64];
};

// What taking a claim came to.
struct ClaimTry {
  enum class Outcome : unsigned char {
    claimed,      // claim holds the claim, and the copy reads it
    held_back,    // why says why; the flow file stays where it is
    vanished,     // the old mailer sent the flow file since the listing
    not_renamed,  // the rename failed otherwise: the flow file cannot be read
  };
  Outcome outcome = Outcome::claimed;
  HeldBack why = HeldBack::busy_flag;
  HostStatus cause;        // of the call that failed
  std::string cause_path;  // what the failure names: the flag, the claim, the flow file
  Claim claim{0};
  // The node's old flags removed first (indices of the plan's old_flags()),
  // whatever came of the claim.
  std::vector<std::uint32_t> removed;
};

// Takes claims for one thread, which keeps its flag line. One per worker.
class ClaimTaker {
 public:
  ClaimTaker(Host& host, NodeLocks& nodes, const TransferPlan& plan)
      : host_(host), nodes_(nodes), plan_(plan) {}
  // Under the node's own flag, renames the flow file to its claim, which
  // neither mailer nor tosser sees; the flag is held only for the rename.
  // The node's old flags are removed first (clear_old_flags).
  ClaimTry take(std::uint32_t step_index, const PlanStep& step, const StepPaths& paths);
  // Before a claim an interrupted move left is finished: under the node's
  // lock, the node's old flags removed. held_back when a fresh flag holds
  // the node; the claim then stays for the next move.
  ClaimTry clear_before_finish(std::uint32_t step_index, const PlanStep& step,
                               const StepPaths& paths);

 private:
  // Removes the old flags the walk found for step, adding them to removed,
  // only when none has been refreshed or made again since (the same file,
  // still that old) and no flag in another spelling has appeared; false
  // with fresh naming the flag that holds the node otherwise. The node's
  // lock is held.
  bool clear_old_flags(std::uint32_t step_index, const StepPaths& paths,
                       std::vector<std::uint32_t>& removed, std::string& fresh);

  Host& host_;
  NodeLocks& nodes_;
  const TransferPlan& plan_;
  std::string flag_line_;  // "<pid> holdxfer <host>\n", made at the first claim
};

// The claims of a run in plan order. The committer's thread adds each as
// its step is committed and is told which were handed over; the move's
// finish takes it after the copier has stopped.
class ClaimBook : public HandedSink {
 public:
  explicit ClaimBook(std::size_t steps) : at_(steps, PlanStep::none) {}
  void add(const Claim& claim);
  void on_handed(std::uint32_t step, Handed kind) override;
  std::vector<Claim>& claims() { return claims_; }

 private:
  std::vector<Claim> claims_;
  std::vector<std::uint32_t> at_;  // by step: its claim's index, or none
};

// A flag of this program's form is stale when its line names this host
// and a process that no longer runs here, or when it is empty and older
// than the host's last boot (a power cut took its line). Any other flag is
// somebody's session. The walk's thread only.
class StaleFlags {
 public:
  explicit StaleFlags(Host& host) : host_(host) {}
  bool stale(const std::string& flag_host);

 private:
  Host& host_;
  std::string node_;  // " holdxfer <host>\n": the end of this program's flag line
};

#endif
