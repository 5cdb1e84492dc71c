# The reference package of the rollback tests and the prepared machine it is installed over. Sourced by a
# script after lib.sh, with `pack`, `service_program`, `com_server` and `helpers` set; optionally
# `reference_variables` (further project variables) and `hold_points` (operation numbers behind which the
# run can be held, see below). It defines `ops` (the Install operations), `total`, `service_point`, `id`,
# `app` and `snapshot` (which keeps of the root store only the product's certificates), builds
# $work/Big.exe and prepares the template prefix; the script builds what else it needs and calls `ready`.
#
# Every operation k is followed by a Throw that fails when the run is given -FailAfter<k>. Behind the
# operations of `hold_points`, and behind the last one, a hidden ping of 900 seconds, waited for, holds the
# run when it is given -HoldAfter<k>: while it runs the run is between two operations, and it ends as soon
# as the ping is ended. Behind operation `undo_hold`, when set, an undo record holds the same way a run that
# plays the undo log back (rollback, uninstall, the removal of the old version by an upgrade) and is given
# -HoldUndo.
# The service and the environment live outside HKLM\Software and HKCU\Software.
snapshot_keys='HKLM\System\CurrentControlSet\Services\FerryRollOld HKLM\System\CurrentControlSet\Services\FerryRollNew HKCU\Environment'
# The product's folders and the shared one, compared by content.
snapshot_files=$'Program Files (x86)/Ferry Rollback\nFerry Shared'

# Wine fills the machine's root store with the system's own roots when a program first builds a
# certificate chain; of the root store only the product's certificates are compared.
ours=$(for f in rootA rootB; do
  openssl x509 -in "$helpers/certs/$f.cer" -inform DER -noout -fingerprint -sha1 | sed 's/.*=//; s/://g'; done)
eval "$(declare -f snapshot | sed '1s/^snapshot/lib_snapshot/')"
snapshot() {
  lib_snapshot "$1"
  awk -v ours="$ours" '
    BEGIN { roots = "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates" }
    /^\[/ { skip = 0
            if (index($0, roots) == 1) { thumb = substr($0, length(roots) + 2); sub(/\]$/, "", thumb)
                                         skip = thumb == "" || index(ours, toupper(thumb)) == 0 } }
    !skip' "$1" >"$1.kept" && mv "$1.kept" "$1"
}

id='{3E9A7C15-2D4B-4F80-9C61-7A8B9C0D1E2F}'
dir=$work/big
app='C:\Program Files (x86)\Ferry Rollback'
appdir="$template/drive_c/Program Files (x86)/Ferry Rollback"
shared="$template/drive_c/Ferry Shared"
mkdir -p "$dir/files"

# The scenario: op TEXT appends one operation and, behind it, the Throw that fails after it.
ops=''
n=0
indent='    '
hold() {  # hold K: the hold behind operation K
  ops+="${indent}Cmd : { Feature : \"HoldAfter$1\"  Target : \"\$(SystemRoot)\\System32\\ping.exe\"  Parameters : \"-n 900 127.0.0.1\"  Wait : \"True\"  Name : \"Held\"  Description : \"Held after operation $1\" }"$'\n'
}
held_ping() {  # the process (its Linux identifier) of the hold's ping in the scenario's prefix, once it runs
  local p
  for p in $(pgrep -f 'ping.exe -n 900 127.0.0.1'); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" && { echo "$p"; return 0; }
  done
  return 1
}
op() {
  n=$((n + 1))
  ops+="$indent$1"$'\n'
  ops+="${indent}Throw : { Feature : \"FailAfter$n\"  Caption : \"Stopped after operation $n.\" }"$'\n'
  [[ " ${hold_points:-} " == *" $n "* ]] && hold "$n"
  [ "$n" = "${undo_hold:-}" ] && ops+="${indent}Diagnostics : { Description : \"the hold of the undo\"  Parameters : 'Cmd : { Feature : \"HoldUndo\"  Target : \"C:\\windows\\System32\\ping.exe\"  Parameters : \"-n 900 127.0.0.1\"  Wait : \"True\"  Name : \"Held\"  Description : \"Held while undoing\" }' }"$'\n'
  return 0
}
# A container's own number is the one it got when it was opened: the Throw behind it fails after it.
blocks=()
open_block() { n=$((n + 1)); blocks+=("$n"); ops+="$indent$1 : { $2"$'\n'; indent+='  '; }
close_block() {
  local k=${blocks[-1]}
  unset 'blocks[-1]'
  indent=${indent%  }
  ops+="$indent}"$'\n'
  ops+="${indent}Throw : { Feature : \"FailAfter$k\"  Caption : \"Stopped after operation $k.\" }"$'\n'
}

