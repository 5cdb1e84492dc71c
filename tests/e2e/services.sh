#!/usr/bin/env bash
# A product that ships a service program and registers it as a service, run by the real setup program in
# a fresh Wine prefix: installed and running, removed again by the uninstall; and the same product with a
# service that fails to start, whose installation fails and is rolled back without leaving the service.
set -u
pack=$1
service_program=$2
. "$(dirname "$0")/lib.sh"
id='{7A3D5E10-2B6C-4F1D-9E80-1C2D3E4F5A6B}'
name=FerryE2ESvc
services_key="HKLM\\System\\CurrentControlSet\\Services\\$name"

operations() {  # operations ARGUMENTS: the Install operations, the service started with ARGUMENTS
  printf '%s' 'File : { Source : "files\*.*"  Target : "$(InstallPath)" }
    Service : { Name : "'"$name"'"  Target : "$(InstallPath)\test service.exe'"$1"'"  Caption : "Ferry E2E Service"
                Description : "Installed by the end-to-end test"  TimeOut : "60" }
    Firewall : { Target : "$(InstallPath)\test service.exe" }'
}
product_project good "$id" 'Ferry Services' 1 '' "$(operations '')"
product_project failing "$id" 'Ferry Services' 1 '' "$(operations ' -fail')"
for p in good failing; do cp "$service_program" "$work/$p/files/test service.exe"; done
build good "$work/Good.exe"
build failing "$work/Failing.exe"
ready

state() { wine sc query "$name" 2>/dev/null | tr -d '\r' | awk '/STATE/ { print $3 }'; }
show_log() {  # show_log NAME: the end of the run log of setup NAME, when a check of the scenario failed
  [ "$fail" = 0 ] && return
  iconv -f UTF-16LE -t UTF-8 "$(runlog "$1")" 2>/dev/null | tr -d '\r' | grep -v '^\s*$' | tail -40 | sed 's/^/    /'
}
gone() { ! wine sc query "$name" >/dev/null 2>&1 && ! wine reg query "$services_key" /reg:64 >/dev/null 2>&1; }

fresh "a service installed, running, and removed by the uninstall"
snapshot "$work/before"
setup_run "$work/Good.exe" /SilentInstall
check "install exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "the service runs (state $(state))" [ "$(state)" = 4 ]
check "its program is registered quoted" \
  grep -q "\"C:\\\\Program Files (x86)\\\\Ferry Services\\\\test service.exe\"" <<<"$(wine reg query "$services_key" /v ImagePath /reg:64 2>/dev/null)"
log=$(runlog Good)
check "the firewall that does not run here is a warning in the run log" \
  grep -q 'The Windows Defender Firewall service is not running' <<<"$(iconv -f UTF-16LE -t UTF-8 "$log" 2>/dev/null)"
setup_run "$work/Good.exe" /SilentUnInstall
check "uninstall exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "sc query and the registry know the service no more" gone
check "uninstall gives back the state before the install" unchanged "$work/before"
show_log Good

fresh "a service that fails to start rolls the installation back"
snapshot "$work/before"
setup_run "$work/Failing.exe" /SilentInstall
check "install fails (got $rc)" [ "$rc" != 0 ]
log=$(runlog Failing)
check "the run log names the failed start" \
  grep -q "The state of the $name service is 1\|Failed to start service" <<<"$(iconv -f UTF-16LE -t UTF-8 "$log" 2>/dev/null)"
check "the service is removed again" gone
check "the rollback gives back the state before the install" unchanged "$work/before"
show_log Failing

exit $fail
