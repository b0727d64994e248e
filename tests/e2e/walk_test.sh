# What the walk cannot hand over is reported, and the status says so: a
# directory that cannot be listed, a root that names an outbound, a busy
# node, a flow file that is no regular file, mail left behind. Each tree is
# run four ways: without a log, with a log, with DIAGNOSTICS, and as a dry
# run; every message is checked where it must appear and nowhere else.
. "$(dirname "$0")/lib.sh"

# walk_case NAME STATUS OUTPUTS [DRY-STATUS]: builds the tree with the
# function `tree` (which returns non-zero, having said why, to skip the
# case) under the control file $CTL, and checks each way of running it; the
# dry run ends with the run's status unless DRY-STATUS says otherwise. The
# messages come on standard input in walk order, one a line, each after a
# kind:
#   E  an error of the walk: standard error and the log, a dry run included
#   R  an error of a copy: standard error and the log, not in a dry run
#   F  an error of a copy that the dry run foresees: as R, and the dry run
#      prints it on standard error in its place
#   D  an error only the dry run gives: standard error
#   W  a warning: standard output and the log, or the log alone with
#      DIAGNOSTICS; a dry run prints it on standard output
#   H  the warning that names a .hut or .req file: the log with
#      DIAGNOSTICS, and the dry run's standard output
#   C  the warning that counts them: standard output and the log of a run
#      without DIAGNOSTICS
#   O  the dry run's line after its count
#   P  a line of the dry run's plan
#   L  the log's line of a list handed over, without DIAGNOSTICS only
#   Z  the dry run's line naming an outbound's zone, before its first P
#   +  the detail line of the error before it, which goes where that goes;
#      @T@ stands for the case's directory
walk_case() {
  local name=$1 want=$2 outputs=$3 dry_want=${4:-$2} mode line kind
  local msgs=() kinds=()
  while IFS= read -r line; do
    kind=${line%% *}
    [ "$kind" = + ] && kind=${kinds[${#kinds[@]} - 1]}
    kinds+=("$kind")
    msgs+=("${line#* }")
  done
  for mode in plain log diag dry; do
    case_begin "$name ($mode)"
    case $mode in
      plain) ctl "$CTL" ;;
      log) ctl "${CTL}LOGFILE D:\\\\HX.LOG\n" ;;
      *) ctl "${CTL}LOGFILE D:\\\\HX.LOG\nDIAGNOSTICS\n" ;;
    esac
    tree || { unset -f diag_check; return 0; }
    src_mark
    tree_state "$T/d" >"$T/d.before"
    if [ $mode = dry ]; then
      hx --dry-run
      want_status "$dry_want"
    else
      hx
      want_status "$want"
    fi
    want_src_same
    { banner
      for i in "${!msgs[@]}"; do
        case "$mode:${kinds[$i]}" in
          plain:[WC] | log:[WC] | dry:[WPZH]) printf '%s\n' "${msgs[$i]//@T@/$T}" ;;
        esac
      done
      if [ $mode = dry ]; then
        printf '%d hold flow files to copy\n' "$(printf '%s\n' "${kinds[@]}" | grep -c '^P$')"
        for i in "${!msgs[@]}"; do
          [ "${kinds[$i]}" = O ] && printf '%s\n' "${msgs[$i]}"
        done
      else
        completion
      fi; } | want_stdout
    { for i in "${!msgs[@]}"; do
        case "$mode:${kinds[$i]}" in
          dry:[EFD] | plain:[ERF] | log:[ERF] | diag:[ERF]) printf '%s\n' "${msgs[$i]//@T@/$T}" ;;
        esac
      done
      case $([ $mode = dry ] && echo "$dry_want" || echo "$want") in
        5) printf 'Unable to read the input files.\n' ;;
        6) printf 'Unable to write the output files.\n' ;;
        75) printf 'Some nodes are busy; run again later.\n' ;;
      esac; } | want_stderr
    case $mode in
      dry)
        want_no_file d/HX.LOG
        tree_state "$T/d" >"$T/d.after"
        cmp -s "$T/d.before" "$T/d.after" || fail "the dry run changed drive D:"
        ;;
      plain)
        want_outputs $outputs
        ;;
      log)
        want_outputs $outputs
        { log_header
          for i in "${!msgs[@]}"; do
            case "${kinds[$i]}" in [ERFWCL]) printf '<S>%s\r\n' "${msgs[$i]//@T@/$T}" ;; esac
          done
          log_footer; } | want_log d/HX.LOG
        ;;
      diag)
        want_outputs $outputs
        # The walk's other lines aside, the messages in walk order.
        sed "s/^$STAMP_RE/<S>/" "$T/d/HX.LOG" |
          grep -E '^<S>(Error |WARNING: |Node busy|BINKLEYPATH |  )' >"$T/messages"
        for i in "${!msgs[@]}"; do
          case "${kinds[$i]}" in [ERFWH]) printf '<S>%s\r\n' "${msgs[$i]//@T@/$T}" ;; esac
        done | compare messages "$T/messages"
        head -3 "$T/d/HX.LOG" | sed "s/^$STAMP_RE/<S>/" >"$T/log.head"
        log_header | compare header "$T/log.head"
        tail -n 5 "$T/d/HX.LOG" | sed "s/^$STAMP_RE/<S>/" >"$T/log.tail"
        log_footer | compare footer "$T/log.tail"
        declare -F diag_check >/dev/null && diag_check
        ;;
    esac
  done
  unset -f diag_check
}

