#!/usr/bin/env bash
# End to end: builds a setup program from a generated payload of a few thousand files (half incompressible,
# half text), installs it silently under Wine and removes it again. Prints the build time, the package size
# beside `xz -9` with 16 MiB blocks on a tar of the same files, the install time and the peak working set
# that the setup program wrote into its run log. QUICK=1 uses a tenth of the payload; SIZE_MB=N sets the
# payload's size (files in proportion, about 70 KiB each). First it prints what every setup program costs
# before its payload: the size of the program alone with its largest parts (scripts/size-map over the
# linker's map), and the size of a setup built from a few KB of files.
set -u
setup_name=BenchSetup.exe
. "$(dirname "$0")/bench_lib.sh"
size_mb=${SIZE_MB:-210}
[ "${QUICK:-0}" = 1 ] && size_mb=21
total=$((size_mb << 20)) files=$((size_mb * 3000 / 210))


stub=$(stat -c %s "$(dirname "$pack")/setup.exe")
echo "setup.exe stub: $stub bytes ($(mib "$stub") MiB)"
map=$build/src/installer/setup.map
[ -f "$map" ] && echo "  largest parts (KiB): $("$root/scripts/size-map" "$map" --top 6 |
  awk 'NR > 2 { printf "%s%s %d", (NR > 3 ? ", " : ""), $6, $1 / 1024 }')"
mkdir -p "$work/small"
python3 -c 'print("".join("line %d of the notes of a small product\n" % i for i in range(100)), end="")' \
  >"$work/small/notes.txt"
head -c 1024 /dev/zero >"$work/small/data.bin"
project "$work/small.ferry" FerrySmall 7E2C8F1F small
if wine "$pack" "$(win "$work/small.ferry")" -o "$(win "$work/SmallSetup.exe")" -q >"$work/small.txt" 2>&1; then
  small=$(stat -c %s "$work/SmallSetup.exe") payload=$(cat "$work/small"/* | wc -c)
  echo "  setup with a $((payload / 1024)) KiB payload: $small bytes ($(mib "$small") MiB)"
else
  echo "  ferry-pack failed on the small project: $(cat "$work/small.txt")"
fi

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
project "$work/bench.ferry" FerryBench 6D1B7F0E payload
size=$(du -sb "$work/payload" | cut -f1)
echo "install_e2e: $files files, $(mib "$size") MiB payload (half random, half text)"

t0=$(now)
wine "$pack" "$(win "$work/bench.ferry")" -o "$(win "$work/BenchSetup.exe")" -q >"$work/pack.txt" 2>&1 ||
  { echo "ferry-pack failed: $(cat "$work/pack.txt")"; exit 1; }
t1=$(now)
setup=$(stat -c %s "$work/BenchSetup.exe")
tar -C "$work" -cf - payload | xz -9 --block-size=16MiB -T2 >"$work/payload.tar.xz"
xzsize=$(stat -c %s "$work/payload.tar.xz")
echo "  build: $(secs "$t0" "$t1") s; setup program $(mib "$setup") MiB: program $(mib "$stub") MiB," \
  "package $(mib $((setup - stub))) MiB"
echo "  xz -9 (16 MiB blocks) of the tar: $(mib "$xzsize") MiB; package / xz:" \
  "$(awk -v a=$((setup - stub)) -v b="$xzsize" 'BEGIN { printf "%.3f", a / b }')"

mark_logs
t0=$(now)
wine "$work/BenchSetup.exe" /SilentInstall >"$work/install.txt" 2>&1; rc=$?
t1=$(now)
echo "  silent install: $(secs "$t0" "$t1") s (exit $rc)"
# The decoding bound: the same data decoded by xz on two cores, in this run.
d0=$(now)
xz -T2 -d -c "$work/payload.tar.xz" >/dev/null
d1=$(now)
echo "  xz -T2 -d of the tar: $(secs "$d0" "$d1") s; install / decoding:" \
  "$(awk -v a="$(secs "$t0" "$t1")" -v b="$(secs "$d0" "$d1")" 'BEGIN { printf "%.2f", a / b }')"
echo "  $(peak_line)"
