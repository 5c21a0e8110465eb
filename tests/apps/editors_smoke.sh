#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs "Edit Permissions..." and "Edit Form Policy..." through kalvo-design on a copy of the demo's
# main form and a database made by kalvo-db, working the dialogs as a script, and checks what the
# database holds afterwards.
# Usage: editors_smoke.sh KALVO_DESIGN KALVO_DB SOURCE_DIR
set -uo pipefail
design=$1 kdb=$2 src=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"
fails=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL $1"; echo "  expected: $(printf %q "$2")"; echo "  actual:   $(printf %q "$3")"
    fails=$((fails + 1))
  else
    echo "ok   $1"
  fi
}
sql() { sqlite3 "$work/s.db" "$1"; }
# Changes go through kalvo-db, which names its actor for the audit trail (the shell can't).
write() { "$kdb" sql --db "$work/s.db" --as smoke-test --sql "$1" >/dev/null; }

KALVO_ADMIN_PASSWORD=smoke-test-password "$kdb" init --db "$work/s.db" >/dev/null || exit 1
cp "$src/apps/demo/forms/TDemoMainForm.form" "$work/main.form"
form=$work/main.form
db=(--db "$work/s.db")
admin_hash=$(sql "select password_hash from users where user_name = 'admin'")

# --- Edit Permissions...
check "closing without changes changes nothing" "Permissions: ok" \
  "$("$design" verb "$form" SecurityManager 0 "${db[@]}" --answer ok)"
check "the form file is unchanged" "same" "$(cmp -s "$src/apps/demo/forms/TDemoMainForm.form" "$form" && echo same)"

out=$("$design" verb "$form" SecurityManager 0 "${db[@]}" --answer ok \
  --type edPermission=Reports --click btAddPermission \
  --type edUserName=carol --type "edFullName=Carol Example" \
  --type edPassword=carol-password-1 --type edVerify=carol-password-1 --click btAddUser \
  --pick tvUsers=carol --pick tvPermissions=Reports --click btGrantUser \
  --pick tvMembers=Administrators --click btAddMember \
  --type edUserName=dave --type edPassword=dave-password-1 --type edVerify=dave-password-2 \
  --click btAddUser 2>"$work/err"); rc=$?
check "the dialog was answered" "Permissions: ok" "$out"
check "the refused step is reported and fails the command" \
  "1 kalvo-design: Permissions: The password and its verification do not match." "$rc $(cat "$work/err")"
check "changes at design time name the developer in the audit trail" "design:$(id -un)" \
  "$(sql "select distinct actor from audit_log where subject = 'carol'")"
check "the permission was added" "Reports" "$(sql "select permission_name from permissions where permission_name = 'Reports'")"
check "carol was added with a hash" "carol|Carol Example|\$argon2id\$|0" \
  "$(sql "select user_name, full_name, substr(password_hash, 1, 10), access_count from users where user_name = 'carol'")"
check "the clear password is stored nowhere" "0" \
  "$(sql "select count(*) from users where password_hash like '%carol-password-1%'")"
check "carol holds Reports" "carol|Reports" "$(sql "select user_name, permission_name from user_permissions where user_name = 'carol'")"
check "carol is an administrator" "carol" "$(sql "select user_name from group_members where group_name = 'Administrators' and user_name = 'carol'")"
check "a mismatched verification added nobody" "0" "$(sql "select count(*) from users where user_name = 'dave'")"
check "the administrator's hash is untouched" "$admin_hash" "$(sql "select password_hash from users where user_name = 'admin'")"

# --- Edit Form Policy...
cp "$form" "$work/before.form"
out=$("$design" verb "$form" FormPolicy 0 "${db[@]}" --answer ok \
  --type "edPolicyName=Security page" --click btAddPolicy 2>"$work/err"); rc=$?
check "an untyped policy keeps the designer open" "Form Policy: ok
Form Policy: not closed" "$out"
check "its refusal goes to standard error and fails the command" \
  "1 kalvo-design: Form Policy: Policy 'Security page' has no type. Choose one; nothing was saved." \
  "$rc $(cat "$work/err")"
check "and stores nothing" "0" "$(sql "select count(*) from permissions where permission_name = 'Security page'")"
check "nor writes the form file" "same" "$(cmp -s "$work/before.form" "$form" && echo same)"

write "insert into permissions (permission_name, item, action, form_name) values ('Stale', 'btSecurity', 1, 'DemoMainForm')"
out=$("$design" verb "$form" FormPolicy 0 "${db[@]}" --answer cancel \
  --type edPolicyName=Other --click btAddPolicy --type "cbPolicyType=Show/Hide"); rc=$?
check "a cancelled designer succeeds" "0 Form Policy: cancel" "$rc $out"
check "and leaves the form file byte for byte" "same" "$(cmp -s "$work/before.form" "$form" && echo same)"
check "and stores nothing" "0" "$(sql "select count(*) from permissions where permission_name = 'Other'")"
write "delete from permissions where permission_name = 'Stale'"

