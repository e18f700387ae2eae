#!/usr/bin/env bash
# The ctest checks of velora-run on a fresh demo database of their own:
#   velora_run_check.sh inprocess|remote|options VELORA_RUN VELORA_DEMODB VNMPIDUN_SERVER WORKDIR
# inprocess, remote: two runs of the same selection; the first creates everyone, the second
# finds everyone already present, and a run with invalid rows exits 1 with its error list.
# options: bad use exits 2 with a message and touches nothing.
set -euo pipefail
mode=$1 run=$2 demodb=$3 server=$4 work=$5

rm -rf "$work"
mkdir -p "$work"
export VELORA_ROOT=$work/root
export VELORA_BS_TARGET=embedded VELORA_BS_DATABASE=$work/negocio.db
export VELORA_DEMO_PASSWORD=clave-de-prueba-velora-run VELORA_RUN_PASSWORD=clave-de-prueba-velora-run
unset VELORA_SERVER_CONFIG VELORA_DB_DRIVER VELORA_DB_DATABASE VELORA_INPROC_SERVERS
# The error report draws text with Qt; in a sanitizer build fontconfig's own leaks are left out.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")/../.." && pwd)/tests/support/fontconfig.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

fail() { echo "FALLA: $*" >&2; exit 1; }
expect_line() {  # <file> <text>
  grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "falta la línea: $2"; }
}

if [ "$mode" = options ]; then
  check_usage() {  # <expected message> <args...>
    local message=$1
    shift
    local rc=0
    "$run" "$@" >"$work/out.txt" 2>"$work/err.txt" </dev/null || rc=$?
    [ "$rc" -eq 2 ] || fail "velora-run $* terminó con $rc, se esperaba 2"
    expect_line "$work/err.txt" "$message"
  }
  check_usage "opción desconocida: --bogus" --bogus
  check_usage "falta el valor de --company" --company
  check_usage "--company espera un código de empresa entero" --company uno
  check_usage "--company espera un código de empresa entero" --company 40000
  check_usage "--type espera 0 (socio de negocio) o 1 (empleado): 2" --type 2
  check_usage "--server espera HOST:PUERTO" --server "host sin puerto"
  check_usage "falta el valor de la condición COD_EMPL =" --where COD_EMPL =
  check_usage "la contraseña no se da como opción" --password secreta
  check_usage "--report espera un archivo .pdf o .txt: r.doc" --report r.doc
  # No database at the default place: a failure before the run.
  check_usage "no existe la base de la suite" --company 1
  "$demodb" --default >/dev/null 2>&1
  check_usage "el campo 'NO_EXISTE' no existe en la consulta" --where NO_EXISTE = 1
  check_usage "no es válido" --where COD_EMPL "; DROP" 1
  check_usage "Por favor asigne un conjunto de datos a procesar..." --where COD_EMPL "<" 0
  # A value is a literal of its column, never SQL: this one selects nobody.
  check_usage "Por favor asigne un conjunto de datos a procesar..." \
    --where NOM_EMPL = "x' OR '1'='1"
  # An error list that cannot be written is bad use found before the run, not after it.
  check_usage "Error al abrir el archivo de la lista de errores: $work/no-existe/errores.txt" \
    --where COD_EMPL "<=" 30000000 --errors "$work/no-existe/errores.txt"
  VELORA_RUN_PASSWORD='' check_usage "falta la contraseña" --company 1
  VELORA_RUN_PASSWORD=no-es-la-clave check_usage "velora-run:" --company 1
  [ ! -e "$VELORA_BS_DATABASE" ] || fail "una falla antes de la ejecución creó el almacén"
  check_usage "falta la lista de la condición COD_EMPL IN" --where COD_EMPL IN
  check_usage "se espera el GUID de una ejecución" show no-es-guid
  check_usage "se espera el GUID de una ejecución" --rerun-failed "{1234}"
  check_usage "--session espera un entero" --session 0
  "$run" --help >"$work/out.txt" || fail "--help no terminó con 0"
  expect_line "$work/out.txt" "Uso: velora-run"
  expect_line "$work/out.txt" "    FEC_INGR  fecha, Fecha de Ingreso"
  expect_line "$work/out.txt" "  VELORA_RUN_PASSWORD"
  "$run" --version >"$work/out.txt" || fail "--version no terminó con 0"
  grep -q "^velora-run [0-9][0-9.]*$" "$work/out.txt" || fail "--version: $(cat "$work/out.txt")"
  # A business system that cannot be configured: velora-run stops at its start (2), naming the
  # setting, where it came from and the form it takes, before any run.
  rc=0
  VELORA_BS_RETRIES=five "$run" --where COD_EMPL "<=" 30000000 >"$work/out.txt" \
    2>"$work/err.txt" </dev/null || rc=$?
  [ "$rc" -eq 2 ] || { cat "$work/out.txt" "$work/err.txt"; fail "VELORA_BS_RETRIES=five: $rc"; }
  expect_line "$work/err.txt" "Valor inválido en la variable de entorno VELORA_BS_RETRIES: 'five' (se espera un número entero de 1 a 1000)"
  if grep -q "Proceso Terminado" "$work/out.txt"; then fail "VELORA_BS_RETRIES=five: a run started"; fi
  echo "options: ok"
  exit 0
