# Random Binkley outbound trees, sourced by the suites and tools that compare
# runs on them. Every draw comes from bash's RANDOM, so a caller that seeds
# it (RANDOM=SEED) gets the same tree on every run of the same bash.
#
# The caller sets CLEAN (nothing that fails or is kept back) and UNREADABLE
# (some flow files mode 000; only worth it when the runs are unprivileged),
# and reads seen[] to learn what its trees held.

declare -gA seen=()

LINES=('#C:\FILES\A.ZIP' '^C:\FILES\B.TXT' 'C:\FILES\C.ARC' '#D:\OUT\X.PKT' '~E' '')
# flow_text FILE: a few lines, ending in LF or CR LF, the last maybe in none.
flow_text() {
  local n=$((RANDOM % 5)) k text=
  # A name drawn twice keeps what it is when it is no plain file.
  [ -L "$1" ] || [ -p "$1" ] && return 0
  for ((k = 0; k < n; k++)); do
    text+=${LINES[RANDOM % ${#LINES[@]}]}
    case $((RANDOM % 4)) in 0) text+=$'\r\n' ;; 1) [ $k = $((n - 1)) ] || text+=$'\n' ;; *) text+=$'\n' ;; esac
  done
  printf '%s' "$text" >"$1"
}

# flow_entry DIR NAME: a hold flow file or its neighbours, as chance says.
flow_entry() {
  local dir=$1 name=$2 ext
  ext=(hlo HLO Hlo)
  ext=${ext[RANDOM % 3]}
  local roll=$((RANDOM % 20))
  # A clean tree has nothing that fails or is kept back.
  [ -n "$CLEAN" ] && case $roll in 0 | 1 | 6 | 7 | 8) roll=9 ;; esac
  case $roll in
    0) : >"$dir/$name.bsy"; flow_text "$dir/$name.$ext"; seen[busy]=1 ;;
    1) : >"$dir/$name.Csy"; flow_text "$dir/$name.$ext"; seen[busy]=1 ;;
    2) flow_text "$dir/$name.hut"; seen[left]=1 ;;
    3) flow_text "$dir/$name.REQ"; seen[left]=1 ;;
    4 | 5)
      mkdir -p "$dir/$name.pnt"
      local p
      for ((p = RANDOM % 3; p >= 0; p--)); do
        printf -v point '%08x' $((RANDOM % 4))
        flow_text "$dir/$name.pnt/$point.hlo"
        [ $((RANDOM % 6)) = 0 ] && [ -z "$CLEAN" ] && : >"$dir/$name.pnt/$point.BSY"
      done
      seen[point]=1
      ;;
    6) ln -sf nowhere "$dir/$name.$ext"; seen[unopenable]=1 ;;
    7)
      flow_text "$dir/$name.$ext"
      if [ -n "$UNREADABLE" ] && [ -f "$dir/$name.$ext" ] && [ ! -L "$dir/$name.$ext" ]; then
        chmod 000 "$dir/$name.$ext"
        seen[unreadable]=1
      fi
      ;;
    8) [ -e "$dir/$name.$ext" ] || [ -L "$dir/$name.$ext" ] || mkfifo "$dir/$name.$ext"; seen[fifo]=1 ;;
    *) flow_text "$dir/$name.$ext" ;;
  esac
}

# random_outbounds ROOT SIZE DIR...: three in four of the DIRs made under
# ROOT, each with fewer than SIZE entries. Nodes are drawn from nets 1-3 and
# SIZE/4 node numbers, so the same node turns up in several outbounds (and
# with an x after its eight digits) often.
random_outbounds() {
  local root=$1 size=$2 d n name
  shift 2
  for d; do
    [ $((RANDOM % 4)) = 0 ] && continue
    mkdir -p "$root/$d"
    for ((n = RANDOM % size; n > 0; n--)); do
      printf -v name '%04x%04x' $((RANDOM % 3 + 1)) $((RANDOM % (size / 4) + 1))
      [ $((RANDOM % 5)) = 0 ] && name+=x
      flow_entry "$root/$d" "$name"
    done
  done
}
