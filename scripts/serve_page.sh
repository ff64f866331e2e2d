#!/usr/bin/env bash
# Serves the page as it is served in production: zelvor2-relay holds the online games and serves
# the page's files on one port (--site), so that the page finds its relay at its own address.
#   scripts/serve_page.sh RELAY SITE_DIR [PORT [UDP_PORT [RELAY_OPTION...]]]
# PORT (default 8080) is the page's and the pages' WebSocket, UDP_PORT (default 27961; 0: none)
# the windows' ENet; both on 127.0.0.1 alone.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 RELAY SITE_DIR [PORT [UDP_PORT [RELAY_OPTION...]]]" >&2
  exit 2
fi
relay="$1" site="$2" port="${3:-8080}" udp="${4:-27961}"
shift $(($# < 4 ? $# : 4))
exec "$relay" --bind 127.0.0.1 --ws-port "$port" --udp-port "$udp" --site "$site" "$@"
