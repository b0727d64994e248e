#include "outbound/output_listing.h"

#include <gtest/gtest.h>

#include "fake_host.h"
#include "outbound/outbound_scan.h"

namespace {

const char* action_name(DestinationAction a) {
  switch (a) {
    case DestinationAction::fresh: return "fresh";
    case DestinationAction::over_link: return "over_link";
    case DestinationAction::joins_run: return "joins_run";
    case DestinationAction::merges: return "merges";
    case DestinationAction::blocked: return "blocked";
  }
  return "?";
}

}  // namespace

// Every step's action comes from the plan and one listing; a step that
// joins an earlier one keeps what the listing says of the name, for when
// the earlier ones fail.
TEST(DecideDestinations, ReadsThePlanAndTheListingOnce) {
  FakeHost host;
  DomainTable domains;
  domains.add_domain("2\\fidonet");
  const std::string out = "/D/out";
  host.add_dir(out);
  struct Case {
    const char* flow;    // under /C/BT
    const char* action;  // and its standing, after a slash when it differs
  } cases[] = {
      {"outbound/00010001.hlo", "fresh"},
      {"outbound/00010002.hlo", "over_link"},
      {"outbound/00010003.hlo", "merges"},
      {"outbound/00010004.hlo", "blocked"},
      {"outbound/00010005.hlo", "blocked"},
      {"outbound/00010006.hlo", "fresh"},  // an H. file of another name
      {"outbound/00010001x.hlo", "joins_run/fresh"},
      {"outbound/00010002x.hlo", "joins_run/over_link"},
      {"outbound/00010003x.hlo", "joins_run/merges"},
      {"outbound/00010004x.hlo", "joins_run/blocked"},
      {"outbound/00010007.pnt/00000001.hlo", "merges"},
  };
  for (const Case& c : cases) host.add_file("/C/BT/" + std::string(c.flow), "x\n");
  host.special[out + "/H.2.1.2.0.fidonet"] = EntryType::symlink;
  host.files[out + "/H.2.1.3.0.fidonet"] = "x\r\n";
  host.add_dir(out + "/H.2.1.4.0.fidonet");
  host.special[out + "/H.2.1.5.0.fidonet"] = EntryType::other;  // a FIFO
  host.files[out + "/H.2.1.6.0.othernet"] = "";
  host.files[out + "/H.2.1.7.1.fidonet"] = "";

  ScanRequest request;
  request.domains = &domains;
  request.root_shown = "C:\\BT";
  request.root_host = "/C/BT";
  TransferPlan plan = scan_outbound_tree(host, request);
  OutputListing listing;
  listing.take(host, out);
  std::vector<StepDestination> got = decide_destinations(plan, listing);
  ASSERT_EQ(got.size(), plan.steps().size());
  std::map<std::string, std::string> by_source;
  for (std::size_t i = 0; i < got.size(); ++i) {
    std::string text = action_name(got[i].action);
    if (got[i].standing != got[i].action) text += std::string("/") + action_name(got[i].standing);
    by_source[plan.paths(plan.steps()[i]).entry_host()] = text;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flow);
    EXPECT_EQ(by_source["/C/BT/" + std::string(c.flow)], c.action);
  }

  // An empty or missing output directory: everything is fresh or joins.
  OutputListing none;
  none.take(host, "/D/missing");
  for (const StepDestination& d : decide_destinations(plan, none))
    EXPECT_EQ(d.standing, DestinationAction::fresh);
}
