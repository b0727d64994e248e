/*
 * Turns a call made out of order into a thrown std::logic_error.
 */
#include "outbound/wrong_state.h"

#include <stdexcept>
#include <string>

// None of the three texts may be null.
void refuse_call(const char* unit, const char* call, const char* state) {
  throw std::logic_error(std::string(unit) + ": " + call + " from " + state);
}
