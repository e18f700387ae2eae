#!/usr/bin/env bash
# The demo on a fresh machine: installs what is missing, builds (Release, build/demo), creates
# the demo suite database and its user ADMIN when there is none, and integrates the demo
# employees of company 1 into the embedded business system with velora-run, showing the
# progress and the summary. Run again, it shows every person as already present.
# No service is installed or enabled (not even PostgreSQL's: the demo needs no database
# server) and nothing is written outside VELORA_ROOT (default build/demo-root in this
# repository) and build/demo. Works as root or not (install-deps.sh asks for sudo).
#   ./scripts/demo.sh
#   VELORA_ROOT=/tmp/velora-demo ./scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

export VELORA_ROOT=${VELORA_ROOT:-$root/build/demo-root}
# The demo user's password. The default is for this demo only: set VELORA_DEMO_PASSWORD to
# use another, and never use the default for real data.
export VELORA_DEMO_PASSWORD=${VELORA_DEMO_PASSWORD:-velora-demo-solo-para-la-demostracion}
export VELORA_RUN_PASSWORD=$VELORA_DEMO_PASSWORD
export VELORA_BS_TARGET=embedded VELORA_BS_DATABASE=$VELORA_ROOT/Datos/negocio.db
unset VELORA_SERVER_CONFIG VELORA_DB_DRIVER VELORA_DB_DATABASE

# What building and running need; the test command installs the rest.
"$root/scripts/install-deps.sh" --build

echo "== build (Release, build/demo)"
mkdir -p build
cmake -S "$root" -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORA_TESTS=OFF \
  -DVELORA_BENCH=OFF >build/demo.configure.log 2>&1 || { cat build/demo.configure.log; exit 1; }
cmake --build build/demo --target velora-demodb velora-run

database=$VELORA_ROOT/Datos/velora.db
echo "== demo files under $VELORA_ROOT"
if [ -e "$database" ]; then
  echo "demo suite database present: $database"
else
  build/demo/apps/velora-demodb/velora-demodb --default
fi
echo "demo user ADMIN; its password comes from VELORA_DEMO_PASSWORD (the script's default is"
echo "for this demo only)"

echo "== integration of the demo employees of company 1 into $VELORA_BS_DATABASE"
status=0
build/demo/apps/velora-run/velora-run --company 1 --type 0 \
  --errors "$VELORA_ROOT/errores.txt" || status=$?
echo "velora-run exit status: $status (error list: $VELORA_ROOT/errores.txt)"
exit "$status"
