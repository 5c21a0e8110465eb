-- SPDX-License-Identifier: Apache-2.0
-- The default security schema for SQLite. Names compare exactly (binary collation), so "Alice" and
-- "alice" are two users. The three link tables refer to users, groups and permissions by name and
-- cascade deletes and renames, so a later user, group or permission of the same name inherits no
-- grants or memberships. SQLite enforces foreign keys only with PRAGMA foreign_keys=ON on each
-- connection, which the connection that opens this database turns on.
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY,
  user_name TEXT NOT NULL UNIQUE,
  full_name TEXT,
  password_hash TEXT,
  access_count INTEGER,
  created_date DATE,
  created_time TIME,
  enabled BOOLEAN,
  last_access_date DATE,
  last_access_time TIME
);

CREATE TABLE IF NOT EXISTS usergroups (
  id INTEGER PRIMARY KEY,
  group_name TEXT NOT NULL UNIQUE,
  description TEXT
);

CREATE TABLE IF NOT EXISTS permissions (
  id INTEGER PRIMARY KEY,
  permission_name TEXT NOT NULL UNIQUE,
  item TEXT,
  action INTEGER,
  form_name TEXT
);

CREATE TABLE IF NOT EXISTS user_permissions (
  id INTEGER PRIMARY KEY,
  user_name TEXT NOT NULL
    REFERENCES users (user_name) ON DELETE CASCADE ON UPDATE CASCADE,
  permission_name TEXT NOT NULL
    REFERENCES permissions (permission_name) ON DELETE CASCADE ON UPDATE CASCADE,
  -- When the row stops counting (UTC "YYYY-MM-DDTHH:MM:SSZ"); null: never. Older databases get
  -- the column from the start-up step that runs before this script.
  valid_until TEXT,
  UNIQUE (user_name, permission_name)
);

CREATE TABLE IF NOT EXISTS group_permissions (
  id INTEGER PRIMARY KEY,
  group_name TEXT NOT NULL
    REFERENCES usergroups (group_name) ON DELETE CASCADE ON UPDATE CASCADE,
  permission_name TEXT NOT NULL
    REFERENCES permissions (permission_name) ON DELETE CASCADE ON UPDATE CASCADE,
  -- When the row stops counting (UTC "YYYY-MM-DDTHH:MM:SSZ"); null: never. Older databases get
  -- the column from the start-up step that runs before this script.
  valid_until TEXT,
  UNIQUE (group_name, permission_name)
);

CREATE TABLE IF NOT EXISTS group_members (
  id INTEGER PRIMARY KEY,
  user_name TEXT NOT NULL
    REFERENCES users (user_name) ON DELETE CASCADE ON UPDATE CASCADE,
  group_name TEXT NOT NULL
    REFERENCES usergroups (group_name) ON DELETE CASCADE ON UPDATE CASCADE,
  -- When the row stops counting (UTC "YYYY-MM-DDTHH:MM:SSZ"); null: never. Older databases get
  -- the column from the start-up step that runs before this script.
  valid_until TEXT,
  UNIQUE (user_name, group_name)
);

-- Removing or renaming a permission or a group cascades into the link tables by these columns;
-- without an index of their own each such change reads the whole table. Made here for older
-- databases too: the script runs again, unchanged, at every start.
CREATE INDEX IF NOT EXISTS user_permissions_permission ON user_permissions (permission_name);
CREATE INDEX IF NOT EXISTS group_permissions_permission ON group_permissions (permission_name);
CREATE INDEX IF NOT EXISTS group_members_group ON group_members (group_name);
-- The expiry sweep asks for the rows whose end time has passed.
CREATE INDEX IF NOT EXISTS user_permissions_valid_until ON user_permissions (valid_until)
  WHERE valid_until IS NOT NULL;
CREATE INDEX IF NOT EXISTS group_permissions_valid_until ON group_permissions (valid_until)
  WHERE valid_until IS NOT NULL;
CREATE INDEX IF NOT EXISTS group_members_valid_until ON group_members (valid_until)
  WHERE valid_until IS NOT NULL;

-- Settings every server and tool on this database must agree on, one row each. The row
-- 'administration_permission' names the permission that administers the security model: the
-- security core refuses any change that would leave no enabled user holding it, whichever tool
-- makes the change. Made here for older databases too; kalvo-db init and the demo seed the row.
CREATE TABLE IF NOT EXISTS kalvo_settings (
  setting_name TEXT PRIMARY KEY,
  setting_value TEXT NOT NULL
);

