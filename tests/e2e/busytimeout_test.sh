# BUSYTIMEOUT <hours>: another program's busy flag modified more than that
# many hours before the run began is stale. It is warned of at the first
# hold flow file of its node, the node is handed over, and a move removes
# the flag right before it claims the node, logged right after the
# warning; a copy run and the dry run leave it. A flag just under the
# limit still holds its node. Bad values end the run with status 3.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/move_lib.sh"

O=c/bt/outbound
OS='C:\BT\outbound'
FAULT='Bad or incorrect data in control file.'

# ---------------------------------------------------------- bad values
# value|the token the detail names (the line is "BUSYTIMEOUT value")
while IFS='|' read -r value shown; do
  case_begin "BUSYTIMEOUT [$value] is refused"
  ctl "${BASIC_CTL}LOGFILE D:\\\\HX.LOG\nBUSYTIMEOUT $value\n"
  put $O/00010001.hlo 'a\n'
  src_mark
  hx
  want_status 3
  usage_text "Invalid param in BUSYTIMEOUT keyword:- $shown" "$FAULT" | want_stdout
  want_stderr </dev/null
  want_outputs
  want_no_file d/HX.LOG
  want_src_same
done <<'CASES'
0|0
87601|87601
00000000000000000000087601|00000000000000000000087601
99999999999999999999999|99999999999999999999999
-1|-1
+5|+5
1.5|1.5
12h|12h
0x10|0x10
twelve|twelve
|
;12|
CASES

# A line without a token at all, and one whose token follows a tab.
case_begin "BUSYTIMEOUT alone on its line is refused"
ctl "${BASIC_CTL}BUSYTIMEOUT\n"
hx
want_status 3
usage_text "Invalid param in BUSYTIMEOUT keyword:- " "$FAULT" | want_stdout

# The keyword is a keyword in any letter case; a slip of it is named.
# line|the detail
while IFS='|' read -r line detail; do
  case_begin "a slip of BUSYTIMEOUT: $line"
  ctl "${BASIC_CTL}$line\n"
  hx
  want_status 3
  usage_text "$detail" "$FAULT" | want_stdout
done <<'CASES'
BUSYTIMOUT 2|Unknown keyword BUSYTIMOUT on line 4 (did you mean BUSYTIMEOUT?)
BusyTimeOuts 2|Unknown keyword BusyTimeOuts on line 4 (did you mean BUSYTIMEOUT?)
CASES

