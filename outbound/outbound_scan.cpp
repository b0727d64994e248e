#include "outbound/outbound_scan.h"

#include <algorithm>
#include <vector>

#include "outbound/claim.h"
#include "outbound/flow_name.h"
#include "outbound/step_messages.h"

namespace {

bool hidden_dir(const DirEntry& e) { return e.is_dir && !e.name.empty() && e.name[0] == '.'; }

// The nodes of a directory that are in session, by their eight digits,
// each with its first busy flag in listing order: the flag the error's
// detail names. A stale flag of this program's own is no sign of a session,
// nor is a flag older than BUSYTIMEOUT: those are kept apart, to be warned
// of at the node's first hold flow file.
class BusyNodes {
 public:
  // stale(i) tells whether entry i, a flag of this program's form, is stale;
  // old(i, seen) whether flag i is older than BUSYTIMEOUT, as seen.
  template <class Stale, class Old>
  BusyNodes(const DirListing& entries, Stale stale, Old old) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::string_view name = entries[i].name;
      if (!is_busy_flag(name) || (is_own_flag_name(name) && stale(i))) continue;
      EntryStamp seen;
      if (old(i, seen))
        old_.push_back(Aged{scan_node_key(name), std::string(name), seen, false});
      else
        flags_.push_back(Flag{scan_node_key(name), std::string(name)});
    }
    // Stable: a node's flags keep the listing's order.
    std::stable_sort(flags_.begin(), flags_.end(),
                     [](const Flag& a, const Flag& b) { return a.key < b.key; });
    std::stable_sort(old_.begin(), old_.end(),
                     [](const Aged& a, const Aged& b) { return a.key < b.key; });
  }
  // Gives take(name, seen) each old flag of the flow file's node in listing
  // order, the first time the node is asked for; never again.
  template <class Take>
  void take_old(std::string_view flow_name, Take take) {
    if (old_.empty()) return;
    std::uint32_t key = scan_node_key(flow_name);
    auto at = std::lower_bound(old_.begin(), old_.end(), key,
                               [](const Aged& f, std::uint32_t k) { return f.key < k; });
    for (; at != old_.end() && at->key == key; ++at) {
      if (at->said) continue;
      at->said = true;
      take(at->name, at->seen);
    }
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
  struct Aged {
    std::uint32_t key;
    std::string name;
    EntryStamp seen;
    bool said;
  };
  std::vector<Flag> flags_;
  std::vector<Aged> old_;
};

// The flow files of a directory that have a claim beside them.
class ClaimedFlows {
 public:
  explicit ClaimedFlows(const DirListing& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::string_view flow;
      if (!entries[i].is_dir && is_claim(entries[i].name, flow)) flows_.emplace_back(flow);
    }
    std::sort(flows_.begin(), flows_.end());
  }
  bool beside(std::string_view flow) const {
    return !flows_.empty() && std::binary_search(flows_.begin(), flows_.end(), flow);
  }

 private:
  std::vector<std::string_view> flows_;
};

class Walk {
 public:
  Walk(Host& host, const ScanRequest& request)
      : host_(host), request_(request), domains_(*request.domains),
        plan_(request.root_shown, request.root_host), stale_flags_(host) {}

