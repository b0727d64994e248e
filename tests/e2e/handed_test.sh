# The record of what was handed over: without DIAGNOSTICS each hold flow
# file handed over gets one stamped log line, "<flow file> -> <H. name>
# (new|merged|already there)", in plan order once its destination has its
# name, after that step's own warnings; a step that fails gets none. -v
# prints the same lines unstamped on standard output, with -q and with
# DIAGNOSTICS too; a dry run is the same with it or without.
. "$(dirname "$0")/lib.sh"

O=c/bt/outbound
OS='C:\BT\outbound'
P='D:\plume\mailer\outbound_mail'

# Every outcome: a fresh destination, one that stood before the run and
# gains a line, one that already holds the lines, a later list of the run
# that appends to an earlier one's, two consecutive lists built into one
# destination (the second adds nothing), a destination that cannot be
# written (no line), and a directory whose name holds a control byte.
handed_tree() {
  put $O/00010001.hlo 'a\n'
  put $O/00010002.hlo 'b\n'
  put d/plume/mailer/outbound_mail/H.2.1.2.0.fidonet 'old\r\n'
  put $O/00010003.hlo 'c\n'
  put d/plume/mailer/outbound_mail/H.2.1.3.0.fidonet 'c\r\n'
  put $O/00010005.hlo 'e\n'
  put $O/00010005.pnt/00000000.hlo 'e\n'
  put $O/00010006.hlo 'f\n'
  mkdir "$OUT/H.2.1.6.0.fidonet"
  put c/bt/outbound.002/00010001.hlo 'd\n'
}
# The run's messages in order, one a line after a kind: W a warning
# (standard output, or the log alone with DIAGNOSTICS), E an error (the
# log and standard error), L a list handed over.
HANDED="L $OS\\00010001.hlo -> H.2.1.1.0.fidonet (new)
W WARNING: $P\\H.2.1.2.0.fidonet existed before this run; merged
L $OS\\00010002.hlo -> H.2.1.2.0.fidonet (merged)
L $OS\\00010003.hlo -> H.2.1.3.0.fidonet (already there)
W WARNING: $OS\\00010005.pnt\\00000000.hlo also maps to $P\\H.2.1.5.0.fidonet; appended
L $OS\\00010005.hlo -> H.2.1.5.0.fidonet (new)
L $OS\\00010005.pnt\\00000000.hlo -> H.2.1.5.0.fidonet (already there)
E Error writing $P\\H.2.1.6.0.fidonet
W WARNING: $OS.002\\00010001.hlo also maps to $P\\H.2.1.1.0.fidonet; appended
L $OS.002\\00010001.hlo -> H.2.1.1.0.fidonet (merged)"
# said KINDS: the messages of those kinds, without their kind.
said() {
  local line
  while IFS= read -r line; do
    case " $1 " in *" ${line%% *} "*) printf '%s\n' "${line#* }" ;; esac
  done <<<"$HANDED"
}

