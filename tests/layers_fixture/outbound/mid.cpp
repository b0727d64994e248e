#include "mid.h"
#include "../run/top.h"
