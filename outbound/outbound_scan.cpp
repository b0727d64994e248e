#include "outbound/outbound_scan.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "outbound/flow_name.h"

namespace {

bool hidden_dir(const DirEntry& e) { return e.is_dir && !e.name.empty() && e.name[0] == '.'; }

// The nodes of a directory that are in session, by their eight digits,
// each with its first busy flag in listing order: the flag the error's
// detail names.
class BusyNodes {
 public:
  explicit BusyNodes(const DirListing& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (is_busy_flag(entries[i].name))
        flags_.push_back(Flag{scan_node_key(entries[i].name), std::string(entries[i].name)});
    // Stable: a node's flags keep the listing's order.
    std::stable_sort(flags_.begin(), flags_.end(),
                     [](const Flag& a, const Flag& b) { return a.key < b.key; });
  }
  // The busy flag of the flow file's node, or null when the node is free.
  const std::string* flag_of(std::string_view flow_name) const {
    if (flags_.empty()) return nullptr;
    std::uint32_t key = scan_node_key(flow_name);
    auto at = std::lower_bound(flags_.begin(), flags_.end(), key,
                               [](const Flag& f, std::uint32_t k) { return f.key < k; });
    return at != flags_.end() && at->key == key ? &at->name : nullptr;
  }

 private:
  struct Flag {
    std::uint32_t key;
    std::string name;
  };
  std::vector<Flag> flags_;
};

class Walk {
 public:
  Walk(Host& host, const ScanRequest& request)
      : host_(host), request_(request), domains_(*request.domains),
        plan_(request.root_shown, request.root_host) {}

  TransferPlan run() {
    DirListing entries;
    HostStatus listed = host_.list_dir(request_.root_host, entries);
    if (listed != HostStatus::ok) {
      plan_.add_note(PlanNote::error, "Error reading " + request_.root_shown + "\n",
                     FailureCause{request_.root_host, listed});
      return std::move(plan_);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      DirEntry e = entries[i];
      if (!e.is_dir && classify_flow_name(e.name) == HoldFile) {
        // A BINKLEYPATH that names an outbound itself: its files have no
        // zone to go by, and the sysop should name the directory above.
        plan_.add_note(PlanNote::error,
                       "BINKLEYPATH " + request_.root_shown +
                           " is itself an outbound directory; name the directory above it\n",
                       FailureCause());
        break;
      }
    }
    // Names are kept: the listing is reused below.
    std::vector<std::string> outbounds;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      DirEntry e = entries[i];
      if (e.is_dir && !hidden_dir(e)) outbounds.emplace_back(e.name);
    }
    entries.clear();
    for (const std::string& name : outbounds) scan_outbound_dir(name, entries);
    return std::move(plan_);
  }

 private:
  void note(PlanNote::Kind kind, std::string text) {
    if (kind == PlanNote::diagnostic && !request_.diagnostics) return;
    plan_.add_note(kind, std::move(text));
  }
  void error(std::string text, std::string host_path, HostStatus status = HostStatus::ok) {
    plan_.add_note(PlanNote::error, std::move(text), FailureCause{std::move(host_path), status});
  }

  // A flow file kept back for its node's session; the detail names the
  // busy flag and when it was last modified, so that a flag a crashed
  // mailer left behind shows for what it is.
  void busy_error(std::uint32_t dir, const std::string& shown, std::string_view name,
                  const std::string& flag) {
    std::string flag_host = join_host_path(plan_.dir_host(dir), flag);
    std::time_t since = 0;
    HostStatus st = host_.modification_time(flag_host, since);
    std::string reason;
    if (st == HostStatus::ok) {
      std::tm tm{};
      host_.local_time(since, tm);
      char text[64];
      std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
      reason = "busy since " + std::string(text, n);
    } else {
      // The session ended since the listing: the flag is gone.
      reason = "busy (" + describe(st) + ")";
    }
    plan_.add_note(PlanNote::error,
                   "Node busy, not copied: " + plan_.shown_in(shown, name) + "\n",
                   FailureCause(std::move(flag_host), HostStatus::ok, std::move(reason)));
  }

  void scan_outbound_dir(const std::string& name, DirListing& entries) {
    // The zone comes from the directory's own extension, not from a dot
    // higher up the path.
    const DomainEntry* domain = domain_outbound(name);
    std::int32_t zone = 0;
    if (!outbound_zone(name, domain ? domain->zone : domains_.primary()->zone, zone))
      return;
    std::uint32_t dir = plan_.add_dir(0, name);
    std::string shown = plan_.dir_shown(dir);
    if (domain && request_.diagnostics)
      note(PlanNote::diagnostic, "domain outbound " + shown + " is " + domain->domain +
                                     " zone " + std::to_string(zone) + "\n");
    if (!list(dir, shown, entries)) return;
    BusyNodes busy(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      DirEntry e = entries[i];
      if (!hidden_dir(e)) handle_outbound_entry(dir, shown, e, zone, domain, busy);
    }
  }

