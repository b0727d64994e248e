/*
 * Stores the plan as the walk builds it and answers questions about it afterwards. Steps refer to
 * directories, names and domains by index or offset, so the vectors may grow without breaking
 * them. A hash table of the latest step per destination lets add_step link each step to the one
 * before it with the same address. Notes and old flags take their place from the number of steps
 * so far, so they must be added before the step they belong to. NoteCursor later plays the notes
 * back in that order, and StepPaths joins paths on demand.
 */
#include "outbound/transfer_plan.h"

#include <algorithm>

#include "host/host.h"
#include "outbound/flow_name.h"

namespace {

// The finalizer of splitmix64: every input bit reaches the low bits the
// table is indexed by.
std::uint64_t mix(std::uint64_t x) {
  // The products wrap modulo 2^64, which is defined for unsigned types. Each operation can be
  // undone, so different inputs never give the same result.
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

std::size_t destination_hash(const PlanStep& s) {
  // Casting to 32 bits first keeps a negative net from spreading its sign over the zone half. Zone
  // 2, net 5020 packs to 0x000000020000139c.
  std::uint64_t a = static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.zone)) << 32 |
                    static_cast<std::uint32_t>(s.net);
  std::uint64_t b = static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.node)) << 32 |
                    static_cast<std::uint32_t>(s.point);
  // a is mixed before b joins it, so that equal or swapped halves do not cancel out. Only fields
  // same_destination compares may go in, or equal destinations would land on different probe
  // paths.
  return static_cast<std::size_t>(mix(mix(a) ^ b ^ (static_cast<std::uint64_t>(s.domain) << 7)));
}

// The H. name is made of these fields alone, and each field is kept apart
// by its dots, so equal fields are equal names.
bool same_destination(const PlanStep& a, const PlanStep& b) {
  // Domains compare by index, which works because domain_index stores each distinct name once. The
  // directory is left out: steps from different directories can share a destination.
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point &&
         a.domain == b.domain;
}

}  // namespace

TransferPlan::TransferPlan(std::string root_shown, std::string root_host)
    : separator_(shown_separator(root_shown)) {
  // The root is directory 0 and the only one without a parent, which outbound_of relies on.
  dirs_.push_back(Dir{no_parent, printable(root_shown), std::move(root_host)});
}

std::uint32_t TransferPlan::add_dir(std::uint32_t parent, std::string_view name) {
  const Dir& up = dirs_[parent];
  // Built in full before the push: up refers into dirs_, and push_back may move the elements.
  Dir d{parent, shown_in(up.shown, name), join_host_path(up.host, name)};
  dirs_.push_back(std::move(d));
  return static_cast<std::uint32_t>(dirs_.size() - 1);
}

std::uint32_t TransferPlan::domain_index(std::string_view domain) {
  for (std::size_t i = 0; i < domains_.size(); ++i)
    if (domains_[i] == domain) return static_cast<std::uint32_t>(i);
  domains_.emplace_back(domain);
  return static_cast<std::uint32_t>(domains_.size() - 1);
}

std::uint32_t TransferPlan::find_same_destination(const PlanStep& step) const {
  // Before the first step there is no table, and the mask below would wrap round to all ones.
  if (latest_.empty()) return PlanStep::none;
  // The size is a power of two (1024, then doubled), so the mask does the work of a modulo.
  std::size_t mask = latest_.size() - 1;
  // Linear probing. It ends because the table is kept at most half full, so a free slot is always
  // met; entries are never removed, so a free slot proves the destination absent.
  for (std::size_t i = destination_hash(step) & mask;; i = (i + 1) & mask) {
    std::uint32_t at = latest_[i];
    if (at == PlanStep::none) return PlanStep::none;
    if (same_destination(steps_[at], step)) return at;
  }
}

void TransferPlan::remember_destination(std::uint32_t index) {
  // Grows before more than half the slots are used: with 1024 slots and 512 destinations, 2 * 513
  // exceeds 1024 and the table goes to 2048. This is checked even when the step turns out to
  // repeat a destination.
  if (2 * (destinations_ + 1) > latest_.size()) {
    std::vector<std::uint32_t> old;
    old.swap(latest_);
    latest_.assign(old.empty() ? 1024 : 2 * old.size(), PlanStep::none);
    std::size_t mask = latest_.size() - 1;
    // Slots depend on the mask, so each entry is placed anew. The old entries are all different
    // destinations, so a free slot is enough and nothing is compared.
    for (std::uint32_t at : old) {
      if (at == PlanStep::none) continue;
      std::size_t i = destination_hash(steps_[at]) & mask;
      while (latest_[i] != PlanStep::none) i = (i + 1) & mask;
      latest_[i] = at;
    }
  }
  std::size_t mask = latest_.size() - 1;
  const PlanStep& step = steps_[index];
  for (std::size_t i = destination_hash(step) & mask;; i = (i + 1) & mask) {
    std::uint32_t& at = latest_[i];
    if (at == PlanStep::none) {
      ++destinations_;
      at = index;
      return;
    }
    if (same_destination(steps_[at], step)) {
      // A repeated destination takes over its slot without being counted again, so the next such
      // step links to this one.
      at = index;
      return;
    }
  }
}

