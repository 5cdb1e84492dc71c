# The harness of the end-to-end scenarios: a template Wine prefix made once per script, a fresh copy of
# it per scenario, snapshots of the machine's state to compare, and runs of ferry-pack and setup programs.
# Sourced by a scenario script after it has set `pack` (the builder); it defines `work`, `prefix`, `c`
# (drive C of the scenario's prefix) and `fail`, and leaves WINEPREFIX at the template so that packages
# are built there; `ready` ends the template's server and switches to the scenario prefix.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/scripts/wine-env"
work=$(mktemp -d)
template=$work/template
prefix=$work/prefix
export WINEPREFIX=$prefix
cleanup() {
  [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null
  [ -d "$template" ] && WINEPREFIX=$template wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail=0
c=$prefix/drive_c

win() { local p=$1; echo "Z:${p//\//\\}"; }
# A failed check and each scenario say when they happened (seconds since the script began): a slow machine
# shows where its time went.
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what (at ${SECONDS} s)"; fail=1; fi
}
reg32() { wine reg query "$1" "${@:2}" /reg:32 2>/dev/null | tr -d '\r'; }

# The template: a copy of one booted prefix that the build keeps for all the scripts (booting one is the slow
# part), then copied per scenario; each copy gets its own server. The booted prefix is made by the first script
# that needs it, with its server ended so that its registry is on disk; a display of its own when the script
# has one at this point (a prefix without a display gets Wine's null driver).
master=$FERRY_BUILD/e2e-prefix${DISPLAY:+-display}
mkdir -p "$FERRY_BUILD"
(
  flock 9
  if [ ! -f "$master/.e2e-ready" ]; then
    rm -rf "$master"
    FERRY_WINEPREFIX=$master "$root/scripts/wine-prefix" 9>&- || exit 1
    WINEPREFIX=$master wineserver -k 9>&-; WINEPREFIX=$master wineserver -w 9>&-
    touch "$master/.e2e-ready"
  fi
) 9>"$master.lock-e2e" >/dev/null 2>&1 || { echo "FAIL: template prefix"; exit 1; }
cp -a "$master" "$template"
FERRY_WINEPREFIX=$template "$root/scripts/wine-prefix" >/dev/null 2>&1 || { echo "FAIL: template prefix"; exit 1; }
# Windows has C:\Windows\Installer from the start; a fresh Wine prefix does not.
mkdir -p "$template/drive_c/windows/Installer"
fresh() {  # fresh NAME: a new prefix for the scenario; its server starts with the first program
  echo "-- $1 (at ${SECONDS} s)"
  [ -d "$prefix" ] && { wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; rm -rf "$prefix"; }
  cp -a "$template" "$prefix"
}

# What Windows (Wine) itself changes between two runs of a program, and is left out of the comparison:
#  - users/*/Temp and windows/logs/Ferry: the run logs stay there by design (elevated runs log to the
#    latter), and Wine keeps its own temporary files in the former;
#  - HKCU\...\CurrentVersion\Wintrust: the system's trust provider keeps its state there on its first use
#    (the package file's signature check);
#  - HKCU\Software\Wine\Temporary System Parameters: Wine's own copy of the display settings, made when a
#    program first uses the shell;
#  - HKCU\Software\Wine\WineDbg: made by Wine's debugger when any process of the prefix crashes, Wine's own
#    helpers included on a loaded machine (a setup that crashes shows in its exit code);
#  - HKLM\...\CurrentVersion\Fonts: Wine registers its fonts again when it finds the list out of date;
#  - windows/temp/Ferry*: the folder of a removal script that runs after the setup has ended; the script
#    deletes it last, which Wine's cmd cannot do while it holds the script open (it is also listed for
#    removal at the next restart).
snapshot() {  # snapshot FILE: the file tree of drive_c and the exports of HKLM\Software, HKCU\Software and
  # of the further keys in $snapshot_keys (separated by blanks), when a script sets it
  { (cd "$c" && find . \( -path './users/*/Temp' -o -path './windows/temp/Ferry*' -o -path './windows/logs/Ferry' \) -prune -o -printf '%y %p %s\n' |
      LC_ALL=C sort)
    # The contents, where sizes alone could hide a change: the folders in $snapshot_files (under drive_c,
    # one a line).
    while IFS= read -r d; do
      [ -n "$d" ] && [ -d "$c/$d" ] && (cd "$c" && find "$d" -type f -print0 | LC_ALL=C sort -z | xargs -0r md5sum)
    done <<<"${snapshot_files:-}"
    for hive in 'HKLM\Software' 'HKCU\Software' ${snapshot_keys:-}; do
      rm -f "$work/export.reg"
      wine reg export "$hive" "$(win "$work/export.reg")" /y >/dev/null 2>&1
      iconv -f UTF-16 -t UTF-8 "$work/export.reg" 2>/dev/null | tr -d '\r' |
        awk '/^\[/ { skip = index($0, "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Wintrust") == 1 ||
                           index($0, "[HKEY_CURRENT_USER\\Software\\Wine\\Temporary System Parameters") == 1 ||
                           index($0, "[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg") == 1 ||
                           (index($0, "[HKEY_LOCAL_MACHINE\\") == 1 && index($0, "\\CurrentVersion\\Fonts]") > 0) }
             !skip && NF'
    done; } >"$1"
}
unchanged() {  # unchanged BEFORE: the prefix is as the snapshot BEFORE had it
  snapshot "$work/after"
  if cmp -s "$1" "$work/after"; then return 0; fi
  diff "$1" "$work/after" | head -20 | sed 's/^/    /'
  return 1
}

