// #include "run/top.h" in a comment is no include.
#include <string>
