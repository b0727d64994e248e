# What ships: the install tree, the Debian package (lintian-clean), the
# two manual pages, the schedule's units (as systemd reads them, with the
# drop-in that stops the mailer) and cron line, README.md's sample run,
# which must print what README shows, and README's OS/2 walk-through, which
# must end in a good move.
set -eu
SOURCE=${1:?usage: $0 source-dir build-dir}
BUILD=${2:?usage: $0 source-dir build-dir}
bad() { printf 'FAIL: %s\n' "$*"; exit 1; }

# A tool this test needs and the machine lacks is named on the first line.
lacking=
for tool in groff gzip cpack dpkg-deb dpkg-shlibdeps file lintian setpriv systemd-analyze man; do
  command -v "$tool" >/dev/null 2>&1 || lacking="$lacking $tool"
done
[ -z "$lacking" ] ||
  bad "the package test needs$lacking, not installed here (sh tools/need.sh test installs what is missing)"

work=$(mktemp -d "${TMPDIR:-/tmp}/hxpkg.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

# man_page FILE.gz: the page uncompressed on stdout; a gzip header with a
# file name or a time stamp in it is a fault, as Debian wants neither.
man_page() {
  [ "$(od -An -tu1 -j3 -N5 "$1" | tr -s ' ')" = " 0 0 0 0 0" ] ||
    bad "$1 was not compressed with gzip -n"
  gzip -dc "$1"
}

# check_man FILE.gz DOCDIR OTHER: clean to groff and to man --warnings,
# every placeholder filled in, FILES names the sample control file under
# DOCDIR, and SEE ALSO names the OTHER page (as "holdxfer.ctl (5)").
check_man() {
  man_page "$1" >"$work/page"
  warnings=$(groff -man -ww -z "$work/page" 2>&1) || bad "groff failed on $1: $warnings"
  [ -z "$warnings" ] || bad "groff warns on $1: $warnings"
  warnings=$(MANWIDTH=80 man --warnings -l "$work/page" 2>&1 >/dev/null) ||
    bad "man failed on $1: $warnings"
  [ -z "$warnings" ] || bad "man --warnings warns on $1: $warnings"
  ! grep -n '@[A-Z_]*@' "$work/page" || bad "$1 keeps a placeholder"
  grep -qx "\\.I $2/HOLDXFER.CTL.sample" "$work/page" ||
    bad "$1 does not name $2/HOLDXFER.CTL.sample"
  sed -n '/^\.SH "SEE ALSO"/,$p' "$work/page" | grep -q "^\\.BR $3" ||
    bad "$1 does not name $3 under SEE ALSO"
}
pages="share/man/man1/holdxfer.1.gz share/man/man5/holdxfer.ctl.5.gz"
# check_pages ROOT DOCDIR: both pages under ROOT, each naming the other.
check_pages() {
  check_man "$1/share/man/man1/holdxfer.1.gz" "$2" 'holdxfer.ctl (5)'
  check_man "$1/share/man/man5/holdxfer.ctl.5.gz" "$2" 'holdxfer (1)'
}

# cmake --install: the manual page follows the prefix it is installed to.
cmake --install "$BUILD" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
  bad "cmake --install failed: $(cat "$work/install.log")"
doc=share/doc/holdxfer
units="holdxfer.service holdxfer.timer holdxfer.path"
shipped_docs="HOLDXFER.CTL.sample copyright changelog.gz $units holdxfer.cron holdxfer-alone.conf"
for f in bin/holdxfer $pages; do
  [ -f "$work/prefix/$f" ] || bad "cmake --install did not install $f"
done
for f in $shipped_docs; do
  [ -f "$work/prefix/$doc/$f" ] || bad "cmake --install did not install $doc/$f"
done
check_pages "$work/prefix" "$work/prefix/$doc"

# The package: its fields, its files, a manual page for /usr, and nothing
# for lintian to say.
(cd "$BUILD" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
  bad "cpack failed: $(cat "$work/cpack.log")"
set -- "$work"/pkg/holdxfer_1.01_*.deb
[ -f "$1" ] || bad "cpack made no package"
deb=$1
dpkg-deb -f "$deb" Package Version Depends Maintainer >"$work/fields"
grep -qx 'Package: holdxfer' "$work/fields" || bad "package name"
grep -qx 'Version: 1.01' "$work/fields" || bad "package version"
grep -q '^Depends: .*libc6' "$work/fields" || bad "no computed dependencies"
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -c "$deb" | awk '{ print $NF }' >"$work/contents"
for f in usr/bin/holdxfer $(printf 'usr/%s ' $pages); do
  grep -qx "\\./$f" "$work/contents" || bad "the package's file list lacks $f"
  [ -f "$work/root/$f" ] || bad "the package lacks $f"
done
for f in $shipped_docs; do
  [ -f "$work/root/usr/$doc/$f" ] || bad "the package lacks usr/$doc/$f"
done
check_pages "$work/root/usr" /usr/$doc
# lintian warns when run as root, so root runs it as nobody, from a
# directory nobody may enter (the build directory may be under /root).
chmod 644 "$deb"
mkdir -m 777 "$work/home"
as_user=
[ "$(id -u)" = 0 ] && as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
lint_status=0
lint=$(cd "$work/home" && $as_user env HOME="$work/home" TMPDIR="$work/home" lintian "$deb" 2>&1) ||
  lint_status=$?
[ -z "$lint" ] && [ "$lint_status" = 0 ] || bad "lintian (status $lint_status) says: $lint"

# The units as a sysop installs them: copied from the documentation
# directory of an install under PREFIX (in the tree INSTALLED) into
# /etc/systemd/system of a root that holds that install's binary and
# systemd's own units. systemd-analyze verify reads them there without a
# running systemd, finds ExecStart's binary, and looks up the manual page
# they name in the install's; it must have nothing to say. The service and
# the cron line start that binary, as a quiet move. The service is verified
# with the drop-in that stops the mailer around a run, beside a mailer's
# unit, mailer.service, as the drop-in names it, and systemctl, which it runs.
# verify_units INSTALLED PREFIX
verify_units() {
  local installed=$1 prefix=$2 sysroot=$work/sysroot$2 dir
  mkdir -p "$sysroot/etc/systemd/system/holdxfer.service.d" "$sysroot$prefix/bin" \
    "$sysroot/lib/systemd" "$sysroot/bin"
  cp "$installed$prefix/bin/holdxfer" "$sysroot$prefix/bin/holdxfer"
  for u in $units; do cp "$installed$prefix/$doc/$u" "$sysroot/etc/systemd/system/$u"; done
  cp "$installed$prefix/$doc/holdxfer-alone.conf" \
    "$sysroot/etc/systemd/system/holdxfer.service.d/alone.conf"
  cp "$(command -v systemctl)" "$sysroot/bin/systemctl"
  printf '[Unit]\nDescription=The other mailer\n\n[Service]\nExecStart=%s\n' \
    "$prefix/bin/holdxfer" >"$sysroot/etc/systemd/system/mailer.service"
  for dir in /lib/systemd/system /usr/lib/systemd/system ''; do
    [ -n "$dir" ] || bad "systemd's own units (sysinit.target) are not installed here"
    if [ -f "$dir/sysinit.target" ]; then cp -r "$dir" "$sysroot/lib/systemd/system"; break; fi
  done
  verify_status=0
  # shellcheck disable=SC2086
  verify=$(cd "$sysroot" && MANPATH="$installed$prefix/share/man" \
    systemd-analyze verify --root="$sysroot" $units mailer.service 2>&1) || verify_status=$?
  [ -z "$verify" ] && [ "$verify_status" = 0 ] ||
    bad "systemd-analyze verify of the $prefix units (status $verify_status) says: $verify"
  exec_start=$(sed -n 's/^ExecStart=//p' "$installed$prefix/$doc/holdxfer.service")
  [ "$exec_start" = "$prefix/bin/holdxfer --move -q /etc/holdxfer/holdxfer.ctl" ] ||
    bad "the $prefix holdxfer.service runs '$exec_start'"
  cron_cmd=$(awk '/^[^#]/ && NF >= 7 { $1 = $2 = $3 = $4 = $5 = $6 = ""; sub(/^ +/, ""); print }' \
    "$installed$prefix/$doc/holdxfer.cron")
  [ "$cron_cmd" = "$prefix/bin/holdxfer --move -q /etc/holdxfer/holdxfer.ctl >/dev/null" ] ||
    bad "the $prefix holdxfer.cron runs '$cron_cmd'"
  # The drop-in stops the mailer before a run and starts it after.
  for line in 'ExecStartPre=+/bin/systemctl stop mailer.service' \
    'ExecStopPost=+/bin/systemctl --no-block start mailer.service'; do
    grep -qxF "$line" "$installed$prefix/$doc/holdxfer-alone.conf" || bad "the drop-in lacks $line"
  done
  # Every drive letter the sample control file's paths use has its
  # variable in the service and in the cron line, set or to be set.
  drives=$(sed -n '/^;/d; /^[Tt][Rr][Aa][Nn][Ss][Ll][Aa][Tt][Ee]/d
    s/^[A-Za-z]*[ 	]\{1,\}\([A-Za-z]\):.*/\1/p' "$installed$prefix/$doc/HOLDXFER.CTL.sample" |
    tr a-z A-Z | sort -u)
  [ -n "$drives" ] || bad "found no drive letter in the sample control file"
  for d in $drives; do
    grep -q "^#\{0,1\}Environment=HOLDXFER_DRIVE_$d=/" "$installed$prefix/$doc/holdxfer.service" ||
      bad "the $prefix holdxfer.service has no line for HOLDXFER_DRIVE_$d"
    grep -q "^#\{0,1\}HOLDXFER_DRIVE_$d=/" "$installed$prefix/$doc/holdxfer.cron" ||
      bad "the $prefix holdxfer.cron has no line for HOLDXFER_DRIVE_$d"
  done
}
# The package's, and those of README's own install under /usr/local.
verify_units "$work/root" /usr
DESTDIR="$work/local" cmake --install "$BUILD" --prefix /usr/local >"$work/install.log" 2>&1 ||
  bad "cmake --install --prefix /usr/local failed: $(cat "$work/install.log")"
verify_units "$work/local" /usr/local

# The packaged binary converts the demo tree.
cp -r "$SOURCE/examples/demo" "$work/demo"
mkdir -p "$work/out/plume/mailer/outbound_mail"
(cd "$work/demo" && HOLDXFER_DRIVE_C="$work/demo" HOLDXFER_DRIVE_D="$work/out" \
  "$work/root/usr/bin/holdxfer" >"$work/stdout") || bad "the packaged binary failed"
got=$(cd "$work/out/plume/mailer/outbound_mail" && ls | paste -sd ' ' -)
[ "$got" = "H.1.105.12.0.altnet H.2.1.2.0.fidonet H.2.161.15.10.fidonet H.3.5.1.0.fidonet" ] ||
  bad "the demo gave: $got"

# README's sample run, pasted into sh at the top of a source tree with a
# build, prints what README shows; its output is no terminal, so no sixty
# blanks and carriage return come before the completion message.
# block MARKER: the fenced block after MARKER's line in README.md.
block() {
  awk -v marker="$1" '
    index($0, marker) { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$SOURCE/README.md"
}
block '<!-- sample run: commands -->' >"$work/sample.sh"
block '<!-- sample run: output -->' >"$work/sample.want"
[ -s "$work/sample.sh" ] && [ -s "$work/sample.want" ] ||
  bad "README.md has no sample run between its markers"
mkdir -p "$work/top/examples" "$work/top/build" "$work/tmp"
cp -r "$SOURCE/examples/demo" "$work/top/examples/demo"
cp "$BUILD/holdxfer" "$work/top/build/holdxfer"
(cd "$work/top" && env -i PATH=/usr/bin:/bin LC_ALL=C TERM=dumb TMPDIR="$work/tmp" \
  sh -e "$work/sample.sh" >"$work/sample.raw" 2>&1) ||
  bad "README's sample run failed: $(cat "$work/sample.raw")"
cp "$work/sample.raw" "$work/sample.got"
cmp -s "$work/sample.want" "$work/sample.got" ||
  bad "README's sample run prints otherwise: $(diff "$work/sample.want" "$work/sample.got")"

# README's OS/2 walk-through, pasted into sh at the top of a source tree
# with holdxfer installed (the package's, first in PATH), carries the OS/2
# system of examples/os2 over: a dry run and a first move that hands every
# list over, ends 0 and leaves only what the lists name and what is not
# handed over. The lines added after the block write down what it left.
block '<!-- os2 walk-through: commands -->' >"$work/os2.sh"
[ -s "$work/os2.sh" ] || bad "README.md has no OS/2 walk-through between its markers"
cat >>"$work/os2.sh" <<'STATE'
out=$srv/spool/plume/mailer/outbound_mail
{ echo "--- output"; (cd "$out" && LC_ALL=C ls -A)
  echo "--- left"; (cd "$srv/c/BT" && find . -type f | LC_ALL=C sort)
  echo "--- log"; tr -d '\r' <"$srv/c/LOGS/HOLDXFER.LOG" | grep 'HXF  exit status' | tail -n 1 |
    sed 's/^.*HXF  //'
  for f in "$out"/H.*; do echo "--- ${f##*/}"; tr -d '\r' <"$f"; done
  echo "--- srv $srv"; } >"$WORK/os2.state"
STATE
mkdir -p "$work/top2/examples"
cp -r "$SOURCE/examples/os2" "$work/top2/examples/os2"
os2_status=0
(cd "$work/top2" && env -i PATH="$work/root/usr/bin:/usr/bin:/bin" LC_ALL=C TERM=dumb \
  TMPDIR="$work/tmp" WORK="$work" sh -e "$work/os2.sh" >"$work/os2.out" 2>&1) || os2_status=$?
[ "$os2_status" = 0 ] || bad "README's OS/2 walk-through ended $os2_status: $(cat "$work/os2.out")"
srv=$(sed -n 's/^--- srv //p' "$work/os2.state")
sed -n '/^--- output/,/^--- log/p' "$work/os2.state" >"$work/os2.got"
printf '%s\n' '--- output' H.2.1.2.0.fidonet H.2.161.15.10.fidonet H.21.1.100.0.fsxnet \
  '--- left' ./FSXNET/00010064.PKT ./OUTBOUND/00010002.MO0 ./OUTBOUND/00010003.HUT \
  ./OUTBOUND/00010005.FLO ./OUTBOUND/0001FFFE.PKT ./OUTBOUND/00A1000F.PNT/0000000A.PKT \
  '--- log' >"$work/os2.want"
cmp -s "$work/os2.want" "$work/os2.got" ||
  bad "README's OS/2 walk-through left otherwise: $(diff "$work/os2.want" "$work/os2.got")"
sed -n '/^--- log/{n;p;}' "$work/os2.state" | grep -qx 'exit status 0' ||
  bad "the walk-through's log does not end with exit status 0: $(cat "$work/os2.state")"
# The move's -v names each list handed over, in plan order, as new.
grep -E ' -> H\..* \((new|merged|already there)\)$' "$work/os2.out" >"$work/os2.verbose" || true
printf '%s\n' 'C:\BT\FSXNET\00010064.HLO -> H.21.1.100.0.fsxnet (new)' \
  'C:\BT\OUTBOUND\00010002.HLO -> H.2.1.2.0.fidonet (new)' \
  'C:\BT\OUTBOUND\00A1000F.PNT\0000000A.HLO -> H.2.161.15.10.fidonet (new)' |
  cmp -s - "$work/os2.verbose" || bad "the walk-through's -v lines are otherwise: $(cat "$work/os2.out")"
# Each list holds its lines but the one sent already, "#" as "~", and every
# line, translated, names a file of the system carried over by its path on
# this host, under the walk-through's C: or D: disk.
sed -n '/^--- H\./,$p' "$work/os2.state" | sed '/^--- srv/d' >"$work/os2.lists"
awk '/^--- H\./ { name = $2; next } { printf "%s%s %s", sep, name, substr($0, 1, 1); sep = " " }
     END { print "" }' "$work/os2.lists" >"$work/os2.marks"
echo 'H.2.1.2.0.fidonet ^ H.2.1.2.0.fidonet ~ H.2.1.2.0.fidonet @ H.2.161.15.10.fidonet ^ H.21.1.100.0.fsxnet ^' |
  cmp -s - "$work/os2.marks" || bad "the handed-over lines are otherwise: $(cat "$work/os2.lists")"
grep -v '^--- ' "$work/os2.lists" | cut -c2- >"$work/os2.files"
while IFS= read -r file; do
  case $file in
    "$srv"/c/* | "$srv"/d/*) ;;
    *) bad "a handed-over line names no path of this host under C: or D:: $file" ;;
  esac
  [ -f "$file" ] || bad "a handed-over line names no file of the system: $file"
done <"$work/os2.files"
[ "$(wc -l <"$work/os2.files")" = 5 ] || bad "the lists hold $(wc -l <"$work/os2.files") lines"
rm -rf "$srv"

echo "package checks passed"
