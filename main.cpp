/*
 * Readies the process's streams and signals, then runs on a POSIX host.
 */
#include "host/posix_host.h"
#include "run/run_driver.h"

int main(int argc, char** argv) {
  ensure_standard_streams();
  ignore_broken_pipes();
  PosixHost host;
  return run_holdxfer(host, argc, argv);
}
