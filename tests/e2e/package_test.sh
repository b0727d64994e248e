# Install tree, Debian package and manual page: the package's binary
# converts the demo tree, and the manual page is clean.
set -eu
SOURCE=${1:?usage: $0 source-dir build-dir}
BUILD=${2:?}
work=$(mktemp -d "${TMPDIR:-/tmp}/hxpkg.XXXXXX")
trap 'rm -rf "$work"' EXIT
bad() { printf 'FAIL: %s\n' "$*"; exit 1; }

warnings=$(groff -man -ww -z "$SOURCE/man/holdxfer.1" 2>&1)
[ -z "$warnings" ] || bad "groff warns: $warnings"

cmake --install "$BUILD" --prefix "$work/prefix" >/dev/null
for f in bin/holdxfer share/man/man1/holdxfer.1 share/doc/holdxfer/HOLDXFER.CTL.sample; do
  [ -f "$work/prefix/$f" ] || bad "cmake --install did not install $f"
done

(cd "$BUILD" && cpack -G DEB -B "$work/pkg" >/dev/null) || bad "cpack failed"
deb=$(ls "$work"/pkg/holdxfer_1.01_*.deb) || bad "no package"
dpkg-deb -f "$deb" Package Version Depends >"$work/fields"
grep -qx 'Package: holdxfer' "$work/fields" || bad "package name"
grep -qx 'Version: 1.01' "$work/fields" || bad "package version"
grep -q '^Depends: .*libc6' "$work/fields" || bad "no computed dependencies"
dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/holdxfer usr/share/man/man1/holdxfer.1 usr/share/doc/holdxfer/HOLDXFER.CTL.sample; do
  [ -f "$work/root/$f" ] || bad "the package lacks $f"
done

cp -r "$SOURCE/examples/demo" "$work/demo"
mkdir -p "$work/out/plume/mailer/outbound_mail"
(cd "$work/demo" && HOLDXFER_DRIVE_C="$work/demo" HOLDXFER_DRIVE_D="$work/out" \
  "$work/root/usr/bin/holdxfer" >"$work/stdout") || bad "the packaged binary failed"
got=$(cd "$work/out/plume/mailer/outbound_mail" && ls | paste -sd ' ')
[ "$got" = "H.1.105.12.0.altnet H.2.1.2.0.fidonet H.2.161.15.10.fidonet H.3.5.1.0.fidonet" ] ||
  bad "the demo gave: $got"
echo "package checks passed"
