/*
 * Runs decide_step over a table of cases. A row gives a step's pair of actions, an optional
 * held-back reason and whether an earlier step got there, then the kind and action expected back.
 * The rows fix which input wins: a held-back reason stops even a step that could have joined, and
 * a blocked second action stops a step with or without an earlier one.
 */
#include "outbound/step_fate.h"

#include <gtest/gtest.h>

namespace {

using A = DestinationAction;
using K = StepFate::Kind;

// One decision for the run and the dry run: what a step does, from what
// the listing decided, what held it back and whether an earlier step of
// its destination got there.
TEST(DecideStep, HoldsJoinsAndBlocksAsTheRunAndTheDryRunBothRead) {
  struct Case {
    const char* name;
    StepDestination destination;
    std::optional<HeldBack> held;
    // Chooses between the pair: {joins_run, merges} stays joins_run when true and falls back to
    // merges when false.
    bool earlier_reached;
    K kind;
    A action;
  } cases[] = {
      {"a fresh name is carried out", {A::fresh, A::fresh}, {}, false, K::carried_out, A::fresh},
      {"a link is replaced", {A::over_link, A::over_link}, {}, false, K::carried_out,
       A::over_link},
      {"held back whatever its destination", {A::joins_run, A::merges}, HeldBack::no_flag, true,
       K::held_back, A::joins_run},
      {"joins an earlier step that got there", {A::joins_run, A::fresh}, {}, true,
       K::joins_earlier, A::joins_run},
      {"no earlier step got there: a fresh name", {A::joins_run, A::fresh}, {}, false,
       K::carried_out, A::fresh},
      {"no earlier step got there: merged", {A::joins_run, A::merges}, {}, false,
       K::carried_out, A::merges},
      {"a blocked name blocks its first step", {A::blocked, A::blocked}, {}, false, K::blocked,
       A::blocked},
      {"and every later one, joined or not", {A::joins_run, A::blocked}, {}, true, K::blocked,
       A::joins_run},
      {"not joined: blocked as the name stands", {A::joins_run, A::blocked}, {}, false,
       K::blocked, A::blocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepFate fate = decide_step(c.destination, c.held, c.earlier_reached);
    EXPECT_EQ(fate.kind, c.kind);
    EXPECT_EQ(fate.action, c.action);
    // Rows without a reason leave fate.why unchecked.
    if (c.held) {
      EXPECT_EQ(fate.why, *c.held);
    }
  }
}

}  // namespace
