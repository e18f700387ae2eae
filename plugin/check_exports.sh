#!/bin/bash
# The plug-in exports its entry points and nothing else: compares the defined dynamic symbols
# of the library ($1) with the global names of exports.map ($2).
set -euo pipefail
got=$(nm -D --defined-only "$1" | awk '$2 ~ /^[TDBVWu]$/ || $2 ~ /^[a-z]$/ {print $3}' | sort)
want=$(sed -n '/global:/,/local:/p' "$2" | grep -o '[A-Za-z_][A-Za-z0-9_]*;' | tr -d ';' | sort)
# The linker's own section markers are not exports of ours.
got=$(grep -v -x -e __bss_start -e _edata -e _end <<<"$got" || true)
if [[ "$got" != "$want" ]]; then
  diff <(echo "$want") <(echo "$got") || true
  echo "exports differ (< wanted, > exported)" >&2
  exit 1
fi
echo "$(wc -l <<<"$got") entry points exported, nothing else"
