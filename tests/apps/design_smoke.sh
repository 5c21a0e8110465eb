#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Drives kalvo-design's subcommands on the demo's main form with a database made by kalvo-db.
# Usage: design_smoke.sh KALVO_DESIGN KALVO_DB SOURCE_DIR
set -uo pipefail
design=$1 kdb=$2 src=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then export XDG_RUNTIME_DIR=$work/xdg; mkdir -m 700 "$XDG_RUNTIME_DIR"; fi
form=$src/apps/demo/forms/TDemoMainForm.form
fails=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL $1"; echo "  expected: $(printf %q "$2")"; echo "  actual:   $(printf %q "$3")"
    fails=$((fails + 1))
  else
    echo "ok   $1"
  fi
}

KALVO_ADMIN_PASSWORD=smoke-test-password "$kdb" init --db "$work/s.db" >/dev/null || exit 1
db=(--db "$work/s.db")

check "palette lists the data access page" "Data Access
  TSQLConnection
  TSQLTable
  TDataSource" "$("$design" palette | sed -n '/^Data Access$/,/^  TDataSource$/p')"
check "components" "SecurityManager: TvexSecurityManager" \
  "$("$design" components "$form" "${db[@]}" | grep '^SecurityManager:')"
check "properties show the editors' texts" "UserBindary.UserNameField = user_name
Version = 2.4.2.2" "$("$design" properties "$form" SecurityManager "${db[@]}" |
  grep -E '^(UserBindary.UserNameField|Version) =')"
expected_fields=$(sqlite3 "$work/s.db" "select name from pragma_table_info('users') order by cid")
check "values are the user table's columns" "$expected_fields" \
  "$("$design" values "$form" SecurityManager UserBindary.UserNameField "${db[@]}")"
check "sub-binding values" \
  "$(sqlite3 "$work/s.db" "select name from pragma_table_info('group_permissions') order by cid")" \
  "$("$design" values "$form" SecurityManager GroupBindary.GroupPermissions.PermissionField "${db[@]}")"
check "Version value" "2.4.2.2" "$("$design" value "$form" FormPolicy Version)"

cp "$form" "$work/copy.form"
"$design" set "$work/copy.form" SecurityManager UserBindary.FullNameField users.display_name "${db[@]}"
check "set exits 0" 0 $?
# The one changed line, wherever it stands in the form file.
line=$(grep -n "UserBindary.FullNameField = 'full_name'" "$form" | cut -d: -f1)
check "set writes the one line" "${line}c${line}
<     UserBindary.FullNameField = 'full_name'
---
>     UserBindary.FullNameField = 'display_name'" "$(diff "$form" "$work/copy.form")"
check "the new value reads back" "display_name" \
  "$("$design" value "$work/copy.form" SecurityManager UserBindary.FullNameField)"
cp "$work/copy.form" "$work/before.form"
"$design" set "$work/copy.form" SecurityManager Version 9.9
check "Version ignores typed text and leaves the file alone" "2.4.2.2 same" \
  "$("$design" value "$work/copy.form" SecurityManager Version) $(cmp -s "$work/before.form" \
    "$work/copy.form" && echo same)"

out=$("$design" edit "$form" SecurityManager Version --answer ok); rc=$?
check "the about box answered OK" "0 About Kalvo IW Security: ok" "$rc $out"
"$design" edit "$form" FormPolicy Version --answer cancel --screenshot "$work/about.png" >/dev/null
check "about box answered Cancel with a screenshot" "0 PNG" "$? $(head -c 4 "$work/about.png" | tail -c 3)"
check "the security manager's verb" "Edit Permissions..." "$("$design" verbs "$form" SecurityManager)"
check "verbs of a component without an editor" "" "$("$design" verbs "$form" dsUsers)"

cp "$form" "$work/lengths.form"
err=$("$design" set "$work/lengths.form" SecurityManager MinPasswordLength -5 2>&1 >/dev/null); rc=$?
check "a negative password length is refused" \
  "1 kalvo-design: MinPasswordLength must not be negative. same" \
  "$rc $err $(cmp -s "$form" "$work/lengths.form" && echo same)"
err=$("$design" set "$work/lengths.form" SecurityDlg SecurityManager tbUsers 2>&1 >/dev/null); rc=$?
check "a reference of the wrong class names the class it needs" \
  "1 kalvo-design: Invalid property value: 'tbUsers' names no TvexSecurityManager of the form" "$rc $err"

