#include "outbound/copier.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "outbound/copy_pool.h"
#include "outbound/destination_merge.h"
#include "outbound/flow_address.h"

void OutputListing::take(Host& host, const std::string& output_host) {
  DirListing entries;
  // A directory that cannot be listed holds nothing to merge with; every
  // copy into it fails on its own.
  if (host.list_dir(output_host, entries) != HostStatus::ok) return;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    DirEntry e = entries[i];
    if (e.name.substr(0, 2) != "H.") continue;
    if (e.type == EntryType::regular)
      regular_.insert(e.name);
    else if (e.type == EntryType::symlink)
      symlinks_.insert(e.name);
    else
      others_.insert(e.name);
  }
}

EntryType OutputListing::type_of(std::string_view name, bool& present) const {
  present = true;
  if (regular_.contains(name)) return EntryType::regular;
  if (symlinks_.contains(name)) return EntryType::symlink;
  if (others_.contains(name)) return EntryType::other;
  present = false;
  return EntryType::other;
}

namespace {

// Names the results of the copies in plan order, merges where a destination
// is taken, and says everything the run says, in the order a run one step
// at a time would say it. Owned by the one thread that commits.
class Committer {
 public:
  Committer(Host& host, const TransferPlan& plan, const CopySettings& settings,
            const OutputListing& listing, TransferReport& report)
      : host_(host), plan_(plan), settings_(settings), report_(report), listing_(listing),
        written_(plan.steps().size(), 0), echo_buf_(settings.diagnostics ? 64 * 1024 : 0) {}

  void commit(std::uint32_t i, PreparedCopy prepared);
  CopyTotals finish() {
    notes_.emit_until(plan_, static_cast<std::uint32_t>(plan_.steps().size()), report_);
    totals_.read_failures += plan_.walk_errors();
    return totals_;
  }

 private:
  void handle(std::uint32_t i, PreparedCopy& prepared, bool next_same);
  void finish_pending();
  bool settle_taken(OutputFile& file);
  bool on_disk(PreparedCopy& prepared);
  HostStatus add_copy(MergedDestination& merged, PreparedCopy& prepared);
  bool written_earlier(const PlanStep& step) const;
  void echo_lines(PreparedCopy& prepared);
  void error(const std::string& text, long& count) {
    report_.error(text);
    ++count;
  }
  void write_failed() { error("Error writing " + dest_ + "\n", totals_.write_failures); }

  Host& host_;
  const TransferPlan& plan_;
  const CopySettings& settings_;
  TransferReport& report_;
  NoteCursor notes_;
  const OutputListing& listing_;
  CopyTotals totals_;
  std::vector<unsigned char> written_;  // by step: its lines reached a named file
  std::vector<char> echo_buf_;
  // The destination being built from consecutive steps that share it.
  std::unique_ptr<MergedDestination> pending_;
  std::vector<std::uint32_t> pending_steps_;
  // The step being committed.
  std::string name_, dest_, source_;
  std::uint32_t dir_ = TransferPlan::no_parent, outbound_ = TransferPlan::no_parent;
  std::string dir_shown_, outbound_shown_;
};

bool Committer::written_earlier(const PlanStep& step) const {
  for (std::uint32_t j = step.earlier; j != PlanStep::none; j = plan_.steps()[j].earlier)
    if (written_[j]) return true;
  return false;
}

// The "containing" lines of the diagnostic log, as the copy was written:
// its worker kept the text of a small copy, a larger one is read back. Its
// line ends are CR LF; the log writes its own.
void Committer::echo_lines(PreparedCopy& prepared) {
  std::unique_ptr<ByteSource> back;
  bool kept = prepared.echo_kept || prepared.in_memory;
  if (!kept && prepared.file->read_back(back) != HostStatus::ok) return;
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
      } else {
        report_.diagnostic_more(chunk.substr(0, stop));
      }
      chunk.remove_prefix(stop + 1);
    }
  }
  // The copy keeps its missing line feed; the log line still ends.
  if (!at_start) report_.diagnostic_more("\n");
}

// The destination's name was free when the directory was listed and is
// taken now: what stands there decides.
bool Committer::settle_taken(OutputFile& file) {
  std::string path = join_host_path(settings_.output_host, name_);
  EntryType type;
  if (host_.entry_type(path, type) != HostStatus::ok) return false;
  if (type == EntryType::symlink) return file.replace(name_) == HostStatus::ok;
  if (type != EntryType::regular) return false;
  report_.warning("WARNING: " + dest_ + " existed before this run; merged\n");
  MergedDestination merged;
  std::unique_ptr<OutputFile> fresh;
  return host_.create_output(settings_.output_host, fresh) == HostStatus::ok &&
         merged.start_from_existing(host_, path, std::move(fresh)) == HostStatus::ok &&
         merged.add(file) == HostStatus::ok &&
         merged.finish(name_) == OutputFile::Publish::done;
}

