/*
 * Takes each step's prepared copy to a name in the output directory. A step passes through
 * action_now, open, merge_standing and name_or_join, and finish closes a destination that was
 * being built. A copy with a destination of its own is named at once, while merges and runs of
 * steps gather in pending_ and get their name only in finish. written_ is set only after a name
 * was taken, and action_now reads it to decide whether a later step still has something to join.
 */
#include "outbound/destination_builder.h"

namespace {

HostStatus add_copy(MergedDestination& merged, const PreparedCopy& prepared, bool& adds) {
  if (!prepared.in_memory) return merged.add(*prepared.file, adds);
  StringSource text(prepared.text);
  return merged.add(text, adds);
}

}  // namespace

DestinationBuilder::DestinationBuilder(Host& host, const TransferPlan& plan,
                                       const std::vector<StepDestination>& destinations,
                                       std::string output_host)
    : host_(host), plan_(plan), destinations_(destinations),
      output_host_(std::move(output_host)), written_(plan.steps().size(), 0) {}

// Only joins_run is ever reconsidered. While building, the earlier steps sit in pending_ and are
// not yet marked in written_, so the step joins without a look at the chain. Otherwise the chain
// of earlier steps is walked back: if steps 2 and 5 share the destination of step 9 and both
// failed, step 9 gets its standing action; if step 2 was written, it still joins.
DestinationAction DestinationBuilder::action_now(std::uint32_t i) const {
  StepDestination d = destinations_[i];
  if (d.action != DestinationAction::joins_run || building()) return d.action;
  const std::vector<PlanStep>& steps = plan_.steps();
  for (std::uint32_t j = steps[i].earlier; j != PlanStep::none; j = steps[j].earlier)
    if (written_[j]) return d.action;
  return d.standing;
}

Opening DestinationBuilder::open(DestinationAction action, PreparedCopy& prepared) {
  Opening o;
  switch (action) {
    case DestinationAction::blocked: return o;
    case DestinationAction::fresh:
    case DestinationAction::over_link:
      if (!prepared.in_memory) return o;
      o.status = host_.create_output(output_host_, prepared.file);
      if (o.status == HostStatus::ok) {
        prepared.in_memory = false;
        o.status = prepared.file->write(prepared.text.data(), prepared.text.size());
        if (o.status != HostStatus::ok) {
          o.failed = Opening::Failed::writing;
          return o;
        }
        // The text is in the file now and in_memory is already false, so later reads go to the
        // file and the string can be moved instead of copied.
        prepared.echo = std::move(prepared.text);
        prepared.echo_kept = true;
        return o;
      }
      break;
    case DestinationAction::joins_run:
    case DestinationAction::merges:
      // The destination being built already has its file, and the step's lines are added to that.
      if (building()) return o;
      o.status = host_.create_output(output_host_, merge_file_);
      if (o.status == HostStatus::ok) {
        state_ = BuildState::opened;
        return o;
      }
      o.warn_merged = action == DestinationAction::merges;
      break;
  }
  o.failed = Opening::Failed::opening;
  return o;
}

HostStatus DestinationBuilder::merge_standing(const PreparedCopy& prepared,
                                              const std::string& name, bool& adds) {
  adds = true;
  if (state_ != BuildState::opened || prepared.outcome != PreparedCopy::copied)
    return HostStatus::ok;
  merge_ = std::make_unique<MergedDestination>();
  state_ = BuildState::merged;
  HostStatus st = merge_->start_from_existing(host_, output_host_, name, std::move(merge_file_));
  if (st == HostStatus::ok) st = add_copy(*merge_, prepared, adds);
  // A failed add leaves adds false, which would read as a merge that brought nothing; true stands
  // for not known.
  if (st != HostStatus::ok) adds = true;
  return st;
}

void DestinationBuilder::drop() {
  merge_file_.reset();
  merge_.reset();
  // A failed step must not cost the earlier steps their destination: with pending_ still held, the
  // state goes back to building.
  state_ = pending_ ? BuildState::building : BuildState::idle;
}

