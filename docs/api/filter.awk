# Doxygen's input filter for the headers (docs/api/Doxyfile): the comment that opens a header
# becomes the file's description (its `#pragma once` line, which Doxygen does not need, becomes
# the @file command, so that lines keep their numbers), and a comment on lines of its own the
# documentation of what follows it. Outside `code spans` the characters Doxygen reads as commands
# or markup are escaped: the comments are written for readers of the headers, and say "<name>"
# or "\n" meaning just that.
function plain(text) {
  gsub(/[\\@<>#&%"]/, "\\\\&", text)
  return text
}
# Spans may run over several lines of one comment (incode carries over). A span holding a quote or
# a backslash goes out as plain escaped text: Doxygen pairs its quote with a later one, or reads
# its backslash as escaping the closing backtick.
function escape(text,    n, parts, i, out, code) {
  n = split(text, parts, "`")
  out = ""
  for (i = 1; i <= n; i++) {
    if (i > 1) incode = !incode
    if (!incode) {
      out = out (i > 1 && !code ? "`" : "") plain(parts[i])
      code = 0
    } else if (parts[i] ~ /["\\]/ && i < n) {
      out = out plain(parts[i])
      code = 1
    } else {
      out = out (i > 1 ? "`" : "") parts[i]
      code = 0
    }
  }
  return out
}
BEGIN { head = 1 }
head && /^#pragma once/ { head = 0; print "/// @file"; next }
head && /^\/\// { sub(/^\/\/ ?/, ""); print "/// " escape($0); next }
head && !/^$/ { head = 0 }
# Section rules ("// --- Sign-in ----") stay plain comments: they head a group of members in the
# header, and are nobody's documentation.
/^[ \t]*\/\/ ---/ { incode = 0; print; next }
/^[ \t]*\/\/([^\/]|$)/ {
  match($0, /^[ \t]*\/\//)
  indent = substr($0, 1, RLENGTH - 2)
  print indent "///" escape(substr($0, RLENGTH + 1))
  next
}
{ incode = 0; print }