CTL=$BASIC_CTL
needs_root() {
  is_root && return 0
  echo "skipped ($1): needs root to run the binary as nobody"
  return 1
}

tree() {
  needs_root "an outbound that cannot be listed" || return 1
  put c/bt/outbound/00010001.hlo 'a\n'
  put c/bt/outbound.003/00010002.hlo 'b\n'
  chmod 000 "$T/c/bt/outbound"
  as_nobody
}
CTL="${BASIC_CTL}AKA 3\\\\z3\n"
walk_case "an outbound that cannot be listed is reported, the rest is copied" 5 H.3.1.2.0.z3 <<'EOF'
E Error reading C:\BT\outbound
+   @T@/c/bt/outbound: Permission denied
Z C:\BT\outbound.003 is zone 3 (its extension)
P C:\BT\outbound.003\00010002.hlo -> H.3.1.2.0.z3
L C:\BT\outbound.003\00010002.hlo -> H.3.1.2.0.z3 (new)
EOF
CTL=$BASIC_CTL

tree() {
  needs_root "a point directory that cannot be listed" || return 1
  put c/bt/outbound/00010001.hlo 'secret\n'
  put c/bt/outbound/00010002.pnt/00000001.hlo 'a\n'
  put c/bt/outbound/00010003.hlo 'b\n'
  chmod 000 "$T/c/bt/outbound/00010001.hlo" "$T/c/bt/outbound/00010002.pnt"
  as_nobody
}
walk_case "a point directory and a flow file that cannot be read" 5 H.2.1.3.0.fidonet <<'EOF'
R Error opening C:\BT\outbound\00010001.hlo for reading
+   @T@/c/bt/outbound/00010001.hlo: Permission denied
Z C:\BT\outbound is zone 2 (the first ADDRESS)
P C:\BT\outbound\00010001.hlo -> H.2.1.1.0.fidonet
E Error reading C:\BT\outbound\00010002.pnt
+   @T@/c/bt/outbound/00010002.pnt: Permission denied
P C:\BT\outbound\00010003.hlo -> H.2.1.3.0.fidonet
L C:\BT\outbound\00010003.hlo -> H.2.1.3.0.fidonet (new)
EOF

