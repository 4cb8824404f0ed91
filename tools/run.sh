#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts Kestrum on the current directory.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/install-deps.sh"
cmake --preset release -S "$here" >/dev/null
cmake --build "$here/build/release" --target kestrum-cli
exec "$here/build/release/src/cli/kestrum-cli" "$@"
