#!/usr/bin/env bash
# The ctest check of the installed unit: systemd-analyze verify accepts it and its offline
# security exposure stays at or below 3.0.
#   check_unit.sh UNIT_FILE SERVER_BINARY WORKDIR
# verify needs the program it starts to exist: a copy of the unit starts the built one.
set -euo pipefail
unit=$1 binary=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
copy=$work/$(basename "$unit")
sed "s|^ExecStart=[^ ]*|ExecStart=$binary|" "$unit" >"$copy"
systemd-analyze verify "$copy"
report=$(systemd-analyze security --offline=true "$copy" 2>&1)
score=$(printf '%s\n' "$report" | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
[ -n "$score" ] || { printf '%s\n' "$report"; echo "FALLA: sin puntuación" >&2; exit 1; }
awk -v s="$score" 'BEGIN { exit !(s <= 3.0) }' || {
  printf '%s\n' "$report"
  echo "FALLA: exposición $score, se espera 3.0 o menos" >&2
  exit 1
}
echo "unit: ok (exposure $score)"
