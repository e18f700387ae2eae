#!/usr/bin/env bash
# The ctest check of velora-host on a fresh demo database of its own, offscreen:
#   velora_host_check.sh VELORA_HOST VELORA_DEMODB WORKDIR
# Signed in from the environment it embeds the form and saves the window as WORKDIR/host.png
# (looked at, not compared); a wrong password or company is refused with the reason, exit 2.
set -euo pipefail
host=$1 demodb=$2 work=$3

rm -rf "$work"
mkdir -p "$work"
export VELORA_ROOT=$work/root QT_QPA_PLATFORM=offscreen
export VELORA_DEMO_PASSWORD=clave-de-prueba-velora-host
unset VELORA_SERVER_CONFIG VELORA_DB_DRIVER VELORA_DB_DATABASE VELORA_INPROC_SERVERS
"$demodb" --default >/dev/null

fail() { echo "FALLA: $*" >&2; exit 1; }

VELORA_HOST_PASSWORD=$VELORA_DEMO_PASSWORD "$host" --screenshot "$work/host.png" \
  >"$work/out.txt" 2>&1 || { cat "$work/out.txt" >&2; fail "velora-host no terminó bien"; }
[ -s "$work/host.png" ] || fail "no hay imagen de la ventana"
head -c 8 "$work/host.png" | grep -q PNG || fail "la imagen no es PNG"

refused() {  # <expected message> <env assignments...>
  local message=$1
  shift
  local rc=0
  env "$@" "$host" --screenshot "$work/refused.png" >"$work/out.txt" 2>&1 || rc=$?
  [ "$rc" -eq 2 ] || { cat "$work/out.txt" >&2; fail "terminó con $rc, se esperaba 2"; }
  grep -qF -- "$message" "$work/out.txt" || { cat "$work/out.txt" >&2; fail "falta: $message"; }
  [ ! -e "$work/refused.png" ] || fail "una carga rechazada mostró la ventana"
}
refused "no se pudo iniciar sesión en el servidor de aplicaciones: Error al iniciar sesión: usuario o contraseña incorrectos" \
  VELORA_HOST_PASSWORD=otra-clave
refused "la empresa 'uno' no es un código de empresa válido" \
  VELORA_HOST_PASSWORD=$VELORA_DEMO_PASSWORD VELORA_HOST_COMPANY=uno
echo "velora-host: ventana en $work/host.png"