  TransferPlan run() {
    plan_.set_stale_before(request_.stale_before_ns);
    DirListing entries;
    HostStatus listed = host_.list_dir(request_.root_host, entries);
    if (listed != HostStatus::ok) {
      error(error_reading(request_.root_shown, request_.root_host, listed));
      return std::move(plan_);
    }
    bool said = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      DirEntry e = entries[i];
      if (e.is_dir || classify_flow_name(e.name) != HoldFile) continue;
      plan_.hold_back(HeldBack::in_root);
      if (said) continue;
      // A BINKLEYPATH that names an outbound itself: its files have no
      // zone to go by, and the sysop should name the directory above.
      said = true;
      plan_.add_note(PlanNote::error,
                     "BINKLEYPATH " + request_.root_shown +
                         " is itself an outbound directory; name the directory above it\n",
                     FailureCause());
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
  void error(ErrorLine e) {
    plan_.add_note(PlanNote::error, std::move(e.text), std::move(e.cause));
  }

  // A flow file kept back for its node's session; the detail names the
  // busy flag and when it was last modified, so that a flag a crashed
  // mailer left behind shows for what it is.
  void busy_error(std::uint32_t dir, std::string_view entry, const std::string& flag) {
    StepPaths paths = plan_.entry_paths(dir, entry);
    error(held_back_error(host_, HeldBack::busy_flag, paths, paths.beside_host(flag)));
    plan_.last_note().busy = true;
  }

  void scan_outbound_dir(const std::string& name, DirListing& entries) {
    // The zone comes from the directory's own extension, not from a dot
    // higher up the path.
    const DomainEntry* domain = domain_outbound(name);
    std::int32_t zone = 0;
    std::size_t dot = name.rfind('.');
    if (!outbound_zone(name, domain ? domain->zone : domains_.primary()->zone, zone)) {
      // Named like an outbound, yet its extension is no zone: an old copy
      // the sysop may be looking for.
      if (dot != std::string::npos && is_outbound_name(name.substr(0, dot)))
        note(PlanNote::warning, "WARNING: " + plan_.shown_in(request_.root_shown, name) +
                                    " is not an outbound; passed over\n");
      return;
    }
    std::uint32_t dir = plan_.add_dir(0, name);
    std::string shown = plan_.dir_shown(dir);
    // Othernets reuse zone numbers, so neither a zone extension nor the
    // primary zone tells which network a directory of another name holds:
    // its mail is not handed over to the nodes of a guessed domain.
    if (!is_outbound_name(dot == std::string::npos ? name : name.substr(0, dot))) {
      if (list(dir, shown, entries)) leave_in_place(dir, shown, entries);
      return;
    }
    plan_.set_zone_reason(dir, zone_reason(name, domain));
    if (domain && request_.diagnostics)
      note(PlanNote::diagnostic, "domain outbound " + shown + " is " + printable(domain->domain) +
                                     " zone " + std::to_string(zone) + "\n");
    walk_dir(dir, shown, entries,
             [&](const DirEntry& e, BusyNodes& busy, const ClaimedFlows& claimed) {
               if (!hidden_dir(e))
                 handle_outbound_entry(dir, shown, e, zone, domain, busy, claimed);
             });
  }

  // Lists an outbound or a point directory and gives each entry to take
  // (a copy of it: take may list further), with the directory's busy
  // nodes and the flow files its claims stand beside.
  template <class Take>
  void walk_dir(std::uint32_t dir, const std::string& shown, DirListing& entries, Take take) {
    if (!list(dir, shown, entries)) return;
    BusyNodes busy = busy_nodes_noting_leftovers(dir, shown, entries);
    ClaimedFlows claimed(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      DirEntry e = entries[i];
      take(e, busy, claimed);
    }
  }

  // Why the directory has its zone, as the dry run tells it.
  std::string zone_reason(const std::string& name, const DomainEntry* domain) const {
    if (name.find('.') != std::string::npos) return "its extension";
    if (domain) return "the first entry for " + printable(domain->domain);
    return "the first ADDRESS";
  }

  // A node's mail that the old mailer keeps, met in a walked directory:
  // counted, and a .hut or .req file also named where the walk meets it
  // when the run names them. Whether the entry was such mail.
  bool left_for_old_mailer(const std::string& shown, const DirEntry& e) {
    if (e.is_dir) return false;
    LeftMailCounts& left = plan_.left_mail();
    switch (left_mail_kind(e.name)) {
      case LeftMail::none: return false;
      case LeftMail::other_flavour: ++left.other_flavours; return true;
      case LeftMail::packet: ++left.packets; break;
      case LeftMail::request: ++left.requests; break;
    }
    if (request_.name_left_behind)
      note(PlanNote::warning, not_handed_over(plan_.shown_in(shown, e.name)));
    return true;
  }

  // Nothing is taken from a directory whose domain is not known, in a copy
  // as in a move: its mail would leave for another network's nodes. Its
  // hold flow files and claims are met and left where they stand, its
  // flags and temporaries too; only what is never handed over is still
  // counted and named, in listing order.
  void leave_in_place(std::uint32_t dir, const std::string& shown, const DirListing& entries) {
    bool said = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      DirEntry e = entries[i];
      if (hidden_dir(e) || left_for_old_mailer(shown, e)) continue;
      std::string_view flow = e.name;
      if (!e.is_dir) is_claim(e.name, flow);
      FlowKind kind = classify_flow_name(flow);
      if (kind == NotFlow || e.is_dir != (kind == PointDir)) continue;
      if (!said) {
        said = true;
        note(PlanNote::warning, "WARNING: " + printable(shown) +
                                    " is not handed over: its domain is not known; name it "
                                    "in an AKA line\n");
      }
      if (kind == HoldFile) {
        plan_.hold_back(HeldBack::unknown_domain);
        continue;
      }
      std::uint32_t point = plan_.add_dir(dir, e.name);
      std::string point_shown = plan_.dir_shown(point);
      if (!list(point, point_shown, point_entries_)) continue;
      for (std::size_t j = 0; j < point_entries_.size(); ++j) {
        DirEntry p = point_entries_[j];
        if (p.is_dir || left_for_old_mailer(point_shown, p)) continue;
        std::string_view point_flow = p.name;
        is_claim(p.name, point_flow);
        if (classify_flow_name(point_flow) == HoldFile) plan_.hold_back(HeldBack::unknown_domain);
      }
    }
  }

