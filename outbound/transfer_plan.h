// What a run will do, as the scan of the Binkley tree finds it: one step
// per hold flow file in the order the run copies them, and the notes
// (diagnostics, warnings, errors) that the walk gives on the way, each in
// its place among the steps. Each directory is kept once and each step
// holds only its name and address, so a hub's plan stays small.
#ifndef HOLDXFER_OUTBOUND_TRANSFER_PLAN_H
#define HOLDXFER_OUTBOUND_TRANSFER_PLAN_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"
#include "outbound/flow_address.h"
#include "outbound/held_back.h"
#include "outbound/transfer_report.h"

struct PlanNote {
  // log: a line for the log alone, DIAGNOSTICS or not.
  enum Kind : std::uint8_t { diagnostic, warning, error, log };
  Kind kind;
  std::uint32_t before_step;  // given just before this step, or at the end
  std::string text;
  FailureCause cause;  // of an error
  bool withdrawn = false;  // what it tells did not come to pass: it is not given
  bool busy = false;       // an error of a busy node (TransferReport::busy)
  // The log line of an old flag's removal (OldFlag): given only where the
  // step's claim removed that flag.
  std::uint32_t removal = UINT32_MAX;
};

struct PlanStep {
  static constexpr std::uint32_t none = UINT32_MAX;
  std::uint32_t dir;       // where the flow file stands
  std::uint32_t name_at;   // its name, in the plan's names
  std::uint32_t domain;    // in the plan's domains
  std::int32_t zone, net, node, point;
  std::uint32_t earlier;   // the last earlier step with this destination, or none
  std::uint16_t name_len;
  bool in_point_dir : 1;
  bool fudged : 1;         // the domain is the primary's, for want of an entry
  // The directory entry was a symbolic link, or something other than a
  // file or a link: the run finds out what it is when it opens it, the
  // dry run looks.
  bool entry_link : 1;
  bool entry_special : 1;
  // The entry is a claim an interrupted move left: messages show the flow
  // file's name, which is the entry's without ".hxfmove".
  bool claim : 1;
  // A hold flow file whose claim stands beside it: a move holds it back.
  bool beside_claim : 1;
};

// A file a move removes under its lock on the tree before it copies: a
// stale busy flag of this program, or a temporary file a killed run left.
// Its removal is logged where the walk listed it, by the note it was given.
struct Leftover {
  std::uint32_t dir;
  std::string name;
  std::uint32_t note;  // in the plan's notes
};

// A busy flag of another program older than BUSYTIMEOUT, taken as stale
// where the walk met the first hold flow file of its node: it is warned of
// there, and a move removes it right before it claims that step (when no
// fresh flag holds the node), on whatever thread claims it, after looking
// again that it is the same file and still that old. Its removal is logged
// by its note, in plan order.
struct OldFlag {
  std::uint32_t step;  // the step whose claim removes it
  std::uint32_t dir;
  std::string name;
  EntryStamp seen;     // as the walk found it
  std::uint32_t note;  // the removal's log note, in the plan's notes
};

class TransferPlan;

// Mail of the walked directories' nodes that no run hands over: the run
// counts it in one warning, the dry run in one line.
struct LeftMailCounts {
  long packets = 0;         // hold netmail packets (.hut)
  long requests = 0;        // file requests (.req)
  long other_flavours = 0;  // flow files and packets of other flavours
};

// The output directory as messages show it (printable) and as the host
// opens it, for the paths of the steps' destinations.
struct OutputPaths {
  OutputPaths() = default;
  OutputPaths(std::string shown_dir, std::string host_dir);
  std::string shown, host;
  char separator = '/';  // of the shown paths
};

