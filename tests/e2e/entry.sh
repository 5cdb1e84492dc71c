#!/usr/bin/env bash
# The setup program's entry: run modes, console output, exit codes and run logs of a setup without a package.
set -u
setup=$1
run=$(cd "$(dirname "$0")/../../scripts" && pwd)/wine-run
fail=0
expect() {  # expect CODE TEXT ARGS...
  local code=$1 text=$2; shift 2
  local out; out=$("$run" "$setup" "$@" 2>/dev/null); local rc=$?
  out=${out//$'\r'/}
  if [ "$rc" != "$code" ] || [[ "$out" != *"$text"* ]]; then
    echo "FAIL: setup $* -> exit $rc, output [$out]; expected exit $code and [$text]"; fail=1
  else
    echo "ok: setup $* -> exit $rc"
  fi
}
unix_path() { "$run" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
log_text() { iconv -f UTF-16LE -t UTF-8 "$1" | sed 's/\xEF\xBB\xBF//g' | tr -d '\r'; }
# new_logs FOLDER MARKER STEM: the run logs of that package written in the folder since the marker.
new_logs() { find "$1" -maxdepth 1 -newer "$2" -name "$3 on *.log" 2>/dev/null; }
check_log() {  # check_log FILE STEM CODE [SECRET]: the name, the line format and the last line
  local file=$1 stem=$2 code=$3 secret=${4:-} text; text=$(log_text "$file")
  local name; name=$(basename "$file")
  if ! [[ "$name" =~ ^$stem\ on\ .+\ \([0-9]{2}\.[0-9]{2}\.[0-9]{2}\ [0-9]{2}\.[0-9]{2}\.[0-9]{2}\)\.log$ ]]; then
    echo "FAIL: log name [$name]"; fail=1
  elif ! [[ "$(printf '%s\n' "$text" | tail -n1)" =~ ^[0-9]{2}:[0-9]{2}:[0-9]{2}:\ Exit\ with\ code:\ $code$ ]]; then
    echo "FAIL: log $name does not end with the exit code $code: [$(printf '%s\n' "$text" | tail -n3)]"; fail=1
  elif [ -n "$secret" ] && grep -q -- "$secret" <<<"$text"; then
    echo "FAIL: log $name shows the setup password"; fail=1
  else
    echo "ok: log $name"
  fi
}

temp=$(unix_path "$("$run" cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')")
# Elevated runs (every run under Wine) log to the administrators' folder below the Windows folder; one
# that cannot trust it logs to the temporary folder.
adminlogs=$(unix_path 'C:\windows\logs\Ferry')
default_logs() { find "$temp" "$adminlogs" -maxdepth 1 -newer "$1" -name "$2 on *.log" 2>/dev/null; }
marker=$(mktemp); sleep 1

expect 1 'Failed to open the installation package with this error:' /SilentInstall '-ExternalData=C:\no\such\package.exe'
logs=$(default_logs "$marker" package)
if [ "$(printf '%s' "$logs" | grep -c .)" != 1 ]; then echo "FAIL: no run log of package.exe in [$temp] or [$adminlogs]"; fail=1
else check_log "$logs" package 1; rm -f "$logs"; fi

expect 1 'The data is corrupted.' -silentinstall
logs=$(default_logs "$marker" setup)
if [ "$(printf '%s' "$logs" | grep -c .)" != 1 ]; then echo "FAIL: no run log of setup.exe in [$temp] or [$adminlogs]"; fail=1
else check_log "$logs" setup 1; rm -f "$logs"; fi

# A log folder of the user's choice; the password given on the command line never reaches it.
logdir=$(unix_path 'C:\ferry-e2e\logs'); rm -rf "$logdir"
expect 1 'The data is corrupted.' /SilentInstall '-Log=C:\ferry-e2e\logs' -SetupPassword=NotInTheLog-7
logs=$(new_logs "$logdir" "$marker" setup)
if [ "$(printf '%s' "$logs" | grep -c .)" != 1 ]; then echo "FAIL: no run log in [$logdir]"; fail=1
else check_log "$logs" setup 1 NotInTheLog-7; fi
rm -rf "$(dirname "$logdir")"

# A log folder that cannot be made (a file stands in its way): silently the log goes to the temporary folder.
blocker=$(unix_path 'C:\ferry-e2e-blocker'); echo x >"$blocker"
touch "$marker"; sleep 1
expect 1 'The data is corrupted.' /SilentInstall '-Log=C:\ferry-e2e-blocker\logs'
logs=$(default_logs "$marker" setup)
if [ "$(printf '%s' "$logs" | grep -c .)" != 1 ]; then echo "FAIL: no fallback log in [$temp] or [$adminlogs]"; fail=1
else check_log "$logs" setup 1; rm -f "$logs"; fi
rm -f "$blocker"

# A bare -Log means the program's own folder, also when the program was started by a relative name.
touch "$marker"; sleep 1
setupdir=$(cd "$(dirname "$setup")" && pwd)
(cd "$setupdir" && "$run" setup.exe /SilentInstall -Log >/dev/null 2>&1)
logs=$(new_logs "$setupdir" "$marker" setup)
if [ "$(printf '%s' "$logs" | grep -c .)" != 1 ]; then echo "FAIL: no run log beside the program in [$setupdir]"; fail=1
else check_log "$logs" setup 1; rm -f "$logs"; fi

touch "$marker"; sleep 1
expect 1 'The data is corrupted.' /SilentInstall /SkipLogging
if [ -n "$(default_logs "$marker" setup)" ]; then echo "FAIL: /SkipLogging wrote a log"; fail=1
else echo "ok: /SkipLogging writes no log"; fi

expect 1 'specified more than once' /SilentInstall -a=1 -A=2
rm -f "$marker"
exit $fail
