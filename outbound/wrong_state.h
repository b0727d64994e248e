// The one policy for a call made in a state that does not allow it, for
// every unit whose calls come in an order (a claim, the run's end, the
// destination builder): it is a fault of the program, never of the tree or
// the host, so it is refused the same way everywhere, before anything
// changes, by throwing std::logic_error that names the unit, the call and
// the state. Nothing in the program catches it.
#ifndef HOLDXFER_OUTBOUND_WRONG_STATE_H
#define HOLDXFER_OUTBOUND_WRONG_STATE_H

// Throws std::logic_error("<unit>: <call> from <state>").
[[noreturn]] void refuse_call(const char* unit, const char* call, const char* state);

#endif