  // The busy nodes of a listed directory; a move also notes what it is to
  // remove there before it copies, its stale flags and temporary files, in
  // listing order: their removals are logged where the walk lists them.
  BusyNodes busy_nodes_noting_leftovers(std::uint32_t dir, const std::string& shown,
                                        const DirListing& entries) {
    std::vector<unsigned char> stale(request_.move ? entries.size() : 0);
    std::int64_t before = plan_.stale_before_ns();
    BusyNodes busy(
        entries,
        [&](std::size_t i) {
          if (!stale_flags_.stale(plan_.entry_paths(dir, entries[i].name).entry_host()))
            return false;
          if (request_.move) stale[i] = 1;
          return true;
        },
        [&](std::size_t i, EntryStamp& seen) {
          return before != 0 &&
                 host_.flag_stamp(plan_.entry_paths(dir, entries[i].name).entry_host(), seen) ==
                     HostStatus::ok &&
                 seen.state.mtime_ns < before;
        });
    for (std::size_t i = 0; i < stale.size(); ++i) {
      std::string_view name = entries[i].name;
      if (stale[i])
        plan_.add_leftover(dir, name, "removed stale flag " + plan_.shown_in(shown, name) + "\n");
      else if (entries[i].type == EntryType::regular && is_temporary_name(name))
        plan_.add_leftover(dir, name,
                           "removed " + plan_.shown_in(shown, name) + ", left by a killed run\n");
    }
    return busy;
  }

  // Lists a directory that stood in its parent's listing; one the mailer
  // removed since is passed over without a word.
  bool list(std::uint32_t dir, const std::string& shown, DirListing& entries) {
    std::string host_path = plan_.dir_host(dir);
    HostStatus st = host_.list_dir(host_path, entries);
    if (st == HostStatus::ok) return true;
    if (st != HostStatus::not_found) error(error_reading(shown, host_path, st));
    return false;
  }