void TransferPlan::add_step(std::uint32_t dir, std::string_view name,
                            const FlowAddress& address, bool in_point_dir, bool fudged,
                            EntryType entry) {
  // Zeroed, so claim and beside_claim start false until the caller sets them through last_step().
  PlanStep step{};
  step.dir = dir;
  step.name_at = static_cast<std::uint32_t>(names_.size());
  step.name_len = static_cast<std::uint16_t>(name.size());
  step.domain = domain_index(address.domain);
  step.zone = address.zone;
  step.net = address.net;
  step.node = address.node;
  step.point = address.point;
  step.in_point_dir = in_point_dir;
  step.fudged = fudged;
  step.entry_link = entry == EntryType::symlink;
  step.entry_special = entry == EntryType::other;
  // Looked up before this step is remembered, or it would find itself. Steps 4, 9 and 12 of one
  // destination get none, 4 and 9.
  step.earlier = find_same_destination(step);
  names_.append(name.substr(0, step.name_len));
  steps_.push_back(step);
  // Must follow the push, since the table reads the step back from steps_.
  remember_destination(static_cast<std::uint32_t>(steps_.size() - 1));
}

void TransferPlan::add_note(PlanNote::Kind kind, std::string text, FailureCause cause) {
  // The current step count is the index of the next step; a note added after the last step
  // therefore comes at the end.
  notes_.push_back(PlanNote{kind, static_cast<std::uint32_t>(steps_.size()), std::move(text),
                            std::move(cause)});
}

void TransferPlan::add_old_flag(std::uint32_t dir, std::string_view name, const EntryStamp& seen,
                                std::string said) {
  std::uint32_t index = static_cast<std::uint32_t>(old_flags_.size());
  // notes_.size() is the index of the note added just below, so flag and note point at each other.
  // Nothing may add a note in between.
  old_flags_.push_back(OldFlag{static_cast<std::uint32_t>(steps_.size()), dir, std::string(name),
                               seen, static_cast<std::uint32_t>(notes_.size())});
  add_note(PlanNote::log, std::move(said));
  notes_.back().removal = index;
}

void TransferPlan::old_flags_of(std::uint32_t step, std::uint32_t& first,
                                std::uint32_t& last) const {
  auto by_step = [](const OldFlag& f, std::uint32_t s) { return f.step < s; };
  // The binary search needs old_flags_ in step order, which holds because the step count each one
  // records never falls. A step without old flags gets first equal to last.
  auto from = std::lower_bound(old_flags_.begin(), old_flags_.end(), step, by_step);
  auto to = from;
  while (to != old_flags_.end() && to->step == step) ++to;
  first = static_cast<std::uint32_t>(from - old_flags_.begin());
  last = static_cast<std::uint32_t>(to - old_flags_.begin());
}

std::string_view TransferPlan::name(const PlanStep& step) const {
  return std::string_view(names_.data() + step.name_at, step.name_len);
}

std::string_view TransferPlan::flow_name(const PlanStep& step) const {
  std::string_view n = name(step), flow;
  // Only a step marked as a claim has its name shortened; any other keeps it, even if it looks
  // like a claim's.
  return step.claim && is_claim(n, flow) ? flow : n;
}

FlowAddress TransferPlan::address(const PlanStep& step) const {
  FlowAddress a;
  a.zone = step.zone;
  a.net = step.net;
  a.node = step.node;
  a.point = step.point;
  a.domain = domains_[step.domain];
  return a;
}

StepPaths TransferPlan::paths(const PlanStep& step) const {
  // entry_paths judges a claim by the name alone; the step's own mark then overrides that. The
  // result keeps a pointer to step, which must outlive it.
  StepPaths p = entry_paths(step.dir, name(step));
  p.step_ = &step;
  p.claim_entry_ = step.claim;
  p.flow_ = flow_name(step);
  return p;
}

