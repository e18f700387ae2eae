# Sourced by the test scripts: a private PostgreSQL server on loopback for the tests.
# pg_server_start exports VELORA_PG_CONNINFO (libpq keywords, no password) and PGPASSFILE;
# pg_server_stop stops the server and removes its files.

pg_server_start() {
  local bindir
  bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -x "$bindir/initdb" ] || { echo "PostgreSQL server binaries not found" >&2; return 1; }
  PG_SERVER_DIR=$(mktemp -d /tmp/velora-pg.XXXXXX)
  PG_SERVER_BIN=$bindir
  PG_SERVER_AS=()
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$PG_SERVER_DIR"
    PG_SERVER_AS=(runuser -u postgres --)
  fi
  local password
  password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  printf '%s\n' "$password" >"$PG_SERVER_DIR/pw"
  [ "$(id -u)" -eq 0 ] && chown postgres "$PG_SERVER_DIR/pw"
  "${PG_SERVER_AS[@]}" "$bindir/initdb" -D "$PG_SERVER_DIR/data" -U velora -A scram-sha-256 \
    --pwfile="$PG_SERVER_DIR/pw" -E UTF8 --locale=C.UTF-8 >"$PG_SERVER_DIR/initdb.log" 2>&1 \
    || { cat "$PG_SERVER_DIR/initdb.log" >&2; return 1; }
  rm -f "$PG_SERVER_DIR/pw"
  local port tries=0
  while :; do
    port=$((20000 + RANDOM % 30000))
    if "${PG_SERVER_AS[@]}" "$bindir/pg_ctl" -D "$PG_SERVER_DIR/data" -l "$PG_SERVER_DIR/server.log" -w -t 60 \
         -o "-c listen_addresses=127.0.0.1 -p $port -k $PG_SERVER_DIR -c fsync=off -c max_connections=200" \
         start >/dev/null; then
      break
    fi
    tries=$((tries + 1))
    [ $tries -lt 5 ] || { cat "$PG_SERVER_DIR/server.log" >&2; return 1; }
  done
  export PGPASSFILE=$PG_SERVER_DIR/pgpass
  printf '127.0.0.1:%s:*:velora:%s\n' "$port" "$password" >"$PGPASSFILE"
  chmod 600 "$PGPASSFILE"
  export VELORA_PG_CONNINFO="host=127.0.0.1 port=$port dbname=velora_test user=velora"
  "$bindir/createdb" -h 127.0.0.1 -p "$port" -U velora velora_test
  echo "PostgreSQL test server on 127.0.0.1:$port"
}

pg_server_stop() {
  [ -n "${PG_SERVER_DIR:-}" ] || return 0
  "${PG_SERVER_AS[@]}" "$PG_SERVER_BIN/pg_ctl" -D "$PG_SERVER_DIR/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$PG_SERVER_DIR"
  PG_SERVER_DIR=""
}
