// The run from start to exit: banner, configuration, conversion, completion,
// and usage_exit, through which every configuration fault ends the process.
#ifndef HOLDXFER_RUN_RUN_DRIVER_H
#define HOLDXFER_RUN_RUN_DRIVER_H

#include "host/host.h"

constexpr const char* program_name = "HOLDXFER";
constexpr const char* version_text = "1.01";
constexpr const char* rights_notice =
    "Copyright (C) 2026 the HOLDXFER developers. Free software, no warranty.";

// Prints the status's message and the help text, then ends the process.
[[noreturn]] void usage_exit(Host& host, int status);

// The whole run; returns the exit status.
int run_holdxfer(Host& host, int argc, char** argv);

#endif
