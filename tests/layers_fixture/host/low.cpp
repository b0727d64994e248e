#include "host/low.h"

#include "outbound/mid.h"
