#!/usr/bin/env bash
# End to end: builds a setup program from a generated payload of a few thousand files (half incompressible,
# half text), installs it silently under Wine ROUNDS times (3) and removes it again. Prints the build time,
# the package size beside `xz -9` with 16 MiB blocks on a tar of the same files, the install time beside
# the decoding bound (`xz -T2 -d` of that tar, in each round), the peak working set that the setup program
# wrote into its run log, and the same files in a solid-LZMA NSIS installer built and installed in the same
# run (when makensis is there); then each figure against its reference as a ratio, with its goal.
# QUICK=1 uses a tenth of the payload; SIZE_MB=N sets the payload's size (files in proportion, about 70 KiB
# each). First it prints what every setup program costs before its payload: the size of the program alone
# with its largest parts (scripts/size-map over the linker's map), and the size of a setup built from a few
# KB of files.
set -u
setup_name=BenchSetup.exe
. "$(dirname "$0")/bench_lib.sh"
size_mb=${SIZE_MB:-210}
[ "${QUICK:-0}" = 1 ] && size_mb=21
total=$((size_mb << 20)) files=$((size_mb * 3000 / 210)) rounds=${ROUNDS:-3}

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
echo "install_e2e: $files files, $(mib "$size") MiB payload (half random, half text), $rounds rounds (medians)"

t0=$(now)
wine "$pack" "$(win "$work/bench.ferry")" -o "$(win "$work/BenchSetup.exe")" -q >"$work/pack.txt" 2>&1 ||
  { echo "ferry-pack failed: $(cat "$work/pack.txt")"; exit 1; }
t1=$(now)
build_s=$(secs "$t0" "$t1")
setup=$(stat -c %s "$work/BenchSetup.exe") package=$(($(stat -c %s "$work/BenchSetup.exe") - stub))
tar -C "$work" -cf - payload | xz -9 --block-size=16MiB -T2 >"$work/payload.tar.xz"
xzsize=$(stat -c %s "$work/payload.tar.xz")
echo "  build: $build_s s; setup program $(mib "$setup") MiB: program $(mib "$stub") MiB, package $(mib "$package") MiB"

# Each round: the install, then the decoding bound (the same data decoded by xz on two cores), so that
# both see the same machine; the uninstallation between rounds is not timed.
for r in $(seq "$rounds"); do
  mark_logs
  t0=$(now)
  wine "$work/BenchSetup.exe" /SilentInstall >"$work/install.txt" 2>&1; rc=$?
  t1=$(now)
  [ "$rc" = 0 ] || { echo "  silent install failed (exit $rc): $(cat "$work/install.txt")"; exit 1; }
  echo "$(secs "$t0" "$t1")" >>"$work/install.times"
  peak_line >>"$work/peaks"
  d0=$(now)
  xz -T2 -d -c "$work/payload.tar.xz" >/dev/null
  d1=$(now)
  echo "$(secs "$d0" "$d1")" >>"$work/decode.times"
  [ "$r" = "$rounds" ] || wine "$work/BenchSetup.exe" /SilentUnInstall >/dev/null 2>&1
done
install_s=$(median <"$work/install.times") decode_s=$(median <"$work/decode.times")
peak_mib=$(sed -n 's/.*Peak working set: \([0-9]*\) MiB.*/\1/p' "$work/peaks" | median)
echo "  silent install: $(tr '\n' ' ' <"$work/install.times")s; xz -T2 -d of the tar: $(tr '\n' ' ' <"$work/decode.times")s"

# The peer: the same files in a solid-LZMA NSIS installer (Debian's nsis package), built and installed
# silently in the same run.
peer=""
if command -v makensis >/dev/null; then
  cat >"$work/peer.nsi" <<'NSI'
Unicode true
SetCompressor /SOLID lzma
Name "FerryPeer"
OutFile "PeerSetup.exe"
InstallDir "$PROGRAMFILES\FerryPeer"
RequestExecutionLevel admin
SilentInstall silent
Section
  SetOutPath "$INSTDIR"
  File /r "payload/*.*"
SectionEnd
NSI
  t0=$(now)
  if (cd "$work" && makensis -V1 peer.nsi >"$work/peer.txt" 2>&1); then
    t1=$(now)
    peer_build_s=$(secs "$t0" "$t1") peer_setup=$(stat -c %s "$work/PeerSetup.exe")
    peer_dir="$WINEPREFIX/drive_c/Program Files (x86)/FerryPeer"
    for r in $(seq "$rounds"); do
      t0=$(now)
      wine "$work/PeerSetup.exe" /S >/dev/null 2>&1
      t1=$(now)
      echo "$(secs "$t0" "$t1")" >>"$work/peer.times"
      [ "$(find "$peer_dir" -type f | wc -l)" = "$files" ] || { echo "  peer: installed $(find "$peer_dir" -type f | wc -l) of $files files"; }
      rm -rf "$peer_dir"
    done
    peer_install_s=$(median <"$work/peer.times")
    peer=1
    echo "  peer (NSIS $(makensis -VERSION), solid LZMA): build $peer_build_s s, setup $(mib "$peer_setup") MiB," \
      "silent install $(tr '\n' ' ' <"$work/peer.times")s"
  else
    echo "  peer: makensis failed: $(tail -3 "$work/peer.txt")"
  fi
else
  echo "  peer: makensis is not installed (Debian's nsis package; make bench installs it)"
fi

# One row per figure against its reference, as ratios; the goal in brackets.
row() { printf '  %-18s %s\n' "$1" "$2"; }
echo "install_e2e against the references (medians of $rounds rounds; goal in brackets):"
row "silent install" "$install_s s; / decoding bound $decode_s s: $(ratio "$install_s" "$decode_s") [<= 1.2]${peer:+; / peer $peer_install_s s: $(ratio "$install_s" "$peer_install_s") [<= 0.16]}"
row "package" "$(mib "$package") MiB; / xz -9 16 MiB blocks $(mib "$xzsize") MiB: $(ratio "$package" "$xzsize") [<= 1.00]${peer:+; / peer $(mib "$peer_setup") MiB: $(ratio "$package" "$peer_setup") [< 1]}"
row "build" "$build_s s${peer:+; / peer $peer_build_s s: $(ratio "$build_s" "$peer_build_s") [<= 0.5]}"
row "peak working set" "${peak_mib:-?} MiB; / 96 MiB: $(ratio "${peak_mib:-0}" 96) [<= 1]"
[ -n "${small:-}" ] && row "small setup" "$small bytes; / 1.5 MB: $(ratio "$small" 1500000) [<= 1]"
