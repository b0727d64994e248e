// The publish protocol of the POSIX host: an output file that no program
// sees until it is complete and given its final name.
#ifndef HOLDXFER_HOST_POSIX_PUBLISH_H
#define HOLDXFER_HOST_POSIX_PUBLISH_H

#include <string_view>

// Whether name has the form of the program's own temporary files.
bool is_temporary_name(std::string_view name);

#endif
