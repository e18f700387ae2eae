# Sourced by the test scripts: a private PostgreSQL server on loopback for the tests.
# pg_server_start exports VELORA_PG_CONNINFO (libpq keywords, no password) and PGPASSFILE;
# pg_server_stop stops the server and removes its files; pg_server_restart stops it (in the mode
# given: fast, immediate) and starts it again on the same port. pg_server_adopt <dir> lets another
# shell act on a server started elsewhere (its folder is $PG_SERVER_DIR there).

# A port for the server outside the kernel's range for outgoing connections, so that no client
# socket (the server's own included) can hold it or connect to itself on it and the server can
# always be started again on the same port.
pg_server_pick_port() {
  local low=32768 high=60999 range
  if range=$(cat /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null); then
    read -r low high <<<"$range"
  fi
  local below=$((low - 10000)) above=$((65535 - high))  # ports 10000 .. low-1, high+1 .. 65535
  [ $below -gt 0 ] || below=0
  [ $above -gt 0 ] || above=0
  [ $((below + above)) -gt 0 ] || { echo "no port outside $low-$high" >&2; return 1; }
  local pick=$(((RANDOM * 32768 + RANDOM) % (below + above)))
  if [ $pick -lt $below ]; then
    echo $((10000 + pick))
  else
    echo $((high + 1 + pick - below))
  fi
}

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
  "${PG_SERVER_AS[@]}" "$bindir/initdb" --no-sync -D "$PG_SERVER_DIR/data" -U velora -A scram-sha-256 \
    --pwfile="$PG_SERVER_DIR/pw" -E UTF8 --locale=C.UTF-8 >"$PG_SERVER_DIR/initdb.log" 2>&1 \
    || { cat "$PG_SERVER_DIR/initdb.log" >&2; return 1; }
  rm -f "$PG_SERVER_DIR/pw"
  printf '%s\n' "$bindir" >"$PG_SERVER_DIR/bindir"
  local port tries=0
  while :; do
    port=$(pg_server_pick_port) || return 1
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

pg_server_adopt() {  # <dir>
  PG_SERVER_DIR=$1
  PG_SERVER_BIN=$(cat "$PG_SERVER_DIR/bindir") || return 1
  PG_SERVER_AS=()
  if [ "$(id -u)" -eq 0 ]; then
    PG_SERVER_AS=(runuser -u postgres --)
  fi
}

pg_server_restart() {  # [fast|immediate]
  "${PG_SERVER_AS[@]}" "$PG_SERVER_BIN/pg_ctl" -D "$PG_SERVER_DIR/data" -l "$PG_SERVER_DIR/server.log" \
    -m "${1:-fast}" -w -t 60 restart >/dev/null
}

pg_server_stop() {
  [ -n "${PG_SERVER_DIR:-}" ] || return 0
  "${PG_SERVER_AS[@]}" "$PG_SERVER_BIN/pg_ctl" -D "$PG_SERVER_DIR/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$PG_SERVER_DIR"
  PG_SERVER_DIR=""
}
