#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
#   scripts/install-deps.sh           everything the test command needs (the list below)
#   scripts/install-deps.sh --build   only what building and running the programs need (the
#                                     demo): no test tools, sanitizer runtimes or PostgreSQL
# PostgreSQL's packaged cluster and service are neither created nor enabled: the tests start a
# server of their own (scripts/pg-server.sh).
set -euo pipefail
build_packages=(
  cmake ninja-build g++ pkg-config
  libsqlite3-dev libpq-dev nlohmann-json3-dev
  libmicrohttpd-dev libgnutls28-dev libcurl4-openssl-dev libsodium-dev
  qt6-base-dev fonts-liberation2
)
packages=(
  cmake ninja-build g++ clang libclang-rt-dev pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3 libpq-dev postgresql
  nlohmann-json3-dev
  libmicrohttpd-dev libgnutls28-dev libcurl4-openssl-dev libsodium-dev
  openssl
  qt6-base-dev fonts-liberation2 poppler-utils
  haproxy
)
[ "${1:-}" = --build ] && packages=("${build_packages[@]}")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
postgres=false
for p in "${missing[@]}"; do [ "$p" = postgresql ] && postgres=true; done
if $postgres; then
  # No main cluster at installation, and no service started meanwhile.
  $sudo mkdir -p /etc/postgresql-common/createcluster.d
  echo "create_main_cluster = false" |
    $sudo tee /etc/postgresql-common/createcluster.d/velora-no-main-cluster.conf >/dev/null
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee /usr/sbin/policy-rc.d >/dev/null
    $sudo chmod 755 /usr/sbin/policy-rc.d
    trap '$sudo rm -f /usr/sbin/policy-rc.d' EXIT
  fi
fi
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
if $postgres && command -v systemctl >/dev/null; then
  # The package enables its service; the tests never use it.
  $sudo systemctl disable --quiet postgresql.service 2>/dev/null || true
fi