-- Sign-in throttling, shared by every server on this database (see SqlSignInThrottle.h). Not a
-- security table: its rows come and go with failed sign-ins, so it has no audit trigger. Times
-- are milliseconds since 1970; a row may go once expires_at has passed.
CREATE TABLE IF NOT EXISTS sign_in_throttle (
  throttle_key TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  account TEXT,
  window_start INTEGER NOT NULL,
  window_ms INTEGER NOT NULL,
  failures INTEGER NOT NULL,
  locked_until INTEGER NOT NULL,
  locked_at INTEGER NOT NULL,
  lock_failures INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS sign_in_throttle_expires ON sign_in_throttle (expires_at);
CREATE INDEX IF NOT EXISTS sign_in_throttle_account ON sign_in_throttle (account);
-- Keys the servers on one database share, such as the one that signs the browsers' device cookies
-- (made at random by the first server that needs it; an operator may give one instead). Not a
-- security table: no audit trigger.
CREATE TABLE IF NOT EXISTS kalvo_server_keys (
  name TEXT PRIMARY KEY,
  key_hex TEXT NOT NULL
);

-- Signed-in sessions, so that another server on this database takes a session over when the one
-- that held it is gone (see SqlSessionRecords.h). A row holds digests only: of the session's token
-- (never the token) and of the password hash the session signed in with (never a password). Not
-- a security table (rows come and go with sign-ins), so it has no audit trigger. Times are
-- milliseconds since 1970; a row is void once idle_until or absolute_until has passed.
CREATE TABLE IF NOT EXISTS session_records (
  token_digest TEXT PRIMARY KEY,
  user_name TEXT NOT NULL,
  credential_digest TEXT NOT NULL,
  idle_until INTEGER NOT NULL,
  absolute_until INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS session_records_user ON session_records (user_name);
CREATE INDEX IF NOT EXISTS session_records_idle ON session_records (idle_until);

-- AUDIT TRAIL: every statement from here on may run again on an existing database.
-- The audit trail: the triggers write one row per change in the transaction of the change itself,
-- so a change and its record stand or fall together. kalvo_actor() is an SQL function that the
-- application's driver registers on each connection (a trigger of the main database can't read a
-- TEMP table); a tool that lacks it can't change the security tables unrecorded. Password hashes
-- never enter a row: a new hash is recorded as "password changed".
CREATE TABLE IF NOT EXISTS audit_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  logged_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  actor TEXT,
  action TEXT NOT NULL,
  subject TEXT,
  details TEXT,
  db_role TEXT,
  row_hash TEXT
);

-- The hash chain (AuditChain.h): each row's row_hash is the SHA-256 of the previous row's hash and
-- the row's own content, so a row changed, removed or slipped in shows as the first row whose hash
-- no longer follows. The one row here is the chain's start (the hash the first row kept chains
-- from: all zeros, or the last pruned row's) and its head (the newest row), which tells a log cut
-- short at its end. AUTOINCREMENT: an id once used is never handed out again, even after the
-- newest rows were deleted.
CREATE TABLE IF NOT EXISTS audit_chain (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  start_id INTEGER NOT NULL,
  start_hash TEXT NOT NULL,
  head_id INTEGER NOT NULL,
  head_hash TEXT NOT NULL
);
INSERT OR IGNORE INTO audit_chain (id, start_id, start_hash, head_id, head_hash) VALUES
  (1, 0, '0000000000000000000000000000000000000000000000000000000000000000', 0,
   '0000000000000000000000000000000000000000000000000000000000000000');

-- The triggers of an older log refused every update; the chain seals its rows by one.
DROP TRIGGER IF EXISTS audit_log_append_only_update;
DROP TRIGGER IF EXISTS audit_log_append_only_delete;

-- A row comes without a hash; its seal is computed here, never taken from the writer.
CREATE TRIGGER IF NOT EXISTS audit_log_refuse_forged_hash BEFORE INSERT ON audit_log
WHEN NEW.row_hash IS NOT NULL OR NEW.db_role IS NOT NULL
BEGIN
  SELECT RAISE(ABORT, 'The audit log is append-only');
END;

-- kalvo_sha256() is registered by the application's driver, like kalvo_actor(): a tool without
-- it can't add rows either. The text hashed is the previous hash, the id, and each column as its
-- length in bytes, ':' and its text ("-" for none), each followed by a line feed. SQLite has no
-- database roles: db_role stays empty.
CREATE TRIGGER IF NOT EXISTS audit_log_seal AFTER INSERT ON audit_log
BEGIN
  UPDATE audit_log SET row_hash = kalvo_sha256(
      (SELECT head_hash FROM audit_chain WHERE id = 1) || char(10) || NEW.id || char(10) ||
      CASE WHEN NEW.logged_at IS NULL THEN '-'
           ELSE length(CAST(NEW.logged_at AS BLOB)) || ':' || NEW.logged_at END || char(10) ||
      CASE WHEN NEW.actor IS NULL THEN '-'
           ELSE length(CAST(NEW.actor AS BLOB)) || ':' || NEW.actor END || char(10) ||
      CASE WHEN NEW.action IS NULL THEN '-'
           ELSE length(CAST(NEW.action AS BLOB)) || ':' || NEW.action END || char(10) ||
      CASE WHEN NEW.subject IS NULL THEN '-'
           ELSE length(CAST(NEW.subject AS BLOB)) || ':' || NEW.subject END || char(10) ||
      CASE WHEN NEW.details IS NULL THEN '-'
           ELSE length(CAST(NEW.details AS BLOB)) || ':' || NEW.details END || char(10) ||
      '-' || char(10))
   WHERE id = NEW.id;
  UPDATE audit_chain SET head_id = NEW.id,
         head_hash = (SELECT row_hash FROM audit_log WHERE id = NEW.id)
   WHERE id = 1;