  // Lists a directory that stood in its parent's listing; one the mailer
  // removed since is passed over without a word.
  bool list(std::uint32_t dir, const std::string& shown, DirListing& entries) {
    std::string host_path = plan_.dir_host(dir);
    HostStatus st = host_.list_dir(host_path, entries);
    if (st == HostStatus::ok) return true;
    if (st != HostStatus::not_found) error("Error reading " + shown + "\n", host_path, st);
    return false;
  }

  // A five-dimensional tree keeps each further domain's mail in directories
  // named after it ("othernet", "othernet.00a"). A directory named after the
  // primary domain is an ordinary outbound, as OUTBOUND always was.
  const DomainEntry* domain_outbound(const std::string& name) const {
    std::size_t dot = name.rfind('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    if (same_ignoring_case(base, domains_.primary()->domain)) return nullptr;
    return domains_.find_by_name(base);
  }

  // find_domain, falling back to the primary entry with a warning.
  const DomainEntry& resolve_domain(std::int32_t zone, std::int32_t net, bool& fudged) {
    fudged = false;
    if (const DomainEntry* e = domains_.find_domain(zone, net)) return *e;
    fudged = true;
    return *domains_.primary();
  }

  // With a domain outbound's entry, every address takes its domain and
  // the zone:net lookup is not asked.
  void handle_outbound_entry(std::uint32_t dir, const std::string& shown, const DirEntry& e,
                             std::int32_t zone, const DomainEntry* fixed,
                             const BusyNodes& busy) {
    if (!e.is_dir && is_left_behind(e.name)) {
      note(PlanNote::warning,
           "WARNING: " + plan_.shown_in(shown, e.name) + " is not handed over\n");
      return;
    }
    FlowKind kind = classify_flow_name(e.name);
    // A hold flow file must be a file, a point directory a directory.
    if (kind == NotFlow || e.is_dir != (kind == PointDir)) return;
    if (kind == HoldFile) {
      if (const std::string* flag = busy.flag_of(e.name)) {
        busy_error(dir, shown, e.name, *flag);
        return;
      }
    }
    FlowAddress address;
    address.zone = zone;
    scan_net_node(e.name, address.net, address.node);
    bool fudged = false;
    const DomainEntry* domain = fixed;
    if (kind == HoldFile) {
      if (!domain) domain = &resolve_domain(zone, address.net, fudged);
      address.domain = domain->domain;
      plan_.add_step(dir, e.name, address, false, fudged);
      return;
    }
    note(PlanNote::diagnostic, "found .PNT for net = " + std::to_string(address.net) +
                                   ", node = " + std::to_string(address.node) + "\n");
    if (!domain) {
      domain = &resolve_domain(zone, address.net, fudged);
      if (fudged)
        note(PlanNote::warning, "WARNING: Fudging default domain for " + std::to_string(zone) +
                                    ":" + std::to_string(address.net) + "\n");
    }
    address.domain = domain->domain;
    scan_point_dir(dir, e.name, address);
  }

  // The walk is depth first: a point directory is walked completely where
  // it stands in its outbound's listing.
  void scan_point_dir(std::uint32_t outbound, std::string_view name, FlowAddress address) {
    std::uint32_t dir = plan_.add_dir(outbound, name);
    std::string shown = plan_.dir_shown(dir);
    DirListing& entries = point_entries_;
    note(PlanNote::diagnostic,
         address.node_text() + ".? .. processing PNT directory " + shown + "\n");
    if (!list(dir, shown, entries)) return;
    BusyNodes busy(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      DirEntry e = entries[i];
      if (e.is_dir) continue;
      if (is_left_behind(e.name)) {
        note(PlanNote::warning,
             "WARNING: " + plan_.shown_in(shown, e.name) + " is not handed over\n");
        continue;
      }
      if (classify_flow_name(e.name) != HoldFile) continue;
      if (const std::string* flag = busy.flag_of(e.name)) {
        busy_error(dir, shown, e.name, *flag);
        continue;
      }
      address.point = scan_point(e.name);
      plan_.add_step(dir, e.name, address, true, false);
    }
  }

  Host& host_;
  const ScanRequest& request_;
  const DomainTable& domains_;
  TransferPlan plan_;
  DirListing point_entries_;  // reused from one point directory to the next
};

}  // namespace

TransferPlan scan_outbound_tree(Host& host, const ScanRequest& request) {
  return Walk(host, request).run();
}
