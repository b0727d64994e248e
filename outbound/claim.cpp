/*
 * Carries one hold flow file from its busy flag to the removal of its claim. ClaimTaker works
 * under the node's lock: it clears old flags, makes its own, renames the flow file to the claim
 * and drops the flag. The Claim it returns then moves through its states by checked transitions,
 * copied, handed over, looked at again and removed, with lines appended meanwhile merged in
 * between. ClaimBook finds a claim by its plan step when the copier reports the hand-over, and
 * StaleFlags judges flags by their text, apart from the rest.
 */
#include "outbound/claim.h"

#include <cerrno>
#include <limits>
#include <memory>

#include "host/text_file.h"
#include "outbound/destination_merge.h"
#include "outbound/flow_name.h"
#include "outbound/line_rewrite.h"
#include "outbound/translate.h"
#include "outbound/step_fate.h"
#include "outbound/wrong_state.h"

const char* claim_state_name(ClaimState state) {
  switch (state) {
    case ClaimState::flagged: return "flagged";
    case ClaimState::claimed: return "claimed";
    case ClaimState::copied: return "copied";
    case ClaimState::handed: return "handed over";
    case ClaimState::changed: return "changed";
    case ClaimState::kept: return "kept";
    case ClaimState::not_removed: return "not removed";
    case ClaimState::renamed_back: return "renamed back";
    case ClaimState::removed: return "removed";
  }
  return "?";
}

// Called before a transition changes anything, so a refused call leaves the claim as it was.
void Claim::require(ClaimState from, const char* transition) const {
  if (state_ != from) refuse_call("claim", transition, claim_state_name(state_));
}

void Claim::taken() {
  require(ClaimState::flagged, "taken");
  state_ = ClaimState::claimed;
}

// Without a value in as_read, later looks have nothing to compare with, and found_changed leaves
// the claim handed over.
void Claim::record_copy(const std::optional<FileState>& as_read) {
  require(ClaimState::claimed, "record_copy");
  read_ = as_read;
  state_ = ClaimState::copied;
}

void Claim::hand_over(Handed kind) {
  require(ClaimState::copied, "hand_over");
  kind_ = kind;
  state_ = ClaimState::handed;
}

// Compares the claim's present state with the one last read. A failed look leaves the claim handed
// over and returns the failure, which remove takes as looked, so that a claim that could not be
// checked is not deleted.
HostStatus Claim::found_changed(Host& host, const StepPaths& paths) {
  require(ClaimState::handed, "found_changed");
  if (!read_) return HostStatus::ok;
  FileState now;
  HostStatus st = host.changed_at(paths.claim_host(), now);
  if (st == HostStatus::ok && now != *read_) state_ = ClaimState::changed;
  return st;
}

// Merges the whole claim again, not just what was appended, into the list already in the output.
// The state stays changed whatever comes of it: settle or give_up has to follow before the claim
// can leave it.
HostStatus Claim::merge_again(Host& host, const CopySettings& settings,
                              const StepPaths& paths) {
  require(ClaimState::changed, "merge_again");
  std::unique_ptr<ByteSource> in;
  HostStatus st = host.open_regular(paths.claim_host(), in);
  if (st != HostStatus::ok) return st;
  FileState now = read_ ? *read_ : FileState{};
  in->opened_state(now);
  // Noted from the open file before its text is read. A line appended during the read then makes
  // the claim differ from this note, and settle asks for another merge; noted afterwards, such a
  // line could pass as read.
  read_ = now;
  std::string text;
  // No limit here, so a claim of any length is held in memory for the merge.
  StringSink sink(text, std::numeric_limits<std::size_t>::max());
  TextReader reader(in.get());
  TextWriter writer(&sink);
  // Translated as the copy was, or its lines would be new lines beside it.
  std::optional<LineTranslator> translator;
  if (settings.translation) translator.emplace(*settings.translation);
  if (copy_flow_text(reader, writer, st, nullptr, nullptr,
                     translator ? &*translator : nullptr) != CopyResult::ok)
    return st;
  StringSource lines(text);
  bool added = false;
  return merge_into_existing(host, settings.output_host, paths.dest_name(), lines, added);
}

// False means the claim was written to since merge_again read it: it stays changed and needs
// another merge. True makes it handed over again, the only state remove accepts.
bool Claim::settle(Host& host, const StepPaths& paths) {
  require(ClaimState::changed, "settle");
  FileState now;
  if (host.changed_at(paths.claim_host(), now) == HostStatus::ok && read_ && now != *read_)
    return false;
  state_ = ClaimState::handed;
  return true;
}

