#!/usr/bin/env bash
# End to end with one very large file: a payload of one file of LARGE_GB GiB (6 by default, 1 with QUICK=1; mostly
# compressible, so that the package stays a few hundred MB) and 1,000 small files, built, installed
# silently under Wine and removed again. Prints the build time, the package size, the install time, the
# peak working set that the setup program wrote into its run log, and whether the installed file's SHA-256
# is the source's. Needs about three times the file's size of free disk space.
set -u
setup_name=LargeSetup.exe
. "$(dirname "$0")/bench_lib.sh"
gib=${LARGE_GB:-6}
[ "${QUICK:-0}" = 1 ] && gib=1

# Every MiB of the large file: 48 KiB of random bytes (a seed of its own), then a repeated text.
python3 - "$work/payload" "$gib" <<'PY'
import os, random, sys
root, gib = sys.argv[1], int(sys.argv[2])
os.makedirs(os.path.join(root, "small"), exist_ok=True)
text = (b"a large file passes from the package to the disk in pieces " * 20000)[: (1 << 20) - 49152]
with open(os.path.join(root, "large.img"), "wb") as f:
    for i in range(gib << 10):
        f.write(random.Random(i).randbytes(49152))
        f.write(text)
for i in range(1000):
    with open(os.path.join(root, "small", "f%d.txt" % i), "wb") as f:
        f.write((b"small file %d " % i) * (50 + i % 200))
PY
project "$work/large.ferry" FerryLarge 0E4D2C1B payload
source_sum=$(sha256sum <"$work/payload/large.img")
echo "large_install: one file of $gib GiB and 1,000 small files"

t0=$(now)
wine "$pack" "$(win "$work/large.ferry")" -o "$(win "$work/LargeSetup.exe")" -q >"$work/pack.txt" 2>&1 ||
  { echo "ferry-pack failed: $(cat "$work/pack.txt")"; exit 1; }
t1=$(now)
echo "  build: $(secs "$t0" "$t1") s; setup program $(mib "$(stat -c %s "$work/LargeSetup.exe")") MiB"
# The source is not needed any more: its room goes to the installed copy.
rm -rf "$work/payload"

mark_logs
t0=$(now)
wine "$work/LargeSetup.exe" /SilentInstall >"$work/install.txt" 2>&1; rc=$?
t1=$(now)
echo "  silent install: $(secs "$t0" "$t1") s (exit $rc)"
echo "  $(peak_line)"
installed="$WINEPREFIX/drive_c/Program Files (x86)/FerryLarge/large.img"
if [ "$(sha256sum <"$installed" 2>/dev/null)" = "$source_sum" ]; then
  echo "  the installed file's SHA-256 is the source's"
else
  echo "  the installed file's SHA-256 differs from the source's"
fi
