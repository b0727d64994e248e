# What ships: the install tree, the Debian package (lintian-clean), the
# manual page, the schedule's units (as systemd reads them) and cron line,
# and README.md's sample run, which must print what README shows.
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

# check_man FILE.gz DOCDIR: clean to groff, every placeholder filled in, and
# FILES names the sample control file under DOCDIR.
check_man() {
  man_page "$1" >"$work/page"
  warnings=$(groff -man -ww -z "$work/page" 2>&1) || bad "groff failed on $1: $warnings"
  [ -z "$warnings" ] || bad "groff warns on $1: $warnings"
  ! grep -n '@[A-Z_]*@' "$work/page" || bad "$1 keeps a placeholder"
  grep -qx "\\.I $2/HOLDXFER.CTL.sample" "$work/page" ||
    bad "$1 does not name $2/HOLDXFER.CTL.sample"
}

# cmake --install: the manual page follows the prefix it is installed to.
cmake --install "$BUILD" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
  bad "cmake --install failed: $(cat "$work/install.log")"
doc=share/doc/holdxfer
units="holdxfer.service holdxfer.timer holdxfer.path"
shipped_docs="HOLDXFER.CTL.sample copyright changelog.gz $units holdxfer.cron"
for f in bin/holdxfer share/man/man1/holdxfer.1.gz; do
  [ -f "$work/prefix/$f" ] || bad "cmake --install did not install $f"
done
for f in $shipped_docs; do
  [ -f "$work/prefix/$doc/$f" ] || bad "cmake --install did not install $doc/$f"
done
check_man "$work/prefix/share/man/man1/holdxfer.1.gz" "$work/prefix/$doc"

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
for f in usr/bin/holdxfer usr/share/man/man1/holdxfer.1.gz; do
  [ -f "$work/root/$f" ] || bad "the package lacks $f"
done
for f in $shipped_docs; do
  [ -f "$work/root/usr/$doc/$f" ] || bad "the package lacks usr/$doc/$f"
done
check_man "$work/root/usr/share/man/man1/holdxfer.1.gz" /usr/$doc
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
# the cron line start that binary, as a quiet move.
# verify_units INSTALLED PREFIX
verify_units() {
  local installed=$1 prefix=$2 sysroot=$work/sysroot$2 dir
  mkdir -p "$sysroot/etc/systemd/system" "$sysroot$prefix/bin" "$sysroot/lib/systemd"
  cp "$installed$prefix/bin/holdxfer" "$sysroot$prefix/bin/holdxfer"
  for u in $units; do cp "$installed$prefix/$doc/$u" "$sysroot/etc/systemd/system/$u"; done
  for dir in /lib/systemd/system /usr/lib/systemd/system ''; do
    [ -n "$dir" ] || bad "systemd's own units (sysinit.target) are not installed here"
    if [ -f "$dir/sysinit.target" ]; then cp -r "$dir" "$sysroot/lib/systemd/system"; break; fi
  done
  verify_status=0
  # shellcheck disable=SC2086
  verify=$(cd "$sysroot" && MANPATH="$installed$prefix/share/man" \
    systemd-analyze verify --root="$sysroot" $units 2>&1) || verify_status=$?
  [ -z "$verify" ] && [ "$verify_status" = 0 ] ||
    bad "systemd-analyze verify of the $prefix units (status $verify_status) says: $verify"
  exec_start=$(sed -n 's/^ExecStart=//p' "$installed$prefix/$doc/holdxfer.service")
  [ "$exec_start" = "$prefix/bin/holdxfer --move -q /etc/holdxfer/holdxfer.ctl" ] ||
    bad "the $prefix holdxfer.service runs '$exec_start'"
  cron_cmd=$(awk '/^[^#]/ && NF >= 7 { $1 = $2 = $3 = $4 = $5 = $6 = ""; sub(/^ +/, ""); print }' \
    "$installed$prefix/$doc/holdxfer.cron")
  [ "$cron_cmd" = "$prefix/bin/holdxfer --move -q /etc/holdxfer/holdxfer.ctl >/dev/null" ] ||
    bad "the $prefix holdxfer.cron runs '$cron_cmd'"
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

echo "package checks passed"