# An I/O error while a directory is read, made by a tracer that fails the
# listing calls on those directories alone.
tree() {
  if ! command -v strace >/dev/null 2>&1; then
    echo "skipped (a listing that fails part way): strace is not installed"
    return 1
  fi
  put c/bt/outbound/00010001.hlo 'a\n'
  put c/bt/outbound.003/00010002.hlo 'b\n'
  put c/bt/outbound.003/00010003.pnt/00000001.hlo 'c\n'
  put c/bt/outbound.003/00010004.hlo 'd\n'
  PREFIX=(strace -f -qq -o /dev/null -P "$T/c/bt/outbound" -P "$T/c/bt/outbound.003/00010003.pnt"
    -e trace=getdents64 -e inject=getdents64:error=EIO)
  # LeakSanitizer cannot work under a tracer.
  [ -n "$SANITIZED" ] && EXTRA_ENV=(ASAN_OPTIONS=detect_leaks=0)
  return 0
}
CTL="${BASIC_CTL}AKA 3\\\\z3\n"
walk_case "a listing that fails part way is an error, the walk goes on" 5 \
  'H.3.1.2.0.z3 H.3.1.4.0.z3' <<'EOF'
E Error reading C:\BT\outbound
+   @T@/c/bt/outbound: Input/output error
Z C:\BT\outbound.003 is zone 3 (its extension)
P C:\BT\outbound.003\00010002.hlo -> H.3.1.2.0.z3
L C:\BT\outbound.003\00010002.hlo -> H.3.1.2.0.z3 (new)
E Error reading C:\BT\outbound.003\00010003.pnt
+   @T@/c/bt/outbound.003/00010003.pnt: Input/output error
P C:\BT\outbound.003\00010004.hlo -> H.3.1.4.0.z3
L C:\BT\outbound.003\00010004.hlo -> H.3.1.4.0.z3 (new)
EOF
CTL=$BASIC_CTL

tree() { :; }
walk_case "a Binkley root that does not exist" 5 '' <<'EOF'
E Error reading C:\BT
+   @T@/c/BT: No such file or directory
EOF

tree() { put c/bt 'not a directory\n'; }
walk_case "a file where the Binkley root should be" 5 '' <<'EOF'
E Error reading C:\BT
+   @T@/c/bt: Not a directory
EOF

tree() {
  put c/bt/outbound/00010001.hlo 'a\n'
  put c/bt/outbound/00010002.HLO 'b\n'
  put c/bt/outbound/00010003.pnt/00000001.hlo 'c\n'
  put c/bt/outbound/Sub/00010005.hlo 'd\n'
  put c/bt/outbound/Sub/00010006.hut 'packet\n'
}
CTL='ADDRESS 2\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH c:\\bt\\Outbound\n'
# Sub, named after no domain, is not handed over from either.
walk_case "hold files in the root: BINKLEYPATH names an outbound, said once" 5 '' <<'EOF'
E BINKLEYPATH c:\bt\Outbound is itself an outbound directory; name the directory above it
W WARNING: c:\bt\Outbound\Sub is not handed over: its domain is not known; name it in an AKA line
H WARNING: c:\bt\Outbound\Sub\00010006.hut is not handed over
C WARNING: 1 hold netmail packets (.HUT) are not handed over; a dry run lists them
EOF
CTL=$BASIC_CTL

