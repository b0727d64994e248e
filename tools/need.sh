#!/bin/sh
# The Debian packages HOLDXFER is built and tested with, in one list, and
# the check that they are installed:
#
#   sh tools/need.sh demo   to build the program and run the demo
#   sh tools/need.sh test   and to run every test
#   sh tools/need.sh ci     and to build and run the fuzz targets
#
# Each level needs what the levels above it need. When something is missing
# and this runs as root, it prints and runs apt-get update and apt-get
# install; otherwise it stops with status 1 and prints the lines to run.
set -eu

level=${1:-}
case $level in
  demo) levels=demo ;;
  test) levels="demo test" ;;
  ci) levels="demo test ci" ;;
  *)
    echo "usage: sh tools/need.sh demo|test|ci" >&2
    exit 2
    ;;
esac

# One line a need: level, package, and what shows it is installed (a
# command, or an absolute path that may hold shell wildcards), then why.
needs() {
  cat <<'EOF'
demo cmake              cmake           configures the build
demo g++                g++             compiles it
demo make               make            runs the build CMake writes
test libgtest-dev       /usr/include/gtest/gtest.h    unit tests
test util-linux         setpriv         runs end-to-end cases as another user
test util-linux         taskset         pins a run to chosen processors
test util-linux         flock           holds the output directory's lock
test bsdutils           script          runs cases on a pseudo-terminal
test coreutils          timeout         bounds cases that could hang
test strace             strace          injects system-call failures
test python3-minimal    python3         makes a Unix socket for the socket cases
test e2fsprogs          mkfs.ext4       makes the durability test's image
test e2fsprogs          e2fsck          checks that image
test mount              losetup         mounts that image
test groff-base         groff           checks the manual page
test dpkg-dev           dpkg-shlibdeps  gives the package its Depends
test file               file            lets CPack find the package's libraries
test lintian            lintian         checks the package
test systemd            systemd-analyze checks the package's systemd units
test man-db             man             finds the manual page those units name
ci   clang              clang++         builds the fuzz targets
ci   libclang-rt-14-dev /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a    libFuzzer
EOF
}

# present PROBE: whether the command or file is there. Commands under sbin
# count even when the caller's PATH (an ordinary user's) leaves sbin out.
present() {
  case $1 in
    /*)
      # shellcheck disable=SC2086
      set -- $1
      [ -e "$1" ]
      ;;
    *) PATH=$PATH:/usr/sbin:/sbin command -v "$1" >/dev/null 2>&1 ;;
  esac
}

# missing: the packages of the chosen levels whose probe fails, each once.
missing() {
  needs | while read -r lv pkg probe why; do
    case " $levels " in *" $lv "*) ;; *) continue ;; esac
    present "$probe" || echo "$pkg"
  done | awk '!seen[$0]++' | tr '\n' ' ' | sed 's/ $//'
}

# missing_tools: what each failing probe looks for, with its package when
# the names differ, for messages.
missing_tools() {
  needs | while read -r lv pkg probe why; do
    case " $levels " in *" $lv "*) ;; *) continue ;; esac
    present "$probe" && continue
    tool=${probe##*/}
    if [ "$tool" = "$pkg" ]; then echo "$tool"; else echo "$tool ($pkg)"; fi
  done | paste -sd ',' | sed 's/,/, /g'
}

pkgs=$(missing)
[ -z "$pkgs" ] && exit 0

update="apt-get update -q"
install="apt-get install -y -q --no-install-recommends $pkgs"
if [ "$(id -u)" != 0 ]; then
  echo "tools/need.sh: not installed: $(missing_tools); as root, run:" >&2
  echo "    $update" >&2
  echo "    $install" >&2
  exit 1
fi
if ! command -v apt-get >/dev/null 2>&1; then
  echo "tools/need.sh: not installed: $(missing_tools); there is no apt-get here to install them" >&2
  exit 1
fi

# The commands are shown as they are run, so that what changed on the
# machine can be read back and undone.
echo "tools/need.sh: not installed: $(missing_tools)"
export DEBIAN_FRONTEND=noninteractive
for command in "$update" "$install"; do
  echo "tools/need.sh: running: $command"
  # shellcheck disable=SC2086
  if ! $command; then
    echo "tools/need.sh: $command failed" >&2
    exit 1
  fi
done
left=$(missing)
if [ -n "$left" ]; then
  echo "tools/need.sh: still not installed: $(missing_tools)" >&2
  exit 1
fi
