#!/usr/bin/env bash
# The test server's port never falls in the kernel's range for outgoing connections.
set -euo pipefail
# shellcheck source=scripts/pg-server.sh
source "$(dirname "$0")/../../scripts/pg-server.sh"
read -r low high </proc/sys/net/ipv4/ip_local_port_range
for _ in $(seq 1 500); do
  port=$(pg_server_pick_port)
  if [ "$port" -ge "$low" ] && [ "$port" -le "$high" ]; then
    echo "port $port lies in the local port range $low-$high" >&2
    exit 1
  fi
  if [ "$port" -lt 10000 ] || [ "$port" -gt 65535 ]; then
    echo "port $port is out of bounds" >&2
    exit 1
  fi
done
echo "500 ports outside $low-$high"