fi

"$demodb" --default >"$work/demodb.txt" 2>&1 || { cat "$work/demodb.txt"; fail "velora-demodb"; }
server_args=()
if [ "$mode" = remote ]; then
  # The remote server on a free loopback port, on the same suite database; it integrates
  # into the store of VELORA_BS_DATABASE.
  "$server" --listen 127.0.0.1:0 --sqlite "$VELORA_ROOT/Datos/velora.db" \
    >"$work/server.txt" 2>"$work/server-log.txt" &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 1 100); do
    grep -q "escuchando en" "$work/server.txt" && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server-log.txt"; fail "el servidor terminó"; }
    sleep 0.1
  done
  address=$(sed -n 's/^vnmpidun-server: escuchando en //p' "$work/server.txt")
  [ -n "$address" ] || fail "el servidor no dijo dónde escucha"
  server_args=(--server "$address")
  # Nothing may reach the in-process server in this mode.
  export VELORA_INPROC_SERVERS="VNmPidunBD.VNmPidun=$work/no-existe.so"
fi

selection=(--company 1 --where COD_EMPL "<=" 30000000)
total=$(sqlite3 "$VELORA_ROOT/Datos/velora.db" \
  "SELECT COUNT(*) FROM BI_EMPLE WHERE COD_EMPR = 1 AND COD_EMPL <= 30000000")
[ "$total" -gt 0 ] || fail "la selección de prueba está vacía"

"$run" "${server_args[@]}" "${selection[@]}" --errors "$work/errores1.txt" >"$work/run1.txt" 2>&1 \
  || { cat "$work/run1.txt"; fail "la primera ejecución no terminó con 0"; }
expect_line "$work/run1.txt" "Registros procesados: $total de $total"
expect_line "$work/run1.txt" "Proceso Terminado Exitosamente."
expect_line "$work/run1.txt" "$total de $total registros (100%)"
expect_line "$work/run1.txt" ": $total registros, $total creados, 0 ya existentes, 0 con errores"
grep -q "^Tiempo Total: [0-9-]*D:[0-9-]*H:[0-9-]*M:[0-9-]*S\.$" "$work/run1.txt" \
  || { cat "$work/run1.txt"; fail "falta el tiempo total"; }
[ ! -s "$work/errores1.txt" ] || fail "una ejecución sin errores dejó errores"
! grep -q "Podrá consultar" "$work/run1.txt" || fail "el aviso de la pestaña llegó a la terminal"
# What the programs created holds names, contacts and password hashes: owner only.
for file in "$VELORA_ROOT/Datos/velora.db" "$work/errores1.txt" \
            "$VELORA_BS_DATABASE"; do
  [ "$(stat -c %a "$file")" = 600 ] || fail "$file es legible por otros: $(stat -c %a "$file")"
done

"$run" "${server_args[@]}" "${selection[@]}" >"$work/run2.txt" 2>&1 \
  || { cat "$work/run2.txt"; fail "la segunda ejecución no terminó con 0"; }
expect_line "$work/run2.txt" "Proceso Terminado Exitosamente."
expect_line "$work/run2.txt" ": $total registros, 0 creados, $total ya existentes, 0 con errores"

# Two employees with a mail address that is none: the run goes on, ends with errors and lists
# them, <b> tags removed.
sqlite3 "$VELORA_ROOT/Datos/velora.db" \
  "UPDATE BI_EMPLE SET BOX_MAIL = 'no-es-correo' WHERE COD_EMPR = 1 AND COD_EMPL IN
     (SELECT COD_EMPL FROM BI_EMPLE WHERE COD_EMPR = 1 AND COD_EMPL > 30000000
      ORDER BY COD_EMPL LIMIT 2)"