// Takes back the one that was counted under the same kind at the hand-over, so the totals don't
// include a claim whose later lines are missing from the output.
void Claim::give_up(CopyTotals& totals) {
  require(ClaimState::changed, "give_up");
  totals.count_handed(kind_, -1);
  state_ = ClaimState::kept;
}

// A claim already gone counts as removed, though not_found is still returned. Any other failure,
// that of the earlier look included, is kept in the claim with the state not_removed.
HostStatus Claim::remove(Host& host, const StepPaths& paths, HostStatus looked) {
  require(ClaimState::handed, "remove");
  HostStatus st = looked == HostStatus::ok ? host.remove_file(paths.claim_host()) : looked;
  if (st == HostStatus::ok || st == HostStatus::not_found) {
    state_ = ClaimState::removed;
  } else {
    removal_failure_ = st;
    state_ = ClaimState::not_removed;
  }
  return st;
}

// Never overwrites a flow file that has appeared under the old name: the claim then stays beside
// it, its state unchanged, and ok is returned. The same holds when the claim is gone.
HostStatus Claim::give_back(Host& host, const StepPaths& paths) {
  if (state_ != ClaimState::copied) require(ClaimState::claimed, "give_back");
  // Its copy failed: the old mailer may still send it.
  HostStatus st = host.rename_no_replace(paths.claim_host(), paths.flow_host());
  if (st == HostStatus::ok) state_ = ClaimState::renamed_back;
  if (st == HostStatus::exists || st == HostStatus::not_found) return HostStatus::ok;
  return st;
}

// Different nodes may share one of the 64 locks, which only makes one wait for the other. One node
// in one directory always gets the same lock.
std::mutex& NodeLocks::of(std::uint32_t dir, std::string_view flow_name) {
  // The node's eight digits, whatever their case, and its directory.
  std::uint32_t h = scan_node_key(flow_name) * 2654435761u ^ dir * 40503u;
  return locks_[(h >> 7) % 64];
}

// Looks at every flag before removing the first: with two old flags, one of them refreshed, both
// stay. A flag that can't be stamped, such as one already gone, doesn't hold the node.
bool ClaimTaker::clear_old_flags(std::uint32_t step_index, const StepPaths& paths,
                                 std::vector<std::uint32_t>& removed, std::string& fresh) {
  std::uint32_t first = 0, last = 0;
  plan_.old_flags_of(step_index, first, last);
  if (first == last) return true;
  const std::vector<OldFlag>& old = plan_.old_flags();
  const std::string& dir_host = paths.dir_host();
  std::int64_t before = plan_.stale_before_ns();
  // A flag its program refreshed or made again holds the node; so does one
  // in a spelling the listing did not show.
  for (std::uint32_t k = first; k < last; ++k) {
    std::string path = join_host_path(dir_host, old[k].name);
    EntryStamp now;
    HostStatus st = host_.flag_stamp(path, now);
    if (st == HostStatus::ok && (now.inode != old[k].seen.inode || now.state.mtime_ns >= before)) {
      fresh = path;
      return false;
    }
  }
  // Spellings among the old flags are passed over, having been judged above; any other that exists
  // holds the node.
  for (const std::string& other : node_flag_names(paths.flag_name())) {
    bool known = false;
    for (std::uint32_t k = first; k < last && !known; ++k) known = old[k].name == other;
    EntryType type;
    std::string path = join_host_path(dir_host, other);
    if (!known && host_.entry_type(path, type) == HostStatus::ok) {
      fresh = path;
      return false;
    }
  }
  for (std::uint32_t k = first; k < last; ++k) {
    // One its program removed meanwhile is not this run's to log.
    if (host_.remove_file(join_host_path(dir_host, old[k].name)) == HostStatus::ok)
      removed.push_back(k);
  }
  return true;
}

// Makes no flag and renames nothing, as the claim already exists. Flags removed are listed in the
// result even if the node is held back.
ClaimTry ClaimTaker::clear_before_finish(std::uint32_t step_index, const PlanStep& step,
                                         const StepPaths& paths) {
  ClaimTry t;
  t.claim = Claim(step_index);
  std::string fresh;
  std::lock_guard<std::mutex> node(nodes_.of(step.dir, paths.flag_name()));
  if (!clear_old_flags(step_index, paths, t.removed, fresh)) {
    t.outcome = ClaimTry::Outcome::held_back;
    t.why = HeldBack::busy_flag;
    t.cause = HostStatus(HostStatus::exists, EEXIST);
    t.cause_path = std::move(fresh);
  }
  return t;
}

