#!/usr/bin/env bash
# End to end: builds a setup program from a generated payload of a few thousand files (half incompressible,
# half text), installs it silently under Wine and removes it again. Prints the build time, the package size
# beside `xz -9` with 16 MiB blocks on a tar of the same files, the install time and the peak working set
# that the setup program wrote into its run log. QUICK=1 uses a tenth of the payload; SIZE_MB=N sets the
# payload's size (files in proportion, about 70 KiB each).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-env"
build=$FERRY_BUILD
pack=${PACK:-$build/tools/pack/ferry-pack.exe}
work=$(mktemp -d)
trap 'wine "$work/BenchSetup.exe" /SilentUnInstall >/dev/null 2>&1; rm -rf "$work"' EXIT
size_mb=${SIZE_MB:-210}
[ "${QUICK:-0}" = 1 ] && size_mb=21
total=$((size_mb << 20)) files=$((size_mb * 3000 / 210))
win() { local p=$1; echo "Z:${p//\//\\}"; }
now() { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
mib() { awk -v n="$1" 'BEGIN { printf "%.1f", n / 1048576 }'; }

python3 - "$work/payload" "$total" "$files" <<'PY'
import os, random, sys
root, total, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
words = b"install file registry value folder the of setup product version return if else for int".split()
words += [b"std::wstring", b"{", b"}", b"=", b";", b"0", b"1", b"path", b"name", b"error", b"log"]
mean, written = total // count, 0
for i in range(count):
    size = total - written if i == count - 1 else mean // 4 + (i * 7919) % (mean * 3 // 2)
    rnd = random.Random(i)
    if i % 2:
        parts, n = [], 0
        while n < size:
            w = words[rnd.randrange(len(words))] + (b"\n" if rnd.randrange(9) == 0 else b" ")
            parts.append(w); n += len(w)
        data = b"".join(parts)[:size]
    else:
        data = rnd.randbytes(size)
    d = os.path.join(root, "d%d" % (i % 40))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%d.%s" % (i, "txt" if i % 2 else "bin")), "wb") as f:
        f.write(data)
    written += size
PY
cat >"$work/bench.ferry" <<'P'
Project : {
  Variables : {
    ProductID : "{6D1B7F0E-3C2A-4B5D-9E8F-0A1B2C3D4E5F}"  Product : "FerryBench"  Company : "Bench"
    Major : "1"  Minor : "0"  Build : "0"  Bits : "x86"  Title : "FerryBench"  Patching_Str : "Installation"
    InstallPath : "C:\Program Files (x86)\FerryBench"
  }
}
Script : {
  Install : {
    File : { Source : "payload\*.*"  Target : "$(InstallPath)" }
  }
}
P
size=$(du -sb "$work/payload" | cut -f1)
echo "install_e2e: $files files, $(mib "$size") MiB payload (half random, half text)"

t0=$(now)
wine "$pack" "$(win "$work/bench.ferry")" -o "$(win "$work/BenchSetup.exe")" -q >"$work/pack.txt" 2>&1 ||
  { echo "ferry-pack failed: $(cat "$work/pack.txt")"; exit 1; }
t1=$(now)
setup=$(stat -c %s "$work/BenchSetup.exe")
stub=$(stat -c %s "$(dirname "$pack")/setup.exe")
tar -C "$work" -cf - payload | xz -9 --block-size=16MiB -T2 >"$work/payload.tar.xz"
xzsize=$(stat -c %s "$work/payload.tar.xz")
echo "  build: $(secs "$t0" "$t1") s; setup program $(mib "$setup") MiB: program $(mib "$stub") MiB," \
  "package $(mib $((setup - stub))) MiB"
echo "  xz -9 (16 MiB blocks) of the tar: $(mib "$xzsize") MiB; package / xz:" \
  "$(awk -v a=$((setup - stub)) -v b="$xzsize" 'BEGIN { printf "%.3f", a / b }')"

# Elevated runs (all under Wine) log to the administrators' folder below the Windows folder.
logs=$(ls -d "$WINEPREFIX"/drive_c/windows/logs/Ferry "$WINEPREFIX"/drive_c/users/*/Temp 2>/dev/null | tr '\n' ' ')
touch "$work/mark"
t0=$(now)
wine "$work/BenchSetup.exe" /SilentInstall >"$work/install.txt" 2>&1; rc=$?
t1=$(now)
echo "  silent install: $(secs "$t0" "$t1") s (exit $rc)"
log=$(find $logs -maxdepth 1 -name '*.log' -newer "$work/mark" 2>/dev/null | head -1)
peak=$( [ -n "$log" ] && iconv -f UTF-16LE -t UTF-8 "$log" | tr -d '\r' | grep -a 'Peak working set' | tail -1)
echo "  ${peak:-peak working set: not in the run log}"