StepPaths TransferPlan::entry_paths(std::uint32_t dir, std::string_view entry_name) const {
  StepPaths p;
  // step_ stays null here, so dest_name must not be called on paths made for an entry without a
  // step.
  p.plan_ = this;
  p.dir_host_ = &dirs_[dir].host;
  p.dir_shown_ = &dirs_[dir].shown;
  p.entry_ = entry_name;
  p.flow_ = entry_name;
  p.claim_entry_ = is_claim(entry_name, p.flow_);
  return p;
}

OutputPaths::OutputPaths(std::string shown_dir, std::string host_dir)
    : shown(printable(shown_dir)), host(std::move(host_dir)),
      separator(shown_separator(shown)) {}

std::string StepPaths::entry_host() const { return join_host_path(*dir_host_, entry_); }

std::string StepPaths::flow_host() const { return join_host_path(*dir_host_, flow_); }

std::string StepPaths::flow_shown() const { return plan_->shown_in(*dir_shown_, flow_); }

std::string StepPaths::claim_host() const {
  return claim_entry_ ? entry_host() : join_host_path(*dir_host_, claim_name(flow_));
}

std::string StepPaths::claim_shown() const {
  return plan_->shown_in(*dir_shown_, claim_entry_ ? std::string(entry_) : claim_name(flow_));
}

std::string StepPaths::flag_name() const { return own_flag_name(entry_); }

std::string StepPaths::flag_host() const { return join_host_path(*dir_host_, flag_name()); }

std::string StepPaths::flag_shown() const { return plan_->shown_in(*dir_shown_, flag_name()); }

std::array<std::string, 3> StepPaths::other_flag_hosts() const {
  std::array<std::string, 3> hosts = other_flag_names(entry_);
  for (std::string& h : hosts) h = join_host_path(*dir_host_, h);
  return hosts;
}

std::string StepPaths::beside_host(std::string_view name) const {
  return join_host_path(*dir_host_, name);
}

std::string StepPaths::dest_name() const { return plan_->address(*step_).hold_name(); }

// Uses only the given name, so a caller can work out dest_name once and pass it on.
std::string StepPaths::dest_host(const OutputPaths& output, const std::string& name) const {
  return join_host_path(output.host, name);
}

std::string StepPaths::dest_shown(const OutputPaths& output, const std::string& name) const {
  return shown_path(output.shown, output.separator, name);
}

std::uint32_t TransferPlan::outbound_of(const PlanStep& step) const {
  std::uint32_t dir = step.dir;
  // Climbs until the parent is the root. With root 0, outbound 3 and point directory 7 under 3, a
  // step in 7 moves up to 3 and stops; a step in the root itself gives 0.
  while (dirs_[dir].parent != no_parent && dirs_[dirs_[dir].parent].parent != no_parent)
    dir = dirs_[dir].parent;
  return dir;
}

const std::string& TransferPlan::zone_reason(std::uint32_t dir) const {
  // Static, so that the reference returned for a directory without a reason stays valid. The
  // search relies on reasons having been set in rising directory order.
  static const std::string none;
  auto at = std::lower_bound(zone_reasons_.begin(), zone_reasons_.end(), dir,
                             [](const ZoneReason& r, std::uint32_t d) { return r.dir < d; });
  return at != zone_reasons_.end() && at->dir == dir ? at->text : none;
}

long TransferPlan::held_back() const {
  long n = 0;
  for (long k : held_back_) n += k;
  return n;
}

long TransferPlan::walk_errors() const {
  // Each file left in place counts as one failure, and each error note as one more, busy ones
  // included.
  long n = left_in_place();
  for (const PlanNote& note : notes_)
    if (note.kind == PlanNote::error) ++n;
  return n;
}

void NoteCursor::emit_until(const TransferPlan& plan, std::uint32_t step,
                            TransferReport& report, const std::vector<std::uint32_t>* removed) {
  const std::vector<PlanNote>& notes = plan.notes();
  // Notes stand in step order, so the first later one ends the loop. next_ also moves past notes
  // that are skipped, and these cannot be given by a later call; removed must therefore already
  // name the flags removed for the steps up to this one.
  for (; next_ < notes.size() && notes[next_].before_step <= step; ++next_) {
    const PlanNote& note = notes[next_];
    if (note.withdrawn) continue;
    // Without a removed list, no note of an old flag's removal is given.
    if (note.removal != UINT32_MAX &&
        (!removed || std::find(removed->begin(), removed->end(), note.removal) == removed->end()))
      continue;
    switch (note.kind) {
      case PlanNote::diagnostic: report.diagnostic(note.text); break;
      case PlanNote::log: report.diagnostic(note.text); break;
      case PlanNote::warning: report.warning(note.text); break;
      case PlanNote::error:
        if (note.busy)
          report.busy(note.text, note.cause);
        else
          report.error(note.text, note.cause);
        break;
    }
  }
}
