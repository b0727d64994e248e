// Why a hold flow file the walk met is not carried out, for the run and
// the dry run alike: every reason either knows. The plan counts those the
// walk itself holds back; the run finds the rest when it claims or opens a
// step, the dry run by a look (step_fate.h).
#ifndef HOLDXFER_OUTBOUND_HELD_BACK_H
#define HOLDXFER_OUTBOUND_HELD_BACK_H

enum class HeldBack : unsigned char {
  busy_flag,     // a busy flag of its node stands
  claim_beside,  // a claim of an interrupted move stands beside it
  // A copy run's list that ended inside a line and was not, when looked at
  // again, as it had been read: a writer was at work (second_look.h).
  changed_while_read,
  no_flag,       // its node's flag could not be made
  not_regular,   // neither a file nor a link to one: the run refuses it
  in_root,       // it stands in BINKLEYPATH itself, which has no zone
  unknown_domain,  // left where it stands: its directory's domain is not known
};

constexpr int held_back_kinds = 7;

// Whether the reason is a busy node (its flag, a claim beside it, a writer
// at its list), which a later run mends by itself, rather than a failure
// the sysop must mend.
constexpr bool node_busy(HeldBack why) {
  return why == HeldBack::busy_flag || why == HeldBack::claim_beside ||
         why == HeldBack::changed_while_read;
}

#endif
