# Status 75, "run again later": a run or a dry run whose only failures were
# busy nodes ends with 75 and "Some nodes are busy; run again later." on
# standard error after the completion message; any other failure to read
# makes it 5, a failure to write 6. Each way a node is busy, alone and
# beside a read and a write failure, in copy runs, moves and their dry runs;
# a busy node beside each other cause of 5; and what the diagnostic log
# says of a flow file a move held back.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/move_lib.sh"

needs_strace() {
  [ -n "$HAVE_STRACE" ] && return 0
  echo "skipped ($1): strace is not installed"
  return 1
}
# delayed CALLS MICROSECONDS: the next run is made under the tracer, each of
# CALLS held back that long after it returns, so that a helper can act.
delayed() { traced /dev/null -y -e "trace=$1" -e "inject=$1:delay_exit=$2"; }

probe_details
CTL="${BASIC_CTL}LOGFILE D:\\\\HX.LOG\n"
O=c/bt/outbound
BUSY2='Node busy, not copied: C:\BT\outbound\00010002.hlo'
ROOT_ERR='BINKLEYPATH C:\BT is itself an outbound directory; name the directory above it'
closing() {
  case $1 in
    5) printf 'Unable to read the input files.\n' ;;
    6) printf 'Unable to write the output files.\n' ;;
    75) printf 'Some nodes are busy; run again later.\n' ;;
  esac
}

# busy_tree KIND MIX: a list that is always handed over (00010001), one of
# node 1/2 held back for KIND, and MIX beside them.
#   flag      another program's busy flag stands in the listing
#   claim     a claim of an interrupted move stands beside the flow file
#   late      the node's flag in another spelling appears while the run
#             holds its own (traced)
#   changing  a writer appends to the claim while it is moved (traced)
#   alone     nothing else
#   read      a hold flow file in the root itself: no zone to go by
#   write     a directory where a copy must go
busy_tree() {
  put $O/00010001.hlo 'a\n'
  put $O/00010002.hlo 'b\n'
  case $1 in
    flag) put $O/00010002.bsy '1\n' ;;
    claim) put $O/00010002.hlo.hxfmove 'old\n' ;;
  esac
  case $2 in
    read) put c/bt/00010009.hlo 'r\n' ;;
    write) put $O/00010005.hlo 'e\n'; mkdir "$OUT/H.2.1.5.0.fidonet" ;;
  esac
}

# The tracer's work for the late and changing kinds; writer_stop ends the
# changing kind's writer.
writer=
busy_helpers() {
  case $1 in
    late)
      when_appears "$T/$O/00010002.bsy" ": >'$T/$O/00010002.BSY'"
      delayed link,linkat 400000 ;;
    changing)
      local claim=$T/$O/00010002.hlo.hxfmove
      (for _ in $(seq 3000); do [ -e "$OUT/H.2.1.2.0.fidonet" ] && break; sleep 0.01; done
        while [ ! -e "$T/stop" ]; do
          [ -e "$claim" ] && printf 'more\n' >>"$claim"
          sleep 0.04
        done) &
      writer=$!
      traced /dev/null -e trace=syncfs -e inject=syncfs:delay_enter=300000 ;;
  esac
}
busy_helpers_done() {
  case $1 in
    late) helper_done "$T/$O/00010002.bsy" ;;
    changing) touch "$T/stop"; wait "$writer" ;;
  esac
  PREFIX=()
}

# kind|modes it applies to
while IFS='|' read -r kind modes; do
  for mix in alone read write; do
    want=75
    [ $mix = read ] && want=5
    [ $mix = write ] && want=6
    for mode in $modes; do
      case_begin "held back ($kind) with $mix: $mode ends $want"
      if [ $kind = late ] || [ $kind = changing ]; then
        needs_strace "$kind" || continue
      fi
      ctl "$CTL"
      busy_tree $kind $mix
      case $mode in
        copy) args=() ;;
        move) args=(--move) ;;
        dry-copy) args=(-n) ;;
        dry-move) args=(-n --move) ;;
      esac
      busy_helpers $kind
      hx "${args[@]}"
      busy_helpers_done $kind
      want_status $want
      { [ $mix = read ] && printf '%s\n' "$ROOT_ERR"
        [ $kind != changing ] && printf '%s\n' "$BUSY2"
        if [ $mix = write ]; then
          case $mode in
            dry-*) printf 'Error opening %s\\H.2.1.5.0.fidonet for writing\n' "$P" ;;
            *) printf 'Error writing %s\\H.2.1.5.0.fidonet\n' "$P" ;;
          esac
        fi
        [ $kind = changing ] &&
          printf '%s\n' 'C:\BT\outbound\00010002.hlo changed while it was moved; kept for the next run'
        closing $want; } | want_err
      case $mode in
        dry-*)
          planned=1
          { banner
            printf '%s\n' 'C:\BT\outbound is zone 2 (the first ADDRESS)' \
              'C:\BT\outbound\00010001.hlo -> H.2.1.1.0.fidonet'
            # A claim is planned under its flow file's name; the flow file
            # beside it is held back.
            if [ $kind = claim ]; then
              planned=$((planned + 1))
              printf '%s\n' 'C:\BT\outbound\00010002.hlo -> H.2.1.2.0.fidonet'
            fi
            if [ $mix = write ]; then
              planned=$((planned + 1))
              printf '%s\n' 'C:\BT\outbound\00010005.hlo -> H.2.1.5.0.fidonet'
            fi
            printf '%d hold flow files to %s\n' $planned "${mode#dry-}"; } | want_stdout
          want_no_file d/HX.LOG ;;
        *)
          { banner; completion; } | want_stdout
          tail -n 2 "$T/d/HX.LOG" | sed "s/^$STAMP_RE/<S>/" >"$T/log.tail"
          printf '<S>exit status %s\r\n\r\n' $want | compare "the log's last lines" "$T/log.tail"
          ;;
      esac
    done
  done
