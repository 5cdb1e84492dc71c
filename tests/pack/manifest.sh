#!/usr/bin/env bash
# The builder's command line and its winget manifests, with the native builder: every usage error ends
# with exit code 1, a message naming what was wrong and nothing written; the manifest set written for
# the demo and for projects that lack what the set needs is complete and valid against the published
# schemas of both manifest versions; a manifest variable the schema refuses stops the build before
# anything is written. Skipped (77) without python3-jsonschema and python3-yaml.
#
#   manifest.sh FERRY_PACK
set -u
pack=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
python3 -c 'import jsonschema, yaml' 2>/dev/null || { echo "skipped: python3-jsonschema or python3-yaml missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() {  # check WHAT COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAIL: $1 [rc=$rc err=$err]"; fail=1; fi
}
pk() {  # runs the builder: rc, out, err
  (cd "$work" && "$pack" "$@") >"$work/out" 2>"$work/err"; rc=$?
  out=$(cat "$work/out"); err=$(cat "$work/err")
}
has() { [[ "$1" == *"$2"* ]]; }
nothing_written() { [ ! -e "$work/o.exe" ] && [ ! -e "$work/m" ]; }

cp -r "$here/../../examples/demo" "$work/demo"
printf 'MZ a stand-in for the setup program' >"$work/setup.exe"
url='-DInstallerUrl=https://example.invalid/Setup.exe'

# -- usage errors: exit 1, a message that names the fault, no setup file and no manifest
while IFS='|' read -r what message args; do
  rm -rf "$work/o.exe" "$work/m"
  eval "set -- $args"
  pk "$@"
  check "$what: exit 1, \"$message\", nothing written" \
    eval '[ "$rc" = 1 ] && has "$err" "$message" && nothing_written'
done <<'TABLE'
no arguments|Usage: ferry-pack PROJECT|
an unknown option|Unknown option "--fast".|demo/demo.ferry --fast -o o.exe --setup setup.exe
an option without its value|The option -o needs a value.|demo/demo.ferry --setup setup.exe -o
a -D without a value|The option -D needs Name=Value, not "Build".|demo/demo.ferry -D Build -o o.exe --setup setup.exe
a -D without a name|The option -D needs Name=Value, not "=3".|demo/demo.ferry -D=3 -o o.exe --setup setup.exe
two projects|Only one project can be built at a time; "demo/other.ferry" is one too many.|demo/demo.ferry demo/other.ferry -o o.exe
a password on the command line|A password is never given on the command line|demo/demo.ferry --password=x -o o.exe
a missing project|demo/missing.ferry|demo/missing.ferry -o o.exe --setup setup.exe
a missing setup program|given with --setup does not exist|demo/demo.ferry -o o.exe --setup nowhere.exe
a missing password file|The password file|demo/demo.ferry -o o.exe --setup setup.exe --password-file nowhere.txt
a manifest without InstallerUrl|The winget manifest needs the variable "InstallerUrl"|demo/demo.ferry -o o.exe --setup setup.exe --winget-manifest m
an identifier with a blank|The winget package identifier "Example Ltd.Demo"|demo/demo.ferry -o o.exe --setup setup.exe --winget-manifest m -DInstallerUrl=https://x.invalid/s.exe "-DWingetPackageIdentifier=Example Ltd.Demo"
an identifier of one part|The winget package identifier "Demo"|demo/demo.ferry -o o.exe --setup setup.exe --winget-manifest m -DInstallerUrl=https://x.invalid/s.exe -DWingetPackageIdentifier=Demo
a locale that is none|The variable WingetLocale is not a locale such as en-US: "English"|demo/demo.ferry -o o.exe --setup setup.exe --winget-manifest m -DInstallerUrl=https://x.invalid/s.exe -DWingetLocale=English
an address that is none|The variable InstallerUrl is not an http or https address|demo/demo.ferry -o o.exe --setup setup.exe --winget-manifest m -DInstallerUrl=ftp://x/s.exe
a manifest version not written|The variable WingetManifestVersion names a manifest version|demo/demo.ferry -o o.exe --setup setup.exe --winget-manifest m -DInstallerUrl=https://x.invalid/s.exe -DWingetManifestVersion=1.0.0
a licence too short|License (WingetLicense) must be 3 to 512 characters|demo/demo.ferry -o o.exe --setup setup.exe --winget-manifest m -DInstallerUrl=https://x.invalid/s.exe -DWingetLicense=MI
TABLE
pk --help
check "--help: the usage on standard output, exit 0" eval '[ "$rc" = 0 ] && has "$out" "--winget-manifest DIR" && has "$out" "--setup FILE"'

