#!/usr/bin/env bash
# Renders each manual page given with man -l, as a reader's man shows it,
# and fails on any warning groff or man prints, or on an empty page.
# Exits 77 (skipped) when man is missing.
set -uo pipefail
if ! command -v man >/dev/null; then
  echo "SKIPPED: man is not installed (Debian: apt-get install man-db); the manual pages were not rendered."
  exit 77
fi
failed=0
for page in "$@"; do
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  lines=$(MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null | wc -l)
  if [ -n "$warnings" ]; then
    echo "FAILED: $page renders with warnings:"
    echo "$warnings"
    failed=1
  elif [ "$lines" -lt 20 ]; then
    echo "FAILED: $page renders to $lines lines"
    failed=1
  else
    echo "ok: $page ($lines lines, no warning)"
  fi
done
exit $failed