done <<'KINDS'
flag|copy move dry-copy dry-move
claim|move dry-move
late|move
changing|move
KINDS

# The closing line comes after the completion message; with -q a run held
# back by busy nodes alone says nothing at all on the console.
for q in '' -q; do
  case_begin "the closing line after the completion message ${q:-without -q}"
  ctl "$BASIC_CTL"
  busy_tree flag alone
  hx_merged $q
  want_status 75
  if [ -z "$q" ]; then
    { banner
      printf '%s\n  %s: busy since ' "$BUSY2" "$T/$O/00010002.bsy"
      date -u -r "$T/$O/00010002.bsy" '+%Y-%m-%d %H:%M'
      completion
      closing 75; } | want_stdout
  else
    want_stdout </dev/null
  fi
done

# With -q a node held back as busy, whatever held it, is said in the log
# alone, its detail after it; a run or a dry run that ends 75 prints no
# closing line, and beside a read failure only that failure and its
# closing line reach standard error. A quiet run prints nothing on
# standard output, a quiet dry run its plan.
while IFS='|' read -r kind modes; do
  for mix in alone read; do
    want=75
    [ $mix = read ] && want=5
    for mode in $modes; do
      case_begin "-q, held back ($kind) with $mix: $mode ends $want"
      if [ $kind = late ] || [ $kind = changing ]; then
        needs_strace "$kind" || continue
      fi
      ctl "$CTL"
      busy_tree $kind $mix
      case $mode in
        copy) args=(-q) ;;
        move) args=(-q --move) ;;
        dry-copy) args=(-q -n) ;;
        dry-move) args=(-q -n --move) ;;
      esac
      busy_helpers $kind
      hx "${args[@]}"
      busy_helpers_done $kind
      want_status $want
      if [ $mix = read ]; then
        printf '%s\n' "$ROOT_ERR" "$(closing 5)"
      fi | want_stderr
      case $mode in
        dry-*)
          planned=1
          { printf '%s\n' 'C:\BT\outbound is zone 2 (the first ADDRESS)' \
              'C:\BT\outbound\00010001.hlo -> H.2.1.1.0.fidonet'
            if [ $kind = claim ]; then
              planned=2
              printf '%s\n' 'C:\BT\outbound\00010002.hlo -> H.2.1.2.0.fidonet'
            fi
            printf '%d hold flow files to %s\n' $planned "${mode#dry-}"; } | want_stdout ;;
        *)
          want_stdout </dev/null
          sed "s/^$STAMP_RE//" "$T/d/HX.LOG" | tr -d '\r' >"$T/log.lf"
          { [ $mix = read ] && printf '%s\n' "$ROOT_ERR"
            if [ $kind = changing ]; then
              printf '%s\n' 'C:\BT\outbound\00010002.hlo changed while it was moved; kept for the next run'
            else
              printf '%s\n' "$BUSY2"
            fi; } >"$T/want.errors"
          grep -E '^(Node busy|BINKLEYPATH|C:.* changed while)' "$T/log.lf" |
            compare "the log's errors" "$T/want.errors"
          # Each busy error keeps its detail line in the log.
          awk '/^Node busy/ { getline d; if (d !~ /^  .*: (busy|claimed)/) bad = 1 } END { exit bad }' \
            "$T/log.lf" || fail "a busy error has no detail line in the log"
          grep -qx "exit status $want" "$T/log.lf" || fail "the log does not end with status $want" ;;
      esac
    done
  done