tree() {
  put c/bt/outbound/00010001.bsy '2345\n'
  put c/bt/outbound/00010001.hlo 'a\n'
  put c/bt/outbound/00010002.CSY ''
  put c/bt/outbound/00010002.HLO 'b\n'
  put c/bt/outbound/00010003.Bsy '2345\n'
  put c/bt/outbound/00010003.hlo 'c\n'
  put c/bt/outbound/00010004.hlo 'd\n'
  put c/bt/outbound/00010005.bsy '2345\n'
  put c/bt/outbound/00010005.pnt/00000001.hlo 'e\n'
  put c/bt/outbound/00010006.pnt/00000002.bsy '2345\n'
  put c/bt/outbound/00010006.pnt/00000002.hlo 'f\n'
  put c/bt/outbound/00010006.pnt/00000003.hlo 'g\n'
  put c/bt/outbound/00010007.bsy '2345\n'
  put c/bt/outbound/00010007x.hlo 'i\n'
  put c/bt/outbound/00010008.hlo 'j\n'
  put c/bt/outbound/00010008x.bsy '2345\n'
  put c/bt/outbound.003/00010004.bsy '2345\n'
  put c/bt/outbound.005/00010001.BSY '2345\n'
  put c/bt/outbound.005/00010001.hlo 'h\n'
  # The details show each node's first flag in listing order and its time
  # to the minute, in the zone the run is made in.
  touch -d @1772874359 "$T/c/bt/outbound/00010001.bsy"
  touch -d @1772877600 "$T/c/bt/outbound/00010002.CSY"
  touch -d @946684800 "$T/c/bt/outbound/00010003.Bsy"
  touch -d @1772874300 "$T/c/bt/outbound/00010006.pnt/00000002.bsy" \
    "$T/c/bt/outbound/00010007.bsy" "$T/c/bt/outbound.005/00010001.BSY"
}
diag_check() {
  sed "s/^$STAMP_RE//" "$T/d/HX.LOG" | grep '^found \.' >"$T/found"
  printf '%s\r\n' 'found .HLO for net = 1, node = 4' \
    'found .PNT for net = 1, node = 5' \
    'found .HLO for net = 1, node = 5, point = 1' \
    'found .PNT for net = 1, node = 6' \
    'found .HLO for net = 1, node = 6, point = 3' \
    'found .HLO for net = 1, node = 8' | compare found "$T/found"
  sed "s/^$STAMP_RE//" "$T/d/HX.LOG" | grep -E 'copy HLO file|^containing' >"$T/copied"
  printf '%s\r\n' 'fidonet#2:1/4.0 ... copy HLO file' 'containing d' \
    'fidonet#2:1/5.1 ... copy HLO file' 'containing e' \
    'fidonet#2:1/6.3 ... copy HLO file' 'containing g' \
    'fidonet#2:1/8.0 ... copy HLO file' 'containing j' | compare copied "$T/copied"
}
walk_case "a busy node's flow file is kept back, a busy point's too, not the node's points" 75 \
  'H.2.1.4.0.fidonet H.2.1.5.1.fidonet H.2.1.6.3.fidonet H.2.1.8.0.fidonet' <<'EOF'
E Node busy, not copied: C:\BT\outbound\00010001.hlo
+   @T@/c/bt/outbound/00010001.bsy: busy since 2026-03-07 09:05
E Node busy, not copied: C:\BT\outbound\00010002.HLO
+   @T@/c/bt/outbound/00010002.CSY: busy since 2026-03-07 10:00
E Node busy, not copied: C:\BT\outbound\00010003.hlo
+   @T@/c/bt/outbound/00010003.Bsy: busy since 2000-01-01 00:00
Z C:\BT\outbound is zone 2 (the first ADDRESS)
P C:\BT\outbound\00010004.hlo -> H.2.1.4.0.fidonet
L C:\BT\outbound\00010004.hlo -> H.2.1.4.0.fidonet (new)
P C:\BT\outbound\00010005.pnt\00000001.hlo -> H.2.1.5.1.fidonet
L C:\BT\outbound\00010005.pnt\00000001.hlo -> H.2.1.5.1.fidonet (new)
E Node busy, not copied: C:\BT\outbound\00010006.pnt\00000002.hlo
+   @T@/c/bt/outbound/00010006.pnt/00000002.bsy: busy since 2026-03-07 09:05
P C:\BT\outbound\00010006.pnt\00000003.hlo -> H.2.1.6.3.fidonet
L C:\BT\outbound\00010006.pnt\00000003.hlo -> H.2.1.6.3.fidonet (new)
E Node busy, not copied: C:\BT\outbound\00010007x.hlo
+   @T@/c/bt/outbound/00010007.bsy: busy since 2026-03-07 09:05
P C:\BT\outbound\00010008.hlo -> H.2.1.8.0.fidonet
L C:\BT\outbound\00010008.hlo -> H.2.1.8.0.fidonet (new)
E Node busy, not copied: C:\BT\outbound.005\00010001.hlo
+   @T@/c/bt/outbound.005/00010001.BSY: busy since 2026-03-07 09:05
EOF