// A copy kept in memory goes to a file of its own after all.
bool Committer::on_disk(PreparedCopy& prepared) {
  if (!prepared.in_memory) return true;
  if (host_.create_output(settings_.output_host, prepared.file) != HostStatus::ok) {
    error("Error opening " + dest_ + " for writing\n", totals_.write_failures);
    return false;
  }
  prepared.in_memory = false;
  if (prepared.file->write(prepared.text.data(), prepared.text.size()) != HostStatus::ok) {
    write_failed();
    return false;
  }
  return true;
}

HostStatus Committer::add_copy(MergedDestination& merged, PreparedCopy& prepared) {
  if (!prepared.in_memory) return merged.add(*prepared.file);
  StringSource text(prepared.text);
  return merged.add(text);
}

void Committer::finish_pending() {
  OutputFile::Publish done = pending_->finish(name_);
  bool ok = done == OutputFile::Publish::done ||
            (done == OutputFile::Publish::name_taken && settle_taken(pending_->file()));
  if (ok) {
    for (std::uint32_t j : pending_steps_) written_[j] = 1;
    totals_.copied += static_cast<long>(pending_steps_.size());
  } else {
    write_failed();
  }
  pending_.reset();
  pending_steps_.clear();
}

void Committer::handle(std::uint32_t i, PreparedCopy& prepared, bool next_same) {
  const PlanStep& step = plan_.steps()[i];
  switch (prepared.outcome) {
    case PreparedCopy::open_failed:
      error("Error opening " + source_ + " for reading\n", totals_.read_failures);
      return;
    case PreparedCopy::create_failed:
      error("Error opening " + dest_ + " for writing\n", totals_.write_failures);
      return;
    default: break;
  }
  bool in_run = pending_ || written_earlier(step);
  bool present = false;
  EntryType type = listing_.type_of(name_, present);
  bool merge = in_run || (present && type == EntryType::regular);
  if (in_run)
    report_.warning("WARNING: " + source_ + " also maps to " + dest_ + "; appended\n");
  else if (merge)
    report_.warning("WARNING: " + dest_ + " existed before this run; merged\n");
  if (settings_.diagnostics) echo_lines(prepared);
  if (prepared.outcome == PreparedCopy::read_failed) {
    error("Error reading " + source_ + "\n", totals_.read_failures);
    return;
  }
  if (prepared.outcome == PreparedCopy::write_failed ||
      (!merge && present && type != EntryType::symlink)) {
    write_failed();
    return;
  }
  if (pending_) {
    if (add_copy(*pending_, prepared) != HostStatus::ok) return write_failed();
    pending_steps_.push_back(i);
    return;
  }
  bool replace_link = present && type == EntryType::symlink;
  if (!merge && !on_disk(prepared)) return;
  if (!merge && !next_same) {
    // The common case: a destination of its own.
    OutputFile::Publish done = OutputFile::Publish::failed;
    if (!replace_link)
      done = prepared.file->publish(name_);
    else if (prepared.file->replace(name_) == HostStatus::ok)
      done = OutputFile::Publish::done;
    if (done == OutputFile::Publish::done ||
        (done == OutputFile::Publish::name_taken && settle_taken(*prepared.file))) {
      written_[i] = 1;
      ++totals_.copied;
    } else {
      write_failed();
    }
    return;
  }
  auto build = std::make_unique<MergedDestination>();
  HostStatus st;
  if (merge) {
    std::unique_ptr<OutputFile> fresh;
    if (host_.create_output(settings_.output_host, fresh) != HostStatus::ok) {
      error("Error opening " + dest_ + " for writing\n", totals_.write_failures);
      return;
    }
    st = build->start_from_existing(host_, join_host_path(settings_.output_host, name_),
                                    std::move(fresh));
    if (st == HostStatus::ok) st = add_copy(*build, prepared);
  } else {
    st = build->start_from_copy(std::move(prepared.file), replace_link);
  }
  if (st != HostStatus::ok) return write_failed();
  pending_ = std::move(build);
  pending_steps_.assign(1, i);
}

void Committer::commit(std::uint32_t i, PreparedCopy prepared) {
  if (prepared.outcome == PreparedCopy::out_of_memory) throw std::bad_alloc();
  const PlanStep& step = plan_.steps()[i];
  notes_.emit_until(plan_, i, report_);
  emit_step_preamble(step, settings_.diagnostics, report_);
  FlowAddress address = plan_.address(step);
  name_ = address.hold_name();
  dest_ = shown_path(settings_.output_shown, name_);
  if (step.dir != dir_) {
    dir_ = step.dir;
    dir_shown_ = plan_.dir_shown(dir_);
  }
  source_ = shown_path(dir_shown_, plan_.name(step));
  if (settings_.diagnostics) {
    report_.diagnostic(address.text() + " ... copy HLO file\n");
    report_.diagnostic(source_ + " to .. Plume outbound " + dest_ + "\n");
  }
  const std::vector<PlanStep>& steps = plan_.steps();
  bool next_same = i + 1 < steps.size() && steps[i + 1].earlier == i;
  handle(i, prepared, next_same);
  if (pending_ && !next_same) finish_pending();
  std::uint32_t outbound = plan_.outbound_of(step);
  if (outbound != outbound_) {
    outbound_ = outbound;
    outbound_shown_ = plan_.dir_shown(outbound);
  }
  report_.progress(totals_.copied, static_cast<long>(steps.size()), outbound_shown_);
}

