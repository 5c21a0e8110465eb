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
  UNIQUE (user_name, permission_name)
);

CREATE TABLE IF NOT EXISTS group_permissions (
  id INTEGER PRIMARY KEY,
  group_name TEXT NOT NULL
    REFERENCES usergroups (group_name) ON DELETE CASCADE ON UPDATE CASCADE,
  permission_name TEXT NOT NULL
    REFERENCES permissions (permission_name) ON DELETE CASCADE ON UPDATE CASCADE,
  UNIQUE (group_name, permission_name)
);

CREATE TABLE IF NOT EXISTS group_members (
  id INTEGER PRIMARY KEY,
  user_name TEXT NOT NULL
    REFERENCES users (user_name) ON DELETE CASCADE ON UPDATE CASCADE,
  group_name TEXT NOT NULL
    REFERENCES usergroups (group_name) ON DELETE CASCADE ON UPDATE CASCADE,
  UNIQUE (user_name, group_name)
);

-- Removing or renaming a permission or a group cascades into the link tables by these columns;
-- without an index of their own each such change reads the whole table. Made here for older
-- databases too: the script runs again, unchanged, at every start.
CREATE INDEX IF NOT EXISTS user_permissions_permission ON user_permissions (permission_name);
CREATE INDEX IF NOT EXISTS group_permissions_permission ON group_permissions (permission_name);
CREATE INDEX IF NOT EXISTS group_members_group ON group_members (group_name);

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
  id INTEGER PRIMARY KEY,
  logged_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  actor TEXT,
  action TEXT NOT NULL,
  subject TEXT,
  details TEXT
);

CREATE TRIGGER IF NOT EXISTS audit_log_append_only_update BEFORE UPDATE ON audit_log
BEGIN
  SELECT RAISE(ABORT, 'The audit log is append-only');
END;

CREATE TRIGGER IF NOT EXISTS audit_log_append_only_delete BEFORE DELETE ON audit_log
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

CREATE TRIGGER IF NOT EXISTS audit_user_permissions_delete AFTER DELETE ON user_permissions
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(), 'permission revoked', OLD.user_name,
          json_object('permission', OLD.permission_name, 'to', 'user'));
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

CREATE TRIGGER IF NOT EXISTS audit_group_permissions_delete AFTER DELETE ON group_permissions
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(), 'permission revoked', OLD.group_name,
          json_object('permission', OLD.permission_name, 'to', 'group'));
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

CREATE TRIGGER IF NOT EXISTS audit_group_members_delete AFTER DELETE ON group_members
BEGIN
  INSERT INTO audit_log (actor, action, subject, details)
  VALUES (kalvo_actor(), 'member removed', OLD.group_name, json_object('user', OLD.user_name));
END;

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
