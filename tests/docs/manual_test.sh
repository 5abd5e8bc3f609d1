#!/usr/bin/env bash
# The operator's manual page renders with groff's man macros without a
# single warning.
#
#   manual_test.sh GROFF PAGE
set -euo pipefail
warnings=$("$1" -man -ww -z "$2" 2>&1)
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings"
  exit 1
fi
