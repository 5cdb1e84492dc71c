# What the end-to-end benchmarks share: the build's programs, a work folder, number formats, the bench
# project, and the peak working set a silent run wrote into its log. Sourced after the script has set
# `setup_name` (the setup program it builds, removed again at the end).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/wine-env"
build=$FERRY_BUILD
pack=${PACK:-$build/tools/pack/ferry-pack.exe}
work=$(mktemp -d)
trap 'wine "$work/$setup_name" /SilentUnInstall >/dev/null 2>&1; rm -rf "$work"' EXIT
win() { local p=$1; echo "Z:${p//\//\\}"; }
now() { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
mib() { awk -v n="$1" 'BEGIN { printf "%.1f", n / 1048576 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

# project FILE PRODUCT ID FOLDER: a project that installs the files of FOLDER (beside FILE) into the
# product's folder; ID makes its product code its own.
project() {
  cat >"$1" <<P
Project : {
  Variables : {
    ProductID : "{$3-3C2A-4B5D-9E8F-0A1B2C3D4E5F}"  Product : "$2"  Company : "Bench"
    Major : "1"  Minor : "0"  Build : "0"  Bits : "x86"  Title : "$2"  Patching_Str : "Installation"
    InstallPath : "C:\\Program Files (x86)\\$2"
  }
}
Script : {
  Install : {
    File : { Source : "$4\\*.*"  Target : "\$(InstallPath)" }
  }
}
P
}

# Elevated runs (all under Wine) log to the administrators' folder below the Windows folder.
# mark_logs, then after the run peak_line: the run log's "Peak working set" line.
mark_logs() { touch "$work/mark"; }
peak_line() {
  local logs log peak
  logs=$(ls -d "$WINEPREFIX"/drive_c/windows/logs/Ferry "$WINEPREFIX"/drive_c/users/*/Temp 2>/dev/null | tr '\n' ' ')
  log=$(find $logs -maxdepth 1 -name '*.log' -newer "$work/mark" 2>/dev/null | head -1)
  peak=$( [ -n "$log" ] && iconv -f UTF-16LE -t UTF-8 "$log" | tr -d '\r' | grep -a 'Peak working set' | tail -1)
  echo "${peak:-peak working set: not in the run log}"
}