# ------------------------------------------- a flag just under and over
# For each spelling a node's flag may have, each way of running, a flag 61
# minutes old under BUSYTIMEOUT 1 is stale, one 59 minutes old is not.
# Beside it stand a node without a hold flow file whose flag is old (never
# warned of, never removed) and a node that is free.
stale_tree() {
  put $O/00010001.hlo 'a\n'
  put $O/00010002.hlo 'b\n'
  put "$O/$1" '1234\n'
  touch -d "$2 minutes ago" "$T/$O/$1"
  put $O/00010009.bsy '1234\n'
  touch -d '300 minutes ago' "$T/$O/00010009.bsy"
}
since() { date -u -r "$T/$O/$1" '+%Y-%m-%d %H:%M'; }
for flag in 00010002.bsy 00010002.BSY 00010002.csy 00010002.CSY 00010002.Bsy 0001000a.cSy; do
  node=${flag%%.*}
  [ "$node" = 0001000a ] && node_hlo=0001000A.hlo || node_hlo=00010002.hlo
  for age in 59 61; do
    for mode in copy move dry-copy dry-move; do
      case_begin "a flag $flag $age minutes old under BUSYTIMEOUT 1: $mode"
      ctl "${BASIC_CTL}LOGFILE D:\\\\HX.LOG\nBUSYTIMEOUT 1\n"
      if [ "$node" = 0001000a ]; then
        put $O/00010001.hlo 'a\n'
        put $O/0001000A.hlo 'b\n'
        put "$O/$flag" '1234\n'
        touch -d "$age minutes ago" "$T/$O/$flag"
        put $O/00010009.bsy '1234\n'
        touch -d '300 minutes ago' "$T/$O/00010009.bsy"
      else
        stale_tree "$flag" "$age"
      fi
      dest=H.2.1.$([ "$node" = 0001000a ] && echo 10 || echo 2).0.fidonet
      case $mode in
        copy) args=() ;;
        move) args=(--move) ;;
        dry-copy) args=(-n) ;;
        dry-move) args=(-n --move) ;;
      esac
      stood=$(since "$flag")
      hx "${args[@]}"
      warning="WARNING: $OS\\$flag has stood since $stood; taken as stale"
      if [ $age = 59 ]; then
        want_status 75
        { printf 'Node busy, not copied: %s\\%s\n' "$OS" "$node_hlo"
          printf '  %s: busy since %s\n' "$T/$O/$flag" "$stood"
          printf 'Some nodes are busy; run again later.\n'; } | want_stderr
      else
        want_status 0
        want_stderr </dev/null
      fi
      case $mode in
        dry-*)
          { banner
            printf '%s\n' "$OS is zone 2 (the first ADDRESS)" \
              "$OS\\00010001.hlo -> H.2.1.1.0.fidonet"
            if [ $age = 61 ]; then
              printf '%s\n' "$warning" "$OS\\$node_hlo -> $dest"
              printf '2 hold flow files to %s\n' "${mode#dry-}"
            else
              printf '1 hold flow files to %s\n' "${mode#dry-}"
            fi; } | want_stdout
          want_no_file d/HX.LOG
          want_outputs
          [ -e "$T/$O/$flag" ] || fail "the dry run removed the flag" ;;
        *)
          [ $mode = move ] && verb=moved || verb='handed over'
          if [ $age = 61 ]; then
            SUMMARY="2 of 2 hold flow files $verb (2 new, 0 merged, 0 already there)"
            { banner; printf '%s\n' "$warning"; completion; } | want_stdout
            want_out_list=(H.2.1.1.0.fidonet "$dest")
          else
            SUMMARY="1 of 2 hold flow files $verb (1 new, 0 merged, 0 already there)"
            { banner; completion; } | want_stdout
            want_out_list=(H.2.1.1.0.fidonet)
          fi
          want_outputs $(printf '%s\n' "${want_out_list[@]}" | LC_ALL=C sort)
          { log_header
            printf '<S>%s\r\n' "$OS\\00010001.hlo -> H.2.1.1.0.fidonet (new)"
            if [ $age = 61 ]; then
              printf '<S>%s\r\n' "$warning"
              [ $mode = move ] && printf '<S>removed stale flag %s\\%s\r\n' "$OS" "$flag"
              printf '<S>%s\r\n' "$OS\\$node_hlo -> $dest (new)"
            else
              printf '<S>Node busy, not copied: %s\\%s\r\n' "$OS" "$node_hlo"
              printf '<S>  %s: busy since %s\r\n' "$T/$O/$flag" "$stood"
            fi
            log_footer; } | want_log d/HX.LOG
          if [ $mode = move ] && [ $age = 61 ]; then
            [ -e "$T/$O/$flag" ] && fail "the stale flag stands after the move"
          else
            [ -e "$T/$O/$flag" ] || fail "the flag was removed"
          fi ;;
      esac
      [ -e "$T/$O/00010009.bsy" ] || fail "the flag of a node without hold mail was removed"
    done
  done
done

