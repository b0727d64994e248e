#!/bin/bash
# Compares two holdxfer binaries on random Binkley trees, byte for byte, so
# that a change inside the program can show it changed nothing a user sees.
#
#   bash tools/compare_binaries.sh [-k] [-m] OLD NEW [COUNT] [SEED]
#   bash tools/compare_binaries.sh --list [COUNT] [SEED]
#
# COUNT trees (default 60) are drawn from SEED (default 1); the same COUNT
# and SEED give the same trees. Tree 1 is always the same small case: one
# node in OUTBOUND and in OUTBOUND.002, a log with DIAGNOSTICS and no output
# directory. Each tree is made once; then each binary runs, under
# HOLDXFER_JOBS=1 and again under 8, on a fresh copy of it (cp -a) at the
# same path, so that host paths in messages are the same. OLD and NEW are
# compared for the same jobs value on: standard output, standard error and
# status of every step (a dry run first on some trees, a second run on
# others), the log with its stamps masked, the names, types, modes, link
# targets and bytes of everything written beside the Binkley tree (the
# output directory above all), and the Binkley tree, which must come out
# unchanged. A run that ends by the 60-second timeout, or changes the
# Binkley tree, fails its tree even when both binaries do it.
#
# One line per tree: PASS or FAIL, a fingerprint of the tree (the same
# seed must give the same one), what the tree holds, and after "->" the
# status of each step of OLD with one worker and the number of H. files it
# left; a failing tree is followed by the first lines of a unified diff per
# differing artefact. Then a line of the kinds of tree met, and last
# "N passed, M failed"; the status is 1 when a tree failed, 2 on bad usage.
# --list makes the trees and prints their lines without running anything.
#
# -m (or HXCMP_MOVE=1) moves: every step runs with --move (a dry run as
# --dry-run --move), and the Binkley tree each step leaves is one more
# artefact compared between OLD and NEW instead of having to stay unchanged.
#
# -k (or HXCMP_KEEP=1) keeps, for every failing tree, the tree and the
# results of both binaries, and says where (a kept tree's control file
# has @RUN@ for the directory it is copied to before a run).
# HXCMP_DIFF_LINES (default 12) sets how many diff lines an artefact shows.
# The binaries run as the caller, root included, so no flow file is
# unreadable to them. Not a CTest test: it needs two binaries.

set -u
umask 022
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../tests/e2e/random_tree.sh"

usage() {
  printf '%s\n' "usage: bash $0 [-k] [-m] OLD NEW [COUNT] [SEED]" \
    "       bash $0 --list [COUNT] [SEED]"
}

