#!/bin/bash
# The texts the setup shows go through the catalogue, and Ferry's translations cover them all:
#  1. languages/ferry.pot is what scripts/extract-texts finds in the sources now;
#  2. every languages/<tag>.po passes msgfmt --check (format strings included) and translates every text of
#     the template, none of them fuzzy;
#  3. no text literal is handed to a window, a menu, a list column or a message box without Tr (or a setter
#     that translates): each such call names a text the catalogue knows, or it is reported here.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
for tool in xgettext msgfmt msgcmp msgattrib; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is missing (Debian package gettext)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

scripts/extract-texts "$work/ferry.pot" 2>"$work/extract.log" || { cat "$work/extract.log"; fail "extraction"; }
if ! diff -u languages/ferry.pot "$work/ferry.pot" >"$work/pot.diff"; then
  head -40 "$work/pot.diff"
  fail "languages/ferry.pot is not what the sources show: run scripts/extract-texts and msgmerge the translations"
fi

for po in languages/*.po; do
  msgfmt --check -o /dev/null "$po" 2>"$work/msgfmt.log" || { cat "$work/msgfmt.log"; fail "$po: msgfmt --check"; }
  msgcmp "$po" "$work/ferry.pot" 2>"$work/msgcmp.log" || { head -20 "$work/msgcmp.log"; fail "$po: texts of the template missing"; }
  for kind in --untranslated --only-fuzzy; do
    left=$(msgattrib $kind --no-obsolete "$po" | grep -c '^msgid ' || true)
    # One msgid is the header's own.
    [ "${left:-0}" -le 1 ] || { msgattrib $kind --no-obsolete "$po" | grep '^msgid' | head -5; fail "$po: $kind entries"; }
  done
done

# Texts handed to the system's windows, menus and message boxes: every literal with a letter in such a call
# is the argument of Tr( or N_(, or no text at all (a window class, "PID").
unrouted=$(python3 - src/wizard/*.cpp <<'PY'
import re, sys
calls = re.compile(r'CreateChild\(|SetWindowTextW\(|AppendMenuW\(|pszText *=|Dialog\(TtlDialogType::|'
                   r'(SetNextText|SetCancelText|StartActivity)\(|throw Error\(')
literal = re.compile(r'L"((?:[^"\\]|\\.)*)"')
no_text = {"STATIC", "BUTTON", "EDIT", "COMBOBOX", "PID", "True", "False"}
kit = ("The main window cannot be created", "The resource is shorter", "Unknown control type")
for path in sys.argv[1:]:
    if path.endswith(("svg.cpp", "image.cpp")):
        continue
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        if not calls.search(line) or any(k in line for k in kit):
            continue
        for m in literal.finditer(line):
            text = m.group(1)
            before = line[:m.start()].rstrip()
            if not re.search(r"[A-Za-z]{2}", text) or text in no_text or re.fullmatch(r"\.\w+", text):
                continue
            # The setters translate what they are given (and so the extraction reads them).
            if before.endswith(("GetText(", "GetValueDef(")):
                continue
            if before.endswith(("Tr(", "N_(", "SetNextText(", "SetCancelText(", "StartActivity(", "SetInstruction(")):
                continue
            print(f"{path}:{number}: {line.strip()}")
            break
PY
)
if [ -n "$unrouted" ]; then
  echo "$unrouted"
  fail "texts reach a window without the catalogue (wrap them in Tr)"
fi

[ $failures -eq 0 ] && echo "PASS: the catalogue and its translations" && exit 0
exit 1