# ------------------------------------------------ several flags, one node
# A node's old flags are warned of in listing order (letter case aside) at its first hold flow
# file (a claim's too), before its busy error when a fresh flag still holds
# it; a fresh flag keeps every old one in place, in a move too.
for mode in copy move; do
  case_begin "a node's old flags in listing order, before its busy error: $mode"
  ctl "${BASIC_CTL}LOGFILE D:\\\\HX.LOG\nBUSYTIMEOUT 2\n"
  put $O/00010001.CSY ''
  put $O/00010001.bsy '1\n'
  put $O/00010001.hlo 'a\n'
  put $O/00010002.bsy '1\n'
  put $O/00010002.BSY '1\n'
  put $O/00010002.hlo 'b\n'
  put $O/00010002.hlo.hxfmove 'c\n'
  touch -d '2026-06-18 00:03' "$T/$O/00010001.CSY" "$T/$O/00010001.bsy" "$T/$O/00010002.BSY"
  touch -d '10 minutes ago' "$T/$O/00010002.bsy"
  [ $mode = move ] && hx --move || hx
  want_status 75
  [ $mode = move ] && verb=moved || verb='handed over'
  SUMMARY="1 of 3 hold flow files $verb (1 new, 0 merged, 0 already there)"
  old() { printf 'WARNING: %s\\%s has stood since 2026-06-18 00:03; taken as stale\n' "$OS" "$1"; }
  { banner; old 00010001.bsy; old 00010001.CSY; old 00010002.BSY
    completion; } | want_stdout
  { printf 'Node busy, not copied: %s\\00010002.hlo\n' "$OS"
    printf '  %s: busy since %s\n' "$T/$O/00010002.bsy" "$(since 00010002.bsy)"
    printf 'Node busy, not copied: %s\\00010002.hlo\n' "$OS"
    printf '  %s: busy since %s\n' "$T/$O/00010002.bsy" "$(since 00010002.bsy)"
    printf 'Some nodes are busy; run again later.\n'; } | want_stderr
  { log_header
    old 00010001.bsy | sed 's/^/<S>/; s/$/\r/'
    [ $mode = move ] && printf '<S>removed stale flag %s\\00010001.bsy\r\n' "$OS"
    old 00010001.CSY | sed 's/^/<S>/; s/$/\r/'
    [ $mode = move ] && printf '<S>removed stale flag %s\\00010001.CSY\r\n' "$OS"
    printf '<S>%s\\00010001.hlo -> H.2.1.1.0.fidonet (new)\r\n' "$OS"
    old 00010002.BSY | sed 's/^/<S>/; s/$/\r/'
    printf '<S>Node busy, not copied: %s\\00010002.hlo\r\n' "$OS"
    printf '<S>  %s: busy since %s\r\n' "$T/$O/00010002.bsy" "$(since 00010002.bsy)"
    printf '<S>Node busy, not copied: %s\\00010002.hlo\r\n' "$OS"
    printf '<S>  %s: busy since %s\r\n' "$T/$O/00010002.bsy" "$(since 00010002.bsy)"
    log_footer; } | want_log d/HX.LOG
  want_outputs H.2.1.1.0.fidonet
  [ -e "$T/$O/00010002.BSY" ] || fail "an old flag of a node a fresh flag holds was removed"
  if [ $mode = move ]; then
    want_no_file "$O/00010001.CSY"
    want_no_file "$O/00010001.bsy"
  fi
done

# A claim an interrupted move left: its node's old flag is removed before
# the claim is finished; a flag of this program whose process is gone is
# removed as ever, without the warning.
case_begin "an old flag beside a claim, and this program's dead flag"
ctl "${BASIC_CTL}LOGFILE D:\\\\HX.LOG\nBUSYTIMEOUT 2\n"
put $O/00010001.hlo.hxfmove 'a\n'
put $O/00010001.CSY '1\n'
own_line "$(dead_pid)" >"$T/$O/00010002.bsy"
put $O/00010002.hlo 'b\n'
touch -d '2026-06-18 00:03' "$T/$O/00010001.CSY" "$T/$O/00010002.bsy"
hx --move
want_status 0
SUMMARY='2 of 2 hold flow files moved (2 new, 0 merged, 0 already there)'
{ banner
  printf 'WARNING: %s\\00010001.CSY has stood since 2026-06-18 00:03; taken as stale\n' "$OS"
  completion; } | want_stdout
want_stderr </dev/null
{ log_header
  printf '<S>%s\r\n' "removed stale flag $OS\\00010002.bsy" \
    "WARNING: $OS\\00010001.CSY has stood since 2026-06-18 00:03; taken as stale" \
    "removed stale flag $OS\\00010001.CSY" \
    "$OS\\00010001.hlo -> H.2.1.1.0.fidonet (new)" \
    "$OS\\00010002.hlo -> H.2.1.2.0.fidonet (new)"
  log_footer; } | want_log d/HX.LOG
