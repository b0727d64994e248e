// How a run carries out its plan: where its copies go, how many threads
// copy, whether it moves. Made by the run's thread before the copier
// starts, and only read after.
#ifndef HOLDXFER_OUTBOUND_COPY_SETTINGS_H
#define HOLDXFER_OUTBOUND_COPY_SETTINGS_H

#include <string>

class PathTranslation;

struct CopySettings {
  std::string output_shown;  // the output directory as messages show it
  std::string output_host;
  bool diagnostics = false;
  int jobs = 1;  // copying threads; 1 copies each step on the calling thread
  // Each flow file is claimed under its node's flag and copied from its
  // claim (claim.h); the claims are settled afterwards (move.h).
  bool move = false;
  // BINKLEYPATH as written: lists naming files under it are counted.
  std::string binkley_root;
  // With TRANSLATE lines, what the copies' translation shares; the run's
  // thread owns it, and it outlives the copier and the move's finish.
  PathTranslation* translation = nullptr;
};

#endif
