#include "outbound/committer.h"

#include <new>

#include "outbound/flow_address.h"
#include "outbound/flow_name.h"
#include "outbound/held_back.h"

Committer::Committer(Host& host, const TransferPlan& plan,
                     const std::vector<StepDestination>& destinations,
                     const CopySettings& settings, TransferReport& report, HandedSink* handed)
    : host_(host), plan_(plan), destinations_(destinations), settings_(settings),
      report_(report), output_(settings.output_shown, settings.output_host),
      written_(plan.steps().size(), 0),
      echo_buf_(settings.diagnostics ? 64 * 1024 : 0), handed_(handed) {}

CopyTotals Committer::finish() {
  notes_.emit_until(plan_, static_cast<std::uint32_t>(plan_.steps().size()), report_);
  totals_.read_failures += plan_.walk_errors();
  totals_.met = static_cast<long>(plan_.steps().size()) + plan_.held_back() - totals_.vanished;
  return totals_;
}

void Committer::fail(const std::string& text, const std::string& host_path, HostStatus status,
                     long& count) {
  report_.error(text, FailureCause{host_path, status});
  ++count;
}

void Committer::write_failed(const StepNames& names, HostStatus status) {
  fail("Error writing " + names.dest + "\n", dest_host(names), status, totals_.write_failures);
}

std::string Committer::dest_host(const StepNames& names) const {
  return names.paths.dest_host(output_, names.name);
}

// What a read of the step failed on: the claim it was copied from, if any.
std::string Committer::source_host(const StepPaths& paths, const PreparedCopy& prepared) const {
  if (!prepared.cause_path.empty()) return prepared.cause_path;
  return prepared.claim ? paths.claim_host() : paths.entry_host();
}

// The "containing" lines of the diagnostic log, as the copy was written:
// its worker kept the text of a small copy, a larger one is read back. Its
// line ends are CR LF; the log writes its own. The lines the copy left out
// as sent stand between them where they stood, as "already sent" lines.
void Committer::echo_lines(PreparedCopy& prepared) {
  std::unique_ptr<ByteSource> back;
  bool kept = prepared.echo_kept || prepared.in_memory;
  if (!kept && prepared.file->read_back(back) != HostStatus::ok) return;
  const std::vector<SentLines::Line>& sent = prepared.sent.lines;
  std::size_t line = 0, next_sent = 0;
  auto echo_sent = [&](std::size_t upto) {
    for (; next_sent < sent.size() && sent[next_sent].after <= upto; ++next_sent) {
      std::string_view text = sent[next_sent].text;
      if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
      report_.diagnostic("already sent ");
      report_.diagnostic_more(text);
      report_.diagnostic_more("\n");
    }
  };
  bool at_start = true;
  for (bool first = true;; first = false) {
    std::string_view chunk;
    if (kept) {
      if (!first) break;
      chunk = prepared.in_memory ? prepared.text : prepared.echo;
    } else {
      std::size_t got = 0;
      if (back->read(echo_buf_.data(), echo_buf_.size(), got) != HostStatus::ok) break;
      chunk = std::string_view(echo_buf_.data(), got);
    }
    if (chunk.empty()) break;
    while (!chunk.empty()) {
      if (at_start) {
        echo_sent(line);
        report_.diagnostic("containing ");
        at_start = false;
      }
      std::size_t stop = chunk.find_first_of("\r\n");
      if (stop == std::string_view::npos) {
        report_.diagnostic_more(chunk);
        break;
      }
      if (chunk[stop] == '\n') {
        report_.diagnostic_more(chunk.substr(0, stop + 1));
        at_start = true;
        ++line;
      } else {
        report_.diagnostic_more(chunk.substr(0, stop));
      }
      chunk.remove_prefix(stop + 1);
    }
  }
  // The copy keeps its missing line feed; the log line still ends.
  if (!at_start) report_.diagnostic_more("\n");
  echo_sent(static_cast<std::size_t>(-1));
}

void Committer::warn_merged(const StepNames& names) {
  report_.warning("WARNING: " + names.dest + " existed before this run; merged\n");
}

void Committer::count(std::uint32_t i, Handed handed, bool names_root) {
  if (names_root) ++totals_.root_lists;
  if (handed_) handed_->on_handed(i, handed);
  totals_.count_handed(handed);
}

