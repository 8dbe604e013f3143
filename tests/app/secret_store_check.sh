#!/usr/bin/env bash
# Runs the secret-store test against a real Secret Service (see
# scripts/with-secret-store.sh).
#   secret_store_check.sh TEST_EXECUTABLE
set -euo pipefail
export PURGELET_TEST_SECRET_STORE=1
exec bash "$(dirname "$0")/../../scripts/with-secret-store.sh" "$1"