KEEP=${HXCMP_KEEP:-}
MOVE=${HXCMP_MOVE:-}
LIST=
DIFF_LINES=${HXCMP_DIFF_LINES:-12}
while [ $# -gt 0 ]; do
  case $1 in
    -k | --keep) KEEP=1; shift ;;
    -m | --move) MOVE=1; shift ;;
    -l | --list) LIST=1; shift ;;
    -h | --help) usage; exit 0 ;;
    --) shift; break ;;
    -*) usage >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ -z "$LIST" ]; then
  [ $# -ge 2 ] && [ $# -le 4 ] || { usage >&2; exit 2; }
  OLD=$1 NEW=$2
  shift 2
  for b in OLD NEW; do
    bin=${!b}
    [ -f "$bin" ] && [ -x "$bin" ] || { echo "$b: $bin is not an executable file" >&2; exit 2; }
    case $bin in /*) ;; *) printf -v "$b" '%s' "$PWD/$bin" ;; esac
  done
fi
[ $# -le 2 ] || { usage >&2; exit 2; }
COUNT=${1:-60}
SEED=${2:-1}
case $COUNT$SEED in *[!0-9]*) usage >&2; exit 2 ;; esac

W=$(mktemp -d "${TMPDIR:-/tmp}/hxcmp.XXXXXX")
RUN=$W/run # every run, of either binary, happens here
KEPT=
cleanup() {
  if [ -n "$KEPT" ]; then
    rm -rf "$RUN" "$W/tree" "$W/res" "$W"/src.* "$W"/report*
  else
    rm -rf "$W"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

STAMP_RE='+ [0-3][0-9] [A-Z][a-z][a-z] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] HXF  '
# cp -a could not copy an unreadable file, and as root it is readable.
UNREADABLE=

# tree_state DIR: names, types, modes, link targets and the bytes of every
# regular file under DIR, as one text to compare.
tree_state() {
  (cd "$1" && find . -printf '%p %y %m %l\n' | LC_ALL=C sort &&
    find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}

# The tree is made in $G with @RUN@ where the control file names a host
# path: the fingerprint then does not depend on the work directory.
G=$W/tree

# What the tree of the moment is and how it is run; set by make_tree.
DESC=         # the words on the tree's line
DRIVES=       # c for drive paths (HOLDXFER_DRIVE_C), empty for host paths
LOGREL=       # the log, relative to the run directory, or empty
CTLARG=       # the control file argument, or empty for HOLDXFER.CTL
STEPS=        # the steps: dry (holdxfer -n), run, rerun

# ctl_line TEXT: one line of the control file.
ctl_line() { printf '%s\n' "$1" >>"$G/$CTLFILE"; }

# hex_dest OUTBOUND-NAME ZONE DOMAIN: the H. name of a flow file's name.
hex_dest() {
  printf 'H.%d.%d.%d.0.%s' "$2" $((16#${1:0:4})) $((16#${1:4:4})) "$3"
}

# existing_dests OUT PRIMARY NETTHREE: files standing at destinations of the
# primary outbound's flow files before the run: lists sharing some lines
# with the source, a symbolic link and a directory.
existing_dests() {
  local out=$1 dir=$2 three=$3 names=() k f dest dom line text merges=0
  [ -d "$dir" ] || return 0
  mapfile -t names < <(find "$dir" -maxdepth 1 -type f -iname '*.hlo' -printf '%f\n' | LC_ALL=C sort)
  [ ${#names[@]} = 0 ] && return 0
  for ((k = RANDOM % 4; k > 0; k--)); do
    f=${names[RANDOM % ${#names[@]}]}
    dom=fidonet
    [ -n "$three" ] && [ "${f:0:4}" = 0003 ] && dom=netthree
    dest=$out/$(hex_dest "$f" 2 "$dom")
    [ -e "$dest" ] || [ -L "$dest" ] && continue
    text=
    # Every other line of the source, rewritten as a copy would write it,
    # with the line ends changed at random, then a line of its own.
    while IFS= read -r line || [ -n "$line" ]; do
      line=${line%$'\r'}
      [ $((RANDOM % 2)) = 0 ] && continue
      [ "${line:0:1}" = '#' ] && line="~${line:1}"
      case $((RANDOM % 2)) in 0) text+=$line$'\r\n' ;; *) text+=$line$'\n' ;; esac
    done <"$dir/$f"
    text+="C:\\FILES\\OLD$k.ZIP"
    [ $((RANDOM % 3)) = 0 ] || text+=$'\r\n'
    printf '%s' "$text" >"$dest"
    merges=$((merges + 1))
  done
  [ $merges = 0 ] || seen[merge]=1 DESC+=" merge=$merges"
  if [ $((RANDOM % 3)) = 0 ]; then
    f=${names[RANDOM % ${#names[@]}]}
    dest=$out/$(hex_dest "$f" 2 fidonet)
    if [ ! -e "$dest" ] && [ ! -L "$dest" ]; then
      printf 'kept as it is\n' >"$out/keep.txt"
      if [ $((RANDOM % 2)) = 0 ]; then ln -s keep.txt "$dest"; else ln -s gone "$dest"; fi
      seen[link at destination]=1 DESC+=" link-dest"
    fi
  fi
  if [ -z "$CLEAN" ] && [ $((RANDOM % 4)) = 0 ]; then
    f=${names[RANDOM % ${#names[@]}]}
    dest=$out/$(hex_dest "$f" 2 fidonet)
    if [ ! -e "$dest" ] && [ ! -L "$dest" ]; then
      mkdir "$dest"
      printf 'inside\n' >"$dest/file"
      seen[directory at destination]=1 DESC+=" dir-dest"
    fi
  fi
}

# fixed_tree: two sources of one destination, a log with DIAGNOSTICS and
# no output directory: what a run logs about copies it cannot write.
fixed_tree() {
  CTLFILE=HOLDXFER.CTL CTLARG= DRIVES=c LOGREL=d/HX.LOG STEPS=run
  DESC="fixed: OUTBOUND+OUTBOUND.002 collision, drive, log+diag, no-out"
  mkdir -p "$G/c/BT/OUTBOUND" "$G/c/BT/OUTBOUND.002"
  printf '#C:\\FILES\\A.ZIP\r\nC:\\FILES\\C.ARC\r\n' >"$G/c/BT/OUTBOUND/00010002.HLO"
  printf '^C:\\FILES\\B.TXT\r\n#D:\\OUT\\X.PKT\r\n' >"$G/c/BT/OUTBOUND.002/00010002.HLO"
  printf '%s\n' 'ADDRESS 2\fidonet' 'OUTPUTDRIVE D:' 'BINKLEYPATH C:\BT' 'LOGFILE D:\HX.LOG' \
    DIAGNOSTICS >"$G/HOLDXFER.CTL"
  seen[no output directory]=1
}

# make_tree N: tree N of the seed in $G. The tree's number picks the big
# switches, so that every kind turns up among a few dozen trees; RANDOM,
# seeded from the seed and the number, picks the rest.
make_tree() {
  local i=$1 size=25 bt bin host out outrel primary three= domain= aka dirs j k t
  rm -rf "$G"
  mkdir -p "$G/c" "$G/d"
  CLEAN=
  if [ "$i" = 1 ]; then
    fixed_tree
    return
  fi
  RANDOM=$((SEED * 1000 + i))
  DESC=
  [ $((i % 5)) = 3 ] && CLEAN=1 DESC+=" clean"
  [ $((i % 10)) = 0 ] && size=150 DESC+=" big"
  STEPS=run
  [ $((i % 5)) = 2 ] && STEPS="dry run" DESC+=" dry-run" seen[dry run]=1
  [ $((i % 6)) = 1 ] && STEPS+=" rerun" DESC+=" rerun" seen[second run]=1
  CTLFILE=HOLDXFER.CTL CTLARG=
  if [ $((RANDOM % 3)) = 0 ]; then
    mkdir "$G/ctl"
    CTLFILE=ctl/xfer.ctl CTLARG=ctl/xfer.ctl DESC+=" ctl-arg"
  fi

  # Drive paths on two trees in three, with the Binkley root's letter case
  # drawn; host paths (and no drive C:) on the rest.
  bt=bt
  [ $((RANDOM % 2)) = 0 ] && bt=BT
  if [ $((i % 3)) = 0 ]; then
    DRIVES= host=1 bin="@RUN@/c/$bt" DESC+=" host" seen[host paths]=1
  else
    DRIVES=c host= bin='C:\BT' DESC+=" drive" seen[drive paths]=1
  fi
  outrel=d/plume/mailer/outbound_mail
  [ $((i % 5)) = 4 ] && outrel=d/FIDO/plume/mailer/outbound_mail
  out=$G/$outrel
  mkdir -p "$out"

  ctl_line "; tree $i of seed $SEED"
  ctl_line 'ADDRESS 2\fidonet'
  # The further entries, each on half the trees, in an order drawn.
  aka=('3\z3' '10\othernet' '11\othernet' '162\zone162' '2:3\netthree' '1:105\altnet')
  for ((k = ${#aka[@]} - 1; k > 0; k--)); do
    j=$((RANDOM % (k + 1)))
    t=${aka[k]} aka[k]=${aka[j]} aka[j]=$t
  done
  for k in "${aka[@]}"; do
    [ $((RANDOM % 2)) = 0 ] && continue
    ctl_line "AKA $k"
    case $k in *netthree) three=1 ;; *othernet) domain=1 ;; esac
  done
  if [ "$outrel" = d/plume/mailer/outbound_mail ]; then ctl_line 'OUTPUTDRIVE D:'; else ctl_line 'OUTPUTDRIVE D:\FIDO'; fi
  ctl_line "BINKLEYPATH $bin"
  # A log on three trees in four, with DIAGNOSTICS on the even ones.
  LOGREL=
  [ $((i % 4)) = 3 ] || LOGREL=d/hx.log
  if [ -n "$LOGREL" ]; then
    if [ -n "$host" ]; then ctl_line "LOGFILE @RUN@/$LOGREL"; else ctl_line 'LOGFILE D:\hx.log'; fi
    if [ $((i % 2)) = 0 ]; then
      ctl_line DIAGNOSTICS
      DESC+=" log+diag" seen[DIAGNOSTICS]=1
    else
      DESC+=" log" seen[log]=1
    fi
    [ $((RANDOM % 4)) = 0 ] && printf 'an earlier run\r\n' >"$G/$LOGREL"
  fi
  # Now and then a control file the run refuses, for the help text.
  if [ $((i % 20)) = 17 ]; then
    case $((RANDOM % 3)) in
      0) ctl_line 'AKA 3:x\z3' ;;
      1) ctl_line 'LOGFILE E:\hx.log' ;;
      *) ctl_line 'BINKLEYPATH' ;;
    esac
    seen[control file fault]=1 DESC+=" ctl-fault"
  fi

  # The primary outbound in either case, so that OUTBOUND and OUTBOUND.002
  # (or outbound and OUTBOUND.002) meet.
  primary=outbound
  [ $((RANDOM % 2)) = 0 ] && primary=OUTBOUND
  dirs=("$primary" outbound.002 OUTBOUND.002 outbound.003 outbound.0A2 outbound.1000 othernet
    othernet.003 othernet.00b OUTBOUND.OLD)
  # One of the two spellings of zone 2's outbound, whichever is drawn.
  if [ $((RANDOM % 2)) = 0 ]; then unset 'dirs[1]'; else unset 'dirs[2]'; fi
  mkdir -p "$G/c/$bt"
  random_outbounds "$G/c/$bt" "$size" "${dirs[@]}"
  [ -d "$G/c/$bt/outbound.0A2" ] && seen[zone 0A2]=1 DESC+=" 0A2"
  [ -n "$(find "$G/c/$bt" -iname '*x.hlo' -print -quit)" ] && seen[x name]=1
  [ -n "$domain" ] && [ -n "$(find "$G/c/$bt" -maxdepth 1 -name 'othernet*')" ] &&
    seen[domain outbound]=1 DESC+=" domain"
  [ -z "$CLEAN" ] && [ $((RANDOM % 10)) = 0 ] && printf 'in the root\n' >"$G/c/$bt/00010001.hlo" &&
    DESC+=" root-hlo"

  if [ $((i % 7)) = 3 ]; then
    # Only the output directory is missing: its parent is still there.
    rm -r "$out"
    seen[no output directory]=1 DESC+=" no-out"
  else
    existing_dests "$out" "$G/c/$bt/$primary" "$three"
    [ $((RANDOM % 4)) = 0 ] && printf 'half' >"$out/.hxf.1.2.tmp" && DESC+=" stale-tmp"
    [ $((RANDOM % 6)) = 0 ] && printf 'not ours' >"$out/.hxf.x.tmp"
  fi
  return 0
}

fingerprint() { tree_state "$G" | sha256sum | cut -c1-12; }

# run_tree BIN JOBS RESULTS: the steps of the tree on a fresh copy of it,
# each step's results under RESULTS/STEP.
run_tree() {
  local bin=$1 jobs=$2 res=$3 step args envs r
  rm -rf "$RUN"
  cp -a "$G" "$RUN"
  sed -i "s|@RUN@|$RUN|g" "$RUN/$CTLFILE"
  envs=(PATH=/usr/bin:/bin LC_ALL=C TZ=UTC TERM=dumb HOLDXFER_JOBS="$jobs" HOLDXFER_DRIVE_D="$RUN/d")
  [ -n "$DRIVES" ] && envs+=(HOLDXFER_DRIVE_C="$RUN/c")
  for step in $STEPS; do
    args=()
    [ "$step" = dry ] && args=(-n)
    [ -n "$MOVE" ] && args+=(-m)
    [ -n "$CTLARG" ] && args+=("$CTLARG")
    r=$res/$step
    mkdir -p "$r/files"
    (cd "$RUN" && exec env -i "${envs[@]}" timeout 60 "$bin" "${args[@]}" \
      </dev/null >"$r/stdout" 2>"$r/stderr")
    echo $? >"$r/status"
    if [ -n "$LOGREL" ] && [ -f "$RUN/$LOGREL" ]; then
      sed "s/^$STAMP_RE/<S>/" "$RUN/$LOGREL" >"$r/log"
    fi
    (cd "$RUN" && find . -path ./c -prune -o -printf '%p %y %m %l\n' | LC_ALL=C sort) >"$r/listing"
    (cd "$RUN" && find . -mindepth 1 -maxdepth 1 ! -name c -exec cp -a {} "$r/files/" \;)
    [ -n "$LOGREL" ] && rm -f "$r/files/$LOGREL"
    if [ -n "$MOVE" ]; then
      tree_state "$RUN/c" >"$r/binkley-tree"
    else
      tree_state "$RUN/c" >"$W/src.after"
      diff "$W/src.before" "$W/src.after" >"$r/source-changes"
    fi
  done
}

# show_diff A B NAME: the first lines of the unified diff of two artefacts,
# one maybe missing, with carriage returns shown as ^M.
show_diff() {
  local a=$1 b=$2 note=
  [ -e "$a" ] || a=/dev/null note=' (only NEW has it)'
  [ -e "$b" ] || b=/dev/null note=' (only OLD has it)'
  printf '    %s:%s\n' "$3" "$note"
  diff -u --label "OLD/$3" --label "NEW/$3" "$a" "$b" | head -n "$DIFF_LINES" | cat -v |
    sed 's/^/      /'
}

# compare_results OLD-RESULTS NEW-RESULTS: every artefact that differs,
# then every run that hung or changed the Binkley tree.
compare_results() {
  local rel res who step
  while IFS= read -r rel; do
    cmp -s "$1/$rel" "$2/$rel" 2>/dev/null || show_diff "$1/$rel" "$2/$rel" "${rel#./}"
  done < <( (cd "$1" && find . -type f && cd "$2" && find . -type f) | LC_ALL=C sort -u)
  for res in "$1" "$2"; do
    who=OLD
    [ "$res" = "$2" ] && who=NEW
    for step in $STEPS; do
      [ "$(cat "$res/$step/status")" = 124 ] &&
        printf '    %s: %s did not end within 60 s\n' "$step" "$who"
      if [ -s "$res/$step/source-changes" ]; then
        printf '    %s: %s changed the Binkley tree\n' "$step" "$who"
        head -n "$DIFF_LINES" "$res/$step/source-changes" | sed 's/^/      /'
      fi
    done
  done
}

# check_tree: both binaries under both jobs values; the findings go to
# $W/report, and the status is 1 when the tree fails.
check_tree() {
  local jobs step bad=0
  tree_state "$G/c" >"$W/src.before"
  rm -rf "$W/res"
  for jobs in 1 8; do
    run_tree "$OLD" "$jobs" "$W/res/old.$jobs"
    run_tree "$NEW" "$jobs" "$W/res/new.$jobs"
    compare_results "$W/res/old.$jobs" "$W/res/new.$jobs" >"$W/report.$jobs"
  done
  grep -qs 'also maps' "$W/res/old.1/run/stdout" "$W/res/old.1/run/log" &&
    seen[collision]=1 DESC+=" collision"
  DESC+=" ->"
  for step in $STEPS; do
    DESC+=" $step $(cat "$W/res/old.1/$step/status")"
  done
  DESC+=", $(grep -c '/H\.[^ ]* f ' "$W/res/old.1/run/listing") H. files"
  # The workers rarely matter to a difference: say so rather than repeat it.
  : >"$W/report"
  if [ -s "$W/report.1" ]; then
    bad=1
    { echo '  HOLDXFER_JOBS=1:'; cat "$W/report.1"; } >>"$W/report"
  fi
  if cmp -s "$W/report.1" "$W/report.8"; then
    [ $bad = 0 ] || echo '  HOLDXFER_JOBS=8: the same differences' >>"$W/report"
  else
    bad=1
    { echo '  HOLDXFER_JOBS=8:'; cat "$W/report.8"; } >>"$W/report"
  fi
  return $bad
}

passed=0 failed=0
for ((i = 1; i <= COUNT; i++)); do
  make_tree "$i"
  fp=$(fingerprint)
  seed_text=$((SEED * 1000 + i))
  [ "$i" = 1 ] && seed_text=fixed
  if [ -n "$LIST" ]; then
    printf 'tree %d (%s) %s:%s\n' "$i" "$seed_text" "$fp" "$DESC"
    continue
  fi
  if check_tree; then
    passed=$((passed + 1))
    printf 'PASS tree %d (%s) %s:%s\n' "$i" "$seed_text" "$fp" "$DESC"
  else
    failed=$((failed + 1))
    printf 'FAIL tree %d (%s) %s:%s\n' "$i" "$seed_text" "$fp" "$DESC"
    cat "$W/report"
    if [ -n "$KEEP" ]; then
      mkdir -p "$W/failed/tree-$i"
      mv "$G" "$W/failed/tree-$i/tree"
      mv "$W/res" "$W/failed/tree-$i/results"
      KEPT=1
    fi
  fi
done
[ -n "$LIST" ] && exit 0
# What the trees held together, so that a change of the generator that
# loses a kind of tree shows.
echo "covered: $(printf '%s\n' "${!seen[@]}" | LC_ALL=C sort | paste -sd, | sed 's/,/, /g')"
missing=
for kind in collision 'x name' point 'domain outbound' 'zone 0A2' merge 'link at destination' \
  'directory at destination' 'no output directory' DIAGNOSTICS log 'dry run' 'second run' \
  'host paths' 'drive paths' 'control file fault' busy left fifo unopenable; do
  [ -n "${seen[$kind]:-}" ] || missing+=" $kind,"
done
[ "$COUNT" -lt 30 ] || [ -z "$missing" ] || echo "not covered:${missing%,}"
[ -z "$KEPT" ] || echo "failing trees kept: $W/failed/tree-N/{tree,results}"
printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" = 0 ]
