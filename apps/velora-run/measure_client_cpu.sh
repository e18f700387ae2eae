#!/usr/bin/env bash
# Measures the CPU that velora-run itself uses while it waits for a long run: a remote
# vnmpidun-server on loopback integrates the demo employees of company 1 into a slow fake
# business-system service (each create takes DELAY_MS), and /usr/bin/time reports the client's
# own user and system time (getrusage of the child) against the wall time.
#   apps/velora-run/measure_client_cpu.sh build/rel [DELAY_MS]
# Needs python3 for the fake service. Not a test: it prints the figures.
set -euo pipefail
build=$(cd "$1" && pwd) delay=${2:-20}
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
export VELORA_ROOT=$work/root VELORA_DEMO_PASSWORD=medicion-cpu VELORA_RUN_PASSWORD=medicion-cpu
"$build/apps/velora-demodb/velora-demodb" --default >/dev/null 2>&1

cat >"$work/fake.py" <<'PY'
import http.server, json, sys, time
delay = int(sys.argv[1]) / 1000.0
class Fake(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def answer(self, code, body):
        data = json.dumps(body).encode()
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def do_GET(self):
        self.answer(404, {})
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if self.path.endswith("/api/login"):
            return self.answer(200, {"token": "t"})
        time.sleep(delay)
        self.answer(201, {})
server = http.server.HTTPServer(("127.0.0.1", 0), Fake)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
python3 "$work/fake.py" "$delay" >"$work/fake.port" &
pids+=($!)
for _ in $(seq 1 50); do [ -s "$work/fake.port" ] && break; sleep 0.1; done
export VELORA_BS_TARGET=http VELORA_BS_URL="http://127.0.0.1:$(cat "$work/fake.port")"
export VELORA_BS_USER=demo VELORA_BS_PASSWORD=demo

"$build/apps/vnmpidun-server/vnmpidun-server" --listen 127.0.0.1:0 \
  --sqlite "$VELORA_ROOT/Datos/velora.db" >"$work/server.txt" 2>/dev/null &
pids+=($!)
for _ in $(seq 1 100); do grep -q "escuchando en" "$work/server.txt" && break; sleep 0.1; done
address=$(sed -n 's/^vnmpidun-server: escuchando en //p' "$work/server.txt")

/usr/bin/time -f "%U %S %e" -o "$work/time.txt" \
  "$build/apps/velora-run/velora-run" --server "$address" --company 1 >"$work/run.txt" 2>&1 || true
tail -4 "$work/run.txt"
echo "progress lines (one per refresh that saw new records): $(grep -c " registros (" "$work/run.txt")"
read -r user sys wall <"$work/time.txt"
awk -v u="$user" -v s="$sys" -v w="$wall" 'BEGIN {
  printf "velora-run: wall %.1f s, CPU user %.2f s + system %.2f s = %.2f%% of one core\n",
         w, u, s, 100 * (u + s) / w }'
