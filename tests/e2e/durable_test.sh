# A run that ends with status 0 has its copies on disk: one flush of the
# output directory's file system before the completion message, its failure
# a write failure; and on an ext4 image, a copy of the image taken the
# moment the run ends holds every copy whole (needs root and a loop device).
. "$(dirname "$0")/lib.sh"

skip() {
  printf 'skipped: %s\n' "$1"
  finish
  exit 0
}

# traced CALLS [INJECT]: the next run is made under strace, its calls of
# CALLS counted in $T/trace. LeakSanitizer cannot work under a tracer.
traced() {
  PREFIX=(strace -f -qq -o "$T/trace" -e "trace=$1")
  [ -n "${2:-}" ] && PREFIX+=(-e "inject=$2")
  [ -n "$SANITIZED" ] && EXTRA_ENV=(ASAN_OPTIONS=detect_leaks=0)
  return 0
}
calls() { grep -c "^[0-9]* *$1(" "$T/trace"; }

if ! command -v strace >/dev/null 2>&1; then
  echo "skipped: strace is not installed, the flushes are not counted"
else
  case_begin "one flush of the file system for the whole run, none without a copy"
  ctl "$BASIC_CTL"
  for ((i = 1; i <= 40; i++)); do
    printf -v name '%08x' $((65536 + i))
    put "c/bt/outbound/$name.hlo" "#F$i\n"
  done
  put c/bt/outbound.002/00010001.hlo 'appended\n'
  traced syncfs,fsync,fdatasync,sync
  hx
  want_status 0
  [ "$(ls "$OUT" | wc -l)" = 40 ] || fail "the run did not make 40 copies"
  [ "$(calls syncfs)" = 1 ] || fail "$(calls syncfs) file system flushes, wanted 1"
  [ "$(($(calls fsync) + $(calls fdatasync)))" = 1 ] ||
    fail "$(calls fsync) fsync and $(calls fdatasync) fdatasync calls, wanted one of the directory"
  [ "$(calls sync)" = 0 ] || fail "the whole machine was synced"
  rm -r "$T/c/bt/outbound" "$T/c/bt/outbound.002"
  rm "$OUT"/*
  traced syncfs,fsync,fdatasync,sync
  hx
  want_status 0
  [ "$(($(calls syncfs) + $(calls fsync) + $(calls fdatasync) + $(calls sync)))" = 0 ] ||
    fail "a run without copies flushed"

  for call in syncfs fsync; do
    case_begin "the flush fails ($call): a write failure, logged too"
    ctl "${BASIC_CTL}LOGFILE hx.log\n"
    put c/bt/outbound/00010001.hlo 'a\n'
    traced syncfs,fsync "$call:error=EIO"
    hx_merged
    want_status 6
    { banner
      printf 'Error writing D:\\plume\\mailer\\outbound_mail\n  %s: Input/output error\n' "$OUT"
      completion
      printf 'Unable to write the output files.\n'; } | want_stdout
    # The list is logged when its copy is named, before the flush.
    { log_header
      printf '<S>C:\\BT\\outbound\\00010001.hlo -> H.2.1.1.0.fidonet (new)\r\n'
      printf '<S>Error writing D:\\plume\\mailer\\outbound_mail\r\n'
      printf '<S>  %s: Input/output error\r\n' "$OUT"
      log_footer; } | want_log hx.log
  done
fi

is_root || skip "needs root to mount a file system image"
for tool in mkfs.ext4 e2fsck mount umount losetup; do
  command -v $tool >/dev/null 2>&1 || skip "$tool is not installed"
done

case_begin "copies are on disk when the run ends with status 0"
MNT2=$T/copy
mkdir "$MNT2"
trap 'umount "$MNT2" 2>/dev/null; umount "$T/d" 2>/dev/null; rm -rf "$TMPROOT"' EXIT
truncate -s 64M "$T/ext4.img"
mkfs.ext4 -q -F "$T/ext4.img" >/dev/null 2>&1 || skip "mkfs.ext4 failed"
mount -o loop "$T/ext4.img" "$T/d" 2>"$T/mount.err" ||
  skip "no loop device to mount on: $(head -1 "$T/mount.err")"
mkdir -p "$OUT"
# Writeback of the mount's own setup must not help the run.
sync -f "$OUT"
ctl "${BASIC_CTL}AKA 3\\\\z3\n"
for ((i = 1; i <= 300; i++)); do
  printf -v name '%08x' $((65536 + i))
  put "c/bt/outbound/$name.hlo" "#C:\\\\FILES\\\\F$i.ZIP\n^C:\\\\FILES\\\\G$i.TXT\n"
done
put c/bt/outbound.003/00010001.hlo 'zone three\n'
put c/bt/outbound.002/00010001.hlo 'appended\n'
hx
# The image as the disk holds it now, before anything else can flush it.
cp --sparse=always "$T/ext4.img" "$T/image.copy"
want_status 0
want_stderr </dev/null
[ "$(ls "$OUT" | wc -l)" = 301 ] || fail "the run did not make 301 copies"
# Mounting the copy replays its journal as a crash recovery would.
if ! mount -o loop "$T/image.copy" "$MNT2" 2>"$T/mount.err"; then
  fail "the image copy cannot be mounted: $(head -1 "$T/mount.err")"
else
  copied=$MNT2/plume/mailer/outbound_mail
  for f in "$OUT"/*; do
    name=${f##*/}
    if [ ! -f "$copied/$name" ]; then
      fail "$name is not on disk"
    elif [ ! -s "$copied/$name" ]; then
      fail "$name has length zero on disk"
    elif ! cmp -s "$f" "$copied/$name"; then
      fail "$name differs on disk"
    fi
  done 2>&1 | head -5
  umount "$MNT2"
  e2fsck -fn "$T/image.copy" >"$T/fsck.out" 2>&1 ||
    { fail "the file system copy is not consistent"; head -10 "$T/fsck.out"; }
fi
umount "$T/d"

finish