END;

-- The one update allowed is a row's seal: from no hash to one, nothing else changed.
CREATE TRIGGER IF NOT EXISTS audit_log_refuse_update BEFORE UPDATE ON audit_log
WHEN OLD.row_hash IS NOT NULL OR NEW.row_hash IS NULL OR NEW.id IS NOT OLD.id
  OR NEW.logged_at IS NOT OLD.logged_at OR NEW.actor IS NOT OLD.actor
  OR NEW.action IS NOT OLD.action OR NEW.subject IS NOT OLD.subject
  OR NEW.details IS NOT OLD.details OR NEW.db_role IS NOT OLD.db_role
BEGIN
  SELECT RAISE(ABORT, 'The audit log is append-only');
END;

-- Rows go only below the chain's start, which the recorded pruning step moves (AuditChain.h).
CREATE TRIGGER IF NOT EXISTS audit_log_refuse_delete BEFORE DELETE ON audit_log
WHEN OLD.id > (SELECT start_id FROM audit_chain WHERE id = 1)
BEGIN
  SELECT RAISE(ABORT, 'The audit log is append-only');
END;

-- The start moves forward only, to a row that is there, and takes that row's hash; the head is
-- the newest row and its hash.
CREATE TRIGGER IF NOT EXISTS chain_refuse_update BEFORE UPDATE ON audit_chain
WHEN NEW.id IS NOT OLD.id OR NEW.start_id < OLD.start_id
  OR ((NEW.head_id IS NOT OLD.head_id OR NEW.head_hash IS NOT OLD.head_hash)
      AND (NEW.head_id IS NOT (SELECT max(id) FROM audit_log) OR NEW.head_hash IS NOT
           (SELECT row_hash FROM audit_log WHERE id = NEW.head_id)))
  OR (NEW.start_id <> OLD.start_id AND NEW.start_hash IS NOT
      (SELECT row_hash FROM audit_log WHERE id = NEW.start_id))
  OR (NEW.start_id = OLD.start_id AND NEW.start_hash IS NOT OLD.start_hash)
BEGIN
  SELECT RAISE(ABORT, 'The audit log is append-only');
END;

CREATE TRIGGER IF NOT EXISTS chain_refuse_delete BEFORE DELETE ON audit_chain
BEGIN
  SELECT RAISE(ABORT, 'The audit log is append-only');
END;

CREATE TRIGGER IF NOT EXISTS audit_users_insert AFTER INSERT ON users
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(), 'user added', NEW.user_name,
          json_object('full_name', NEW.full_name, 'enabled', NEW.enabled));
END;

-- Sign-in bookkeeping (access count, last access) is not a change of the model.
CREATE TRIGGER IF NOT EXISTS audit_users_update AFTER UPDATE ON users
WHEN NEW.user_name IS NOT OLD.user_name OR NEW.full_name IS NOT OLD.full_name
  OR NEW.enabled IS NOT OLD.enabled OR NEW.password_hash IS NOT OLD.password_hash
  OR NEW.created_date IS NOT OLD.created_date OR NEW.created_time IS NOT OLD.created_time
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  SELECT kalvo_actor(),
         CASE
           WHEN fields = '"password"' THEN 'password changed'
           WHEN fields = '"enabled"' AND NEW.enabled IN (1, '1', 'T', 't', 'Y', 'y', 'true', 'True', 'TRUE') THEN 'user enabled'
           WHEN fields = '"enabled"' THEN 'user disabled'
           ELSE 'user edited'
         END,
         OLD.user_name,
         CASE WHEN NEW.user_name IS NOT OLD.user_name
           THEN json_object('fields', json('[' || fields || ']'), 'new_name', NEW.user_name)
           ELSE json_object('fields', json('[' || fields || ']'))
         END
  FROM (SELECT rtrim(
          CASE WHEN NEW.user_name IS NOT OLD.user_name THEN '"user_name",' ELSE '' END ||
          CASE WHEN NEW.full_name IS NOT OLD.full_name THEN '"full_name",' ELSE '' END ||
          CASE WHEN NEW.enabled IS NOT OLD.enabled THEN '"enabled",' ELSE '' END ||
          CASE WHEN NEW.password_hash IS NOT OLD.password_hash THEN '"password",' ELSE '' END ||
          CASE WHEN NEW.created_date IS NOT OLD.created_date THEN '"created_date",' ELSE '' END ||
          CASE WHEN NEW.created_time IS NOT OLD.created_time THEN '"created_time",' ELSE '' END,
          ',') AS fields);
END;

CREATE TRIGGER IF NOT EXISTS audit_users_delete AFTER DELETE ON users
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(), 'user removed', OLD.user_name, json_object());
END;

