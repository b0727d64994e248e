# Paths in messages read as the control file wrote them: under a BINKLEYPATH
# written as a host path (no drive letter, no backslash) every name is
# joined with "/", so the path can be pasted into a shell; under one with a
# drive letter or a backslash with "\" as always. Each message kind is
# checked under each way of writing the root, in a run, in its log with
# DIAGNOSTICS and in a dry run. The detail lines name host paths as the run
# resolved them: a relative root stays relative.
. "$(dirname "$0")/lib.sh"

OUTSHOWN='D:\plume\mailer\outbound_mail'

# The messages of a tree, one a line after a kind:
#   W  a warning: standard output, or the log with DIAGNOSTICS
#   E  an error: standard error and the log
#   +  the detail line of the error before it
#   D  a line of the diagnostic log only
#   P  a line of the dry run's plan
#   Z  the dry run's line naming an outbound's zone
# In the texts <R> is the root as written with the separator that follows
# it, | each further separator, <H> the root as a host path, <T> the case's
# directory and <O> the output directory as messages show it.

# A tree with every message a run gives.
run_tree() {
  put c/bt/othernet/00010009.hlo 'a\n'
  put c/bt/outbound/00010001.hlo 'b\n'
  put c/bt/outbound/00010002.hlo 'c\n'
  put c/bt/outbound/00010004.hut 'h\n'
  put c/bt/outbound/00010005.bsy '2345\n'
  touch -d @1772874300 "$T/c/bt/outbound/00010005.bsy"
  put c/bt/outbound/00010005.hlo 'e\n'
  put c/bt/outbound/00010006.pnt/00000001.hlo 'p\n'
  put c/bt/outbound/00010006.pnt/00000002.req 'r\n'
  ln -s nowhere "$T/c/bt/outbound/00010007.hlo"
  put c/bt/outbound/00010008.hlo 'g\n'
  put c/bt/outbound.002/00010001.hlo 'x\n'
  put c/bt/outbound.003/00010003.hlo 'y\n'
  printf 'old\r\n' >"$OUT/H.2.1.2.0.fidonet"
  mkdir "$OUT/H.2.1.8.0.fidonet"
}
RUN_MESSAGES=$(cat <<'EOF'
D domain outbound <R>othernet is othernet zone 10
D found .HLO for net = 1, node = 9
D othernet#10:1/9.0 ... copy HLO file
D <R>othernet|00010009.hlo to .. Plume outbound <O>\H.10.1.9.0.othernet
D containing a
D found .HLO for net = 1, node = 1
D fidonet#2:1/1.0 ... copy HLO file
D <R>outbound|00010001.hlo to .. Plume outbound <O>\H.2.1.1.0.fidonet
D containing b
D found .HLO for net = 1, node = 2
D fidonet#2:1/2.0 ... copy HLO file
D <R>outbound|00010002.hlo to .. Plume outbound <O>\H.2.1.2.0.fidonet
W WARNING: <O>\H.2.1.2.0.fidonet existed before this run; merged
D containing c
H WARNING: <R>outbound|00010004.hut is not handed over
E Node busy, not copied: <R>outbound|00010005.hlo
+   <H>/outbound/00010005.bsy: busy since 2026-03-07 09:05
D found .PNT for net = 1, node = 6
D fidonet#2:1/6.? .. processing PNT directory <R>outbound|00010006.pnt
D found .HLO for net = 1, node = 6, point = 1
D fidonet#2:1/6.1 ... copy HLO file
D <R>outbound|00010006.pnt|00000001.hlo to .. Plume outbound <O>\H.2.1.6.1.fidonet
D containing p
H WARNING: <R>outbound|00010006.pnt|00000002.req is not handed over
D found .HLO for net = 1, node = 7
D fidonet#2:1/7.0 ... copy HLO file
D <R>outbound|00010007.hlo to .. Plume outbound <O>\H.2.1.7.0.fidonet
E Error opening <R>outbound|00010007.hlo for reading
+   <H>/outbound/00010007.hlo: No such file or directory
D found .HLO for net = 1, node = 8
D fidonet#2:1/8.0 ... copy HLO file
D <R>outbound|00010008.hlo to .. Plume outbound <O>\H.2.1.8.0.fidonet
D containing g
E Error writing <O>\H.2.1.8.0.fidonet
+   <T>/d/plume/mailer/outbound_mail/H.2.1.8.0.fidonet: not a regular file
D found .HLO for net = 1, node = 1
D fidonet#2:1/1.0 ... copy HLO file
D <R>outbound.002|00010001.hlo to .. Plume outbound <O>\H.2.1.1.0.fidonet
W WARNING: <R>outbound.002|00010001.hlo also maps to <O>\H.2.1.1.0.fidonet; appended
D containing x
D found .HLO for net = 1, node = 3
W WARNING: Fudging default domain for 3:1
D fidonet#3:1/3.0 ... copy HLO file
D <R>outbound.003|00010003.hlo to .. Plume outbound <O>\H.3.1.3.0.fidonet
D containing y
EOF
)