tree() {
  put c/bt/outbound/00010001.hut 'packet\n'
  put c/bt/outbound/00010002.REQ 'FILES\n'
  put c/bt/outbound/00010003.Hut 'packet\n'
  put c/bt/outbound/00010004.hlo 'a\n'
  put c/bt/outbound/00010005.pnt/00000001.req 'FILES\n'
  put c/bt/outbound/0001000G.req 'no hex\n'
  put c/bt/outbound/1234.hut 'short\n'
  put c/bt/outbound/00010007.out 'crash mail\n'
  put c/bt/outbound/00010008.CLO 'crash list\n'
  put c/bt/outbound/00a1000f1.dlo 'direct list, a ninth digit\n'
  put c/bt/outbound/0001000G.flo 'no hex\n'
  mkdir -p "$T/c/bt/outbound/00010009.flo"
  put c/bt/outbound/00010005.pnt/00000001.iut 'immediate mail\n'
  put c/bt/outbound.003/00010006.req 'FILES\n'
  put c/bt/outbound.003/00010006.Flo 'normal list\n'
  put c/bt/outbound.old/00010006.flo 'not walked\n'
}
# A run names none of them but counts them in one line, after the copies'
# messages; the dry run names each and counts the other flavours, which
# stay for the old mailer.
walk_case "hold packets and file requests stay behind with a warning" 0 H.2.1.4.0.fidonet <<'EOF'
H WARNING: C:\BT\outbound\00010001.hut is not handed over
H WARNING: C:\BT\outbound\00010002.REQ is not handed over
H WARNING: C:\BT\outbound\00010003.Hut is not handed over
Z C:\BT\outbound is zone 2 (the first ADDRESS)
P C:\BT\outbound\00010004.hlo -> H.2.1.4.0.fidonet
L C:\BT\outbound\00010004.hlo -> H.2.1.4.0.fidonet (new)
H WARNING: C:\BT\outbound\00010005.pnt\00000001.req is not handed over
H WARNING: C:\BT\outbound.003\00010006.req is not handed over
W WARNING: C:\BT\outbound.old is not an outbound; passed over
C WARNING: 2 hold netmail packets (.HUT) and 3 file requests (.REQ) are not handed over; a dry run lists them
O left for the old mailer: 5 flow files and packets of other flavours
EOF

tree() {
  put c/bt/outbound/00010001.req 'FILES\n'
  put c/bt/outbound/00010001.hlo 'a\n'
}
walk_case "file requests alone" 0 H.2.1.1.0.fidonet <<'EOF'
Z C:\BT\outbound is zone 2 (the first ADDRESS)
P C:\BT\outbound\00010001.hlo -> H.2.1.1.0.fidonet
L C:\BT\outbound\00010001.hlo -> H.2.1.1.0.fidonet (new)
H WARNING: C:\BT\outbound\00010001.req is not handed over
C WARNING: 1 file requests (.REQ) are not handed over; a dry run lists them
EOF

tree() {
  put c/bt/outbound.1000/00010001.hlo 'a\n'
  put c/bt/outbound.ffff/00010001.hlo 'b\n'
  put c/bt/outbound.0fff/00010001.hlo 'not an outbound\n'
  put c/bt/outbound.fff/00010002.hlo 'c\n'
  put c/bt/outbound.10000/00010001.hlo 'not an outbound\n'
  put c/bt/othernet.1000/00010003.hlo 'd\n'
  put c/bt/othernet.0fff/00010004.hlo 'not an outbound\n'
}
CTL='ADDRESS 2\\fidonet\nAKA 4096\\bignet\nAKA 10\\othernet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n'
walk_case "zones above 4095 take four digits, three or four digits only" 0 \
  'H.4095.1.2.0.fidonet H.4096.1.1.0.bignet H.4096.1.3.0.othernet H.65535.1.1.0.fidonet' <<'EOF'