CREATE TRIGGER IF NOT EXISTS audit_groups_insert AFTER INSERT ON usergroups
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(), 'group added', NEW.group_name,
          json_object('description', NEW.description));
END;

CREATE TRIGGER IF NOT EXISTS audit_groups_update AFTER UPDATE ON usergroups
WHEN NEW.group_name IS NOT OLD.group_name OR NEW.description IS NOT OLD.description
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(), 'group edited', OLD.group_name,
          json_object('fields', json('[' || rtrim(
            CASE WHEN NEW.group_name IS NOT OLD.group_name THEN '"group_name",' ELSE '' END ||
            CASE WHEN NEW.description IS NOT OLD.description THEN '"description",' ELSE '' END,
            ',') || ']'), 'new_name', NEW.group_name, 'description', NEW.description));
END;

CREATE TRIGGER IF NOT EXISTS audit_groups_delete AFTER DELETE ON usergroups
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(), 'group removed', OLD.group_name, json_object());
END;

-- A permission record that names a form or components is a form policy.
CREATE TRIGGER IF NOT EXISTS audit_permissions_insert AFTER INSERT ON permissions
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(),
          CASE WHEN NEW.form_name IS NOT NULL OR NEW.item IS NOT NULL OR NEW.action IS NOT NULL
            THEN 'policy stored' ELSE 'permission added' END,
          NEW.permission_name,
          json_object('form', NEW.form_name, 'type', NEW.action, 'components', NEW.item));
END;

CREATE TRIGGER IF NOT EXISTS audit_permissions_update AFTER UPDATE ON permissions
WHEN NEW.permission_name IS NOT OLD.permission_name OR NEW.item IS NOT OLD.item
  OR NEW.action IS NOT OLD.action OR NEW.form_name IS NOT OLD.form_name
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(),
          CASE WHEN NEW.form_name IS NOT NULL OR NEW.item IS NOT NULL OR NEW.action IS NOT NULL
            THEN 'policy stored' ELSE 'permission edited' END,
          OLD.permission_name,
          json_object('new_name', NEW.permission_name, 'form', NEW.form_name, 'type', NEW.action,
                      'components', NEW.item));
END;

CREATE TRIGGER IF NOT EXISTS audit_permissions_delete AFTER DELETE ON permissions
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(),
          CASE WHEN OLD.form_name IS NOT NULL OR OLD.item IS NOT NULL OR OLD.action IS NOT NULL
            THEN 'policy deleted' ELSE 'permission removed' END,
          OLD.permission_name, json_object('form', OLD.form_name));
END;

CREATE TRIGGER IF NOT EXISTS audit_user_permissions_insert AFTER INSERT ON user_permissions
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(), 'permission granted', NEW.user_name,
          json_object('permission', NEW.permission_name, 'to', 'user'));
END;

CREATE TRIGGER IF NOT EXISTS audit_user_permissions_update AFTER UPDATE ON user_permissions
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(), 'grant changed', OLD.user_name,
          json_object('permission', OLD.permission_name, 'to', 'user',
                      'new_user', NEW.user_name, 'new_permission', NEW.permission_name));
END;

-- A row with an end time that the server's sweep removes (actor 'system') is recorded as expired.
-- The trigger of an older database recorded every removal alike; it makes way for this one.
DROP TRIGGER IF EXISTS audit_user_permissions_delete;
CREATE TRIGGER IF NOT EXISTS audit_user_permissions_removed AFTER DELETE ON user_permissions
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(),
          CASE WHEN kalvo_actor() = 'system' AND OLD.valid_until IS NOT NULL THEN 'expired'
               ELSE 'permission revoked' END,
          OLD.user_name,
          CASE WHEN kalvo_actor() = 'system' AND OLD.valid_until IS NOT NULL
               THEN json_object('permission', OLD.permission_name, 'to', 'user', 'until', OLD.valid_until)
               ELSE json_object('permission', OLD.permission_name, 'to', 'user') END);
END;

CREATE TRIGGER IF NOT EXISTS audit_group_permissions_insert AFTER INSERT ON group_permissions
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(), 'permission granted', NEW.group_name,
          json_object('permission', NEW.permission_name, 'to', 'group'));
END;

CREATE TRIGGER IF NOT EXISTS audit_group_permissions_update AFTER UPDATE ON group_permissions
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(), 'grant changed', OLD.group_name,
          json_object('permission', OLD.permission_name, 'to', 'group',
                      'new_group', NEW.group_name, 'new_permission', NEW.permission_name));
END;

-- A row with an end time that the server's sweep removes (actor 'system') is recorded as expired.
-- The trigger of an older database recorded every removal alike; it makes way for this one.
DROP TRIGGER IF EXISTS audit_group_permissions_delete;
CREATE TRIGGER IF NOT EXISTS audit_group_permissions_removed AFTER DELETE ON group_permissions
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(),
          CASE WHEN kalvo_actor() = 'system' AND OLD.valid_until IS NOT NULL THEN 'expired'
               ELSE 'permission revoked' END,
          OLD.group_name,
          CASE WHEN kalvo_actor() = 'system' AND OLD.valid_until IS NOT NULL
               THEN json_object('permission', OLD.permission_name, 'to', 'group', 'until', OLD.valid_until)
               ELSE json_object('permission', OLD.permission_name, 'to', 'group') END);