// Every path of one step (or of one hold flow file the walk held back), as
// the host sees it and as messages show it. Its directory's paths are the
// plan's, built once; this is the one place a flow file's claim, its
// node's flag or its destination is joined to a directory. Cheap to make:
// each path is joined when asked for. Valid while the plan lives and no
// directory is added to it (the walk uses one at once); once the plan is
// made it is only read, so any thread may make and use these.
class StepPaths {
 public:
  // The directory entry the walk met: the flow file, or the claim an
  // interrupted move left of it.
  std::string entry_host() const;
  // The flow file under its own name, and its claim (for a claim entry,
  // the entry itself).
  std::string flow_host() const;
  std::string flow_shown() const;
  std::string claim_host() const;
  std::string claim_shown() const;
  // The busy flag this program makes for the flow file's node, and the
  // node's flags in the other spellings a mailer may use.
  std::string flag_name() const;
  std::string flag_host() const;
  std::string flag_shown() const;
  std::array<std::string, 3> other_flag_hosts() const;
  // Another file of the entry's directory (a busy flag, a leftover).
  std::string beside_host(std::string_view name) const;
  // The directory, as the host sees it.
  const std::string& dir_host() const { return *dir_host_; }
  // The destination: its H. name, and in the output directory.
  std::string dest_name() const;
  std::string dest_host(const OutputPaths& output, const std::string& name) const;
  std::string dest_shown(const OutputPaths& output, const std::string& name) const;

 private:
  friend class TransferPlan;
  StepPaths() = default;
  const TransferPlan* plan_ = nullptr;
  const PlanStep* step_ = nullptr;  // none for an entry the walk held back
  const std::string* dir_host_ = nullptr;
  const std::string* dir_shown_ = nullptr;
  std::string_view entry_, flow_;   // names in the directory
  bool claim_entry_ = false;
};

class TransferPlan {
 public:
  static constexpr std::uint32_t no_parent = UINT32_MAX;

  // The tree's root, as messages show it and as the host opens it. Every
  // shown path of the plan is printable: a name cannot forge a line.
  TransferPlan(std::string root_shown, std::string root_host);

  std::uint32_t add_dir(std::uint32_t parent, std::string_view name);
  // Why an outbound directory has its zone ("its extension", ...), which
  // the dry run names; set right after the directory is added. Empty for
  // the root and point directories.
  void set_zone_reason(std::uint32_t dir, std::string reason) {
    zone_reasons_.push_back(ZoneReason{dir, std::move(reason)});
  }
  const std::string& zone_reason(std::uint32_t dir) const;
  std::uint32_t domain_index(std::string_view domain);
  // Flags the caller sets afterwards on the step (claim, beside_claim)
  // may be set through last_step().
  void add_step(std::uint32_t dir, std::string_view name, const FlowAddress& address,
                bool in_point_dir, bool fudged, EntryType entry);
  PlanStep& last_step() { return steps_.back(); }
  // A leftover, and the log note that tells of its removal (said: the
  // removal's line), in its place among the notes.
  void add_leftover(std::uint32_t dir, std::string_view name, std::string said) {
    leftovers_.push_back(
        Leftover{dir, std::string(name), static_cast<std::uint32_t>(notes_.size())});
    add_note(PlanNote::log, std::move(said));
  }
  const std::vector<Leftover>& leftovers() const { return leftovers_; }
  // A busy flag modified before this (nanoseconds of the epoch) is stale;
  // 0: BUSYTIMEOUT was not given, and no flag is.
  void set_stale_before(std::int64_t ns) { stale_before_ns_ = ns; }
  std::int64_t stale_before_ns() const { return stale_before_ns_; }
  // An old flag a move is to remove before the step about to be added, and
  // the log note of its removal, in its place among the notes.
  void add_old_flag(std::uint32_t dir, std::string_view name, const EntryStamp& seen,
                    std::string said);
  const std::vector<OldFlag>& old_flags() const { return old_flags_; }
  // The old flags the claim of step removes, as indices [first, last) of
  // old_flags().
  void old_flags_of(std::uint32_t step, std::uint32_t& first, std::uint32_t& last) const;
  void add_note(PlanNote::Kind kind, std::string text, FailureCause cause = {});
  PlanNote& last_note() { return notes_.back(); }
  // A note whose event did not happen (a leftover that could not be
  // removed) is not given. Before the notes are given only.
  void withdraw_note(std::uint32_t note) { notes_[note].withdrawn = true; }

