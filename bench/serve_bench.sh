#!/usr/bin/env bash
# Throughput of whole-file streaming (1 GiB) and of many small requests (1 KiB, one request
# per connection), for ombrix-server and, where installed, nginx and lighttpd on the same files.
# Usage: bench/serve_bench.sh [path/to/ombrix-server]   (default: build/ombrix-server)
set -euo pipefail
cd "$(dirname "$0")/.."
server=${1:-build/ombrix-server}
duration=${DURATION:-10}
work=$(mktemp -d)
chmod 755 "$work" # nginx workers run as another user
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

site=$work/site
mkdir -p "$site"
dd if=/dev/urandom of="$site/large.bin" bs=1M count=1024 status=none
head -c 1024 /dev/urandom > "$site/small.bin"
cat "$site/large.bin" > /dev/null # warm the page cache for every peer alike

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

wait_port() {
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0; sleep 0.05; done
  echo "nothing listens on $1" >&2; return 1
}

measure() { # name port
  local name=$1 port=$2 best=0
  for _ in 1 2 3; do
    local speed
    speed=$(curl -s -o /dev/null -w '%{speed_download}' "http://127.0.0.1:$port/large.bin")
    best=$(python3 -c "print(max($best, $speed))")
  done
  local rps
  rps=$(wrk -t2 -c32 -d"${duration}s" -H 'Connection: close' "http://127.0.0.1:$port/small.bin" |
        awk '/Requests\/sec/ {print $2}')
  local errors
  errors=$(wrk -t2 -c32 -d2s -H 'Connection: close' "http://127.0.0.1:$port/small.bin" |
           awk '/Socket errors|Non-2xx/ {print}' | tr '\n' ' ')
  printf '%-14s %10.0f MiB/s %12s req/s   %s\n' "$name" "$(python3 -c "print($best/1048576)")" "$rps" "${errors:-no errors}"
}

printf '%-14s %16s %18s\n' server "1 GiB whole" "1 KiB, close"

port=$(free_port)
"$server" --no-open "$port" "$site" > /dev/null & pids+=($!)
wait_port "$port"
measure ombrix-server "$port"

if command -v nginx > /dev/null; then
  port=$(free_port)
  mkdir -p "$work/nginx"
  cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  keepalive_timeout 0;
  client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
  server { listen 127.0.0.1:$port; root $site; }
}
CONF
  nginx -c "$work/nginx/nginx.conf" -g 'daemon off;' & pids+=($!)
  wait_port "$port"
  measure nginx "$port"
fi

if command -v lighttpd > /dev/null; then
  port=$(free_port)
  cat > "$work/lighttpd.conf" <<CONF
server.document-root = "$site"
server.bind = "127.0.0.1"
server.port = $port
server.max-keep-alive-requests = 0
CONF
  lighttpd -D -f "$work/lighttpd.conf" 2> /dev/null & pids+=($!)
  wait_port "$port"
  measure lighttpd "$port"
fi
