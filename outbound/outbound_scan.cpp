#include "outbound/outbound_scan.h"

#include <vector>

#include "outbound/flow_name.h"
#include "outbound/hold_transfer.h"
#include "run/run_log.h"
#include "run/run_settings.h"

namespace {

// A directory or entry as the messages show it and as the host opens it.
struct Place {
  std::string shown;
  std::string host;
};

Place child(const Place& dir, const std::string& name) {
  // The shown path always gets its backslash, even after a root that ends
  // in one: that is how the paths have always looked in the messages.
  Place p{dir.shown + path_separator + name, dir.host};
  if (p.host.empty() || p.host.back() != '/') p.host += '/';
  p.host += name;
  return p;
}

bool hidden_dir(const DirEntry& e) { return e.is_dir && e.name[0] == '.'; }

class Walk {
 public:
  explicit Walk(RunContext& run) : run_(run) {}

  void scan_outbound_root() {
    Place root{run_.settings.binkley_root, run_.settings.binkley_host_root};
    std::vector<DirEntry> entries;
    if (run_.host.list_dir(root.host, entries) != HostStatus::ok) return;
    for (const DirEntry& e : entries) {
      if (!e.is_dir || hidden_dir(e)) continue;
      scan_outbound_dir(child(root, e.name), e.name);
    }
  }

  ScanResult result() const { return result_; }

 private:
  void scan_outbound_dir(const Place& dir, const std::string& name) {
    // The zone comes from the directory's own extension, not from a dot
    // higher up the path.
    const DomainEntry* domain = domain_outbound(name);
    std::int32_t zone = 0;
    if (!outbound_zone(name, domain ? domain->zone : run_.domains.primary()->zone,
                       zone))
      return;
    current_dir_ = dir.shown;
    run_.progress.update(run_.host, result_.copied, current_dir_);
    if (domain)
      log_diagnostic(run_, "domain outbound " + dir.shown + " is " +
                               domain->domain + " zone " + std::to_string(zone) +
                               "\n");
    std::vector<DirEntry> entries;
    if (run_.host.list_dir(dir.host, entries) != HostStatus::ok) return;
    for (const DirEntry& e : entries) {
      if (hidden_dir(e)) continue;
      handle_outbound_entry(dir, e, zone, domain);
    }
  }

  // A five-dimensional tree keeps each further domain's mail in directories
  // named after it ("othernet", "othernet.00a"). A directory named after the
  // primary domain is an ordinary outbound, as OUTBOUND always was.
  const DomainEntry* domain_outbound(const std::string& name) const {
    std::size_t dot = name.rfind('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const DomainEntry* primary = run_.domains.primary();
    if (same_ignoring_case(base, primary->domain)) return nullptr;
    return run_.domains.find_by_name(base);
  }

  // With a domain outbound's entry, every address takes its domain and
  // the zone:net lookup is not asked.
  void handle_outbound_entry(const Place& dir, const DirEntry& e,
                             std::int32_t zone, const DomainEntry* fixed) {
    FlowKind kind = classify_flow_name(e.name, nullptr);
    // A hold flow file must be a file, a point directory a directory.
    if (kind == NotFlow || e.is_dir != (kind == PointDir)) return;
    std::int32_t net = 0, node = 0;
    scan_net_node(e.name, net, node);
    if (run_.settings.diagnostics)
      log_diagnostic(run_, std::string(kind == HoldFile ? "found .HLO" : "found .PNT") +
                               " for net = " + std::to_string(net) +
                               ", node = " + std::to_string(node) + "\n");
    const DomainEntry& domain = fixed ? *fixed : resolve_domain(run_, zone, net);
    if (kind == HoldFile)
      transfer(child(dir, e.name), domain.domain, zone, net, node, 0);
    else
      scan_point_dir(child(dir, e.name), domain.domain, zone, net, node);
  }

  void scan_point_dir(const Place& dir, const std::string& domain,
                      std::int32_t zone, std::int32_t net, std::int32_t node) {
    if (run_.settings.diagnostics)
      log_diagnostic(run_, domain + "#" + std::to_string(zone) + ":" +
                               std::to_string(net) + "/" + std::to_string(node) +
                               ".? .. processing PNT directory " + dir.shown + "\n");
    std::vector<DirEntry> entries;
    if (run_.host.list_dir(dir.host, entries) != HostStatus::ok) return;
    for (const DirEntry& e : entries) {
      if (e.is_dir || classify_flow_name(e.name, nullptr) != HoldFile) continue;
      std::int32_t point = scan_point(e.name);
      if (run_.settings.diagnostics)
        log_diagnostic(run_, "found .HLO for net = " + std::to_string(net) +
                                 ", node = " + std::to_string(node) +
                                 ", point = " + std::to_string(point) + "\n");
      transfer(child(dir, e.name), domain, zone, net, node, point);
    }
  }

  void transfer(const Place& source, const std::string& domain,
                std::int32_t zone, std::int32_t net, std::int32_t node,
                std::int32_t point) {
    switch (transfer_hold_file(run_, transfers_, source.shown, source.host,
                               domain, zone, net, node, point)) {
      case TransferResult::copied:
        ++result_.copied;
        run_.progress.update(run_.host, result_.copied, current_dir_);
        break;
      case TransferResult::read_failed: ++result_.read_failures; break;
      case TransferResult::write_failed: ++result_.write_failures; break;
    }
  }

  RunContext& run_;
  TransferState transfers_;
  ScanResult result_;
  std::string current_dir_;  // the outbound being walked, for the status line
};

}  // namespace

const DomainEntry& resolve_domain(RunContext& run, std::int32_t zone, std::int32_t net) {
  if (const DomainEntry* e = run.domains.find_domain(zone, net)) return *e;
  report_warning(run, "WARNING: Fudging default domain for " +
                          std::to_string(zone) + ":" + std::to_string(net) + "\n");
  return *run.domains.primary();
}

ScanResult scan_outbound_root(RunContext& run) {
  Walk walk(run);
  walk.scan_outbound_root();
  return walk.result();
}