W WARNING: C:\BT\othernet.0fff is not an outbound; passed over
Z C:\BT\othernet.1000 is zone 4096 (its extension)
P C:\BT\othernet.1000\00010003.hlo -> H.4096.1.3.0.othernet
L C:\BT\othernet.1000\00010003.hlo -> H.4096.1.3.0.othernet (new)
W WARNING: C:\BT\outbound.0fff is not an outbound; passed over
Z C:\BT\outbound.1000 is zone 4096 (its extension)
P C:\BT\outbound.1000\00010001.hlo -> H.4096.1.1.0.bignet
L C:\BT\outbound.1000\00010001.hlo -> H.4096.1.1.0.bignet (new)
W WARNING: C:\BT\outbound.10000 is not an outbound; passed over
W WARNING: Fudging default domain for 4095:1
Z C:\BT\outbound.fff is zone 4095 (its extension)
P C:\BT\outbound.fff\00010002.hlo -> H.4095.1.2.0.fidonet
L C:\BT\outbound.fff\00010002.hlo -> H.4095.1.2.0.fidonet (new)
W WARNING: Fudging default domain for 65535:1
Z C:\BT\outbound.ffff is zone 65535 (its extension)
P C:\BT\outbound.ffff\00010001.hlo -> H.65535.1.1.0.fidonet
L C:\BT\outbound.ffff\00010001.hlo -> H.65535.1.1.0.fidonet (new)
EOF
CTL=$BASIC_CTL

tree() {
  mkdir -p "$T/c/bt/outbound"
  mkfifo "$T/c/bt/outbound/00010001.hlo"
  ln -s /dev/zero "$T/c/bt/outbound/00010002.hlo"
  if ! is_root || ! mknod "$T/c/bt/outbound/00010003.hlo" c 1 5 2>/dev/null; then
    ln -s /dev/zero "$T/c/bt/outbound/00010003.hlo"
  fi
  if ! python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \
      "$T/c/bt/outbound/00010004.hlo" 2>/dev/null; then
    mkfifo "$T/c/bt/outbound/00010004.hlo"
  fi
  put c/bt/outbound/00010005.hlo 'a\n'
  PREFIX=(timeout 20)
}
walk_case "a FIFO, a device and a socket as flow files end the run" 5 H.2.1.5.0.fidonet <<'EOF'
F Error opening C:\BT\outbound\00010001.hlo for reading
+   @T@/c/bt/outbound/00010001.hlo: not a regular file
F Error opening C:\BT\outbound\00010002.hlo for reading
+   @T@/c/bt/outbound/00010002.hlo: not a regular file
F Error opening C:\BT\outbound\00010003.hlo for reading
+   @T@/c/bt/outbound/00010003.hlo: not a regular file
F Error opening C:\BT\outbound\00010004.hlo for reading
+   @T@/c/bt/outbound/00010004.hlo: not a regular file
Z C:\BT\outbound is zone 2 (the first ADDRESS)
P C:\BT\outbound\00010005.hlo -> H.2.1.5.0.fidonet
L C:\BT\outbound\00010005.hlo -> H.2.1.5.0.fidonet (new)
EOF

tree() {
  put c/bt/outbound/00010001.hlo 'a\n'
  rm -r "$T/d/plume"
}
walk_case "a missing output directory: the write error is logged too" 6 '' <<'EOF'
D Error writing D:\plume\mailer\outbound_mail
+   @T@/d/plume/mailer/outbound_mail: No such file or directory
Z C:\BT\outbound is zone 2 (the first ADDRESS)
P C:\BT\outbound\00010001.hlo -> H.2.1.1.0.fidonet
R Error opening D:\plume\mailer\outbound_mail\H.2.1.1.0.fidonet for writing
+   @T@/d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet: No such file or directory
EOF

