#!/usr/bin/env bash
# One large file in a single-file package (mostly compressible, so that the package stays small), installed
# silently: the installed file's SHA-256 equals the source's and the run's peak working set (from its log)
# stays far below the file's size; both programs are large-address-aware. The same package failing on
# purpose after the large file was written rolls back to the machine as it was: on a clean machine the file
# is gone, and a large file of that name that was there before is back byte for byte (its original read
# back from the uninstall log without holding it in memory).
#
#   large_file.sh PACK [SIZE_MB [PEAK_MIB [random]]]
# SIZE_MB: the file's size (300 by default); PEAK_MIB: the most the peak working set may be (96); random:
# the file is random bytes throughout, so that the package is as large as the file (over 4 GiB of stored
# data for the reliability run).
set -u
pack=$1
size_mb=${2:-300}
peak_limit=${3:-96}
random_only=${4:-}
. "$(dirname "$0")/lib.sh"
id='{5C1E8A2B-7D3F-4A60-9B14-E2F3A4B5C6D7}'
target="$c/Program Files (x86)/Ferry Large"
snapshot_files="Program Files (x86)"

# Every MiB: 48 KiB of random bytes (a different seed each), then a repeated text; or random throughout.
generate() {
  python3 - "$1" "$size_mb" "$random_only" <<'PY'
import random, sys
path, mib, random_only = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "random"
text = (b"a large file passes from the package to the disk in pieces " * 20000)[: (1 << 20) - 49152]
with open(path, "wb") as f:
    for i in range(mib):
        if random_only:
            f.write(random.Random(i).randbytes(1 << 20))
        else:
            f.write(random.Random(i).randbytes(49152))
            f.write(text)
PY
}

# peak_of NAME: the peak working set (MiB) that the last run of NAME wrote into its log.
peak_of() {
  iconv -f UTF-16LE -t UTF-8 "$(runlog "$1")" 2>/dev/null | tr -d '\r' | sed -n 's/.*Peak working set: \([0-9]*\) MiB.*/\1/p' | tail -1
}

for program in "$(dirname "$pack")/setup.exe" "$pack"; do
  check "${program##*/} is large-address-aware" \
    bash -c 'i686-w64-mingw32-objdump -p "$1" | grep -q "large address aware"' _ "$program"
done

product_project large "$id" 'Ferry Large' 1 '' 'File : { Source : "files\big.bin"  Target : "$(InstallPath)" }'
generate "$work/large/files/big.bin"
source_sum=$(sha256sum <"$work/large/files/big.bin")
build large "$work/Large.exe"
product_project failing "$id" 'Ferry Large' 1 '' 'File : { Source : "files\big.bin"  Target : "$(InstallPath)" }
    Throw : { Caption : "Deliberate failure behind the large file" }'
ln "$work/large/files/big.bin" "$work/failing/files/big.bin"
build failing "$work/Failing.exe"
echo "   package: $(stat -c %s "$work/Large.exe") bytes for a file of $size_mb MiB"
ready

fresh "one file of $size_mb MiB, installed and uninstalled"
snapshot "$work/before"
setup_run "$work/Large.exe" /SilentInstall
check "installed: exit 0 (got $rc: ${out%%$'\n'*})" [ "$rc" = 0 ]
check "... the installed file is the source's, byte for byte" \
  bash -c '[ "$(sha256sum <"$1")" = "$2" ]' _ "$target/big.bin" "$source_sum"
peak=$(peak_of Large)
echo "   peak working set: ${peak:-?} MiB"
check "... the peak working set stays at or below $peak_limit MiB (got ${peak:-none})" \
  bash -c '[ -n "$1" ] && [ "$1" -le "$2" ]' _ "$peak" "$peak_limit"
setup_run "$work/Large.exe" /SilentUnInstall
check "uninstalled: exit 0 (got $rc)" [ "$rc" = 0 ]
check "... the machine is as before" unchanged "$work/before"

fresh "a failure behind the large file, on a clean machine"
snapshot "$work/before"
setup_run "$work/Failing.exe" /SilentInstall
check "failed: exit 2 (got $rc: ${out%%$'\n'*})" [ "$rc" = 2 ]
check "... the machine is as before" unchanged "$work/before"

# The file that was there is large too: its original travels in the uninstall log, which the rollback
# reads through a file, not memory.
fresh "a failure behind the large file, over a large file of that name"
mkdir -p "$target"
head -c $((120 << 20)) /dev/urandom >"$target/big.bin"
old_sum=$(sha256sum <"$target/big.bin")
snapshot "$work/before"
setup_run "$work/Failing.exe" /SilentInstall
check "failed: exit 2 (got $rc: ${out%%$'\n'*})" [ "$rc" = 2 ]
check "... the file that was there is back, byte for byte" \
  bash -c '[ "$(sha256sum <"$1")" = "$2" ]' _ "$target/big.bin" "$old_sum"
check "... the machine is as before" unchanged "$work/before"
peak=$(peak_of Failing)
echo "   peak working set of the run and its rollback: ${peak:-?} MiB"
check "... the run and its rollback stay at or below $peak_limit MiB (got ${peak:-none})" \
  bash -c '[ -n "$1" ] && [ "$1" -le "$2" ]' _ "$peak" "$peak_limit"

exit $fail
