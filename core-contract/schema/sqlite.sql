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