END;

CREATE TRIGGER IF NOT EXISTS audit_group_members_insert AFTER INSERT ON group_members
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(), 'member added', NEW.group_name, json_object('user', NEW.user_name));
END;

CREATE TRIGGER IF NOT EXISTS audit_group_members_update AFTER UPDATE ON group_members
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(), 'membership changed', OLD.group_name,
          json_object('user', OLD.user_name, 'new_user', NEW.user_name,
                      'new_group', NEW.group_name));
END;

-- A row with an end time that the server's sweep removes (actor 'system') is recorded as expired.
-- The trigger of an older database recorded every removal alike; it makes way for this one.
DROP TRIGGER IF EXISTS audit_group_members_delete;
CREATE TRIGGER IF NOT EXISTS audit_group_members_removed AFTER DELETE ON group_members
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(),
          CASE WHEN kalvo_actor() = 'system' AND OLD.valid_until IS NOT NULL THEN 'expired'
               ELSE 'member removed' END,
          OLD.group_name,
          CASE WHEN kalvo_actor() = 'system' AND OLD.valid_until IS NOT NULL
               THEN json_object('user', OLD.user_name, 'until', OLD.valid_until)
               ELSE json_object('user', OLD.user_name) END);
END;

-- Failed and refused sign-ins are counted here through the minute they happen in and written to
-- the log as one row per bucket once that minute is over (AuditTrail.h): anonymous clients can't
-- grow the log faster than a few rows per client address and minute. A bucket is
-- kind|minute|address|account; names holds a bounded sample of the names tried.
CREATE TABLE IF NOT EXISTS audit_sign_in_counts (
  bucket TEXT PRIMARY KEY,
  minute TEXT NOT NULL,
  kind TEXT NOT NULL,
  address TEXT NOT NULL,
  account TEXT,
  failed INTEGER NOT NULL,
  throttled INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS audit_sign_in_names (
  bucket TEXT NOT NULL,
  name TEXT NOT NULL,
  PRIMARY KEY (bucket, name)
);

-- END OF AUDIT TRAIL

-- Change counts: one row per security table whose version every change raises, in the
-- transaction of the change, so that a server's sessions can share one read of a table and tell
-- at a glance that it is still current. Added to older databases too: the script runs again.
CREATE TABLE IF NOT EXISTS kalvo_table_versions (
  table_name TEXT PRIMARY KEY,
  version INTEGER NOT NULL DEFAULT 0
);
-- The row '*' tells this database from one made again under the same name: its counts start over.
INSERT OR IGNORE INTO kalvo_table_versions (table_name, version) VALUES ('*', abs(random()));
INSERT OR IGNORE INTO kalvo_table_versions (table_name) VALUES
  ('users'), ('usergroups'), ('permissions'), ('user_permissions'), ('group_permissions'), ('group_members');

CREATE TRIGGER IF NOT EXISTS version_users_insert AFTER INSERT ON users
BEGIN
  UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = 'users';
END;

CREATE TRIGGER IF NOT EXISTS version_users_update AFTER UPDATE ON users
BEGIN
  UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = 'users';
END;

CREATE TRIGGER IF NOT EXISTS version_users_delete AFTER DELETE ON users
BEGIN
  UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = 'users';
END;

CREATE TRIGGER IF NOT EXISTS version_usergroups_insert AFTER INSERT ON usergroups
BEGIN
  UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = 'usergroups';
END;

CREATE TRIGGER IF NOT EXISTS version_usergroups_update AFTER UPDATE ON usergroups
BEGIN
  UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = 'usergroups';
END;

CREATE TRIGGER IF NOT EXISTS version_usergroups_delete AFTER DELETE ON usergroups
BEGIN
  UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = 'usergroups';
END;

CREATE TRIGGER IF NOT EXISTS version_permissions_insert AFTER INSERT ON permissions
BEGIN
  UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = 'permissions';
END;

CREATE TRIGGER IF NOT EXISTS version_permissions_update AFTER UPDATE ON permissions
BEGIN
  UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = 'permissions';
END;

CREATE TRIGGER IF NOT EXISTS version_permissions_delete AFTER DELETE ON permissions
BEGIN
  UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = 'permissions';
END;

CREATE TRIGGER IF NOT EXISTS version_user_permissions_insert AFTER INSERT ON user_permissions
BEGIN
  UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = 'user_permissions';
END;

CREATE TRIGGER IF NOT EXISTS version_user_permissions_update AFTER UPDATE ON user_permissions
BEGIN
  UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = 'user_permissions';
END;

CREATE TRIGGER IF NOT EXISTS version_user_permissions_delete AFTER DELETE ON user_permissions
BEGIN
  UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = 'user_permissions';
END;

CREATE TRIGGER IF NOT EXISTS version_group_permissions_insert AFTER INSERT ON group_permissions
BEGIN
  UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = 'group_permissions';
END;

CREATE TRIGGER IF NOT EXISTS version_group_permissions_update AFTER UPDATE ON group_permissions
BEGIN
  UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = 'group_permissions';
END;

CREATE TRIGGER IF NOT EXISTS version_group_permissions_delete AFTER DELETE ON group_permissions
BEGIN
  UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = 'group_permissions';
END;

CREATE TRIGGER IF NOT EXISTS version_group_members_insert AFTER INSERT ON group_members
BEGIN
  UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = 'group_members';
END;

CREATE TRIGGER IF NOT EXISTS version_group_members_update AFTER UPDATE ON group_members
BEGIN
  UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = 'group_members';
END;

CREATE TRIGGER IF NOT EXISTS version_group_members_delete AFTER DELETE ON group_members
BEGIN
  UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = 'group_members';
END;

-- Which rows each change touched, so that a session holding a table's rows at one count reads
-- only the rows changed since instead of the whole table. A row is logged under the count before
-- or after its own change (the order in which SQLite fires the two triggers is not promised);
-- readers take the rows logged at their count and after, which covers both. Only the latest 4096
-- changes of each table are kept: a session further behind reads the table again.
CREATE TABLE IF NOT EXISTS kalvo_row_changes (
  table_name TEXT NOT NULL,
  version INTEGER NOT NULL,
  row_id INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS kalvo_row_changes_version ON kalvo_row_changes (table_name, version);

CREATE TRIGGER IF NOT EXISTS changes_users_insert AFTER INSERT ON users
BEGIN
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'users', version, NEW.rowid FROM kalvo_table_versions WHERE table_name = 'users';
  DELETE FROM kalvo_row_changes WHERE table_name = 'users' AND version <
    (SELECT version - 4096 FROM kalvo_table_versions WHERE table_name = 'users');
END;

CREATE TRIGGER IF NOT EXISTS changes_users_update AFTER UPDATE ON users
BEGIN
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'users', version, OLD.rowid FROM kalvo_table_versions WHERE table_name = 'users';
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'users', version, NEW.rowid FROM kalvo_table_versions WHERE table_name = 'users' AND NEW.rowid <> OLD.rowid;
  DELETE FROM kalvo_row_changes WHERE table_name = 'users' AND version <
    (SELECT version - 4096 FROM kalvo_table_versions WHERE table_name = 'users');
END;

CREATE TRIGGER IF NOT EXISTS changes_users_delete AFTER DELETE ON users
BEGIN
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'users', version, OLD.rowid FROM kalvo_table_versions WHERE table_name = 'users';
  DELETE FROM kalvo_row_changes WHERE table_name = 'users' AND version <
    (SELECT version - 4096 FROM kalvo_table_versions WHERE table_name = 'users');
END;

CREATE TRIGGER IF NOT EXISTS changes_usergroups_insert AFTER INSERT ON usergroups
BEGIN
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'usergroups', version, NEW.rowid FROM kalvo_table_versions WHERE table_name = 'usergroups';
  DELETE FROM kalvo_row_changes WHERE table_name = 'usergroups' AND version <
    (SELECT version - 4096 FROM kalvo_table_versions WHERE table_name = 'usergroups');
END;

CREATE TRIGGER IF NOT EXISTS changes_usergroups_update AFTER UPDATE ON usergroups
BEGIN
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'usergroups', version, OLD.rowid FROM kalvo_table_versions WHERE table_name = 'usergroups';
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'usergroups', version, NEW.rowid FROM kalvo_table_versions WHERE table_name = 'usergroups' AND NEW.rowid <> OLD.rowid;
  DELETE FROM kalvo_row_changes WHERE table_name = 'usergroups' AND version <
    (SELECT version - 4096 FROM kalvo_table_versions WHERE table_name = 'usergroups');
END;

CREATE TRIGGER IF NOT EXISTS changes_usergroups_delete AFTER DELETE ON usergroups
BEGIN
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'usergroups', version, OLD.rowid FROM kalvo_table_versions WHERE table_name = 'usergroups';
  DELETE FROM kalvo_row_changes WHERE table_name = 'usergroups' AND version <
    (SELECT version - 4096 FROM kalvo_table_versions WHERE table_name = 'usergroups');
END;

CREATE TRIGGER IF NOT EXISTS changes_permissions_insert AFTER INSERT ON permissions
BEGIN
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'permissions', version, NEW.rowid FROM kalvo_table_versions WHERE table_name = 'permissions';
  DELETE FROM kalvo_row_changes WHERE table_name = 'permissions' AND version <
    (SELECT version - 4096 FROM kalvo_table_versions WHERE table_name = 'permissions');
END;

CREATE TRIGGER IF NOT EXISTS changes_permissions_update AFTER UPDATE ON permissions
BEGIN
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'permissions', version, OLD.rowid FROM kalvo_table_versions WHERE table_name = 'permissions';
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'permissions', version, NEW.rowid FROM kalvo_table_versions WHERE table_name = 'permissions' AND NEW.rowid <> OLD.rowid;
  DELETE FROM kalvo_row_changes WHERE table_name = 'permissions' AND version <
    (SELECT version - 4096 FROM kalvo_table_versions WHERE table_name = 'permissions');
END;

CREATE TRIGGER IF NOT EXISTS changes_permissions_delete AFTER DELETE ON permissions
BEGIN
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'permissions', version, OLD.rowid FROM kalvo_table_versions WHERE table_name = 'permissions';
  DELETE FROM kalvo_row_changes WHERE table_name = 'permissions' AND version <
    (SELECT version - 4096 FROM kalvo_table_versions WHERE table_name = 'permissions');
END;

CREATE TRIGGER IF NOT EXISTS changes_user_permissions_insert AFTER INSERT ON user_permissions
BEGIN
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'user_permissions', version, NEW.rowid FROM kalvo_table_versions WHERE table_name = 'user_permissions';
  DELETE FROM kalvo_row_changes WHERE table_name = 'user_permissions' AND version <
    (SELECT version - 4096 FROM kalvo_table_versions WHERE table_name = 'user_permissions');
END;

CREATE TRIGGER IF NOT EXISTS changes_user_permissions_update AFTER UPDATE ON user_permissions
BEGIN
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'user_permissions', version, OLD.rowid FROM kalvo_table_versions WHERE table_name = 'user_permissions';
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'user_permissions', version, NEW.rowid FROM kalvo_table_versions WHERE table_name = 'user_permissions' AND NEW.rowid <> OLD.rowid;
  DELETE FROM kalvo_row_changes WHERE table_name = 'user_permissions' AND version <
    (SELECT version - 4096 FROM kalvo_table_versions WHERE table_name = 'user_permissions');
END;

CREATE TRIGGER IF NOT EXISTS changes_user_permissions_delete AFTER DELETE ON user_permissions
BEGIN
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'user_permissions', version, OLD.rowid FROM kalvo_table_versions WHERE table_name = 'user_permissions';
  DELETE FROM kalvo_row_changes WHERE table_name = 'user_permissions' AND version <
    (SELECT version - 4096 FROM kalvo_table_versions WHERE table_name = 'user_permissions');
END;

CREATE TRIGGER IF NOT EXISTS changes_group_permissions_insert AFTER INSERT ON group_permissions
BEGIN
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'group_permissions', version, NEW.rowid FROM kalvo_table_versions WHERE table_name = 'group_permissions';
  DELETE FROM kalvo_row_changes WHERE table_name = 'group_permissions' AND version <
    (SELECT version - 4096 FROM kalvo_table_versions WHERE table_name = 'group_permissions');
END;

CREATE TRIGGER IF NOT EXISTS changes_group_permissions_update AFTER UPDATE ON group_permissions
BEGIN
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'group_permissions', version, OLD.rowid FROM kalvo_table_versions WHERE table_name = 'group_permissions';
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'group_permissions', version, NEW.rowid FROM kalvo_table_versions WHERE table_name = 'group_permissions' AND NEW.rowid <> OLD.rowid;
  DELETE FROM kalvo_row_changes WHERE table_name = 'group_permissions' AND version <
    (SELECT version - 4096 FROM kalvo_table_versions WHERE table_name = 'group_permissions');
END;

CREATE TRIGGER IF NOT EXISTS changes_group_permissions_delete AFTER DELETE ON group_permissions
BEGIN
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'group_permissions', version, OLD.rowid FROM kalvo_table_versions WHERE table_name = 'group_permissions';
  DELETE FROM kalvo_row_changes WHERE table_name = 'group_permissions' AND version <
    (SELECT version - 4096 FROM kalvo_table_versions WHERE table_name = 'group_permissions');
END;

CREATE TRIGGER IF NOT EXISTS changes_group_members_insert AFTER INSERT ON group_members
BEGIN
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'group_members', version, NEW.rowid FROM kalvo_table_versions WHERE table_name = 'group_members';
  DELETE FROM kalvo_row_changes WHERE table_name = 'group_members' AND version <
    (SELECT version - 4096 FROM kalvo_table_versions WHERE table_name = 'group_members');
END;

CREATE TRIGGER IF NOT EXISTS changes_group_members_update AFTER UPDATE ON group_members
BEGIN
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'group_members', version, OLD.rowid FROM kalvo_table_versions WHERE table_name = 'group_members';
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'group_members', version, NEW.rowid FROM kalvo_table_versions WHERE table_name = 'group_members' AND NEW.rowid <> OLD.rowid;
  DELETE FROM kalvo_row_changes WHERE table_name = 'group_members' AND version <
    (SELECT version - 4096 FROM kalvo_table_versions WHERE table_name = 'group_members');
END;

CREATE TRIGGER IF NOT EXISTS changes_group_members_delete AFTER DELETE ON group_members
BEGIN
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'group_members', version, OLD.rowid FROM kalvo_table_versions WHERE table_name = 'group_members';
  DELETE FROM kalvo_row_changes WHERE table_name = 'group_members' AND version <
    (SELECT version - 4096 FROM kalvo_table_versions WHERE table_name = 'group_members');
END;

-- GROUP MANAGERS: users who administer the members and grants of a group on the full
-- administrators' behalf, within the rules of the security core (SecurityManager.h, delegated
-- administration). A step of its own, added to older databases too: the script runs again.
-- Removing or renaming the group or the user takes the row along, so a later group or user of
-- the same name manages nothing.
CREATE TABLE IF NOT EXISTS group_managers (
  id INTEGER PRIMARY KEY,
  group_name TEXT NOT NULL
    REFERENCES usergroups (group_name) ON DELETE CASCADE ON UPDATE CASCADE,
  user_name TEXT NOT NULL
    REFERENCES users (user_name) ON DELETE CASCADE ON UPDATE CASCADE,
  UNIQUE (group_name, user_name)
);
-- A manager's scope is read by user at every request.
CREATE INDEX IF NOT EXISTS group_managers_user ON group_managers (user_name);

CREATE TRIGGER IF NOT EXISTS audit_group_managers_insert AFTER INSERT ON group_managers
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(), 'manager added', NEW.group_name, json_object('user', NEW.user_name));
END;

