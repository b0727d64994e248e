#include "outbound/copy_step.h"

#include "outbound/claim.h"
#include "outbound/line_rewrite.h"

namespace {

// Hands a list's bytes on as read, noting how many there were and whether
// the text, less the bytes text mode drops, ends inside a line. Looks only
// at the end of each read: a list is read in one or two.
class TalliedSource : public ByteSource {
 public:
  explicit TalliedSource(ByteSource& in) : in_(in) {}
  HostStatus read(char* buf, std::size_t cap, std::size_t& got) override {
    HostStatus st = in_.read(buf, cap, got);
    if (st != HostStatus::ok) return st;
    bytes_ += got;
    for (std::size_t i = got; i > 0; --i) {
      char c = buf[i - 1];
      if (c == '\r' || c == end_of_file_mark) continue;
      inside_line_ = c != '\n';
      break;
    }
    return st;
  }
  bool opened_state(FileState& state) const override { return in_.opened_state(state); }
  std::uint64_t bytes() const { return bytes_; }
  bool inside_line() const { return inside_line_; }

 private:
  static constexpr char end_of_file_mark = 0x1A;
  ByteSource& in_;
  std::uint64_t bytes_ = 0;
  bool inside_line_ = false;
};

// What the tally saw of the list the copy read.
void note_read(PreparedCopy& p, const TalliedSource& tally) {
  p.ends_inside_line = tally.inside_line();
  p.time_known = tally.opened_state(p.as_read);
  p.as_read.size = tally.bytes();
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

// What the copy's lines named, as its list will be counted.
void note_paths(PreparedCopy& p, const RootLineTest* lines, const LineTranslator* translator) {
  p.names_root_files = lines && lines->found();
  if (!translator) {
    if (lines && lines->drive_found()) {
      p.paths.unmapped_drive = true;
      p.paths.unmapped_text = lines->drive_text();
    }
    return;
  }
  p.paths = translator->paths();
  if (p.paths.under_root) p.names_root_files = true;
}

}  // namespace

PreparedCopy::PreparedCopy() = default;
PreparedCopy::~PreparedCopy() = default;
PreparedCopy::PreparedCopy(PreparedCopy&&) noexcept = default;
PreparedCopy& PreparedCopy::operator=(PreparedCopy&&) noexcept = default;

StepCopier::~StepCopier() = default;

StepCopier::StepCopier(Host& host, const TransferPlan& plan,
                       const std::vector<StepDestination>& destinations,
                       const std::string& output_host, CopyOptions options)
    : host_(host), plan_(plan), destinations_(destinations), output_host_(output_host),
      options_(options), root_lines_(options_.binkley_root) {
  if (options_.node_locks)
    taker_ = std::make_unique<ClaimTaker>(host_, *options_.node_locks, plan_);
  if (options_.translation) translator_.emplace(*options_.translation);
  root_lines_.watch_drives(!translator_);
}

PreparedCopy StepCopier::copy(std::uint32_t i) {
  const PlanStep& step = plan_.steps()[i];
  StepPaths paths = plan_.paths(step);
  if (!taker_) {
    return copy_file(paths.entry_host(), only_merged(destinations_[i]), nullptr);
  }
  // A move reads the flow file from its claim: one it takes now, or one
  // an interrupted move left.
  ClaimTry taken = step.claim ? taker_->clear_before_finish(i, step, paths)
                              : taker_->take(i, step, paths);
  if (taken.outcome != ClaimTry::Outcome::claimed) {
    PreparedCopy refused;
    refused.outcome = taken.outcome == ClaimTry::Outcome::held_back ? PreparedCopy::held_back
                      : taken.outcome == ClaimTry::Outcome::vanished
                          ? PreparedCopy::vanished
                          : PreparedCopy::open_failed;
    refused.held = taken.why;
    refused.cause = taken.cause;
    refused.cause_path = std::move(taken.cause_path);
    refused.removed_flags = std::move(taken.removed);
    return refused;
  }
  Claim claim = taken.claim;
  std::optional<FileState> as_read;
  PreparedCopy p = copy_file(paths.claim_host(), only_merged(destinations_[i]), &as_read);
  // A claim that could not be opened stays unread: it is given back.
  if (p.outcome != PreparedCopy::open_failed) claim.record_copy(as_read);
  p.claim = std::make_unique<Claim>(claim);
  p.removed_flags = std::move(taken.removed);
  return p;
}

PreparedCopy StepCopier::copy_file(const std::string& source, bool merge_only,
                                   std::optional<FileState>* as_read) {
  PreparedCopy p;
  RootLineTest* lines = root_lines_.active() ? &root_lines_ : nullptr;
  LineTranslator* translator = translator_ ? &*translator_ : nullptr;
  std::unique_ptr<ByteSource> in;
  p.cause = host_.open_regular(source, in);
  if (p.cause != HostStatus::ok) {
    p.outcome = PreparedCopy::open_failed;
    return p;
  }
  FileState opened;
  if (as_read && in->opened_state(opened)) *as_read = opened;
  if (merge_only) {
    // Its lines are only compared and appended elsewhere: a file made for
    // them would be created and thrown away at once.
    StringSink sink(p.text, 1 << 20);
    TalliedSource tally(*in);
    reader_.attach(&tally);
    writer_.attach(&sink);
    CopyResult copied = copy_flow_text(reader_, writer_, p.cause, lines,
                                       options_.keep_sent ? &p.sent : nullptr, translator);
    reader_.attach(nullptr);
    writer_.attach(nullptr);
    note_read(p, tally);
    if (copied != CopyResult::write_error) {
      p.in_memory = true;
      note_paths(p, lines, translator);
      if (copied == CopyResult::read_error) p.outcome = PreparedCopy::read_failed;
      return p;
    }
    // Too large to hold: copied again, into a file.
    p.text.clear();
    in.reset();
    p.cause = host_.open_regular(source, in);
    if (p.cause != HostStatus::ok) {
      p.outcome = PreparedCopy::open_failed;
      return p;
    }
  }
  p.cause = host_.create_output(output_host_, p.file);
  if (p.cause != HostStatus::ok) {
    p.file.reset();
    p.outcome = PreparedCopy::create_failed;
    return p;
  }
  TalliedSource tally(*in);
  reader_.attach(&tally);
  writer_.attach(p.file.get());
  switch (copy_flow_text(reader_, writer_, p.cause, lines,
                                       options_.keep_sent ? &p.sent : nullptr, translator)) {
    case CopyResult::ok:
      if (options_.writeback) p.file->start_writeback();
      break;
    case CopyResult::read_error: p.outcome = PreparedCopy::read_failed; break;
    case CopyResult::write_error: p.outcome = PreparedCopy::write_failed; break;
  }
  reader_.attach(nullptr);
  writer_.attach(nullptr);
  note_read(p, tally);
  note_paths(p, lines, translator);
  if (options_.keep_echo && p.outcome != PreparedCopy::write_failed) keep_small_copy(p);
  return p;
}
