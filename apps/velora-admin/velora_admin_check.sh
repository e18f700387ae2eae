#!/usr/bin/env bash
# The ctest check of velora-admin on a fresh demo database, each change seen as a user meets it
# (velora-run's sign-in):
#   velora_admin_check.sh VELORA_ADMIN VELORA_DEMODB VELORA_RUN WORKDIR
set -euo pipefail
admin=$1 demodb=$2 run=$3 work=$4

rm -rf "$work"
mkdir -p "$work"
export VELORA_ROOT=$work/root VELORA_DEMO_PASSWORD=clave-demo-admin
unset VELORA_SERVER_CONFIG VELORA_DB_DRIVER VELORA_DB_DATABASE VELORA_INPROC_SERVERS
db=$VELORA_ROOT/Datos/velora.db
"$demodb" --default >/dev/null 2>&1

fail() { echo "FALLA: $*" >&2; exit 1; }
expect() {  # <expected status> <text in output> <command...>
  local status=$1 text=$2 rc=0
  shift 2
  "$@" >"$work/out.txt" 2>&1 </dev/null || rc=$?
  [ "$rc" -eq "$status" ] || { cat "$work/out.txt" >&2; fail "$* terminó con $rc, se esperaba $status"; }
  grep -qF -- "$text" "$work/out.txt" || { cat "$work/out.txt" >&2; fail "$*: falta «$text»"; }
}
# velora-run as ANA on one employee of the company: 0 when the run gets through the program's
# sign-in (which checks password, lock and company).
export VELORA_BS_TARGET=embedded VELORA_BS_DATABASE=$work/negocio.db
sign_in() {  # <password> <company>
  local code
  code=$(sqlite3 "$db" "SELECT MIN(COD_EMPL) FROM BI_EMPLE WHERE COD_EMPR = $2")
  VELORA_RUN_PASSWORD=$1 "$run" --user ANA --company "$2" --where COD_EMPL = "$code" \
    >"$work/run.txt" 2>&1 </dev/null
}

expect 0 "velora-admin 0" "$admin" --version
expect 2 "la contraseña no se da como argumento" "$admin" --sqlite "$db" --password x user list
expect 1 "no existe la base $work/no.db" "$admin" --sqlite "$work/no.db" user list
[ ! -e "$work/no.db" ] || fail "se creó una base vacía"
expect 0 "ADMIN  tipo A" "$admin" --sqlite "$db" user list

printf '%s\n' 'clave-de-ana-1' | "$admin" --sqlite "$db" user add ana --type U --companies 1,2 \
  >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; fail "user add"; }
grep -q "usuario ANA creado" "$work/out.txt" || fail "user add: $(cat "$work/out.txt")"
expect 0 "ANA  tipo U  empresas 1,2  fallos 0" "$admin" --sqlite "$db" user list
expect 1 "el usuario ANA ya existe" "$admin" --sqlite "$db" user add ANA
! grep -q "clave-de-ana-1" "$db" || fail "la contraseña quedó en claro en la base"
sign_in clave-de-ana-1 2 || { cat "$work/run.txt"; fail "ANA no entra"; }

# Companies: out of company 2, the sign-in for it is refused.
expect 0 "empresas de ANA: 1" "$admin" --sqlite "$db" user companies ANA 1
! sign_in clave-de-ana-1 2 || fail "ANA entra en una empresa que ya no es suya"
# Nor are its employees listed: the server reads the selection for the user's companies only.
rc=0
VELORA_RUN_PASSWORD=clave-de-ana-1 "$run" --user ANA --company 2 --dry-run >"$work/run.txt" 2>&1 \
  </dev/null || rc=$?
[ "$rc" -eq 2 ] || { cat "$work/run.txt"; fail "--dry-run de la empresa 2 terminó con $rc"; }
grep -q "la empresa 2 no es de la sesión del usuario ANA" "$work/run.txt" \
  || fail "--dry-run de la empresa 2: $(cat "$work/run.txt")"
! grep -q "Empleados seleccionados" "$work/run.txt" || fail "--dry-run listó la empresa 2"
sign_in clave-de-ana-1 1 || { cat "$work/run.txt"; fail "ANA no entra en la empresa 1"; }

# A cron job with a wrong password no longer locks the user for everyone: each velora-run is a
# server of its own, which counts the failures of its client's address, and the user-wide lock
# needs more failures in a row than that (the unlock of a locked user is a unit test).
for _ in 1 2 3 4 5; do ! sign_in no-es-la-clave 1 || fail "entra con una clave falsa"; done
sign_in clave-de-ana-1 1 || { cat "$work/run.txt"; fail "cinco fallos bloquean a ANA para todos"; }
expect 0 "ANA  tipo U  empresas 1  fallos 0" "$admin" --sqlite "$db" user list
expect 0 "usuario ANA desbloqueado" "$admin" --sqlite "$db" user unlock ana
sign_in clave-de-ana-1 1 || { cat "$work/run.txt"; fail "ANA no entra tras desbloquearla"; }

# Disabled: no password; a new one enables again.
expect 0 "usuario ANA deshabilitado" "$admin" --sqlite "$db" user disable ANA
expect 0 "deshabilitado" "$admin" --sqlite "$db" user list
! sign_in clave-de-ana-1 1 || fail "un usuario deshabilitado entra"
printf '%s\n' 'clave-de-ana-2' | "$admin" --sqlite "$db" user passwd ANA >"$work/out.txt" 2>&1 \
  || { cat "$work/out.txt"; fail "user passwd"; }
sign_in clave-de-ana-2 1 || { cat "$work/run.txt"; fail "ANA no entra con la clave nueva"; }
! sign_in clave-de-ana-1 1 || fail "la clave anterior sigue sirviendo"

expect 2 "la contraseña leída de la entrada está vacía" "$admin" --sqlite "$db" user passwd ANA
expect 1 "no existe el usuario NADIE" "$admin" --sqlite "$db" user unlock NADIE
expect 2 "orden desconocida: user borrar" "$admin" --sqlite "$db" user borrar ANA
expect 2 "se espera una lista de códigos de empresa" "$admin" --sqlite "$db" user companies ANA uno
echo "velora-admin: ok"
