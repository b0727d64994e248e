# Run as root, from cron or a timer, over trees the mailers' users may
# write: only trusted symbolic links are followed, and the files written
# belong to the other mailer. Run as another user nothing of this changes.
. "$(dirname "$0")/lib.sh"

skip() {
  printf 'skipped: %s\n' "$1"
  finish
  exit 0
}
is_root || skip "needs root: the cases run the binary as root and plant other users' links"
nobody=$(id -u nobody 2>/dev/null) || skip "no user nobody"
nogroup=$(id -g nobody)
P='D:\plume\mailer\outbound_mail'

# want_owners PATH...: "uid:gid mode name" of each, against stdin.
want_owners() {
  (cd "$T" && stat -c '%u:%g %a %n' "$@") >"$T/owners"
  compare owners "$T/owners"
}
# plant LINK TARGET OWNER: a symbolic link made by root, then given away.
plant() {
  mkdir -p "$(dirname "$T/$1")"
  ln -s "$2" "$T/$1"
  chown -h "$3" "$T/$1"
}
# A file only root may read.
secret() {
  printf 'root:secret:19000:0:99999:7:::\n' >"$T/secret"
  chmod 600 "$T/secret"
}

case_begin "hold flow files reached through links: only root's or the file owner's are followed"
ctl "$BASIC_CTL"
secret
printf '#theirs\n' >"$T/theirs"
chown "$nobody:$nogroup" "$T/theirs"
printf '#another\n' >"$T/another"
chown 4321:4321 "$T/another"
# Each row: the flow file, what its link points to, who owns the link, and
# whether the run copies it.
rows=(
  "00010001 $T/secret $nobody:$nogroup refused"
  "00010002 $T/secret 0:0 copied"
  "00010003 ../../../theirs $nobody:$nogroup copied"
  "00010004 $T/another $nobody:$nogroup refused"
  "00010005 $T/theirs 4321:4321 refused"
  "00010006 $T/theirs 0:0 copied"
)
want_err= want_copies=
for row in "${rows[@]}"; do
  read -r name target owner result <<<"$row"
  plant "c/bt/outbound/$name.hlo" "$target" "$owner"
  node=$((16#${name#0001}))
  if [ "$result" = refused ]; then
    want_err+="Error opening C:\\\\BT\\\\outbound\\\\$name.hlo for reading\n"
    want_err+="  $T/c/bt/outbound/$name.hlo: symbolic link owned by another user\n"
  else
    want_copies+="H.2.1.$node.0.fidonet "
  fi
done
src_mark
hx
want_status 5
{ printf '%b' "$want_err"; printf 'Unable to read the input files.\n'; } | want_stderr
{ banner; completion; } | want_stdout
want_outputs ${want_copies% }
printf 'root:secret:19000:0:99999:7:::\r\n' | want_file d/plume/mailer/outbound_mail/H.2.1.2.0.fidonet
printf '~theirs\r\n' | want_file d/plume/mailer/outbound_mail/H.2.1.3.0.fidonet
want_src_same

case_begin "a move of hold flow files that are links: the trusted links are moved, the others given back"
ctl "$BASIC_CTL"
secret
printf '#theirs\n' >"$T/theirs"
chown "$nobody:$nogroup" "$T/theirs"
printf '#another\n' >"$T/another"
chown 4321:4321 "$T/another"
want_err= want_copies= want_left=
for row in "${rows[@]}"; do
  read -r name target owner result <<<"$row"
  plant "c/bt/outbound/$name.hlo" "$target" "$owner"
  node=$((16#${name#0001}))
  if [ "$result" = refused ]; then
    want_err+="Error opening C:\\\\BT\\\\outbound\\\\$name.hlo for reading\n"
    want_err+="  $T/c/bt/outbound/$name.hlo.hxfmove: symbolic link owned by another user\n"
    want_left+="$name.hlo "
  else
    want_copies+="H.2.1.$node.0.fidonet "
  fi
done
(cd "$T" && stat -c '%n %u:%g %Y %s' secret theirs another) >"$T/targets.before"
hx --move
want_status 5
{ printf '%b' "$want_err"; printf 'Unable to read the input files.\n'; } | want_stderr
SUMMARY='3 of 6 hold flow files moved (3 new, 0 merged, 0 already there)'
{ banner; completion; } | want_stdout
want_outputs ${want_copies% }
printf '~theirs\r\n' | want_file d/plume/mailer/outbound_mail/H.2.1.3.0.fidonet
got=$(cd "$T/c/bt/outbound" && ls -A | paste -sd ' ')
[ "$got" = "${want_left% }" ] || fail "the outbound holds '$got', wanted '${want_left% }'"
for name in ${want_left% }; do
  [ -L "$T/c/bt/outbound/$name" ] || fail "$name is no longer a link"
done
(cd "$T" && stat -c '%n %u:%g %Y %s' secret theirs another) | compare targets "$T/targets.before"

# Each row: what the log's link points to (%T: the case's directory), who
# owns the link, the status, and the file the log then is (- for none).
log_rows=(
  "another user's link to root's file|%T/secret|$nobody:$nogroup|7|-"
  "another user's link to nowhere|%T/made.log|$nobody:$nogroup|7|-"
  "a link to a file of its owner|%T/theirs.log|$nobody:$nogroup|0|theirs.log"
  "root's link to root's file|%T/root.log|0:0|0|root.log"
  "root's link to nowhere|%T/made.log|0:0|0|made.log"
)
for row in "${log_rows[@]}"; do
  IFS='|' read -r name target owner code log <<<"$row"
  case_begin "the log through $name"
  ctl "${BASIC_CTL}LOGFILE hx.log\n"
  mkdir "$T/c/bt"
  secret
  : >"$T/theirs.log"
  chown "$nobody:$nogroup" "$T/theirs.log"
  : >"$T/root.log"
  plant hx.log "${target//%T/$T}" "$owner"
  hx
  want_status "$code"
  if [ "$code" = 7 ]; then
    usage_text '' 'Unable to write the log file.' | want_stdout
    want_no_file made.log
    echo 'holdxfer: hx.log: symbolic link owned by another user' | want_stderr
  else
    { banner; completion; } | want_stdout
    { log_header; log_footer; } | want_log "$log"
    want_stderr </dev/null
  fi
  printf 'root:secret:19000:0:99999:7:::\n' | want_file secret
done

case_begin "copies belong to the output directory's owner, merge results keep theirs"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.hlo '#fresh\n'
put c/bt/outbound/00010002.hlo '#over a link\n'
put c/bt/outbound/00010003.hlo '#joined\n'
put c/bt/outbound.002/00010003.hlo '#too\n'
put c/bt/outbound/00010004.hlo '#merged\n'
put c/bt/outbound/00010005.hlo '#merged too\n'
ln -s "$T/nowhere" "$OUT/H.2.1.2.0.fidonet"
printf 'old\r\n' >"$OUT/H.2.1.4.0.fidonet"
chown 4321:4322 "$OUT/H.2.1.4.0.fidonet"
chmod 600 "$OUT/H.2.1.4.0.fidonet"
printf 'old\r\n' >"$OUT/H.2.1.5.0.fidonet"
chown "$nobody:$nogroup" "$OUT/H.2.1.5.0.fidonet"
chmod 640 "$OUT/H.2.1.5.0.fidonet"
chown "$nobody:$nogroup" "$OUT"
LIMITS="umask 022"
hx
want_status 0
o=d/plume/mailer/outbound_mail
{ printf '%s:%s 644 %s/H.2.1.%s.0.fidonet\n' "$nobody" "$nogroup" "$o" 1 "$nobody" "$nogroup" "$o" 2 \
    "$nobody" "$nogroup" "$o" 3
  printf '4321:4322 600 %s/H.2.1.4.0.fidonet\n' "$o"
  printf '%s:%s 640 %s/H.2.1.5.0.fidonet\n' "$nobody" "$nogroup" "$o"; } |
  want_owners "$o"/H.2.1.{1,2,3,4,5}.0.fidonet
printf 'old\r\n~merged\r\n' | want_file "$o/H.2.1.4.0.fidonet"
printf '~joined\r\n~too\r\n' | want_file "$o/H.2.1.3.0.fidonet"
# In a set-group-ID directory a copy takes the directory's group all the same.
rm -f "$OUT"/H.2.1.1.0.fidonet
chown 4321:4322 "$OUT"
chmod 2755 "$OUT"
hx
want_status 0
printf '4321:4322 644 %s/H.2.1.1.0.fidonet\n' "$o" | want_owners "$o/H.2.1.1.0.fidonet"

case_begin "run as another user: links followed as before, a merge keeps its mode"
ctl "${BASIC_CTL}LOGFILE hx.log\n"
as_nobody
printf '#mine\n' >"$T/mine"
chown "$nobody:$nogroup" "$T/mine"
plant c/bt/outbound/00010001.hlo "$T/mine" 4321:4321
put c/bt/outbound/00010002.hlo '#merged\n'
printf 'old\r\n' >"$OUT/H.2.1.2.0.fidonet"
chown "$nobody:$nogroup" "$OUT/H.2.1.2.0.fidonet"
chmod 600 "$OUT/H.2.1.2.0.fidonet"
: >"$T/mine.log"
chown "$nobody:$nogroup" "$T/mine.log"
plant hx.log "$T/mine.log" 4321:4321
LIMITS="umask 022"
hx
want_status 0
{ banner
  printf 'WARNING: %s\\H.2.1.2.0.fidonet existed before this run; merged\n' "$P"
  completion; } | want_stdout
want_stderr </dev/null
printf '~mine\r\n' | want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet
{ log_header
  printf '<S>C:\\BT\\outbound\\00010001.hlo -> H.2.1.1.0.fidonet (new)\r\n'
  printf '<S>WARNING: %s\\H.2.1.2.0.fidonet existed before this run; merged\r\n' "$P"
  printf '<S>C:\\BT\\outbound\\00010002.hlo -> H.2.1.2.0.fidonet (merged)\r\n'
  log_footer; } | want_log mine.log
o=d/plume/mailer/outbound_mail
{ printf '%s:%s 644 %s/H.2.1.1.0.fidonet\n' "$nobody" "$nogroup" "$o"
  printf '%s:%s 600 %s/H.2.1.2.0.fidonet\n' "$nobody" "$nogroup" "$o"; } |
  want_owners "$o"/H.2.1.{1,2}.0.fidonet

# In a user namespace that maps only root, a file can be given to no other
# user: what a copy or a merge result cannot be given fails it.
if ! unshare --user --map-root-user true 2>/dev/null; then
  echo "skipped: owners that cannot be given (no user namespace to run in)"
else
  case_begin "an owner that cannot be given fails the copy, a merge changes nothing"
  ctl "$BASIC_CTL"
  put c/bt/outbound/00010001.hlo '#a\n'
  put c/bt/outbound/00010002.hlo '#b\n'
  chown "$nobody:$nogroup" "$OUT"
  chmod 777 "$OUT"
  PREFIX=(unshare --user --map-root-user)
  hx
  want_status 6
  for n in 1 2; do
    printf 'Error writing %s\\H.2.1.%s.0.fidonet\n' "$P" $n
    printf '  %s/H.2.1.%s.0.fidonet: Invalid argument\n' "$OUT" $n
  done >"$T/want.errors"
  { cat "$T/want.errors"; printf 'Unable to write the output files.\n'; } | want_stderr
  want_outputs
  chown 0:0 "$OUT"
  printf 'old\r\n' >"$OUT/H.2.1.1.0.fidonet"
  chown 4321:4321 "$OUT/H.2.1.1.0.fidonet"
  chmod 666 "$OUT/H.2.1.1.0.fidonet"
  hx
  want_status 6
  printf 'Error writing %s\\H.2.1.1.0.fidonet\n  %s/H.2.1.1.0.fidonet: Invalid argument\n%s\n' \
    "$P" "$OUT" 'Unable to write the output files.' | want_stderr
  { banner
    printf 'WARNING: %s\\H.2.1.1.0.fidonet existed before this run; merged\n' "$P"
    completion; } | want_stdout
  printf 'old\r\n' | want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet
  want_outputs H.2.1.1.0.fidonet H.2.1.2.0.fidonet
fi


# A log root creates belongs to the owner of its directory, so the runs the
# schedule makes as that user go on appending to it; one that stood there
# keeps its owner.
case_begin "a log root creates takes its directory's owner; the schedule's runs append to it"
mkdir -p "$T/c/bt" "$T/d/logs"
chown "$nobody:$nogroup" "$T/d/logs"
chmod 755 "$T/d/logs"
ctl "${BASIC_CTL}LOGFILE D:\\\\LOGS\\\\HX.LOG\n"
hx
want_status 0
want_stderr </dev/null
mask=$(umask)
printf '%s:%s %o logs/HX.LOG\n' "$nobody" "$nogroup" $((0666 & ~8#$mask)) |
  (cd "$T/d" && stat -c '%u:%g %a %n' logs/HX.LOG >"$T/owners"; compare owners "$T/owners")
as_nobody
hx
want_status 0
want_stderr </dev/null
{ log_header; log_footer 0; log_header; log_footer 0; } | want_log d/logs/HX.LOG
# A log that stood there, root's, stays root's.
PREFIX=()
: >"$T/d/logs/OLD.LOG"
ctl "${BASIC_CTL}LOGFILE D:\\\\LOGS\\\\OLD.LOG\n"
hx
want_status 0
(cd "$T/d" && stat -c '%u:%g' logs/OLD.LOG) >"$T/owner.old"
echo 0:0 | compare owner.old "$T/owner.old"


# Directories reached through another user's link: nothing in them is
# listed, read, claimed or removed, in a copy run, a move and a dry run.
for args in "" "--move" "-n" "-n --move"; do
  case_begin "a point directory and an outbound through another user's links (${args:-copy})"
  ctl "$BASIC_CTL"
  mkdir -m 700 "$T/private" "$T/private2"
  printf '#root only\n' >"$T/private/0000000a.hlo"
  printf '#root only\n' >"$T/private2/00010001.hlo"
  chmod 600 "$T/private/0000000a.hlo" "$T/private2/00010001.hlo"
  put c/bt/outbound/00010002.hlo '#mine\n'
  chown -R "$nobody:$nogroup" "$T/c/bt"
  plant c/bt/outbound/00a1000f.pnt "$T/private" "$nobody:$nogroup"
  plant c/bt/outbound.005 "$T/private2" "$nobody:$nogroup"
  tree_state "$T/private" >"$T/private.before"
  tree_state "$T/private2" >"$T/private2.before"
  hx $args
  want_status 5
  { printf 'Error reading C:\\BT\\outbound\\00a1000f.pnt\n'
    printf '  %s/c/bt/outbound/00a1000f.pnt: symbolic link owned by another user\n' "$T"
    printf 'Error reading C:\\BT\\outbound.005\n'
    printf '  %s/c/bt/outbound.005: symbolic link owned by another user\n' "$T"
    printf 'Unable to read the input files.\n'; } | want_stderr
  case $args in
    -n*) want_outputs ;;
    *) want_outputs H.2.1.2.0.fidonet ;;
  esac
  tree_state "$T/private" | compare private "$T/private.before"
  tree_state "$T/private2" | compare private2 "$T/private2.before"
done

# The output directory and the log's directory through another user's
# links: nothing is written there, the copies fail (6), the log is not
# opened (7); the dry run says the same.
case_begin "the output directory through another user's link: every copy fails, nothing written"
ctl "$BASIC_CTL"
put c/bt/outbound/00010002.hlo '#a\n'
put c/bt/outbound/00010003.hlo '#b\n'
rm -rf "$T/d/plume"
mkdir -p "$T/rootdir/mailer/outbound_mail"
plant d/plume "$T/rootdir" "$nobody:$nogroup"
hx
want_status 6
for n in 2 3; do
  printf 'Error opening %s\\H.2.1.%s.0.fidonet for writing\n' "$P" $n
  printf '  %s/H.2.1.%s.0.fidonet: symbolic link owned by another user\n' "$OUT" $n
done >"$T/want.errors"
{ cat "$T/want.errors"; printf 'Unable to write the output files.\n'; } | want_stderr
got=$(ls -A "$T/rootdir/mailer/outbound_mail")
[ -z "$got" ] || fail "written through the link: $got"
hx -n
want_status 6
printf 'Error writing %s\n  %s: symbolic link owned by another user\n%s\n' "$P" "$OUT" \
  'Unable to write the output files.' | want_stderr

case_begin "the log's directory through another user's link: status 7, nothing made there"
ctl "${BASIC_CTL}LOGFILE D:\\\\logs\\\\hx.log\n"
mkdir -p "$T/c/bt"
mkdir -m 700 "$T/third"
chown 4321:4321 "$T/third"
plant d/logs "$T/third" "$nobody:$nogroup"
for args in "" "-n"; do
  hx $args
  want_status 7
  usage_text '' 'Unable to write the log file.' | want_stdout
  printf 'holdxfer: %s/d/logs/hx.log: symbolic link owned by another user\n' "$T" | want_stderr
  got=$(ls -A "$T/third")
  [ -z "$got" ] || fail "made in the third user's directory: $got"
done

# What a translated list line names is looked for through trusted links
# only: another user's links into a directory only root may read tell
# nothing of what stands there, found or not, and the lines keep their
# text as written.
case_begin "translated list lines through another user's links: nothing told of what is behind them"
ctl "${BASIC_CTL}TRANSLATE C:\\\\ $T/srv\n"
mkdir -p "$T/c/bt/outbound" "$T/srv"
mkdir -m 700 "$T/private"
: >"$T/private/Secret.TXT"
chown "$nobody:$nogroup" "$T/srv"
plant srv/files "$T/private" "$nobody:$nogroup"
plant srv/there "$T/private/Secret.TXT" "$nobody:$nogroup"
plant srv/absent "$T/private/nothing" "$nobody:$nogroup"
put c/bt/outbound/00010001.hlo '^C:\\FILES\\secret.txt\n'
put c/bt/outbound/00010002.hlo '^C:\\there\n'
put c/bt/outbound/00010003.hlo '^C:\\absent\n'
hx
want_status 0
SUMMARY='3 of 3 hold flow files handed over (3 new, 0 merged, 0 already there)'
{ banner; completion; } | want_stdout
want_stderr </dev/null
printf '^%s/srv/files/secret.txt\r\n' "$T" | want_file "d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet"
printf '^%s/srv/there\r\n' "$T" | want_file "d/plume/mailer/outbound_mail/H.2.1.2.0.fidonet"
printf '^%s/srv/absent\r\n' "$T" | want_file "d/plume/mailer/outbound_mail/H.2.1.3.0.fidonet"

# Hard links another user made to root's files, where the kernel lets
# them (fs.protected_hardlinks=0, set for the links and restored at once).
if ! old_links=$(sysctl -n fs.protected_hardlinks 2>/dev/null) ||
    ! sysctl -qw fs.protected_hardlinks=0 2>/dev/null; then
  echo "skipped: another user's hard links (fs.protected_hardlinks cannot be changed here)"
else
  sysctl -qw "fs.protected_hardlinks=$old_links"
  # hard_link FILE NAME: the user nobody links FILE as NAME, the kernel's
  # protection off only meanwhile.
  hard_link() {
    sysctl -qw fs.protected_hardlinks=0
    setpriv --reuid=nobody --regid=nogroup --clear-groups ln "$1" "$2"
    local made=$?
    sysctl -qw "fs.protected_hardlinks=$old_links"
    [ $made = 0 ] || fail "nobody could not link $1"
  }
  for args in "" "--move"; do
    case_begin "a hold flow file that is another user's hard link to root's file (${args:-copy})"
    ctl "$BASIC_CTL"
    secret
    put c/bt/outbound/00010002.hlo '#mine\n'
    chown -R "$nobody:$nogroup" "$T/c/bt"
    hard_link "$T/secret" "$T/c/bt/outbound/00010001.hlo"
    hx $args
    want_status 5
    read_path=$T/c/bt/outbound/00010001.hlo
    [ "$args" = --move ] && read_path=$read_path.hxfmove
    { printf 'Error opening C:\\BT\\outbound\\00010001.hlo for reading\n'
      printf '  %s: hard link to a file of another user\n' "$read_path"
      printf 'Unable to read the input files.\n'; } | want_stderr
    want_outputs H.2.1.2.0.fidonet
    # Put back under its own name by the move, as it was.
    [ "$(stat -c %i "$T/secret")" = "$(stat -c %i "$T/c/bt/outbound/00010001.hlo")" ] ||
      fail "the hard link is not where it was"
    printf 'root:secret:19000:0:99999:7:::\n' | want_file secret
  done

  case_begin "a log that is another user's hard link to root's file: status 7, nothing appended"
  ctl "${BASIC_CTL}LOGFILE D:\\\\logs\\\\hx.log\n"
  mkdir -p "$T/c/bt" "$T/d/logs"
  chown "$nobody:$nogroup" "$T/d/logs"
  secret
  hard_link "$T/secret" "$T/d/logs/hx.log"
  for args in "" "-n"; do
    hx $args
    want_status 7
    usage_text '' 'Unable to write the log file.' | want_stdout
    printf 'holdxfer: %s/d/logs/hx.log: hard link to a file of another user\n' "$T" | want_stderr
  done
  printf 'root:secret:19000:0:99999:7:::\n' | want_file secret
  [ "$(sysctl -n fs.protected_hardlinks)" = "$old_links" ] ||
    fail "fs.protected_hardlinks was not restored"
fi

finish
