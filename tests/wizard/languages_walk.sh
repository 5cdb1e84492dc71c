#!/usr/bin/env bash
# The example project's wizard in German and in Japanese: its setup, built by ferry-pack with both languages,
# started with -Language=de and -Language=ja, shows Ferry's page titles and buttons and the project's own texts
# in that language. A silent run names its language in the log (which stays English); a tag the setup has not
# falls back with a line that says so; and the repair of a product installed in German speaks German unasked.
set -u
pack=$1 driver=$2
. "$(dirname "$0")/display.sh"
. "$(dirname "$0")/../e2e/lib.sh"
walk_display :123
logline() { iconv -f UTF-16LE -t UTF-8 "$(runlog Demo)" 2>/dev/null | tr -d '\r' | grep -qF "$1"; }

demo=$root/examples/demo
out=$(wine "$pack" "$(win "$demo/demo.ferry")" -o "$(win "$work/Demo.exe")" -q 2>&1) ||
  { echo "FAIL: ferry-pack: $out"; exit 1; }
ready

fresh "-Language=de: the wizard in German"
wine "$work/Demo.exe" -Language=de >/dev/null 2>&1 &
pid=$!
check "the project's page text in German" ui wait "Legen Sie fest, wie Ferry Demo eingerichtet wird." "$first"
check "the project's stage caption as the page title" ui wait "Optionen"
check "the main window's caption" ui wait "Ferry Demo - Installation-Assistent"
check "Next in German" ui enabled "Weiter >"
check "Cancel in German" ui enabled "Abbrechen"
check "an input's caption in German" ui check "Mit Windows starten" 1
ui click "Weiter >"
check "the second stage in German" ui wait "Legen Sie fest, was Ferry Demo in sein Protokoll schreibt."
check "Back in German" ui enabled "< Zurück"
ui click "Weiter >"
check "Ferry's folder page title in German" ui wait "Zielordner" 30000
check "... its button" ui wait "Installieren >"
check "... its label" ui wait "Installationsordner:"
check "... its free-space line" ui wait "freier Speicherplatz wird auf Laufwerk"
ui click "Abbrechen"
check "the question on Cancel in German" ui wait "Installationsprogramm beenden?"
ui click "Yes" >/dev/null || ui click "Ja" >/dev/null
wait "$pid"; rc=$?
check "the cancelled run ends with 1602 (got $rc)" exit_code Demo 1602
check "the log names the wizard's language" logline "Wizard language: de (the command line)"
check "the log stays English" logline 'Waiting for "Target Path"'

fresh "-Language=ja: the wizard in Japanese"
wine "$work/Demo.exe" -Language=ja-JP >/dev/null 2>&1 &
pid=$!
check "the project's page text in Japanese" ui wait "Ferry Demo の設定方法を選択してください。" "$first"
check "Next in Japanese" ui enabled "次へ(N) >"
check "Cancel in Japanese" ui enabled "キャンセル(C)"
ui click "次へ(N) >"
ui wait "Ferry Demo がログに書き込む内容を選択してください。" >/dev/null
ui click "次へ(N) >"
check "Ferry's folder page title in Japanese" ui wait "インストール先" 30000
check "... its button" ui enabled "インストール(I) >"
ui click "キャンセル(C)"
ui wait "インストール プログラムを終了しますか?" >/dev/null
ui click "Yes" >/dev/null || ui click "はい" >/dev/null
wait "$pid"
check "ja-JP falls back to ja" logline "Wizard language: ja (the command line)"

fresh "a silent run in German, a tag the setup has not, and the repair in the installed language"
setup_run "$work/Demo.exe" /SilentInstall -Language=de
check "the silent installation succeeds (exit code $rc)" [ "$rc" = 0 ]
check "the silent run names its language" logline "Wizard language: de (the command line)"
check "the installed-programs entry keeps its language number" grep -qiE 'Language +REG_DWORD +0x409' <<<"$(reg32 \
  'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\{6E1B2C3D-4F50-4A61-8B72-9C83D4E5F601}' /v Language)"
setup_run "$work/Demo.exe" /SilentInstall -Language=pt-BR
check "an unknown tag is logged with what was tried" logline 'The language "pt-BR" of the command line is not in this setup (tried pt-BR, pt; it has en, de, ja).'
check "... and the installed language is taken" logline "Wizard language: de (the installed product)"
wine "$work/Demo.exe" >/dev/null 2>&1 &
pid=$!
check "the repair page speaks German unasked" ui wait "Reparieren und ändern" "$first"
check "... its title" ui wait "aktualisieren, reparieren oder deinstallieren."
ui click "Abbrechen"
ui wait "Installationsprogramm beenden?" >/dev/null && { ui click "Yes" >/dev/null || ui click "Ja" >/dev/null; }
wait "$pid"
check "the log says where the language came from" logline "Wizard language: de (the installed product)"
exit $fail
