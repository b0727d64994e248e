/* The converter's move, timed from outside: preloaded (LD_PRELOAD) into the
 * unchanged program, this library wraps syncfs, fsync, unlink and unlinkat,
 * notes when the first and the last of them start and end, and at exit
 * writes the move's phases to the file HXPHASE_OUT names, one
 * "PHASE NANOSECONDS" line each, as bench/floor.cpp --move prints its own.
 *
 * A move ends with, on the run's thread and in this order: syncfs of the
 * tree (its claims on disk), syncfs and fsync of the output directory (its
 * copies on disk; a claim merged again adds one more pair), the claims
 * removed (unlink, on helper threads), syncfs of the tree again. So:
 *   claim_copy    the constructor to the first syncfs: the process's start,
 *                 the walk, the claims and the copies
 *   flush_tree    the first syncfs
 *   flush_output  from there to the first fsync's end (the output's syncfs
 *                 and fsync)
 *   remove        from there to the last syncfs's start (the claims'
 *                 settling, their removals, the helpers joined)
 *   flush_last    the last syncfs
 * Also written, for information: the counts of the calls, and the end of
 * the last unlink or unlinkat.
 *
 * What a call costs more: a vDSO clock read on entry and exit and a few
 * relaxed atomics; nothing is written until exit. No HXPHASE_OUT: nothing
 * is written, nor by a process that made none of these calls (the timer
 * that starts the converter inherits the library too). A run that made
 * fewer than two syncfs or no fsync writes the counts alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int64_t now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static int64_t start_ns;
static atomic_long syncfs_calls, fsync_calls, unlink_calls;
static _Atomic int64_t first_sync_in, first_sync_out;
static _Atomic int64_t last_sync_in, last_sync_out, first_fsync_out, last_unlink_out;

static int (*real_syncfs)(int);
static int (*real_fsync)(int);
static int (*real_unlink)(const char *);
static int (*real_unlinkat)(int, const char *, int);

/* The next definition of NAME into *real (a function pointer's bytes:
 * ISO C has no cast from dlsym's object pointer). */
static void next(const char *name, void *real) {
  void *p = dlsym(RTLD_NEXT, name);
  memcpy(real, &p, sizeof p);
}

static void resolve(void) {
  next("syncfs", &real_syncfs);
  next("fsync", &real_fsync);
  next("unlink", &real_unlink);
  next("unlinkat", &real_unlinkat);
}

__attribute__((constructor)) static void phases_start(void) {
  resolve();
  start_ns = now_ns();
}

/* A call made before the constructor ran (another library's). */
#define REAL(f) (f ? f : (resolve(), f))

#define SET(v, x) atomic_store_explicit(&(v), (x), memory_order_relaxed)
#define GET(v) atomic_load_explicit(&(v), memory_order_relaxed)

int syncfs(int fd) {
  int64_t in = now_ns();
  long n = atomic_fetch_add_explicit(&syncfs_calls, 1, memory_order_relaxed);
  int r = REAL(real_syncfs)(fd);
  int64_t out = now_ns();
  if (n == 0) {
    SET(first_sync_in, in);
    SET(first_sync_out, out);
  }
  SET(last_sync_in, in);
  SET(last_sync_out, out);
  return r;
}

int fsync(int fd) {
  long n = atomic_fetch_add_explicit(&fsync_calls, 1, memory_order_relaxed);
  int r = REAL(real_fsync)(fd);
  if (n == 0) SET(first_fsync_out, now_ns());
  return r;
}

/* The end of the latest removal so far; threads race only to raise it. */
static void unlinked(void) {
  int64_t out = now_ns(), seen = GET(last_unlink_out);
  atomic_fetch_add_explicit(&unlink_calls, 1, memory_order_relaxed);
  while (out > seen &&
         !atomic_compare_exchange_weak_explicit(&last_unlink_out, &seen, out,
                                                memory_order_relaxed, memory_order_relaxed)) {
  }
}

int unlink(const char *path) {
  int r = REAL(real_unlink)(path);
  unlinked();
  return r;
}

int unlinkat(int dir, const char *path, int flags) {
  int r = REAL(real_unlinkat)(dir, path, flags);
  unlinked();
  return r;
}

__attribute__((destructor)) static void phases_write(void) {
  const char *path = getenv("HXPHASE_OUT");
  if (!path || !*path) return;
  if (!GET(syncfs_calls) && !GET(fsync_calls) && !GET(unlink_calls)) return;
  char buf[512];
  int len = snprintf(buf, sizeof buf, "syncfs_calls %ld\nfsync_calls %ld\nunlink_calls %ld\n",
                     GET(syncfs_calls), GET(fsync_calls), GET(unlink_calls));
  if (GET(syncfs_calls) >= 2 && GET(fsync_calls) >= 1) {
    int64_t a = GET(first_sync_in), b = GET(first_sync_out), d = GET(first_fsync_out), e = GET(last_sync_in), f = GET(last_sync_out);
    len += snprintf(buf + len, sizeof buf - len,
                    "claim_copy %lld\nflush_tree %lld\nflush_output %lld\nremove %lld\n"
                    "flush_last %lld\nlast_unlink_end %lld\n",
                    (long long)(a - start_ns), (long long)(b - a), (long long)(d - b),
                    (long long)(e - d), (long long)(f - e),
                    (long long)(GET(last_unlink_out) - start_ns));
  }
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, buf, len) != len) {
    /* A short report: bench/run.sh finds the phases missing. */
  }
  close(fd);
}
