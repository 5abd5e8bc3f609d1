#!/usr/bin/env bash
# Every repository path and every script that the commands of a README name
# exists, so that a moved or renamed file fails here rather than on a
# newcomer's first command.
#
#   readme_paths_test.sh SOURCE_DIR BUILD_DIR README...
#
# Reads the README's code blocks (fenced, or indented by four spaces after a
# blank line), without their comments. A word counts as a repository path
# when it holds a "/" and is not absolute, a variable or a URL; the value of
# NAME=VALUE counts the same way. It must exist below SOURCE_DIR (a glob
# must match something); build/... must exist below BUILD_DIR, a build
# made with the default targets. The file run by bash, sh or python3 must
# exist, with or without a "/".
set -euo pipefail

root=$1
build=$2
shift 2

# The code lines of a Markdown file, one per line, comments and line
# continuations removed.
code_lines() {
  awk '
    /^ ? ? ?(```|~~~)/ { fenced = !fenced; next }
    fenced { print; next }
    /^    / && (blank || indented) { indented = 1; print; next }
    { indented = 0; blank = ($0 ~ /^[ \t]*$/) }
  ' "$1" | sed -e 's/\(^\|[[:space:]]\)#.*//' -e 's/[[:space:]]\\$//'
}

exists() {
  case $1 in
    build/*) compgen -G "$build/${1#build/}" >/dev/null ;;
    *) compgen -G "$root/$1" >/dev/null ;;
  esac
}

status=0
for readme in "$@"; do
  checked=0
  while IFS= read -r line; do
    runner=
    read -ra words <<<"$line"  # split without expanding globs
    for word in "${words[@]}"; do
      word=${word#[\"\'\`(]}
      word=${word%[\"\'\`),;:]}
      # bash -c runs a string, not a file.
      [ "$word" = -c ] && runner=
      if [ -n "$runner" ] && [ "${word#-}" = "$word" ]; then
        # The script of bash X, sh X, python3 X.
        checked=$((checked + 1))
        if ! exists "$word"; then
          echo "$readme: $runner runs $word, which does not exist"
          status=1
        fi
        runner=
        continue
      fi
      case $word in
        bash | sh | python3) runner=$word; continue ;;
      esac
      case $word in *=*) word=${word##*=} ;; esac
      case $word in
        */*) ;;
        *) continue ;;
      esac
      case $word in
        /* | '~'* | '$'* | *://* | *@*) continue ;;
      esac
      checked=$((checked + 1))
      if ! exists "$word"; then
        echo "$readme: $word does not exist"
        status=1
      fi
    done
  done < <(code_lines "$root/$readme")
  # A README whose commands are no longer read would pass unchecked.
  if [ "$checked" -eq 0 ]; then
    echo "$readme: no path found in its code blocks"
    status=1
  fi
done
exit "$status"