# A tree the dry run shows without an error: its plan lines and warnings.
dry_tree() {
  put c/bt/othernet/00010009.hlo 'a\n'
  put c/bt/outbound/00010001.hlo 'b\n'
  put c/bt/outbound/00010002.hlo 'c\n'
  put c/bt/outbound/00010004.hut 'h\n'
  put c/bt/outbound/00010006.pnt/00000001.hlo 'p\n'
  put c/bt/outbound/00010006.pnt/00000002.req 'r\n'
  put c/bt/outbound.002/00010001.hlo 'x\n'
  put c/bt/outbound.003/00010003.hlo 'y\n'
  printf 'old\r\n' >"$OUT/H.2.1.2.0.fidonet"
}
DRY_MESSAGES=$(cat <<'EOF'
Z <R>othernet is zone 10 (the first entry for othernet)
P <R>othernet|00010009.hlo -> H.10.1.9.0.othernet
Z <R>outbound is zone 2 (the first ADDRESS)
P <R>outbound|00010001.hlo -> H.2.1.1.0.fidonet
P <R>outbound|00010002.hlo -> H.2.1.2.0.fidonet (merged)
W WARNING: <R>outbound|00010004.hut is not handed over
P <R>outbound|00010006.pnt|00000001.hlo -> H.2.1.6.1.fidonet
W WARNING: <R>outbound|00010006.pnt|00000002.req is not handed over
Z <R>outbound.002 is zone 2 (its extension)
P <R>outbound.002|00010001.hlo -> H.2.1.1.0.fidonet (appended)
W WARNING: Fudging default domain for 3:1
Z <R>outbound.003 is zone 3 (its extension)
P <R>outbound.003|00010003.hlo -> H.3.1.3.0.fidonet
EOF
)

# expand TEXT: the placeholders of a message filled in for the case.
expand() {
  local text=$1
  text=${text//<R>/$RS}
  text=${text//|/$J}
  text=${text//<H>/$H}
  text=${text//<T>/$T}
  printf '%s\n' "${text//<O>/$OUTSHOWN}"
}

# messages KINDS TABLE: the messages of TABLE whose kind is one of KINDS,
# each detail line going with its error.
messages() {
  local kinds=$1 line kind owner=
  while IFS= read -r line; do
    kind=${line%% *}
    [ "$kind" = + ] || owner=$kind
    case $owner in ["$kinds"]) expand "${line#* }" ;; esac
  done <<<"$2"
}

# root_case WRITTEN SHOWN SEP HOST: BINKLEYPATH written as WRITTEN (with
# @T@ for the case's directory) is shown as SHOWN followed by SEP, and
# SEP joins every further name; HOST is the root as the detail lines name
# it.
root_case() {
  local written=$1 mode
  for mode in plain diag dry; do
    case_begin "BINKLEYPATH $written ($mode)"
    RS=${2//@T@/$T}$3
    J=$3
    H=${4//@T@/$T}
    { printf 'ADDRESS 2\\fidonet\nAKA 10\\othernet\nOUTPUTDRIVE D:\n'
      printf 'BINKLEYPATH %s\n' "${written//@T@/$T}"
      [ $mode = diag ] && printf 'LOGFILE D:\\hx.log\nDIAGNOSTICS\n'; } >"$T/HOLDXFER.CTL"
    if [ $mode = dry ]; then
      dry_tree
      hx -n
      want_status 0
      { banner
        messages WPZ "$DRY_MESSAGES"
        printf '6 hold flow files to copy\n'; } | want_stdout
      want_stderr </dev/null
      want_outputs H.2.1.2.0.fidonet
      continue
    fi
    run_tree
    hx
    want_status 6
    { banner
      # Without DIAGNOSTICS the files left behind are counted, not named.
      [ $mode = plain ] && messages W "$RUN_MESSAGES" &&
        printf 'WARNING: 1 hold netmail packets (.HUT) and 1 file requests (.REQ) are not handed over; a dry run lists them\n'
      completion; } | want_stdout
    { messages E "$RUN_MESSAGES"
      printf 'Unable to write the output files.\n'; } | want_stderr
    if [ $mode = diag ]; then
      # The log between its configuration dump and its footer.
      sed "s/^$STAMP_RE/<S>/" "$T/d/hx.log" | sed -n '/^<S>Now check some/,$p' |
        tail -n +7 | head -n -5 >"$T/messages"
      messages DWHE "$RUN_MESSAGES" | sed 's/^/<S>/; s/$/\r/' | compare messages "$T/messages"
    fi
    want_outputs H.10.1.9.0.othernet H.2.1.1.0.fidonet H.2.1.2.0.fidonet H.2.1.6.1.fidonet \
      H.2.1.8.0.fidonet H.3.1.3.0.fidonet
  done
}

# As the host writes paths: "/" throughout, a trailing "/" not doubled, a
# relative root relative in the details too.
root_case '@T@/c/bt' '@T@/c/bt' / '@T@/c/bt'
root_case '@T@/c/bt/' '@T@/c/bt' / '@T@/c/bt'
root_case 'c/bt' 'c/bt' / 'c/bt'
root_case 'c//bt' 'c//bt' / 'c/bt'
# A drive letter or a backslash anywhere: "\" as the control file's paths
# have always been shown, whatever else the path holds.
root_case 'C:\BT' 'C:\BT' '\' '@T@/c/bt'
root_case 'c:/bt' 'c:/bt' '\' '@T@/c/bt'
root_case 'c\bt' 'c\bt' '\' 'c/bt'
root_case '@T@/c\bt' '@T@/c\bt' '\' '@T@/c/bt'

finish
