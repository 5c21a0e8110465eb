-- The default security schema for SQLite. Names compare exactly (binary collation), so "Alice" and
-- "alice" are two users. The three link tables refer to users, groups and permissions by name and
-- cascade deletes and renames, so a later user, group or permission of the same name inherits no
-- grants or memberships. SQLite enforces foreign keys only with PRAGMA foreign_keys=ON on each
-- connection, which the connection that opens this database turns on.
CREATE TABLE users (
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

CREATE TABLE usergroups (
  id INTEGER PRIMARY KEY,
  group_name TEXT NOT NULL UNIQUE,
  description TEXT
);

CREATE TABLE permissions (
  id INTEGER PRIMARY KEY,
  permission_name TEXT NOT NULL UNIQUE,
  item TEXT,
  action INTEGER,
  form_name TEXT
);

CREATE TABLE user_permissions (
  id INTEGER PRIMARY KEY,
  user_name TEXT NOT NULL
    REFERENCES users (user_name) ON DELETE CASCADE ON UPDATE CASCADE,
  permission_name TEXT NOT NULL
    REFERENCES permissions (permission_name) ON DELETE CASCADE ON UPDATE CASCADE,
  UNIQUE (user_name, permission_name)
);

CREATE TABLE group_permissions (
  id INTEGER PRIMARY KEY,
  group_name TEXT NOT NULL
    REFERENCES usergroups (group_name) ON DELETE CASCADE ON UPDATE CASCADE,
  permission_name TEXT NOT NULL
    REFERENCES permissions (permission_name) ON DELETE CASCADE ON UPDATE CASCADE,
  UNIQUE (group_name, permission_name)
);

CREATE TABLE group_members (
  id INTEGER PRIMARY KEY,
  user_name TEXT NOT NULL
    REFERENCES users (user_name) ON DELETE CASCADE ON UPDATE CASCADE,
  group_name TEXT NOT NULL
    REFERENCES usergroups (group_name) ON DELETE CASCADE ON UPDATE CASCADE,
  UNIQUE (user_name, group_name)
);