done <<'KINDS'
flag|copy move dry-copy dry-move
claim|move dry-move
late|move
changing|move
KINDS

# A busy node beside each other cause of 5, in a move: 5, never 75.
# cause|the errors it gives, without details (lines joined by ;;)
while IFS='|' read -r cause errors; do
  case_begin "a busy node and $cause: 5"
  ctl "$BASIC_CTL"
  busy_tree flag alone
  case $cause in
    "an unreadable flow file" | "an unreadable outbound")
      if is_root; then
        chmod -R 777 "$T/c"
        as_nobody
      fi
      if [ "$cause" = "an unreadable flow file" ]; then
        put $O/00010003.hlo 'c\n'
        chmod 000 "$T/$O/00010003.hlo"
      else
        put c/bt/outbound.003/00010001.hlo 'z\n'
        chmod 000 "$T/c/bt/outbound.003"
      fi ;;
    "a directory of an unknown domain") put c/bt/mail/00010007.hlo 'g\n' ;;
    "a claim that cannot be removed")
      shim_build || { echo "skipped ($cause): no C compiler"; continue; }
      shimmed HXSHIM_KEEP=.hxfmove ;;
    "a failed flush of the tree")
      needs_strace "$cause" || continue
      traced /dev/null -P "$T/c/bt" -e trace=syncfs -e "inject=syncfs:error=EIO:when=1" ;;
  esac
  hx --move
  want_status 5
  { printf '%s' "${errors//;;/$'\n'}"; closing 5; } | want_err
done <<'CAUSES'
an unreadable flow file|Node busy, not copied: C:\BT\outbound\00010002.hlo;;Error opening C:\BT\outbound\00010003.hlo for reading;;
an unreadable outbound|Node busy, not copied: C:\BT\outbound\00010002.hlo;;Error reading C:\BT\outbound.003;;
a directory of an unknown domain|Node busy, not copied: C:\BT\outbound\00010002.hlo;;
a claim that cannot be removed|Node busy, not copied: C:\BT\outbound\00010002.hlo;;Error writing C:\BT\outbound\00010001.hlo.hxfmove;;
a failed flush of the tree|Node busy, not copied: C:\BT\outbound\00010002.hlo;;Error writing C:\BT;;
CAUSES

# With DIAGNOSTICS a flow file a move held back while claiming it (beside
# its claim, or for a flag that appeared) keeps the line that found it and
# its error, but gets no lines of a copy; a node busy in the listing and the
# files of a directory whose domain is not known get no diagnostic line at
# all.
if needs_strace "the diagnostic log of held-back flow files"; then
  case_begin "the diagnostic log says no copy of a flow file a move held back"
  ctl "${BASIC_CTL}LOGFILE D:\\\\HX.LOG\nDIAGNOSTICS\n"
  put $O/00010001.hlo 'a\n'
  put $O/00010002.hlo 'b\n'
  put $O/00010002.hlo.hxfmove 'old\n'
  put $O/00010003.hlo 'c\n'
  put $O/00010004.hlo 'd\n'
  put $O/00010004.bsy '1\n'
  put c/bt/mail/00010007.hlo 'g\n'
  when_appears "$T/$O/00010003.bsy" ": >'$T/$O/00010003.CSY'"
  delayed link,linkat 400000
  hx --move
  helper_done "$T/$O/00010003.bsy"
  PREFIX=()
  want_status 5
  sed "s/^$STAMP_RE//" "$T/d/HX.LOG" | tr -d '\r' |
    grep -E '^(found |fidonet#2:1|C:|containing |Node busy|WARNING: )' >"$T/said"
  printf '%s\n' \
    'WARNING: C:\BT\mail is not handed over: its domain is not known; name it in an AKA line' \
    'found .HLO for net = 1, node = 1' \
    'fidonet#2:1/1.0 ... copy HLO file' \
    "C:\\BT\\outbound\\00010001.hlo to .. Plume outbound $P\\H.2.1.1.0.fidonet" \
    'containing a' \
    'found .HLO for net = 1, node = 2' \
    'Node busy, not copied: C:\BT\outbound\00010002.hlo' \
    'found .HLO for net = 1, node = 2' \
    'fidonet#2:1/2.0 ... copy HLO file' \
    "C:\\BT\\outbound\\00010002.hlo to .. Plume outbound $P\\H.2.1.2.0.fidonet" \
    'containing old' \
    'found .HLO for net = 1, node = 3' \
    'Node busy, not copied: C:\BT\outbound\00010003.hlo' \
    'Node busy, not copied: C:\BT\outbound\00010004.hlo' | compare "the log's lines" "$T/said"
fi

finish
