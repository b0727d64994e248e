#include "host/low.h"
  #  include "run/top.h"