rc=0
"$run" "${server_args[@]}" --company 1 --where COD_EMPL "<=" 60000000 \
  --errors "$work/errores3.txt" --report "$work/reporte3.txt" >"$work/run3.txt" 2>&1 || rc=$?
[ "$rc" -eq 1 ] || { cat "$work/run3.txt"; fail "la ejecución con errores terminó con $rc"; }
expect_line "$work/run3.txt" "Tiempo Total : "
expect_line "$work/run3.txt" "Proceso Terminado con Errores. Ver Detalle."
expect_line "$work/run3.txt" ", 2 con errores"
[ "$(grep -c "BOX_MAIL" "$work/errores3.txt")" -eq 2 ] || { cat "$work/errores3.txt"; fail "lista"; }
! grep -q "<b>" "$work/errores3.txt" || fail "la lista de errores conserva <b>"
# The error report of the run, as text: its header and the same two entries.
expect_line "$work/run3.txt" "Reporte de errores: $work/reporte3.txt"
expect_line "$work/reporte3.txt" "Reporte Errores"
expect_line "$work/reporte3.txt" "Industrias Andinas del Valle S.A.S."
[ "$(grep -c "BOX_MAIL" "$work/reporte3.txt")" -eq 2 ] || { cat "$work/reporte3.txt"; fail "reporte"; }

# The history, and exactly the two failed employees selected again.
"$run" "${server_args[@]}" --company 1 runs --json >"$work/runs.json" 2>"$work/err.txt" \
  || { cat "$work/err.txt"; fail "runs"; }
[ "$(grep -c '"guid": "{' "$work/runs.json")" -eq 3 ] || { cat "$work/runs.json"; fail "runs: tres"; }
# The latest first: the run with the two errors.
guid=$(grep -m1 -o '"guid": "{[0-9A-F-]*}"' "$work/runs.json" | cut -d'"' -f4)
grep -m1 '"failed":' "$work/runs.json" | grep -q '"failed": 2,' || fail "runs: la última con 2 errores"
"$run" "${server_args[@]}" show "$guid" --company 1 >"$work/show.txt" 2>&1 || fail "show"
expect_line "$work/show.txt" "Ejecución $guid"
[ "$(grep -c "BOX_MAIL" "$work/show.txt")" -eq 2 ] || { cat "$work/show.txt"; fail "show: errores"; }
"$run" "${server_args[@]}" --company 1 --rerun-failed "$guid" --dry-run >"$work/dry.txt" 2>&1 \
  || { cat "$work/dry.txt"; fail "--rerun-failed --dry-run"; }
expect_line "$work/dry.txt" "Empleados seleccionados: 2"
"$run" "${server_args[@]}" --company 1 --where COD_EMPL IN "1,2,3000000000" --dry-run --json \
  >"$work/dry.json" 2>/dev/null || fail "--where IN --dry-run"
grep -q '^{"selected":[0-9]*}$' "$work/dry.json" || fail "--dry-run --json: $(cat "$work/dry.json")"
rc=0
"$run" "${server_args[@]}" --company 1 --rerun-failed "$guid" --json >"$work/rerun.json" \
  2>"$work/rerun-err.txt" || rc=$?
[ "$rc" -eq 1 ] || { cat "$work/rerun-err.txt"; fail "--rerun-failed terminó con $rc"; }
for field in '"total": 2' '"failed": 2' '"state": "failed"' '"exit_status": 1'; do
  grep -qE -- "^  $field,?\$" "$work/rerun.json" || { cat "$work/rerun.json"; fail "--json: $field"; }
done
[ "$(grep -c 'BOX_MAIL' "$work/rerun.json")" -eq 2 ] || { cat "$work/rerun.json"; fail "--json: errors"; }
# The older run's error list went with the rerun's start.
rc=0
"$run" "${server_args[@]}" --company 1 --rerun-failed "$guid" --dry-run >"$work/old.txt" 2>&1 || rc=$?
[ "$rc" -eq 2 ] || fail "--rerun-failed de una ejecución anterior terminó con $rc"
expect_line "$work/old.txt" "ya no se conserva"
echo "$mode: ok"
