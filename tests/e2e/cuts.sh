#!/usr/bin/env bash
# Packages cut as an interrupted download leaves them, and a wrong password. A product of a few hundred
# small files whose script fills several blocks, plain and protected, cut at fractions of the setup file's
# length and inside each script block: every run ends with exit 1 and the machine exactly as before (files
# and registry), on a clean machine and over an installed earlier version, which stays installed with its
# files unchanged. A good copy then installs as a fresh installation, or as an upgrade of the earlier
# version. A wrong password for an installed protected product ends with exit 4 and changes nothing; the
# right one then repairs it, and the uninstallation opens with the saved password.
#
#   cuts.sh PACK [FRACTIONS]
# FRACTIONS: the percentages of the file length to cut at ("10 30 60 90" by default).
set -u
pack=$1
fractions=${2:-10 30 60 90}
. "$(dirname "$0")/lib.sh"
id='{7A3C2E19-5B6D-4F81-9E2A-1C3D5E7F9A0B}'
password='Cut 33 "pass"!'
target="$c/Program Files (x86)/Ferry Cuts"
setupdir="$c/windows/Installer/$id"
entry="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$id"
snapshot_files="Program Files (x86)"

# Version 1: a few files. Version 2: 300 small files of random bytes, so that its script fills three
# blocks.
product_project v1 "$id" 'Ferry Cuts' 1
for i in 1 2 3; do printf 'version 1, file %s\n' "$i" >"$work/v1/files/old$i.txt"; done
product_project v2 "$id" 'Ferry Cuts' 2
for i in $(seq 1 300); do head -c 65536 /dev/urandom >"$work/v2/files/f$i.bin"; done
build v1 "$work/Old.exe"
build v2 "$work/New.exe"
build v1 "$work/OldLocked.exe" "$password"
build v2 "$work/NewLocked.exe" "$password"
ready

# cut_positions SETUP: the byte counts to cut the file at: the fractions of its length, and the middle of
# each script block.
cut_positions() {
  local size
  size=$(stat -c %s "$1")
  for f in $fractions; do echo $((size * f / 100)) "$f %"; done
  python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
marker = b"{40912C48-ED16-46D1-AF3E-3FD22C6AA2A4}" * 2
pos = data.rindex(marker) + len(marker) + 4 + 8
def block(pos):
    unpacked, stored = struct.unpack_from("<qq", data, pos)
    return pos + 16 + stored, unpacked, stored
pos, _, _ = block(pos)
pos += 1 + 8
pos, _, _ = block(pos)
(total,) = struct.unpack_from("<q", data, pos)
pos += 8
done = n = 0
while done < total:
    start = pos
    pos, unpacked, stored = block(pos)
    n += 1
    done += unpacked
    print(start + 16 + stored // 2, f"inside script block {n}")
EOF
}

tried=0
# cut_runs SETUP BEFORE ARGS...: each cut of SETUP run silently; exit 1 and the machine as the snapshot
# BEFORE has it.
cut_runs() {
  local setup=$1 before=$2; shift 2
  local name=${setup##*/}
  name=${name%.exe}
  while read -r at what; do
    head -c "$at" "$setup" >"$work/Cut.exe"
    setup_run "$work/Cut.exe" /SilentInstall "$@"
    tried=$((tried + 1))
    echo "   $name cut at $what (byte $at): exit $rc"
    check "$name cut at $what: exit 1 (got $rc: ${out%%$'\n'*})" [ "$rc" = 1 ]
    # A cut inside the program image itself (10 % of a small setup) is refused by the system, which does
    # not start the program at all (Wine: "failed to start").
    check "... naming the damage" grep -qE 'Failed to unpack the installation file\.|failed to start' <<<"$out"
    check "... the machine is as before" unchanged "$before"
  done < <(cut_positions "$setup")
}

fresh "cut packages on a clean machine"
snapshot "$work/before"
cut_runs "$work/New.exe" "$work/before"
cut_runs "$work/NewLocked.exe" "$work/before" "-SetupPassword=$password"
for setup in New NewLocked; do
  args=(/SilentInstall)
  [ "$setup" = NewLocked ] && args+=("-SetupPassword=$password")
  setup_run "$work/$setup.exe" "${args[@]}"
  check "then the good $setup.exe installs (got $rc: $out)" [ "$rc" = 0 ]
  check "... as a fresh installation" \
    grep -q 'Start the installation process' <<<"$(iconv -f UTF-16LE -t UTF-8 "$(runlog "$setup")")"
  check "... with every file" diff -rq "$work/v2/files" "$target"
  setup_run "$work/$setup.exe" /SilentUnInstall
  check "... and uninstalls back to the state before (got $rc: $out)" unchanged "$work/before"
done

fresh "cut packages over an installed earlier version"
snapshot "$work/clean"
setup_run "$work/Old.exe" /SilentInstall
check "version 1 installs (got $rc: $out)" [ "$rc" = 0 ]
snapshot "$work/installed"
cut_runs "$work/New.exe" "$work/installed"
check "version 1 is still installed with its files" diff -rq "$work/v1/files" "$target"
check "... and registered" grep -q '1.0.1' <<<"$(reg32 "$entry" /v DisplayVersion)"
setup_run "$work/New.exe" /SilentInstall
check "then the good copy upgrades it (got $rc: $out)" [ "$rc" = 0 ]
check "... with every file of version 2" diff -rq "$work/v2/files" "$target"
setup_run "$work/New.exe" /SilentUnInstall
check "... and uninstalls back to the clean machine (got $rc: $out)" unchanged "$work/clean"

fresh "cut protected packages over an installed earlier version, and a wrong password"
snapshot "$work/clean"
setup_run "$work/OldLocked.exe" /SilentInstall "-SetupPassword=$password"
check "protected version 1 installs (got $rc: $out)" [ "$rc" = 0 ]
snapshot "$work/installed"
cut_runs "$work/NewLocked.exe" "$work/installed" "-SetupPassword=$password"
# Without a password the saved one is tried: the cut is found all the same.
cut_runs "$work/NewLocked.exe" "$work/installed"
check "version 1 is still installed with its files" diff -rq "$work/v1/files" "$target"
for setup in OldLocked NewLocked; do
  setup_run "$work/$setup.exe" /SilentInstall '-SetupPassword=wrong'
  check "$setup.exe with a wrong password over the installed product: exit 4 (got $rc: $out)" [ "$rc" = 4 ]
  check "... nothing changed (the wrong password is not saved)" unchanged "$work/installed"
done
setup_run "$work/OldLocked.exe" /SilentInstall "-SetupPassword=$password"
check "the right password then repairs it (got $rc: $out)" [ "$rc" = 0 ]
check "... its files unchanged" diff -rq "$work/v1/files" "$target"
setup_run "$work/NewLocked.exe" /SilentInstall
check "the saved password opens the upgrade (got $rc: $out)" [ "$rc" = 0 ]
check "... with every file of version 2" diff -rq "$work/v2/files" "$target"
clear=$(in_clear "$password")
check "the password is in clear text nowhere${clear:+: $clear}" [ -z "$clear" ]
setup_run "$work/NewLocked.exe" /SilentUnInstall
check "the uninstallation opens with the saved password (got $rc: $out)" [ "$rc" = 0 ]
check "... back to the clean machine" unchanged "$work/clean"

echo "figures: $tried cut packages run"
exit $fail
