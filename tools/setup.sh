#!/usr/bin/env bash
# Installs what Hourwick needs on Debian 12, builds it, then runs the server or the tests.
#   tools/setup.sh run    install, build, start the server on http://127.0.0.1:8888/$/start
#   tools/setup.sh test   install, build, run every test
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${HOURWICK_BUILD_DIR:-$ROOT/build}"
MODE="${1:-test}"

APT_PACKAGES=(
  g++ cmake make pkg-config
  libpoco-dev libsqlite3-dev libpugixml-dev libcairo2-dev libpango1.0-dev libsodium-dev
  libgtest-dev libgmock-dev libfltk1.3-dev
  libpq-dev
  fonts-dejavu-core poppler-utils
)
TEST_APT_PACKAGES=(chromium openssl sqlite3 xvfb dpkg-dev postgresql)

install_apt() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

install_apt "${APT_PACKAGES[@]}"
if [[ "$MODE" == "test" && -f "$ROOT/tests/e2e/package.json" ]]; then
  install_apt "${TEST_APT_PACKAGES[@]}"
  command -v npm >/dev/null || install_apt nodejs npm
  (cd "$ROOT/tests/e2e" && npm ci --no-audit --no-fund --loglevel=error)
fi

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${HOURWICK_CMAKE_ARGS:-}
# The run command builds the program folder alone; the tests are built by the test command.
if [[ "$MODE" == "run" ]]; then
  cmake --build "$BUILD" --target hourwick -j "$(nproc)"
else
  cmake --build "$BUILD" -j "$(nproc)"
fi

case "$MODE" in
  run)
    exec "$BUILD/app/hourwick" "${@:2}"
    ;;
  test)
    export HOURWICK_COMMON_DIR="$(mktemp -d)"
    trap 'rm -rf "$HOURWICK_COMMON_DIR"' EXIT
    cd "$BUILD" && ctest --output-on-failure -j "$(nproc)"
    ;;
  *)
    echo "usage: tools/setup.sh run|test" >&2
    exit 2
    ;;
esac
