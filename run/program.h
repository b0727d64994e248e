// The program's name, version and rights notice, as the banner, the help
// text, the log and the completion message show them.
#ifndef HOLDXFER_RUN_PROGRAM_H
#define HOLDXFER_RUN_PROGRAM_H

#include <string>

constexpr const char* program_name = "HOLDXFER";
constexpr const char* version_text = "1.01";
constexpr const char* rights_notice =
    "Copyright (C) 2026 the HOLDXFER developers. Free software, no warranty.";

inline std::string completion_message() {
  return std::string("Operation complete. Thank you for using ") + program_name + ".\n";
}

#endif