  bool is_outbound_name(const std::string& base) const {
    return same_ignoring_case(base, "outbound") || domains_.find_by_name(base) != nullptr;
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
                             BusyNodes& busy, const ClaimedFlows& claimed) {
    if (left_for_old_mailer(shown, e)) return;
    std::string_view flow = e.name;
    bool claim = !e.is_dir && is_claim(e.name, flow);
    FlowKind kind = classify_flow_name(flow);
    // A hold flow file must be a file, a point directory a directory.
    if (kind == NotFlow || e.is_dir != (kind == PointDir)) return;
    if (kind == HoldFile && held_back(dir, e, busy)) return;
    FlowAddress address;
    address.zone = zone;
    scan_net_node(e.name, address.net, address.node);
    bool fudged = false;
    const DomainEntry* domain = fixed;
    if (kind == HoldFile) {
      if (!domain) domain = &resolve_domain(zone, address.net, fudged);
      address.domain = domain->domain;
      add_hold_step(dir, shown, e, claim, claimed, address, false, fudged);
      return;
    }
    note(PlanNote::diagnostic, "found .PNT for net = " + std::to_string(address.net) +
                                   ", node = " + std::to_string(address.node) + "\n");
    if (!domain) {
      domain = &resolve_domain(zone, address.net, fudged);
      if (fudged) note(PlanNote::warning, fallback_domain(zone, address.net));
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
    walk_dir(dir, shown, entries,
             [&](const DirEntry& e, BusyNodes& busy, const ClaimedFlows& claimed) {
               if (e.is_dir || left_for_old_mailer(shown, e)) return;
               std::string_view flow = e.name;
               bool claim = is_claim(e.name, flow);
               if (classify_flow_name(flow) != HoldFile) return;
               if (held_back(dir, e, busy)) return;
               address.point = scan_point(e.name);
               add_hold_step(dir, shown, e, claim, claimed, address, true, false);
             });
  }

  // A busy node's hold flow file (or its claim) is held back, under the
  // flow file's name. The node's old flags are warned of first, at its
  // first hold flow file; a move that may claim it removes them.
  bool held_back(std::uint32_t dir, const DirEntry& e, BusyNodes& busy) {
    const std::string* flag = busy.flag_of(e.name);
    busy.take_old(e.name, [&](const std::string& name, const EntryStamp& seen) {
      std::string shown = printable(plan_.shown_in(plan_.dir_shown(dir), name));
      std::time_t since = static_cast<std::time_t>(seen.state.mtime_ns / 1000000000);
      note(PlanNote::warning, "WARNING: " + shown + " has stood since " +
                                  flag_time_text(host_, since) + "; taken as stale\n");
      if (request_.move && !flag)
        plan_.add_old_flag(dir, name, seen, "removed stale flag " + shown + "\n");
    });
    if (!flag) return false;
    plan_.hold_back(HeldBack::busy_flag);
    busy_error(dir, e.name, *flag);
    return true;
  }

  void add_hold_step(std::uint32_t dir, const std::string& shown, const DirEntry& e, bool claim,
                     const ClaimedFlows& claimed, const FlowAddress& address, bool in_point_dir,
                     bool fudged) {
    // A copy leaves a claim where it is: only a move finishes it.
    if (claim && !request_.move)
      note(PlanNote::warning, "WARNING: " + plan_.shown_in(shown, e.name) +
                                  " is left from an interrupted move; run with --move to "
                                  "finish it\n");
    plan_.add_step(dir, e.name, address, in_point_dir, fudged, e.type);
    plan_.last_step().claim = claim;
    plan_.last_step().beside_claim = request_.move && !claim && claimed.beside(e.name);
  }

  Host& host_;
  const ScanRequest& request_;
  const DomainTable& domains_;
  TransferPlan plan_;
  DirListing point_entries_;  // reused from one point directory to the next
  StaleFlags stale_flags_;  // the rule for this program's own flags (claim.h)
};

}  // namespace

TransferPlan scan_outbound_tree(Host& host, const ScanRequest& request) {
  return Walk(host, request).run();
}
