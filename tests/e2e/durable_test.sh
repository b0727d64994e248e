# A run that ends with status 0 has its copies on disk: the output
# directory lives on an ext4 image, and a copy of the image taken the moment
# the run ends must hold every copy whole. Needs root and a loop device.
. "$(dirname "$0")/lib.sh"

skip() {
  printf 'skipped: %s\n' "$1"
  finish
  exit 0
}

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