write "insert into permissions (permission_name, item, action, form_name) values ('Theirs', 'x', 1, 'OtherForm')"
out=$("$design" verb "$form" FormPolicy 0 "${db[@]}" --answer ok \
  --type edPolicyName=Theirs --click btAddPolicy --type "cbPolicyType=Show/Hide" 2>"$work/err"); rc=$?
check "another form's policy name is refused" "1 Form Policy: ok
Form Policy: not closed
kalvo-design: Form Policy: Policy 'Theirs' belongs to the form 'OtherForm'. Nothing was saved." \
  "$rc $out
$(cat "$work/err")"
check "and stays that form's" "x|1|OtherForm" "$(sql "select item, action, form_name from permissions where permission_name = 'Theirs'")"

out=$("$design" verb "$form" FormPolicy 0 "${db[@]}" --answer ok \
  --type "edPolicyName=Security page" --click btAddPolicy --type "cbPolicyType=Show/Hide" \
  --pick tvComponents=btChangePassword --click btAddComponent \
  --pick tvComponents=btSignOut --click btAddComponent)
check "the designer closed with OK" "Form Policy: ok" "$out"
check "the policy is stored for the main form" "btChangePassword,btSignOut|1|DemoMainForm" \
  "$(sql "select item, action, form_name from permissions where permission_name = 'Security page'")"
check "the form file lists it" "        Name = 'Security page'" "$(grep "Name = 'Security page'" "$form")"

# A stored component name the form no longer has is dropped by the next OK.
write "update permissions set item = 'btChangePassword,btGone' where permission_name = 'Security page'"
"$design" verb "$form" FormPolicy 0 "${db[@]}" --answer ok >/dev/null
check "a component the form lacks is dropped" "btChangePassword" \
  "$(sql "select item from permissions where permission_name = 'Security page'")"
"$design" verb "$form" FormPolicy 0 "${db[@]}" --answer ok \
  --pick "tvPolicies=Security page" --click btDeletePolicy >/dev/null
check "a deleted policy is gone from the database" "0" \
  "$(sql "select count(*) from permissions where permission_name = 'Security page'")"
check "the other form's policy stays" "1" "$(sql "select count(*) from permissions where permission_name = 'Theirs'")"

# The form file names btSecurity and btFormPolicy as the administration controls: a policy that
# would hide one from every administrator is not stored.
out=$("$design" verb "$form" FormPolicy 0 "${db[@]}" --answer ok \
  --type "edPolicyName=Lock out" --click btAddPolicy --type "cbPolicyType=Show/Hide" \
  --pick tvComponents=btSecurity --click btAddComponent)
check "a policy hiding Security Settings from every administrator keeps the designer open" \
  "Form Policy: ok
Form Policy: not closed" "$out"
check "and is not stored" "0" \
  "$(sql "select count(*) from permissions where permission_name = 'Lock out'")"

# --- The administration permission is the database's (kalvo-db init stored it), not the form's
# (the demo's form file names none)
"$design" verb "$form" SecurityManager 0 "${db[@]}" --answer ok \
  --pick "tvPermissions=Security Administration" --click btDeletePermission >/dev/null
check "the design tool keeps the administration permission" "1|1" \
  "$(sql "select count(*) from permissions where permission_name = 'Security Administration'")|$(
    sql "select count(*) from group_permissions where permission_name = 'Security Administration'")"
"$design" verb "$form" SecurityManager 0 "${db[@]}" --answer ok \
  --pick tvMembers=carol --click btRemoveMember --pick tvMembers=admin --click btRemoveMember \
  >/dev/null
check "and its last holder's membership" "admin" \
  "$(sql "select group_concat(user_name) from group_members where group_name = 'Administrators'")"
err=$("$kdb" sql --db "$work/s.db" --sql "DELETE FROM group_members WHERE group_name = 'Administrators'" 2>&1); rc=$?
check "nor can kalvo-db sql remove it" "1 kalvo-db: This would leave no enabled user holding the permission \"Security Administration\"; nothing was changed. admin" \
  "$rc $err $(sql "select group_concat(user_name) from group_members where group_name = 'Administrators'")"
sed "s/^    UserBindary.DataSource = dsUsers$/    AdministrationPermission = 'admin'\n&/" "$form" >"$work/other.form"
err=$("$design" value "$work/other.form" SecurityManager AdministrationPermission "${db[@]}" 2>&1 >/dev/null)
check "a form naming another administration permission is told so" \
  "kalvo-design: The form names \"admin\" as the administration permission, the database \"Security Administration\"; the database's is kept." \
  "$err"

err=$("$design" verb "$form" SecurityManager 0 "${db[@]}" --answer ok --click btNope 2>&1 >/dev/null); rc=$?
check "a script naming no control fails" "1 kalvo-design: Permissions: no control btNope" "$rc $err"
check "a script without --answer is a usage error" "2" "$("$design" verb "$form" SecurityManager 0 --click btClose >/dev/null 2>&1; echo $?)"
err=$("$design" verb "$form" FormPolicy 0 --answer ok 2>&1 >/dev/null); rc=$?
check "without a database the error is reported" "1 kalvo-design: sqlite: No database file given" "$rc $err"

[ "$fails" -eq 0 ] && echo "editors smoke test passed" || { echo "$fails check(s) failed"; exit 1; }