# Programs and libraries first: the service, the COM server, the type library, the certificates.
cp "$service_program" "$dir/files/test service.exe"
cp "$com_server" "$dir/files/com_server.dll"
cp "$helpers/ferry_test.tlb" "$dir/files/ferry_test.tlb"
cp "$helpers/certs/rootA.cer" "$helpers/certs/rootB.cer" "$dir/files/"
for f in 'test service.exe' com_server.dll ferry_test.tlb rootA.cer rootB.cer; do
  op "File : { Source : \"files\\$f\"  Target : \"\$(InstallPath)\\bin\" }"
done
# Files: new ones, ones over the prepared copies in the product's folder, and shared ones in a folder the
# product does not own.
mkdir -p "$appdir" "$shared"
for i in $(seq 1 30); do
  printf 'new file %s of the product\n' "$i" >"$dir/files/new$i.txt"
  op "File : { Source : \"files\\new$i.txt\"  Target : \"\$(InstallPath)\" }"
done
for i in $(seq 1 20); do
  printf 'version 2 of file %s\n' "$i" >"$dir/files/old$i.txt"
  printf 'version 1 of file %s, longer than the new one\n' "$i" >"$appdir/old$i.txt"
  op "File : { Source : \"files\\old$i.txt\"  Target : \"\$(InstallPath)\" }"
done
for i in $(seq 1 10); do
  printf 'shared library %s, new\n' "$i" >"$dir/files/shared$i.dll"
  [ $((i % 2)) = 0 ] && printf 'shared library %s, old\n' "$i" >"$shared/shared$i.dll"
  op "File : { Source : \"files\\shared$i.dll\"  Target : \"C:\\Ferry Shared\" }"
done
# Registry: new values of every type, and prepared values changed to every type.
key='HKEY_LOCAL_MACHINE\Software\Example\Ferry Rollback'
old='HKEY_LOCAL_MACHINE\Software\Example\Ferry Prepared'
types=(String Integer Boolean 'Raw' 'Raw' 'Raw' 'Raw' Key)
values=('text value' 4711 True '3:00FF10' '7:61000000620000000000' '2:250050004100540048002500000000' '11:0102030405060708' '')
for i in $(seq 0 39); do
  t=$((i % 8))
  name="Value$i"; [ "${types[$t]}" = Key ] && name=''
  path=$key; [ "${types[$t]}" = Key ] && path="$key\\Sub$i"
  op "Registry : { Path : \"$path\"  Name : \"$name\"  Type : \"${types[$t]}\"  Value : \"${values[$t]}\" }"
done
for i in $(seq 0 39); do
  t=$(((i + 3) % 7))
  op "Registry : { Path : \"$old\"  Name : \"Old$i\"  Type : \"${types[$t]}\"  Value : \"${values[$t]}\" }"
done
op "Registry : { Path : \"$old\\Kept\"  Name : \"\"  Value : \"a new default value\" }"
# Services: the prepared one replaced by the product's program, and a new one.
op "Service : { Name : \"FerryRollOld\"  Target : \"\$(InstallPath)\\bin\\test service.exe\"  Caption : \"Ferry Rollback Old\"  Description : \"Replaced by the product\"  TimeOut : \"60\" }"
op 'Service : { Action : "WaitForStart"  Name : "FerryRollOld"  TimeOut : "60" }'
service_point=$n
op "Service : { Name : \"FerryRollNew\"  Target : \"\$(InstallPath)\\bin\\test service.exe\"  Caption : \"Ferry Rollback New\"  TimeOut : \"60\" }"
# Shortcuts, environment, XML, file types, certificates, COM.
for i in $(seq 1 8); do
  op "ShortCut : { Target : \"\$(InstallPath)\\new$i.txt\"  Location : \"\$(STARTMENU)\\Programs\\Ferry Rollback\"  Caption : \"Note $i\" }"
done
op "ShortCut : { Target : \"\$(InstallPath)\\new1.txt\"  Location : \"\$(PUBLIC)\\Desktop\"  Caption : \"Ferry Rollback\" }"
op 'Environment : { Action : "Append"  Target : "FERRY_LIST"  Source : "$(InstallPath)\bin" }'
op 'Environment : { Action : "Remove"  Target : "FERRY_LIST"  Source : "C:\Old\bin" }'
op 'Environment : { Target : "FERRY_OLD"  Source : "replaced" }'
for i in $(seq 1 6); do op "Environment : { Target : \"FERRY_NEW$i\"  Source : \"value $i\" }"; done
op 'Environment : { Action : "UnInstall"  Target : "FERRY_GONE"  Source : "" }'
for i in $(seq 1 6); do
  op "XML : { Target : \"\$(InstallPath)\\app.config\"  Path : \"configuration\\appSettings\\add\\key=K$i\"  Name : \"value\"  Value : \"new $i\" }"
done
for i in $(seq 1 4); do
  op "XML : { Target : \"\$(InstallPath)\\app.config\"  Path : \"configuration\\section$i\\item\"  Name : \"state\"  Value : \"added\" }"
