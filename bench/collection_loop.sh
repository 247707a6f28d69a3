#!/bin/sh
# What a collection took before soundext: a shell loop that asks soundext-which about each file
# and runs the program it names first for each disk that fits, in a folder of the file's own
# (named as soundext names it), under OUT.
#
# usage: collection_loop.sh BIN OUT FILE...   (BIN: the folder of the programs; absolute FILEs)
bin=$1
out=$2
shift 2
status=0
for file in "$@"; do
  name=${file##*/}
  stem=${name%.*}
  report=$("$bin/soundext-which" "$file") || status=1
  disks=0
  fits=""
  while IFS= read -r line; do
    case $line in
      "disk "*": none") disks=$((disks + 1)) ;;
      "disk "*) disks=$((disks + 1)); fits="$fits ${line#disk }" ;;
    esac
  done <<EOT
$report
EOT
  [ -n "$fits" ] || continue
  for fit in $fits; do
    case $fit in
      *:) number=${fit%:} ;;
      soundext-*)
        [ -n "$number" ] || continue  # the first program named is the one run
        program=${fit%,}
        dir="$out/$stem"
        [ "$disks" -gt 1 ] && dir="$dir/disk$number"
        mkdir -p "$dir"
        (cd "$dir" && "$bin/$program" --disk "$number" "$file" >/dev/null) || status=1
        number="" ;;
    esac
  done
done
exit $status
