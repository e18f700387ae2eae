#!/usr/bin/env bash
# Fails when the library given, or any library it loads, needs libmicrohttpd: the in-process
# server runs inside every client and must not carry the server programs' HTTP daemon.
set -euo pipefail
library=$1
needed=$(ldd "$library")
if grep -q microhttpd <<<"$needed"; then
  echo "$library loads libmicrohttpd:" >&2
  grep microhttpd <<<"$needed" >&2
  exit 1
fi
grep -q libvelora_integration <<<"$needed" || { echo "$library does not load the integration" >&2; exit 1; }
echo "$library: no HTTP daemon"