void DestinationBuilder::start_building(std::unique_ptr<MergedDestination> build,
                                        std::uint32_t i, Handed kind, bool names_root) {
  pending_ = std::move(build);
  pending_steps_.assign(1, HandedStep{i, kind, names_root});
  state_ = BuildState::building;
}

Naming DestinationBuilder::name_or_join(std::uint32_t i, DestinationAction action,
                                 PreparedCopy& prepared, const std::string& name,
                                 bool next_same, bool adds) {
  Naming n;
  bool root = prepared.names_root_files;
  if (state_ == BuildState::building) {
    n.status = add_copy(*pending_, prepared, adds);
    // A step whose lines could not be added is left out of the list, which keeps pending_steps_ in
    // step with the merge's own record of added lists; finish matches the two by index.
    if (n.status == HostStatus::ok)
      pending_steps_.push_back(HandedStep{i, adds ? Handed::merged : Handed::unchanged, root});
    return n;
  }
  if (state_ == BuildState::merged) {
    Handed kind = merge_->first_read_link() ? Handed::created
                  : adds                    ? Handed::merged
                                            : Handed::unchanged;
    // Even a merge with no further step goes through building, so its name is taken in finish and
    // nothing is reported as handed over here.
    start_building(std::move(merge_), i, kind, root);
    return n;
  }
  if (!next_same) {
    // The common case: a destination of its own.
    Handed handed = Handed::created;
    // publish reports exists when the name has been taken meanwhile, where replace is meant to
    // take the place of what stands there.
    n.status = action == DestinationAction::fresh ? prepared.file->publish(name)
                                                  : prepared.file->replace(name);
    if (n.status == HostStatus::exists)
      n.status = settle_taken(*prepared.file, name, handed, n.warn_merged);
    if (n.status != HostStatus::ok) return n;
    written_[i] = 1;
    n.handed.push_back(HandedStep{i, handed, root});
    return n;
  }
  auto build = std::make_unique<MergedDestination>();
  n.status = build->start_from_copy(std::move(prepared.file),
                                    action == DestinationAction::over_link);
  if (n.status == HostStatus::ok) start_building(std::move(build), i, Handed::created, root);
  return n;
}

Naming DestinationBuilder::finish(const std::string& name) {
  Naming n;
  n.status = pending_->finish(name);
  if (n.status == HostStatus::exists) {
    // The chain's first copy was to make the destination; what appeared
    // there took it in instead.
    n.status = settle_taken(pending_->file(), name, pending_steps_[0].kind, n.warn_merged);
  }
  // Naming may have merged again from a changed list, so the kinds noted earlier can be out of
  // date: a step that added nothing at first may have added lines the second time.
  if (n.status == HostStatus::ok && pending_->merges_standing()) {
    // The merge that took the name says what each step did there.
    for (std::size_t k = 0; k < pending_steps_.size(); ++k)
      pending_steps_[k].kind = pending_->added(k) ? Handed::merged : Handed::unchanged;
    // Each step counts as its first reading found the name.
    if (pending_->first_read_link()) pending_steps_[0].kind = Handed::created;
  }
  if (n.status == HostStatus::ok) {
    // Marked only on success: after a failure no step of the run counts as written, and a later
    // one falls back to its standing action.
    for (const HandedStep& s : pending_steps_) written_[s.step] = 1;
    n.handed = std::move(pending_steps_);
  }
  pending_.reset();
  pending_steps_.clear();
  state_ = BuildState::idle;
  return n;
}

// Settles by what stands at the name now: a link is replaced and handed keeps the caller's value,
// a regular file takes the lines in, and anything else is refused as not_regular.
HostStatus DestinationBuilder::settle_taken(OutputFile& file, const std::string& name,
                                            Handed& handed, bool& warn_merged) {
  EntryType type;
  HostStatus st = host_.output_entry_type(output_host_, name, type);
  if (st != HostStatus::ok) return st;
  if (type == EntryType::symlink) return file.replace(name);
  if (type != EntryType::regular) return HostStatus::not_regular;
  bool adds = true;
  st = merge_into_existing(host_, output_host_, name, file, adds);
  warn_merged = adds;
  handed = adds ? Handed::merged : Handed::unchanged;
  return st;
}