ClaimTry ClaimTaker::take(std::uint32_t step_index, const PlanStep& step,
                          const StepPaths& paths) {
  ClaimTry t;
  t.claim = Claim(step_index, ClaimState::flagged);
  std::string flag = paths.flag_name();
  std::string flag_path = paths.flag_host();
  const std::string& dir_host = paths.dir_host();
  auto held_back = [&](HeldBack why, HostStatus cause, std::string path) {
    t.outcome = ClaimTry::Outcome::held_back;
    t.why = why;
    t.cause = cause;
    t.cause_path = std::move(path);
    return t;
  };
  // Held until the return, so another worker can't meet this flag between its making and its
  // removal and take it for a mailer's.
  std::lock_guard<std::mutex> node(nodes_.of(step.dir, flag));
  std::string fresh;
  if (!clear_old_flags(step_index, paths, t.removed, fresh))
    return held_back(HeldBack::busy_flag, HostStatus(HostStatus::exists, EEXIST), fresh);
  if (flag_line_.empty())
    flag_line_ = std::to_string(host_.process_id()) + " holdxfer " + host_.node_name() + "\n";
  HostStatus st = host_.make_flag(dir_host, flag, flag_line_);
  if (st != HostStatus::ok)
    return held_back(flag_refusal(st), st,
                     flag_path);
  // A mailer may spell the node's flags otherwise.
  for (const std::string& path : paths.other_flag_hosts()) {
    EntryType type;
    if (host_.entry_type(path, type) == HostStatus::ok) {
      (void)host_.remove_file(flag_path);
      return held_back(HeldBack::busy_flag, HostStatus(HostStatus::exists, EEXIST), path);
    }
  }
  std::string source = paths.flow_host(), claim_path = paths.claim_host();
  // The rename refuses to replace a claim already there, whose lines may not be in the output yet.
  // Its status is kept in st while the flag is removed, as the flag goes whether or not the rename
  // worked.
  st = host_.rename_no_replace(source, claim_path);
  // Our own flag: nobody else removes it, and one left behind is stale
  // once this process has ended, which the next move run clears.
  (void)host_.remove_file(flag_path);
  if (st == HostStatus::ok) {
    t.claim.taken();
    return t;
  }
  if (st == HostStatus::exists) return held_back(HeldBack::claim_beside, st, claim_path);
  t.cause = st;
  if (st == HostStatus::not_found) {
    t.outcome = ClaimTry::Outcome::vanished;
  } else {
    t.outcome = ClaimTry::Outcome::not_renamed;
    t.cause_path = source;
  }
  return t;
}

// The third claim added, for step 7, sets at_[7] to 2. Claims must stay in the order added, or
// these indices point to the wrong ones.
void ClaimBook::add(const Claim& claim) {
  at_[claim.step()] = static_cast<std::uint32_t>(claims_.size());
  claims_.push_back(claim);
}

// A step without a claim is passed over. One with a claim must have been added and copied first,
// or hand_over refuses.
void ClaimBook::on_handed(std::uint32_t step, Handed kind) {
  if (at_[step] != PlanStep::none) claims_[at_[step]].hand_over(kind);
}

// Any doubt makes the flag live: an unreadable flag, or a line with anything before or after the
// expected text, returns false.
bool StaleFlags::stale(const std::string& flag_host) {
  std::string text;
  if (host_.read_small(flag_host, text, 256) != HostStatus::ok) return false;
  if (text.empty()) {
    FileState state;
    return host_.changed_at(flag_host, state) == HostStatus::ok &&
           state.mtime_ns / 1000000000 < host_.boot_time();
  }
  if (node_.empty()) node_ = " holdxfer " + host_.node_name() + "\n";
  // In "123 holdxfer host\n" digits is 3, and all from the space on must equal node_. The limit of
  // 18 digits keeps the number within a 64-bit long, so std::stol doesn't throw.
  std::size_t digits = text.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string::npos || digits > 18 ||
      text.compare(digits, std::string::npos, node_) != 0)
    return false;
  return !host_.process_alive(std::stol(text.substr(0, digits)));
}