# options|DIAGNOSTICS (diag) or not
while IFS='|' read -r options diag; do
  for mode in copy move; do
    read -ra argv <<<"$options"
    [ $mode = move ] && argv+=(--move)
    case_begin "the lists handed over: ${options:-no options}, ${diag:-no DIAGNOSTICS}, $mode"
    if [ -n "$diag" ]; then
      ctl "${BASIC_CTL}LOGFILE D:\\\\HX.LOG\nDIAGNOSTICS\n"
    else
      ctl "${BASIC_CTL}LOGFILE D:\\\\HX.LOG\n"
    fi
    handed_tree
    hx "${argv[@]}"
    want_status 6
    [ $mode = move ] && verb=moved || verb='handed over'
    SUMMARY="6 of 7 hold flow files $verb (2 new, 2 merged, 2 already there)"
    quiet= verbose=
    [[ " $options " == *" -q "* ]] && quiet=1
    [[ " $options " == *" -v "* || " $options " == *" --verbose "* ]] && verbose=1
    { [ -z "$quiet" ] && banner
      while IFS= read -r line; do
        case ${line%% *} in
          W) [ -z "$diag" ] && printf '%s\n' "${line#* }" ;;
          L) [ -n "$verbose" ] && printf '%s\n' "${line#* }" ;;
        esac
      done <<<"$HANDED"
      [ -z "$quiet" ] && completion; } | want_stdout
    { said E; printf '  %s/H.2.1.6.0.fidonet: not a regular file\n' "$OUT"
      printf 'Unable to write the output files.\n'; } | want_stderr
    if [ -z "$diag" ]; then
      { log_header
        said 'W E L' | sed 's/^/<S>/; s/$/\r/' |
          sed "s|^\\(<S>Error writing .*\\)\\r\$|&\\n<S>  $OUT/H.2.1.6.0.fidonet: not a regular file\\r|"
        log_footer; } | want_log d/HX.LOG
    else
      grep -F ' -> H.' "$T/d/HX.LOG" && fail "the diagnostic log holds the lines of the lists"
    fi
    want_outputs H.2.1.1.0.fidonet H.2.1.2.0.fidonet H.2.1.3.0.fidonet H.2.1.5.0.fidonet \
      H.2.1.6.0.fidonet
  done
done <<'CASES'
|
-v|
--verbose|
-q -v|
-v -q|
-v|diag
-q --verbose|diag
|diag
CASES

# -v is an option like the others: at most once, anywhere among them.
for options in '-v -v' '-v --verbose' '--verbose -n -v' '-v -q -v'; do
  case_begin "verbose twice is a bad command line: $options"
  ctl "$BASIC_CTL"
  put $O/00010001.hlo 'a\n'
  read -ra argv <<<"$options"
  hx "${argv[@]}"
  want_status 1
  want_outputs
done

# A dry run prints its plan, with -v or without.
for mode in '' --move; do
  case_begin "a dry run is the same with -v ${mode:-(copy)}"
  ctl "${BASIC_CTL}LOGFILE D:\\\\HX.LOG\n"
  handed_tree
  hx -n $mode
  cp "$T/stdout" "$T/plain.stdout"
  cp "$T/stderr" "$T/plain.stderr"
  plain_status=$status
  hx -n -v $mode
  want_status "$plain_status"
  want_stdout <"$T/plain.stdout"
  want_stderr <"$T/plain.stderr"
  want_no_file d/HX.LOG
done

# On a terminal the status line is cleared before each line.
case_begin "-v on a terminal clears the status line first"
ctl "$BASIC_CTL"
put $O/00010001.hlo 'a\n'
put $O/00010002.hlo 'b\n'
TTY=1
hx -v
want_status 0
grep -q 'hold files copied' "$T/stdout" || fail "no status line was shown"
for n in 1 2; do
  printf '\r%59s\r%s\\0001000%d.hlo -> H.2.1.%d.0.fidonet (new)\r\n' ' ' "$OS" "$n" "$n" >"$T/want.$n"
  grep -qF "$(cat "$T/want.$n")" "$T/stdout" || fail "list $n is not after a cleared status line"
done

# A name shown in the line has its control bytes as "?".
case_begin "a control byte in a shown name is a question mark"
ctl 'ADDRESS 2\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\B\001T\nLOGFILE D:\\HX.LOG\n'
put c/B$'\x01'T/outbound/00010007.hlo 'g\n'
hx -v
want_status 0
printf 'C:\\B?T\\outbound\\00010007.hlo -> H.2.1.7.0.fidonet (new)\n' >"$T/want.line"
grep -F ' -> H.' "$T/stdout" | compare "the line on standard output" "$T/want.line"
sed -n "s/^$STAMP_RE\\(.* -> H\\..*\\)\r\$/\\1/p" "$T/d/HX.LOG" | compare "the logged line" "$T/want.line"
want_outputs H.2.1.7.0.fidonet

finish
