#!/usr/bin/env bash
# Checks that the folders under src/ form layers that include only
# downwards: a folder may include its own headers and those of the folders
# below it. Prints each folder's includes of other folders, then every
# include that runs upwards or names a folder missing from the order.
set -euo pipefail
cd "$(dirname "$0")/.."

# The order of the layers, bottom first.
layers=(text os model package history hba components entry)

declare -A rank
for i in "${!layers[@]}"; do
  rank[${layers[$i]}]=$i
done

status=0
for dir in src/*/; do
  folder=$(basename "$dir")
  if [ -z "${rank[$folder]+set}" ]; then
    echo "src/$folder: not in the order of layers (scripts/check-layers.sh)" >&2
    status=1
  fi
done

# One line "<folder> <included folder> <file:line>" for every include of
# another src/ folder.
edges=$( { grep -rnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' src || true; } \
  | sed -E 's#^src/([^/]+)/([^:]*:[0-9]+):.*"([^/]+)/$#\1 \3 src/\1/\2#' \
  | awk '$1 != $2 && system("test -d src/" $2) == 0')

for folder in "${layers[@]}"; do
  used=$(awk -v f="$folder" '$1 == f { print $2 }' <<<"$edges" | sort -u | paste -sd ' ')
  echo "$folder -> ${used:-(nothing)}"
done

while read -r from to where; do
  [ -n "$from" ] || continue
  if [ -z "${rank[$to]+set}" ] || [ -z "${rank[$from]+set}" ]; then
    continue  # already reported above
  fi
  if [ "${rank[$to]}" -gt "${rank[$from]}" ]; then
    echo "$where: $from includes $to, a higher layer" >&2
    status=1
  fi
done <<<"$edges"

exit "$status"