// The destination's name was free when the directory was listed and is
// taken now: what stands there decides.
HostStatus Committer::settle_taken(OutputFile& file, const StepNames& names, Handed& handed) {
  EntryType type;
  HostStatus st = host_.output_entry_type(settings_.output_host, names.name, type);
  if (st != HostStatus::ok) return st;
  if (type == EntryType::symlink) return file.replace(names.name);
  if (type != EntryType::regular) return HostStatus::not_regular;
  MergedDestination merged;
  std::unique_ptr<OutputFile> fresh;
  bool adds = true;
  st = host_.create_output(settings_.output_host, fresh);
  if (st == HostStatus::ok)
    st = merged.start_from_existing(host_, settings_.output_host, names.name, std::move(fresh));
  if (st == HostStatus::ok) st = merged.add(file, adds);
  if (adds) warn_merged(names);
  if (st == HostStatus::ok) st = merged.finish(names.name);
  handed = adds ? Handed::merged : Handed::unchanged;
  return st;
}

HostStatus Committer::add_copy(MergedDestination& merged, const PreparedCopy& prepared,
                               bool& adds) {
  if (!prepared.in_memory) return merged.add(*prepared.file, adds);
  StringSource text(prepared.text);
  return merged.add(text, adds);
}

// The step's action as this run has it: a step that was to join earlier
// steps of its destination, none of which got there, does what the
// listing says of the name.
DestinationAction Committer::action_now(std::uint32_t i) const {
  StepDestination d = destinations_[i];
  if (d.action != DestinationAction::joins_run || pending_) return d.action;
  const std::vector<PlanStep>& steps = plan_.steps();
  for (std::uint32_t j = steps[i].earlier; j != PlanStep::none; j = steps[j].earlier)
    if (written_[j]) return d.action;
  return d.standing;
}

// Opens what the step writes to before any of its lines is echoed, as a
// copy opens its destination before it copies a line: a copy kept in
// memory gets a file of its own, a merge its new file.
bool Committer::make_destination(DestinationAction action, PreparedCopy& prepared,
                                 const StepNames& names) {
  HostStatus st;
  switch (action) {
    case DestinationAction::blocked: return true;
    case DestinationAction::fresh:
    case DestinationAction::over_link:
      if (!prepared.in_memory) return true;
      st = host_.create_output(settings_.output_host, prepared.file);
      if (st == HostStatus::ok) {
        prepared.in_memory = false;
        st = prepared.file->write(prepared.text.data(), prepared.text.size());
        if (st != HostStatus::ok) {
          write_failed(names, st);
          return false;
        }
        prepared.echo = std::move(prepared.text);
        prepared.echo_kept = true;
        return true;
      }
      break;
    case DestinationAction::joins_run:
    case DestinationAction::merges:
      if (pending_) return true;
      st = host_.create_output(settings_.output_host, merge_file_);
      if (st == HostStatus::ok) return true;
      // Whether it would have added a line is not known: it is said.
      if (action == DestinationAction::merges) warn_merged(names);
      break;
  }
  fail("Error opening " + names.dest + " for writing\n", dest_host(names), st,
       totals_.write_failures);
  return false;
}

// Merges a whole copy into what its destination holds, into the file
// make_destination made; adds tells whether it brought a line.
HostStatus Committer::start_merge(const PreparedCopy& prepared, const StepNames& names,
                                  bool& adds) {
  adds = true;
  if (!merge_file_ || prepared.outcome != PreparedCopy::copied) return HostStatus::ok;
  merge_ = std::make_unique<MergedDestination>();
  HostStatus st = merge_->start_from_existing(host_, settings_.output_host, names.name,
                                              std::move(merge_file_));
  if (st == HostStatus::ok) st = add_copy(*merge_, prepared, adds);
  if (st != HostStatus::ok) adds = true;
  return st;
}

void Committer::held_back(HeldBack why, const StepNames& names, const PreparedCopy& prepared) {
  ErrorLine e = held_back_error(host_, why, names.paths, prepared.cause_path, prepared.cause);
  report_.error(e.text, e.cause);
  ++totals_.read_failures;
}