want_left
[ -z "$(ls -A "$T/$O")" ] || fail "the old outbound holds $(ls -A "$T/$O")"

# A later line wins: BUSYTIMEOUT 1 then 3 leaves a flag of two hours.
for order in '1 3' '3 1'; do
  read -r first second <<<"$order"
  case_begin "BUSYTIMEOUT $first, then $second: the later line wins"
  ctl "${BASIC_CTL}BUSYTIMEOUT $first\nBUSYTIMEOUT $second\n"
  put $O/00010001.hlo 'a\n'
  put $O/00010001.bsy '1\n'
  touch -d '120 minutes ago' "$T/$O/00010001.bsy"
  hx --move
  if [ "$second" = 3 ]; then
    want_status 75
    want_outputs
    [ -e "$T/$O/00010001.bsy" ] || fail "the flag was removed"
  else
    want_status 0
    want_outputs H.2.1.1.0.fidonet
    want_no_file "$O/00010001.bsy"
  fi
done

# Without the keyword a flag of 200 days holds its node as ever.
case_begin "without BUSYTIMEOUT an old flag stands"
ctl "$BASIC_CTL"
put $O/00010001.hlo 'a\n'
put $O/00010001.bsy '1\n'
touch -d '200 days ago' "$T/$O/00010001.bsy"
hx --move
want_status 75
want_outputs
[ -e "$T/$O/00010001.bsy" ] || fail "the flag was removed"

# The flag is looked at again right before it is removed: one its program
# refreshed after the walk read its time is a fresh flag, and the node is
# held back, its flag in place. Once the walk has read the flag's time, a
# helper touches the flag while the claim's look at it (the second call on
# it) is held up before it reads.
if [ -n "$HAVE_STRACE" ]; then
  case_begin "a stale flag refreshed before the claim holds its node"
  ctl "${BASIC_CTL}LOGFILE D:\\\\HX.LOG\nBUSYTIMEOUT 1\n"
  put $O/00010001.hlo 'a\n'
  put $O/00010001.BSY '1\n'
  touch -d '2026-06-18 00:03' "$T/$O/00010001.BSY"
  (for _ in $(seq 1000); do
    if grep -qs 00010001.BSY "$T/trace"; then
      touch "$T/$O/00010001.BSY"
      touch "$T/refreshed"
      exit 0
    fi
    sleep 0.01
  done) &
  helper=$!
  traced "$T/trace" -P "$T/$O/00010001.BSY" -e trace=newfstatat,lstat,statx \
    -e inject=newfstatat,lstat,statx:delay_enter=500000:when=2
  hx --move
  wait "$helper"
  PREFIX=()
  [ -e "$T/refreshed" ] || fail "the helper never saw the walk look at the flag"
  want_status 75
  printf 'WARNING: %s\\00010001.BSY has stood since 2026-06-18 00:03; taken as stale\n' "$OS" |
    compare warning <(grep -F 'taken as stale' "$T/stdout")
  grep -q 'removed stale flag' "$T/d/HX.LOG" && fail "a refreshed flag was logged as removed"
  printf 'Node busy, not copied: %s\\00010001.hlo\n' "$OS" |
    compare error <(grep -F 'Node busy' "$T/stderr")
  [ -e "$T/$O/00010001.BSY" ] || fail "the refreshed flag was removed"
  want_outputs
fi


# A copy run looks again at a list that ends inside a line; a flag the
# listing took as stale holds nothing back there either.
case_begin "a stale flag beside a list ending inside a line: copy"
ctl "${BASIC_CTL}BUSYTIMEOUT 1\n"
put $O/00010001.hlo '^/f/one.pkt\n^/f/two.pkt'
put $O/00010001.CSY '1234\n'
touch -d '2 hours ago' "$T/$O/00010001.CSY"
hx
want_status 0
want_stderr </dev/null
want_outputs H.2.1.1.0.fidonet
printf '^/f/one.pkt\r\n^/f/two.pkt' | want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet

finish