done
for i in $(seq 1 5); do
  op "FileType : { Extension : \"frb$i\"  Caption : \"Ferry rollback note $i\"  Target : \"\$(InstallPath)\\new$i.txt\" }"
done
op 'Certificate : { Target : "$(InstallPath)\bin\rootA.cer"  Name : "Ferry Test Root A" }'
op 'Certificate : { Target : "$(InstallPath)\bin\rootB.cer"  Name : "Ferry Test Root B" }'
op 'Module : { Target : "$(InstallPath)\bin\com_server.dll" }'
op 'TypeLibrary : { Target : "$(InstallPath)\bin\ferry_test.tlb" }'
# Containers: a nested scenario, a list, a retry, each holding further changes.
open_block Scenario 'Description : "Settings"'
for i in $(seq 1 5); do op "Registry : { Path : \"$key\\Nested\"  Name : \"N$i\"  Value : \"$i\" }"; done
open_block Scenario 'Description : "Deeper"'
for i in $(seq 1 5); do op "Registry : { Path : \"$old\"  Name : \"Old$i\"  Type : \"Integer\"  Value : \"$((i * 100))\" }"; done
close_block
close_block
open_block List 'Source : "one;two;three;four|1;2;3;4"'
ops+="$indent"'Registry : { Path : "'"$key"'\Items"  Name : "$(it)"  Value : "$(it#1)" }'$'\n'
ops+="$indent"'Registry : { Path : "'"$old"'"  Name : "Old$(it#1)"  Value : "item $(it)" }'$'\n'
close_block
open_block Retry 'Count : "2"  DelayBetweenTries : "100"'
for i in $(seq 1 5); do op "Registry : { Path : \"$key\\Retried\"  Name : \"R$i\"  Value : \"$i\" }"; done
close_block
for i in $(seq 1 10); do
  op "Registry : { Path : \"$key\\Tail\"  Name : \"T$i\"  Type : \"Integer\"  Value : \"$i\" }"
done
total=$n
hold "$total"
product_project big "$id" 'Ferry Rollback' 1 "${reference_variables:-}" "$ops"
build big "$work/Big.exe"

# The prepared machine: the older files (written above), values of every type, environment variables, the
# XML file and a registered service that the installation replaces.
cat >"$appdir/app.config" <<'EOF'
<?xml version="1.0" encoding="utf-8"?>
<configuration>
  <appSettings>
    <add key="K1" value="old 1"/>
    <add key="K3" value="old 3"/>
  </appSettings>
  <section2/>
</configuration>
EOF
{ printf 'Windows Registry Editor Version 5.00\n\n'
  printf '[HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Example\\Ferry Prepared]\n'
  for i in $(seq 0 39); do
    case $((i % 5)) in
      0) printf '"Old%s"="old text %s"\n' "$i" "$i" ;;
      1) printf '"Old%s"=dword:%08x\n' "$i" "$i" ;;
      2) printf '"Old%s"=hex:de,ad,%02x\n' "$i" "$i" ;;
      3) printf '"Old%s"=hex(7):6f,00,6c,00,64,00,00,00,00,00\n' "$i" ;;
      4) printf '"Old%s"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00\n' "$i" ;;
    esac
  done
  printf '\n[HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Example\\Ferry Prepared\\Kept]\n@="the old default value"\n"Other"="stays"\n'
  # Windows has the user's file-extension choices key from the start; a fresh Wine prefix does not.
  printf '\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.txt\\OpenWithList]\n"a"="notepad.exe"\n'
  printf '\n[HKEY_CURRENT_USER\\Environment]\n"FERRY_LIST"="C:\\\\Old\\\\bin;C:\\\\Other"\n"FERRY_OLD"="original"\n"FERRY_GONE"="to be removed"\n'
} >"$work/prepared.reg"
wine regedit /S "$(win "$work/prepared.reg")" >/dev/null 2>&1
wine sc create FerryRollOld binPath= 'C:\windows\system32\notepad.exe' DisplayName= 'Ferry Rollback, before' >/dev/null 2>&1
# Wine fills the system's certificate stores in the registry when a program first opens them; a product
# with one certificate, installed and removed, does that in the prepared prefix.
product_project prime '{3E9A7C15-2D4B-4F80-9C61-7A8B9C0D1E30}' 'Ferry Prime' 1 '' \
  'Certificate : { Target : "'"$(win "$helpers/certs/rootB.cer")"'"  Name : "Ferry Test Root B" }'
build prime "$work/Prime.exe"
for mode in /SilentInstall /SilentUnInstall; do
  setup_run "$work/Prime.exe" "$mode"
  [ "$rc" = 0 ] || { echo "FAIL: the certificate stores could not be prepared ($mode: $rc: $out)"; fail=1; }
done