void Committer::handle(std::uint32_t i, PreparedCopy& prepared, const StepNames& names,
                       bool next_same) {
  switch (prepared.outcome) {
    case PreparedCopy::open_failed:
      fail("Error opening " + names.source + " for reading\n", source_host(names.paths, prepared),
           prepared.cause, totals_.read_failures);
      return;
    case PreparedCopy::create_failed:
      fail("Error opening " + names.dest + " for writing\n", dest_host(names), prepared.cause,
           totals_.write_failures);
      return;
    case PreparedCopy::held_back:
      return held_back(prepared.held, names, prepared);
    case PreparedCopy::vanished:
      // The old mailer sent it since the listing: nothing to hand over.
      ++totals_.vanished;
      return;
    default: break;
  }
  DestinationAction action = action_now(i);
  if (action == DestinationAction::joins_run)
    report_.warning("WARNING: " + names.source + " also maps to " + names.dest +
                    "; appended\n");
  if (!make_destination(action, prepared, names)) return;
  bool adds = true;
  HostStatus merged = start_merge(prepared, names, adds);
  if (action == DestinationAction::merges && adds) warn_merged(names);
  if (settings_.diagnostics) echo_lines(prepared);
  HostStatus failed = merged;
  if (prepared.outcome == PreparedCopy::read_failed) {
    fail("Error reading " + names.source + "\n", source_host(names.paths, prepared), prepared.cause,
         totals_.read_failures);
    failed = prepared.cause;
  } else if (prepared.outcome == PreparedCopy::write_failed) {
    failed = prepared.cause;
    write_failed(names, failed);
  } else if (action == DestinationAction::blocked) {
    failed = HostStatus::not_regular;
    write_failed(names, failed);
  } else if (merged != HostStatus::ok) {
    write_failed(names, merged);
  }
  if (failed != HostStatus::ok) {
    merge_file_.reset();
    merge_.reset();
    return;
  }
  place(i, action, prepared, names, next_same, adds);
}

// Names the step's copy, or starts or adds to the destination being built.
void Committer::place(std::uint32_t i, DestinationAction action, PreparedCopy& prepared,
                      const StepNames& names, bool next_same, bool adds) {
  HostStatus st;
  if (pending_) {
    st = add_copy(*pending_, prepared, adds);
    if (st != HostStatus::ok) return write_failed(names, st);
    pending_steps_.push_back(i);
    pending_handed_.push_back(adds ? Handed::merged : Handed::unchanged);
    pending_root_.push_back(prepared.names_root_files);
    return;
  }
  if (merge_) {
    pending_ = std::move(merge_);
    pending_steps_.assign(1, i);
    pending_handed_.assign(1, adds ? Handed::merged : Handed::unchanged);
    pending_root_.assign(1, prepared.names_root_files);
    return;
  }
  if (!next_same) {
    // The common case: a destination of its own.
    Handed handed = Handed::created;
    st = action == DestinationAction::fresh ? prepared.file->publish(names.name)
                                            : prepared.file->replace(names.name);
    if (st == HostStatus::exists) st = settle_taken(*prepared.file, names, handed);
    if (st != HostStatus::ok) return write_failed(names, st);
    written_[i] = 1;
    count(i, handed, prepared.names_root_files);
    return;
  }
  auto build = std::make_unique<MergedDestination>();
  st = build->start_from_copy(std::move(prepared.file), action == DestinationAction::over_link);
  if (st != HostStatus::ok) return write_failed(names, st);
  pending_ = std::move(build);
  pending_steps_.assign(1, i);
  pending_handed_.assign(1, Handed::created);
  pending_root_.assign(1, prepared.names_root_files);
}

void Committer::finish_pending(const StepNames& names) {
  HostStatus st = pending_->finish(names.name);
  if (st == HostStatus::exists) {
    // The chain's first copy was to make the destination; what appeared
    // there took it in instead.
    st = settle_taken(pending_->file(), names, pending_handed_[0]);
  }
  if (st == HostStatus::ok) {
    for (std::size_t k = 0; k < pending_steps_.size(); ++k) {
      written_[pending_steps_[k]] = 1;
      count(pending_steps_[k], pending_handed_[k], pending_root_[k]);
    }
  } else {
    write_failed(names, st);
  }
  pending_.reset();
  pending_steps_.clear();
  pending_handed_.clear();
  pending_root_.clear();
}

void Committer::commit(std::uint32_t i, PreparedCopy prepared) {
  if (prepared.outcome == PreparedCopy::out_of_memory) throw std::bad_alloc();
  const std::vector<PlanStep>& steps = plan_.steps();
  const PlanStep& step = steps[i];
  notes_.emit_until(plan_, i, report_);
  emit_step_preamble(step, settings_.diagnostics, report_);
  FlowAddress address = plan_.address(step);
  StepPaths paths = plan_.paths(step);
  std::string name = paths.dest_name();
  StepNames names{paths, name, paths.dest_shown(output_, name), paths.flow_shown()};
  if (settings_.diagnostics) {
    report_.diagnostic(address.text() + " ... copy HLO file\n");
    report_.diagnostic(names.source + " to .. Plume outbound " + names.dest + "\n");
  }
  bool next_same = i + 1 < steps.size() && steps[i + 1].earlier == i;
  handle(i, prepared, names, next_same);
  if (pending_ && !next_same) finish_pending(names);
  std::uint32_t outbound = plan_.outbound_of(step);
  if (outbound != outbound_) {
    outbound_ = outbound;
    outbound_shown_ = plan_.dir_shown(outbound);
  }
  report_.progress(totals_.copied, static_cast<long>(steps.size()), outbound_shown_);
}
