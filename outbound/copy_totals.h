// What a run counts of the steps it carried out, and what a handed-over
// list did at its destination. Plain values: the committer's thread owns
// the run's totals, and the move's finish takes them over after it.
#ifndef HOLDXFER_OUTBOUND_COPY_TOTALS_H
#define HOLDXFER_OUTBOUND_COPY_TOTALS_H

#include <cstdint>
#include <string>

// What a handed-over list did at its destination.
enum class Handed : unsigned char { created, merged, unchanged };

// The kind as the summary words it: "new", "merged", "already there".
constexpr const char* handed_name(Handed kind) {
  return kind == Handed::created ? "new" : kind == Handed::merged ? "merged" : "already there";
}

struct CopyTotals {
  long met = 0;             // hold flow files the walk met, held back ones included
  long copied = 0;          // handed over: copied or merged
  // Of those copied: the step made its destination (over a link too), it
  // added lines to one that stood already (before the run or from an
  // earlier step), it added none.
  long created = 0, merged = 0, unchanged = 0;
  long read_failures = 0;   // sources not handed over otherwise, the walk's errors included
  // Sources held back for a busy node (a busy flag, a claim of an
  // interrupted move beside it, a claim that kept changing), counted apart
  // from read_failures: the next run hands them over by itself.
  long busy = 0;
  long write_failures = 0;  // copies that could not be written
  long vanished = 0;        // flow files the old mailer sent before a move claimed them
  // Lists handed over with a line that names a file under the Binkley
  // root: those files must stay until the other mailer has sent them.
  long root_lists = 0;
  // Lists handed over with a line that names a file by a drive letter no
  // TRANSLATE line maps, and with a translated line naming no file of this
  // host; each with the first such file text in plan order.
  long unmapped_lists = 0, missing_lists = 0;
  std::string unmapped_first, missing_first;

  void count_handed(Handed kind, int by = 1) {
    copied += by;
    switch (kind) {
      case Handed::created: created += by; break;
      case Handed::merged: merged += by; break;
      case Handed::unchanged: unchanged += by; break;
    }
  }
};

// Told of every step whose list reached its destination, in plan order, on
// the committer's thread: how the move learns what each step did.
class HandedSink {
 public:
  virtual ~HandedSink() = default;
  virtual void on_handed(std::uint32_t step, Handed kind) = 0;
};

#endif
