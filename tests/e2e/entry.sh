#!/usr/bin/env bash
# The setup program's entry: run modes, console output and exit codes of a setup without a package.
set -u
setup=$1
run=$(dirname "$0")/../../scripts/wine-run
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
expect 1 'Failed to open the installation package with this error:' /SilentInstall '-ExternalData=C:\no\such\package.exe'
expect 1 'The data is corrupted.' -silentinstall
expect 1 'specified more than once' /SilentInstall -a=1 -A=2
exit $fail
