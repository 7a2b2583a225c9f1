#!/usr/bin/env bash
# Runs an end-to-end case in a private network and mount namespace; skips (77) where none can be
# made.
set -euo pipefail
unshare -mn true 2>/dev/null || { echo "no namespaces here: skipped"; exit 77; }
exec unshare -mn python3 "$(dirname "$0")/end_to_end.py" "$@"