# product_project NAME ID PRODUCT BUILD [VARIABLES [OPERATIONS]]: writes $work/NAME/p.ferry, version 1.0.BUILD
# of PRODUCT installed into "C:\Program Files (x86)\PRODUCT", with $(ProductKey) naming
# HKLM\Software\Example\PRODUCT; further project VARIABLES, and the OPERATIONS of its Install (by default
# the files of $work/NAME/files and the registry value Version).
product_project() {
  local dir=$work/$1
  local operations=${6:-'File : { Source : "files\*.*"  Target : "$(InstallPath)" }
    Registry : { Path : "$(ProductKey)"  Name : "Version"  Value : "$(FullVersion)" }'}
  mkdir -p "$dir/files"
  cat >"$dir/p.ferry" <<EOF
Project : {
  Output : "Setup.exe"
  Variables : {
    ProductID : "$2"
    Product : "$3"  Company : "Example"  CompanyFull : "Example Ltd."
    Major : "1"  Minor : "0"  Build : "$4"  FullVersion : "1.0.$4"
    Bits : "x86"  Title : "$3"  Patching_Str : "Installation"
    DisplayName : "$3 1.0"
    InstallPath : "C:\\Program Files (x86)\\$3"
    ProductKey : "HKEY_LOCAL_MACHINE\\Software\\Example\\$3"
    ${5:-}
  }
}
Script : {
  Install : {
    $operations
  }
}
EOF
}
build() {  # build NAME OUTPUT [password]: packs $work/NAME/p.ferry
  local out
  out=$(FERRY_PASSWORD=${3:-} wine "$pack" "$(win "$work/$1/p.ferry")" -o "$(win "$2")" -q 2>&1) ||
    { echo "FAIL: ferry-pack $1: $out"; fail=1; }
}
setup_run() {  # setup_run FILE ARGS...: the output in $out, the exit code in $rc
  local file=$1; shift
  out=$(wine "$file" "$@" 2>&1 </dev/null); rc=$?
  out=${out//$'\r'/}
  printf '%s\n' "$out" >>"$work/console.txt"
}
in_clear() {  # in_clear TEXT: the files of the prefix, and the console output, that hold TEXT as plain or UTF-16 text
  # The registry files are written when the server ends.
  wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
  { grep -rlaF "$1" "$prefix" "$work/console.txt"
    find "$prefix" -type f -size -4M -print0 | while IFS= read -r -d '' f; do
      iconv -f UTF-16LE -t UTF-8 "$f" 2>/dev/null | grep -qaF "$1" && echo "$f"; done; } | sort -u
}
# The newest run log of the setup named: elevated runs log to the administrators' folder (all runs under
# Wine), others (and elevated ones that cannot trust that folder) to the temporary folder.
runlog() { ls -t "$c"/windows/logs/Ferry/"$1"*.log "$c"/users/*/Temp/"$1"*.log 2>/dev/null | head -1; }
# exit_code NAME RC: whether the last run of NAME ended with RC. Unix sees the low 8 bits of a Windows
# exit code only (1602 arrives as 66): the code must be those bits and the one the run's log names.
exit_code() {
  local logged
  logged=$(iconv -f UTF-16LE -t UTF-8 "$(runlog "$1")" 2>/dev/null | tr -d '\r' | sed -n 's/.*Exit with code: //p' | tail -1)
  [ "$rc" = $(($2 & 255)) ] && [ "$logged" = "$2" ]
}
export WINEPREFIX=$template
ready() {  # the packages are built: the template's server ends so that its registry is on disk
  wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
  export WINEPREFIX=$prefix
}