CREATE TRIGGER IF NOT EXISTS audit_group_managers_update AFTER UPDATE ON group_managers
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(), 'manager changed', OLD.group_name,
          json_object('user', OLD.user_name, 'new_user', NEW.user_name,
                      'new_group', NEW.group_name));
END;

CREATE TRIGGER IF NOT EXISTS audit_group_managers_delete AFTER DELETE ON group_managers
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(), 'manager removed', OLD.group_name, json_object('user', OLD.user_name));
END;

-- Counted like the other security tables, so that every server sees a manager named or removed
-- at its next request.
INSERT OR IGNORE INTO kalvo_table_versions (table_name) VALUES ('group_managers');

CREATE TRIGGER IF NOT EXISTS version_group_managers_insert AFTER INSERT ON group_managers
BEGIN
  UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = 'group_managers';
END;

CREATE TRIGGER IF NOT EXISTS version_group_managers_update AFTER UPDATE ON group_managers
BEGIN
  UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = 'group_managers';
END;

CREATE TRIGGER IF NOT EXISTS version_group_managers_delete AFTER DELETE ON group_managers
BEGIN
  UPDATE kalvo_table_versions SET version = version + 1 WHERE table_name = 'group_managers';
END;

CREATE TRIGGER IF NOT EXISTS changes_group_managers_insert AFTER INSERT ON group_managers
BEGIN
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'group_managers', version, NEW.rowid FROM kalvo_table_versions WHERE table_name = 'group_managers';
  DELETE FROM kalvo_row_changes WHERE table_name = 'group_managers' AND version <
    (SELECT version - 4096 FROM kalvo_table_versions WHERE table_name = 'group_managers');