# -- manifest sets: the demo, and projects without CompanyFull, without FullVersion, with a dotted name
field() { sed -n "s/^ *-\? *$2: '\?\([^']*\)'\?\$/\1/p" "$1" | head -1; }
build_set() {  # build_set NAME ARGS...: the set in $work/sets/NAME
  local name=$1; shift
  rm -rf "$work/o.exe"
  pk demo/demo.ferry -o o.exe --setup setup.exe -q --winget-manifest "sets/$name" "$url" "$@"
  check "$name: built (exit 0)" [ "$rc" = 0 ]
}
valid() {  # valid NAME: against both schema versions
  local report
  report=$(python3 "$here/validate_winget.py" "$here/winget-schemas" "$work/sets/$1" 1.6.0 1.10.0 2>&1)
  check "$1: a complete set, valid against the 1.6.0 and 1.10.0 schemas${report:+: $report}" [ -z "$report" ]
}
build_set demo
valid demo
ls "$work/sets/demo" | tr '\n' ' ' | grep -q '^Example.FerryDemo.installer.yaml Example.FerryDemo.locale.en-US.yaml Example.FerryDemo.yaml $'
check "demo: the three files named after the package" [ $? = 0 ]
inst=$work/sets/demo/Example.FerryDemo.installer.yaml
check "demo: the setup's hash" grep -q "InstallerSha256: $(sha256sum "$work/o.exe" | cut -d' ' -f1 | tr a-f A-F)" "$inst"
check "demo: the silent switches ask for 3010 on a reboot" grep -q '^  Silent: /SilentInstall -RebootExitCode$' "$inst"
check "demo: silentWithProgress offered" grep -q '^- silentWithProgress$' "$inst"
check "demo: elevation required" grep -q '^ElevationRequirement: elevationRequired$' "$inst"
for code in 1 2 3 4 1602 3010; do
  check "demo: exit code $code mapped" grep -q "^- InstallerReturnCode: $code\$" "$inst"
done
check "demo: 1602 is the user's cancellation" eval 'grep -A1 "InstallerReturnCode: 1602" "$inst" | grep -q cancelledByUser'
check "demo: 3010 is a reboot to finish" eval 'grep -A1 "InstallerReturnCode: 3010" "$inst" | grep -q rebootRequiredToFinish'
check "demo: DisplayVersion is FullVersion" [ "$(field "$inst" DisplayVersion)" = 1.0.0 ]
check "demo: the publisher is CompanyFull" [ "$(field "$work/sets/demo/Example.FerryDemo.locale.en-US.yaml" Publisher)" = 'Example Ltd.' ]

build_set newer -DWingetManifestVersion=1.10.0 -DWingetLocale=de-DE "-DWingetShortDescription=Die Demo" -DWingetLicense=MIT
valid newer
check "newer: declares 1.10.0" grep -q '^ManifestVersion: 1.10.0$' "$work/sets/newer/Example.FerryDemo.yaml"
check "newer: the locale file of the locale given" test -s "$work/sets/newer/Example.FerryDemo.locale.de-DE.yaml"

sed -i 's/ CompanyFull : "Example Ltd."//' "$work/demo/demo.ferry"
build_set nocompanyfull
valid nocompanyfull
check "without CompanyFull: no empty Publisher, Company stands in" \
  [ "$(field "$work/sets/nocompanyfull/Example.FerryDemo.locale.en-US.yaml" Publisher)" = Example ]
check "without CompanyFull: the entry's Publisher left out" eval '! grep -q "^  Publisher:" "$work/sets/nocompanyfull/Example.FerryDemo.installer.yaml"'

sed -i 's/ FullVersion : "$(Major).$(Minor).$(Build)"//; s/Build : "0"/Build : "17"/' "$work/demo/demo.ferry"
build_set nofullversion
valid nofullversion
check "without FullVersion: DisplayVersion is Major.Minor.Build" \
  [ "$(field "$work/sets/nofullversion/Example.FerryDemo.installer.yaml" DisplayVersion)" = 1.0.17 ]

sed -i 's/Product : "FerryDemo"/Product : "Ferry.Demo Suite"/' "$work/demo/demo.ferry"
build_set dotted
valid dotted
check "a dotted name: the identifier without the dot and the blank" test -s "$work/sets/dotted/Example.FerryDemoSuite.installer.yaml"

# A package for both scopes: one installer for each, with the switch that chooses it; one for the user alone
# asks for no rights.
sed -i 's/^  Output : .*/&\n  Scope : "Both"/' "$work/demo/demo.ferry"
build_set both
valid both
inst=$work/sets/both/Example.FerryDemoSuite.installer.yaml
check "both: one installer for each scope" [ "$(grep -c '^- Architecture:' "$inst")" = 2 ]
check "both: no scope for the whole manifest" eval '! grep -q "^Scope:\|^ElevationRequirement:" "$inst"'
check "both: the user's installer says /CurrentUser" eval 'grep -A6 "^  Scope: user$" "$inst" | grep -q "^    Custom: /CurrentUser$"'
check "both: the machine's says /AllUsers and needs rights" \
  eval 'grep -A6 "^  Scope: machine$" "$inst" | grep -q "^    Custom: /AllUsers$" &&
        grep -A1 "^  Scope: machine$" "$inst" | grep -q "ElevationRequirement: elevationRequired"'
sed -i 's/Scope : "Both"/Scope : "User"/; s/HKEY_LOCAL_MACHINE/HKEY_CURRENT_USER/' "$work/demo/demo.ferry"
build_set user
valid user
inst=$work/sets/user/Example.FerryDemoSuite.installer.yaml
check "user: the user's scope, no rights asked" eval 'grep -q "^Scope: user$" "$inst" && ! grep -q "ElevationRequirement" "$inst"'

exit $fail