  const std::vector<PlanStep>& steps() const { return steps_; }
  const std::vector<PlanNote>& notes() const { return notes_; }
  // The directory entry's name, and the flow file's name messages show.
  std::string_view name(const PlanStep& step) const;
  std::string_view flow_name(const PlanStep& step) const;
  FlowAddress address(const PlanStep& step) const;
  const std::string& dir_shown(std::uint32_t dir) const { return dirs_[dir].shown; }
  const std::string& dir_host(std::uint32_t dir) const { return dirs_[dir].host; }
  // Every path of a step; entry_paths of an entry the walk met in dir and
  // held back, which has no step (its name must outlive the value).
  StepPaths paths(const PlanStep& step) const;
  StepPaths entry_paths(std::uint32_t dir, std::string_view entry_name) const;
  // A name in a directory of the tree as messages show it, joined as the
  // root was written.
  std::string shown_in(std::string_view dir_shown, std::string_view name) const {
    return shown_path(dir_shown, separator_, name);
  }
  // The outbound directory a step comes from, for the status line.
  std::uint32_t outbound_of(const PlanStep& step) const;
  // Hold flow files the walk itself keeps from being handed over, each a
  // failure of the run: read failures (directories, busy nodes, a root that
  // is an outbound) and the files left in a directory whose domain is not
  // known.
  long walk_errors() const;
  // A hold flow file the walk met and held back (a busy node's, one standing
  // in the root, one left in a directory whose domain is not known): with
  // the steps, every hold flow file it met.
  void hold_back(HeldBack why) { ++held_back_[static_cast<int>(why)]; }
  long held_back(HeldBack why) const { return held_back_[static_cast<int>(why)]; }
  long held_back() const;
  // Of the walk's failures, the flow files held back because their node
  // was busy: a failure a later run mends by itself.
  long walk_busy() const { return held_back(HeldBack::busy_flag); }
  // The hold flow files (and claims) left in a directory whose domain is
  // not known: neither copied nor moved.
  long left_in_place() const { return held_back(HeldBack::unknown_domain); }
  LeftMailCounts& left_mail() { return left_mail_; }
  const LeftMailCounts& left_mail() const { return left_mail_; }

 private:
  struct Dir {
    std::uint32_t parent;
    std::string shown, host;  // whole paths, joined once
  };
  // Kept apart from the directories: a hub has few outbounds and many
  // point directories.
  struct ZoneReason {
    std::uint32_t dir;
    std::string text;
  };
  std::uint32_t find_same_destination(const PlanStep& step) const;
  void remember_destination(std::uint32_t index);

  char separator_;  // of the shown paths
  std::vector<Dir> dirs_;
  std::string names_;
  std::vector<std::string> domains_;
  std::vector<PlanStep> steps_;
  std::vector<PlanNote> notes_;
  std::vector<std::uint32_t> latest_;  // open addressing: the last step per destination
  std::size_t destinations_ = 0;
  long held_back_[held_back_kinds] = {};  // by HeldBack
  LeftMailCounts left_mail_;
  std::vector<ZoneReason> zone_reasons_;  // by directory, as they were added
  std::vector<Leftover> leftovers_;
  std::vector<OldFlag> old_flags_;  // by step, as they were added
  std::int64_t stale_before_ns_ = 0;
};

// Gives the notes up to step (all of them with steps().size()), from
// where the cursor stands; the note of an old flag's removal only where
// removed (indices of old_flags()) names it.
class NoteCursor {
 public:
  void emit_until(const TransferPlan& plan, std::uint32_t step, TransferReport& report,
                  const std::vector<std::uint32_t>* removed = nullptr);

 private:
  std::size_t next_ = 0;
};

#endif