END;

CREATE TRIGGER IF NOT EXISTS changes_group_managers_update AFTER UPDATE ON group_managers
BEGIN
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'group_managers', version, OLD.rowid FROM kalvo_table_versions WHERE table_name = 'group_managers';
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'group_managers', version, NEW.rowid FROM kalvo_table_versions WHERE table_name = 'group_managers' AND NEW.rowid <> OLD.rowid;
  DELETE FROM kalvo_row_changes WHERE table_name = 'group_managers' AND version <
    (SELECT version - 4096 FROM kalvo_table_versions WHERE table_name = 'group_managers');
END;

CREATE TRIGGER IF NOT EXISTS changes_group_managers_delete AFTER DELETE ON group_managers
BEGIN
  INSERT INTO kalvo_row_changes (table_name, version, row_id)
    SELECT 'group_managers', version, OLD.rowid FROM kalvo_table_versions WHERE table_name = 'group_managers';
  DELETE FROM kalvo_row_changes WHERE table_name = 'group_managers' AND version <
    (SELECT version - 4096 FROM kalvo_table_versions WHERE table_name = 'group_managers');
END;

-- SECOND FACTOR (SecondFactor.h), a step of its own so that an older database gains it at start.
-- secret_box is the one-time code secret encrypted with the server's second factor key, which
-- never enters the database; recovery codes are keyed digests. A user's rows go with the user and
-- follow a rename. Not security tables of the audit triggers: the core writes their audit rows.
CREATE TABLE IF NOT EXISTS second_factors (
  user_name TEXT PRIMARY KEY REFERENCES users (user_name) ON DELETE CASCADE ON UPDATE CASCADE,
  secret_box TEXT NOT NULL,
  confirmed INTEGER NOT NULL DEFAULT 0,
  last_step INTEGER NOT NULL DEFAULT -1,
  stamp TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS recovery_codes (
  user_name TEXT NOT NULL REFERENCES second_factors (user_name) ON DELETE CASCADE
    ON UPDATE CASCADE,
  code_digest TEXT NOT NULL,
  PRIMARY KEY (user_name, code_digest)
);