# An emptied BINKLEYPATH is as good as none: nothing is walked, no log.
for second in 'BINKLEYPATH ;gone' 'BINKLEYPATH' 'BINKLEYPATH   '; do
  for dry in '' --dry-run; do
    case_begin "an emptied BINKLEYPATH: '$second' ${dry:-run}"
    ctl "${BASIC_CTL}LOGFILE D:\\\\HX.LOG\n$second\n"
    put c/bt/outbound/00010001.hlo 'a\n'
    src_mark
    hx $dry
    want_status 8
    usage_text "No 'BINKLEYPATH' keyword" "Compulsory Keyword missing in control file." | want_stdout
    want_stderr </dev/null
    want_no_file d/HX.LOG
    want_outputs
    want_src_same
  done
done

# What stays behind, in a copy and a move, with and without DIAGNOSTICS,
# and in the dry run of each: without DIAGNOSTICS a run names no file but
# counts them once, in one of three forms, on the console and in the log;
# with it the log names each file and nothing counts them; the dry run
# names each and counts the flow files and packets of other flavours.
# name|files under the outbound|the run's count line
while IFS='|' read -r name files count; do
  for args in '' --move -n '-n --move'; do
    for diag in '' DIAGNOSTICS; do
      case_begin "what stays behind, $name: ${args:-copy}${diag:+ with $diag}"
      ctl "${CTL}LOGFILE hx.log\n${diag:+$diag\n}"
      put c/bt/outbound/00010001.hlo 'a\n'
      put c/bt/outbound/00010009.FLO 'normal flavour\n'
      for f in $files; do put "c/bt/outbound/$f" 'x\n'; done
      named=$(for f in $files; do printf 'WARNING: C:\\BT\\outbound\\%s is not handed over\n' "${f//\//\\}"; done)
      hx $args
      want_status 0
      [ -f "$T/hx.log" ] && sed "s/^$STAMP_RE//" "$T/hx.log" | tr -d '\r' >"$T/log.plain"
      case $args in
        -n*)
          grep -F ' is not handed over' "$T/stdout" >"$T/said"
          printf '%s\n' "$named" | compare "the files named" "$T/said"
          [ "$(tail -n 1 "$T/stdout")" = 'left for the old mailer: 1 flow files and packets of other flavours' ] ||
            fail "the dry run does not end with what stays for the old mailer"
          grep -q 'hold netmail\|file requests (' "$T/stdout" && fail "the dry run counted them" ;;
        *)
          grep -F ' is not handed over' "$T/stdout" "$T/log.plain" >"$T/said"
          if [ -n "$diag" ]; then
            printf '%s\n' "$named" | sed "s|^|$T/log.plain:|" | compare "the files named" "$T/said"
            grep -q 'hold netmail\|file requests (' "$T/log.plain" && fail "the log counted them"
          else
            [ "$(grep -cxF "$count" "$T/stdout")" = 1 ] || fail "the console does not count them once"
            [ "$(grep -cxF "$count" "$T/log.plain")" = 1 ] || fail "the log does not count them once"
            grep -q ' is not handed over$' "$T/stdout" "$T/log.plain" && fail "a file was named"
            # Right before the completion message: after every copy's.
            grep -B1 -xF 'Operation complete. Thank you for using HOLDXFER.' "$T/stdout" | head -n 1 |
              grep -qxF "$count" || fail "the count is not the last warning"
          fi
          grep -q 'left for the old mailer' "$T/stdout" && fail "a run counted other flavours" ;;
      esac
    done
  done
done <<'CASES'
packets and requests|00010002.hut 00010003.REQ 00010004.pnt/00000001.Hut|WARNING: 2 hold netmail packets (.HUT) and 1 file requests (.REQ) are not handed over; a dry run lists them
packets alone|00010002.HUT|WARNING: 1 hold netmail packets (.HUT) are not handed over; a dry run lists them
requests alone|00010003.req 00010004.pnt/00000001.REQ|WARNING: 2 file requests (.REQ) are not handed over; a dry run lists them
CASES

finish
