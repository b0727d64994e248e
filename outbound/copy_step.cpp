#include "outbound/copy_step.h"

#include <cerrno>

#include "outbound/flow_name.h"
#include "outbound/line_rewrite.h"

namespace {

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

StepCopier::StepCopier(Host& host, const TransferPlan& plan,
                       const std::vector<StepDestination>& destinations,
                       const std::string& output_host, CopyOptions options)
    : host_(host), plan_(plan), destinations_(destinations), output_host_(output_host),
      options_(options), root_lines_(options_.binkley_root) {}

std::mutex& NodeLocks::of(std::uint32_t dir, std::string_view flow_name) {
  // The node's eight digits, whatever their case, and its directory.
  std::uint32_t h = scan_node_key(flow_name) * 2654435761u ^ dir * 40503u;
  return locks_[(h >> 7) % 64];
}

PreparedCopy StepCopier::copy(std::uint32_t i) {
  const PlanStep& step = plan_.steps()[i];
  if (step.dir != dir_) {
    dir_host_ = plan_.dir_host(step.dir);
    dir_ = step.dir;
  }
  StepPaths paths = plan_.paths(step);
  std::string source = paths.entry_host();
  PreparedCopy claimed;
  if (options_.move && !step.claim && !claim(step, paths, source, claimed)) return claimed;
  PreparedCopy p = copy_file(source, only_merged(destinations_[i]));
  p.claimed = options_.move != nullptr;
  return p;
}

// Claims a flow file for the move: under the node's own flag, the file is
// renamed to its claim, which neither mailer nor tosser sees. The flag is
// held only for the rename; source becomes the claim.
bool StepCopier::claim(const PlanStep& step, const StepPaths& paths, std::string& source,
                       PreparedCopy& p) {
  std::string_view name = plan_.name(step);
  std::string flag = paths.flag_name();
  std::string flag_path = paths.flag_host();
  std::lock_guard<std::mutex> node(options_.move->of(step.dir, name));
  if (flag_line_.empty())
    flag_line_ = std::to_string(host_.process_id()) + " holdxfer " + host_.node_name() + "\n";
  HostStatus st = host_.make_flag(dir_host_, flag, flag_line_);
  if (st != HostStatus::ok) {
    p.outcome = st == HostStatus::exists ? PreparedCopy::busy : PreparedCopy::flag_failed;
    p.cause = st;
    p.cause_path = flag_path;
    return false;
  }
  // A mailer may spell the node's flags otherwise.
  std::string digits(name.substr(0, 8));
  std::string upper = digits, lower = flag.substr(0, 8);
  for (char& c : upper) c = ascii_upper(c);
  for (const std::string& other : {upper + ".BSY", lower + ".csy", upper + ".CSY"}) {
    EntryType type;
    std::string path = join_host_path(dir_host_, other);
    if (other != flag && host_.entry_type(path, type) == HostStatus::ok) {
      p.outcome = PreparedCopy::busy;
      p.cause = HostStatus(HostStatus::exists, EEXIST);
      p.cause_path = path;
      (void)host_.remove_file(flag_path);
      return false;
    }
  }
  std::string claim_path = paths.claim_host();
  st = host_.rename_no_replace(source, claim_path);
  // Our own flag: nobody else removes it, and one left behind is stale
  // once this process has ended, which the next move run clears.
  (void)host_.remove_file(flag_path);
  if (st == HostStatus::ok) {
    source = claim_path;
    return true;
  }
  p.cause = st;
  if (st == HostStatus::not_found) {
    p.outcome = PreparedCopy::vanished;
  } else if (st == HostStatus::exists) {
    p.outcome = PreparedCopy::claim_taken;
    p.cause_path = claim_path;
  } else {
    p.outcome = PreparedCopy::open_failed;
    p.cause_path = source;
  }
  return false;
}

PreparedCopy StepCopier::copy_file(const std::string& source, bool merged) {
  PreparedCopy p;
  RootLineTest* lines = root_lines_.active() ? &root_lines_ : nullptr;
  std::unique_ptr<ByteSource> in;
  p.cause = host_.open_regular(source, in);
  if (p.cause != HostStatus::ok) {
    p.outcome = PreparedCopy::open_failed;
    return p;
  }
  p.state_known = in->opened_state(p.read_state);
  if (merged) {
    // Its lines are only compared and appended elsewhere: a file made for
    // them would be created and thrown away at once.
    StringSink sink(p.text, 1 << 20);
    reader_.attach(in.get());
    writer_.attach(&sink);
    CopyResult copied = copy_flow_text(reader_, writer_, p.cause, lines, options_.keep_sent ? &p.sent : nullptr);
    reader_.attach(nullptr);
    writer_.attach(nullptr);
    if (copied != CopyResult::write_error) {
      p.in_memory = true;
      p.names_root_files = lines && lines->found();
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
  reader_.attach(in.get());
  writer_.attach(p.file.get());
  switch (copy_flow_text(reader_, writer_, p.cause, lines, options_.keep_sent ? &p.sent : nullptr)) {
    case CopyResult::ok:
      if (options_.writeback) p.file->start_writeback();
      break;
    case CopyResult::read_error: p.outcome = PreparedCopy::read_failed; break;
    case CopyResult::write_error: p.outcome = PreparedCopy::write_failed; break;
  }
  reader_.attach(nullptr);
  writer_.attach(nullptr);
  p.names_root_files = lines && lines->found();
  if (options_.keep_echo && p.outcome != PreparedCopy::write_failed) keep_small_copy(p);
  return p;
}