// Reads a copy of up to a few kilobytes back for the committer's echo, so
// that the committer does not have to.
void keep_small_copy(PreparedCopy& p) {
  std::unique_ptr<ByteSource> back;
  if (p.file->read_back(back) != HostStatus::ok) return;
  constexpr std::size_t small = 4096;
  char buf[small + 1];
  std::size_t have = 0;
  for (;;) {
    std::size_t got = 0;
    if (back->read(buf + have, sizeof buf - have, got) != HostStatus::ok) return;
    if (got == 0) break;
    have += got;
    if (have > small) return;
  }
  p.echo.assign(buf, have);
  p.echo_kept = true;
}

}  // namespace

bool merges(const TransferPlan& plan, const PlanStep& step, const OutputListing& listing) {
  if (step.earlier != PlanStep::none) return true;
  // Mostly the output directory holds no H. file: no name to make.
  if (listing.empty()) return false;
  bool present = false;
  return listing.type_of(plan.address(step).hold_name(), present) == EntryType::regular &&
         present;
}

PreparedCopy prepare_copy(Host& host, const std::string& source,
                          const std::string& output_host, CopyBuffers& buffers,
                          const CopyOptions& options) {
  PreparedCopy p;
  std::unique_ptr<ByteSource> in;
  if (host.open_regular(source, in) != HostStatus::ok) {
    p.outcome = PreparedCopy::open_failed;
    return p;
  }
  if (options.merging) {
    // Its lines are only compared and appended elsewhere: a file made for
    // them would be created and thrown away at once.
    StringSink sink(p.text, 1 << 20);
    buffers.reader.attach(in.get());
    buffers.writer.attach(&sink);
    CopyResult copied = copy_flow_text(buffers.reader, buffers.writer);
    buffers.reader.attach(nullptr);
    buffers.writer.attach(nullptr);
    if (copied != CopyResult::write_error) {
      p.in_memory = true;
      if (copied == CopyResult::read_error) p.outcome = PreparedCopy::read_failed;
      return p;
    }
    // Too large to hold: copied again, into a file.
    p.text.clear();
    in.reset();
    if (host.open_regular(source, in) != HostStatus::ok) {
      p.outcome = PreparedCopy::open_failed;
      return p;
    }
  }
  if (host.create_output(output_host, p.file) != HostStatus::ok) {
    p.file.reset();
    p.outcome = PreparedCopy::create_failed;
    return p;
  }
  buffers.reader.attach(in.get());
  buffers.writer.attach(p.file.get());
  switch (copy_flow_text(buffers.reader, buffers.writer)) {
    case CopyResult::ok:
      if (options.writeback) p.file->start_writeback();
      break;
    case CopyResult::read_error: p.outcome = PreparedCopy::read_failed; break;
    case CopyResult::write_error: p.outcome = PreparedCopy::write_failed; break;
  }
  buffers.reader.attach(nullptr);
  buffers.writer.attach(nullptr);
  if (options.keep_echo && p.outcome != PreparedCopy::write_failed) keep_small_copy(p);
  return p;
}

CopyTotals carry_out_plan(Host& host, const TransferPlan& plan, const CopySettings& settings,
                          TransferReport& report) {
  OutputListing listing;
  listing.take(host, settings.output_host);
  Committer committer(host, plan, settings, listing, report);
  std::uint32_t n = static_cast<std::uint32_t>(plan.steps().size());
  int jobs = settings.jobs < 1 ? 1 : settings.jobs;
  if (static_cast<std::uint32_t>(jobs) > n) jobs = static_cast<int>(n);
  // Every copy in flight holds its file open, and every worker a source:
  // under a tight limit on open files fewer copies fly, or none.
  int spare = host.descriptor_limit() - 32;
  if (jobs > spare / 3) jobs = spare / 3;
  std::unique_ptr<CopyPool> pool;
  if (jobs > 1) {
    int ring = std::min(16 * jobs, spare - jobs);
    pool = std::make_unique<CopyPool>(host, plan, listing, settings.output_host, jobs, ring,
                                      settings.diagnostics);
    if (!pool->running()) pool.reset();
  }
  if (n > 0)
    report.progress(0, static_cast<long>(n), plan.dir_shown(plan.outbound_of(plan.steps()[0])));
  if (pool) {
    for (std::uint32_t i = 0; i < n; ++i) committer.commit(i, pool->take(i));
  } else {
    CopyBuffers buffers;
    std::uint32_t dir = TransferPlan::no_parent;
    std::string dir_host;
    for (std::uint32_t i = 0; i < n; ++i) {
      const PlanStep& step = plan.steps()[i];
      if (step.dir != dir) {
        dir = step.dir;
        dir_host = plan.dir_host(dir);
      }
      // One thread does everything: writing back early would only make it
      // wait for the disk file by file.
      CopyOptions options;
      options.merging = merges(plan, step, listing);
      committer.commit(i, prepare_copy(host, join_host_path(dir_host, plan.name(step)),
                                       settings.output_host, buffers, options));
    }
  }
  return committer.finish();
}
