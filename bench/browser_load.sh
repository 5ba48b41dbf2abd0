#!/usr/bin/env bash
# How long headless Chromium and Firefox take to load the demo viewer completely
# (until the page sets body[data-status="done"]) from ombrix-server, nginx and
# Python's http.server, all serving the same directory on 127.0.0.1.
#
#   bench/browser_load.sh [RUNS]        (default 7; env SERVER, VIEWER, CHROMIUM, FIREFOX)
#
# SERVER defaults to build-release/ombrix-server, which `make server` builds.
#
# Three tables: a warm Chromium and a warm Firefox loading the page in a fresh
# context each time (browser_load_probe.py), and hyperfine timing a whole cold
# `chromium --dump-dom` per load, which is what a person launching a browser sees.
# Firefox has no such one-shot mode, so it has the warm table only.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
runs=${1:-7}
server=${SERVER:-$root/build-release/ombrix-server}
viewer=$(cd "${VIEWER:-$root/examples/viewer}" && pwd)
chromium=${CHROMIUM:-$(command -v chromium || echo /usr/bin/chromium)}
firefox=${FIREFOX:-$(command -v firefox-esr || command -v firefox || echo /usr/bin/firefox-esr)}
nginx=$(command -v nginx || echo /usr/sbin/nginx)

for tool in "$server" "$chromium" "$firefox" "$nginx"; do
  [[ -x $tool ]] || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d /tmp/ombrix-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# ombrix-server picks its own port and tells us in the banner
"$server" --no-open 0 "$viewer" >"$work/ombrix.out" 2>"$work/ombrix.err" &
pids+=($!)
ombrix_url=
for _ in $(seq 100); do
  ombrix_url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/ombrix\.html' "$work/ombrix.out" || true)
  [[ -n $ombrix_url ]] && break
  sleep 0.1
done
[[ -n $ombrix_url ]] || { echo "ombrix-server printed no viewer URL" >&2; cat "$work/ombrix.err" >&2; exit 1; }

# nginx with the same media types, so every peer serves the page correctly
nginx_port=$(free_port)
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types {
    text/html html htm;
    text/javascript js mjs;
    text/css css;
    text/csv csv;
    text/plain txt;
    application/json json;
    application/wasm wasm;
    image/svg+xml svg;
    image/png png;
    image/jpeg jpg jpeg;
    image/x-icon ico;
    font/woff woff;
    font/woff2 woff2;
  }
  default_type application/octet-stream;
  charset utf-8;
  charset_types text/javascript text/css text/csv text/plain;
  sendfile on;
  server {
    listen 127.0.0.1:$nginx_port;
    root $viewer;
  }
}
EOF
"$nginx" -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=($!)
nginx_url="http://127.0.0.1:$nginx_port/ombrix.html"

# python's http.server: no byte ranges, so its page reports that check failing
py_port=$(free_port)
python3 -m http.server --bind 127.0.0.1 --directory "$viewer" "$py_port" >/dev/null 2>&1 &
pids+=($!)
py_url="http://127.0.0.1:$py_port/ombrix.html"

echo "viewer: $viewer"
echo "$(basename "$server"): $ombrix_url | $("$nginx" -v 2>&1 | sed 's/.*: //'): $nginx_url | python $(python3 -c 'import platform; print(platform.python_version())') http.server: $py_url"
echo "$("$chromium" --version 2>/dev/null), $("$firefox" --version 2>/dev/null), $(nproc) cores, load average $(cut -d" " -f1-3 /proc/loadavg)"
echo

echo "== warm Chromium, fresh context per load (page: HTML request sent -> done state) =="
python3 "$here/browser_load_probe.py" --runs "$runs" --chromium "$chromium" \
  "ombrix-server=$ombrix_url" "nginx=$nginx_url" "python http.server=$py_url"
echo

echo "== warm Firefox, fresh private window per load (page: HTML request sent -> done state) =="
python3 "$here/browser_load_probe.py" --browser firefox --runs "$runs" --firefox "$firefox" \
  "ombrix-server=$ombrix_url" "nginx=$nginx_url" "python http.server=$py_url"
echo

if command -v hyperfine >/dev/null; then
  echo "== cold browser: whole 'chromium --dump-dom' per load (hyperfine, median) =="
  profile="$work/chromium-profile"
  cold() {
    echo "$chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run" \
      "--disable-background-networking --disable-component-update --disable-sync" \
      "--user-data-dir=$profile --virtual-time-budget=30000 --dump-dom $1"
  }
  hyperfine --runs "$runs" --warmup 1 --style basic --prepare "rm -rf $profile" \
    --export-json "$work/hyperfine.json" \
    -n ombrix-server "$(cold "$ombrix_url")" \
    -n nginx "$(cold "$nginx_url")" \
    -n "python http.server" "$(cold "$py_url")" >"$work/hyperfine.txt" 2>&1 \
    || { cat "$work/hyperfine.txt" >&2; exit 1; }
  python3 - "$work/hyperfine.json" <<'EOF'
import json, sys
res = json.load(open(sys.argv[1]))["results"]
print(f"{'server':<22} {'median ms':>10} {'min..max ms':>17}")
for r in res:
    print(f"{r['command']:<22} {r['median'] * 1000:>10.1f} {r['min'] * 1000:>8.1f}..{r['max'] * 1000:<8.1f}")
EOF
else
  echo "(hyperfine not installed: cold-browser table skipped)"
fi
