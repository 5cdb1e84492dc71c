#!/usr/bin/env bash
# Keeps the documentation true: every ```ferry block under docs/ is a complete project that builds with
# ferry-pack --strict. Each is built in a folder of its own holding the sample files the examples name:
# files\readme.txt, files\app.exe and files\driver.sys.
set -u
pack=$1
docs=$(cd "$(dirname "$0")/../../docs" && pwd)
run=$(dirname "$0")/../../scripts/wine-run
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
win() { local p=$1; echo "Z:${p//\//\\}"; }
fail=0
count=0

while IFS= read -r -d '' page; do
  # Splits the page's ferry blocks into block-1.ferry, block-2.ferry, ... and prints their first lines.
  dir=$work/$(basename "$page" .md)-$count
  mkdir -p "$dir"
  starts=$(awk -v dir="$dir" '
    /^```ferry[[:space:]]*$/ { n++; out = dir "/block-" n ".ferry"; print NR; inside = 1; next }
    /^```/ && inside { inside = 0; close(out); next }
    inside { print > out }' "$page")
  n=0
  for line in $starts; do
    n=$((n + 1)); count=$((count + 1))
    block=$dir/block-$n
    mkdir -p "$block/files"
    printf 'read me\r\n' >"$block/files/readme.txt"
    printf 'MZ' >"$block/files/app.exe"
    printf 'driver' >"$block/files/driver.sys"
    mv "$dir/block-$n.ferry" "$block/project.ferry"
    "$run" "$pack" "$(win "$block/project.ferry")" -o "$(win "$block/Setup.exe")" --strict --quiet >"$block/log" 2>&1
    rc=$?
    out=$(tr -d '\r' <"$block/log")
    where=${page#"$docs"/}:$line
    if [ "$rc" = 0 ] && [ -s "$block/Setup.exe" ] && [ -z "$out" ]; then echo "ok: $where"
    else echo "FAIL: $where builds [rc=$rc] $out"; fail=1; fi
  done
done < <(find "$docs" -name '*.md' -print0 | sort -z)

[ "$count" -gt 0 ] || { echo "FAIL: no ferry blocks found under $docs"; fail=1; }
exit $fail
