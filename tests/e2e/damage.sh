#!/usr/bin/env bash
# Damaged packages, protected and unprotected, built by ferry-pack: cut at every boundary of the package and
# inside every block, and with single bytes changed at positions spread over it (a fixed seed). Every run
# must end, within its time-out, with exit code 1 and one of the setup's messages for a damaged or
# unreadable package, and leave the machine as it was. The protected package is sealed: its header's
# checksum and every block's tag tell damage from a wrong password, so exit code 4 (a refused password)
# would be damage taken for a password question.
#
#   damage.sh PACK [CHANGES [SAMPLE]]
# CHANGES: how many single-byte changes per package (1000 by default); SAMPLE: only that many of the cuts
# and of the changes, spread over them (all when absent).
set -u
pack=$1
changes=${2:-1000}
sample=${3:-}
. "$(dirname "$0")/lib.sh"
id='{6B2F8A40-3C1D-4E95-A7B6-0D1E2F3A4B5C}'
password='Damaged 28!'
product_project plain "$id" 'Ferry Damage' 1
for i in $(seq 1 12); do head -c $((i * 3000)) /dev/urandom | base64 >"$work/plain/files/data$i.txt"; done
build plain "$work/Plain.exe"
build plain "$work/Protected.exe" "$password"
ready
fresh "damaged packages"
snapshot "$work/before"
files() { (cd "$c" && find . \( -path './users/*/Temp' -o -path './windows/logs/Ferry' \) -prune -o -printf '%y %p %s\n' | LC_ALL=C sort); }
files >"$work/files-before"

# What a damaged package may end with.
messages='Failed to unpack the installation file.|The data is corrupted.'
tried=0 good=0 bad=()
declare -A seen
for package in Plain Protected; do
  args=(/SilentInstall)
  [ "$package" = Protected ] && args+=("-SetupPassword=$password")
  python3 "$(dirname "$0")/damage.py" "$work/$package.exe" "$work/damaged" "$changes" 28 $sample >"$work/list" ||
    { echo "FAIL: the damaged copies of $package.exe"; fail=1; continue; }
  while read -r name what; do
    tried=$((tried + 1))
    out=$(timeout 120 wine "$work/damaged/$name" "${args[@]}" 2>&1 </dev/null); rc=$?
    out=${out//$'\r'/}
    first=$(head -1 <<<"$out")
    ok=1
    if [ "$rc" = 124 ]; then why="no end within 120 s"; ok=0
    elif grep -qE 'Unhandled (page fault|exception)' <<<"$out"; then
      # A crash is no named damage, whatever the exit code; its trace says where.
      why="the program crashed: $first"; ok=0; grep -E '^ *[0-9]+ 0x|^=>|Backtrace' <<<"$out" | head -30
    elif [ "$rc" = 1 ] && grep -qE "$messages" <<<"$out"; then :
    else why="exit $rc: $first"; ok=0; fi
    if [ "$ok" = 1 ] && ! cmp -s "$work/files-before" <(files); then why="the files of the machine changed"; ok=0; fi
    if [ "$ok" = 1 ]; then
      good=$((good + 1)); seen["$rc ${first:0:60}"]=$((${seen["$rc ${first:0:60}"]:-0} + 1))
    else
      echo "FAIL: $package, $what: $why"; fail=1; bad+=("$name")
      # The next run starts from the prepared machine again.
      fresh "damaged packages, again"; files >"$work/files-before"; snapshot "$work/before"
    fi
    rm -f "$work/damaged/$name"
  done <"$work/list"
done
for key in "${!seen[@]}"; do echo "   ${seen[$key]} x exit $key"; done
echo "figures: $tried damaged packages tried, $good ended as they should, ${#bad[@]} did not"
check "nothing changed on the machine (registry included)" unchanged "$work/before"
exit $fail