# --- Placing and removing components: only their own lines change in the file.
cp "$form" "$work/placed.form"
out=$("$design" place "$work/placed.form" TIWButton); rc=$?
"$design" set "$work/placed.form" IWButton1 Caption Reports
"$design" remove "$work/placed.form" lbHint; rc2=$?
check "place names the new component, remove succeeds" "0 IWButton1 0" "$rc $out $rc2"
check "the file gains the component and loses the removed one, nothing else" "<     object lbHint: TIWLabel
<       Left = 16
<       Top = 40
<       Width = 580
<       Height = 34
<       Font.Name = 'Tahoma'
<       Font.Size = 9
<       Font.Color = \$595959
<       Caption = 'Security Settings manages users, groups and permissions; Form Policy ties buttons to them.'
<     end
>   end
>   object IWButton1: TIWButton
>     Left = 16
>     Top = 16
>     Width = 120
>     Height = 25
>     Caption = 'Reports'" "$(diff "$form" "$work/placed.form" | grep '^[<>]')"
err=$("$design" place "$work/placed.form" TNope 2>&1 >/dev/null); rc=$?
check "an unknown class is refused" "1 kalvo-design: Class TNope not found" "$rc $err"
err=$("$design" remove "$work/placed.form" DemoMainForm 2>&1 >/dev/null); rc=$?
check "the form itself stays" "1 kalvo-design: The form itself can't be removed" "$rc $err"

# --- Saving: the file keeps its mode, owner, link and line endings; a read-only one is refused.
set_name() { "$design" set "$1" SecurityManager UserBindary.FullNameField "users.$2" "${db[@]}"; }
cp "$form" "$work/private.form"; chmod 600 "$work/private.form"
set_name "$work/private.form" alias; rc=$?
check "a 600 file stays 600" "0 600 alias" "$rc $(stat -c %a "$work/private.form") $("$design" value \
  "$work/private.form" SecurityManager UserBindary.FullNameField)"
cp "$form" "$work/theirs.form"; chown nobody:nogroup "$work/theirs.form" 2>/dev/null &&
  { set_name "$work/theirs.form" alias; check "owner and group are kept" "nobody:nogroup" \
    "$(stat -c %U:%G "$work/theirs.form")"; }
mkdir "$work/real"; cp "$form" "$work/real/target.form"; ln -s real/target.form "$work/link.form"
set_name "$work/link.form" alias; rc=$?
check "a symbolic link stays a link to the changed target" "0 link real/target.form alias" \
  "$rc $([ -L "$work/link.form" ] && echo link) $(readlink "$work/link.form") $("$design" value \
  "$work/real/target.form" SecurityManager UserBindary.FullNameField)"
check "no temporary file is left beside the target" "target.form" "$(ls -A "$work/real")"
sed 's/$/\r/' "$form" > "$work/crlf.form"
set_name "$work/crlf.form" alias; rc=$?
check "a CRLF file keeps CRLF on every line, the changed one too" "0 0 1" \
  "$rc $(grep -c $'[^\r]$' "$work/crlf.form") $(grep -c "UserBindary.FullNameField = 'alias'"$'\r$' "$work/crlf.form")"
cp "$form" "$work/readonly.form"; chmod 444 "$work/readonly.form"
err=$(set_name "$work/readonly.form" alias 2>&1 >/dev/null); rc=$?
check "a read-only file is refused and left alone" \
  "1 kalvo-design: Cannot save $work/readonly.form: the file is read-only same" \
  "$rc $err $(cmp -s "$form" "$work/readonly.form" && echo same)"

# --- The database: only an existing one; a read-only one still serves reading.
err=$("$design" components "$form" --db "$work/typo.db" 2>&1 >/dev/null); rc=$?
check "a mistyped database is not created" "1 kalvo-design: no such database: $work/typo.db absent" \
  "$rc $err $([ -e "$work/typo.db" ] || echo absent)"
: > "$work/empty.db"
"$design" components "$form" --db "$work/empty.db" >/dev/null; check "an empty file is a database" 0 $?
cp "$work/s.db" "$work/ro.db"; chmod 444 "$work/ro.db"
check "a read-only database serves the read-only subcommands" "$expected_fields" \
  "$("$design" values "$form" SecurityManager UserBindary.UserNameField --db "$work/ro.db")"

err=$("$design" value "$form" Nobody Version 2>&1 >/dev/null); rc=$?
check "unknown component" "1 kalvo-design: Component Nobody not found" "$rc $err"
err=$("$design" values "$form" SecurityManager UserBindary.UserNameField 2>&1 >/dev/null); rc=$?
check "no database" "1 kalvo-design: tbUsers: sqlite: No database file given" "$rc $err"
err=$("$design" value "$form" SecurityManager UserBindary.Nope 2>&1 >/dev/null); rc=$?
check "unknown property" "1 kalvo-design: Property UserBindary.Nope does not exist" "$rc $err"
"$design" value "$form" 2>/dev/null; check "usage" 2 $?
err=$(env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$design" "$form" 2>&1 >/dev/null); rc=$?
check "the window without a display says what to do" "1 kalvo-design: the design window needs a \
display, and none is set (DISPLAY, WAYLAND_DISPLAY).|offscreen|subcommands" \
  "$rc $(head -1 <<<"$err")|$(grep -o offscreen <<<"$err" | head -1)|$(grep -o subcommands <<<"$err")"

[ "$fails" -eq 0 ] && echo "design smoke test passed" || { echo "$fails check(s) failed"; exit 1; }
