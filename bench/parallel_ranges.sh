#!/usr/bin/env bash
# How long headless Chromium and Firefox take to read one 100 MiB file by 400 parallel 64 KiB
# ranges, as a PDF viewer reads a large document (tests/browser/parallel_ranges/ranges.html,
# every byte checked), from ombrix-server, an optional second build of it and nginx, all
# serving the same directory on 127.0.0.1; loads go round-robin over the servers.
#
#   bench/parallel_ranges.sh [RUNS]     (default 9; env SERVER, OTHER_SERVER, CHROMIUM, FIREFOX)
#
# SERVER defaults to build-release/ombrix-server; OTHER_SERVER (say, a build of an older
# commit) is timed beside it when set. nginx runs twice: as it comes, and closing every
# connection after one answer as ombrix-server does (keepalive_timeout 0), the control that
# tells what one request per connection costs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
runs=${1:-9}
server=${SERVER:-$root/build-release/ombrix-server}
other=${OTHER_SERVER:-}
chromium=${CHROMIUM:-$(command -v chromium || echo /usr/bin/chromium)}
firefox=${FIREFOX:-$(command -v firefox-esr || command -v firefox || echo /usr/bin/firefox-esr)}
nginx=$(command -v nginx || echo /usr/sbin/nginx)

for tool in "$server" ${other:+"$other"} "$chromium" "$firefox" "$nginx"; do
  [[ -x $tool ]] || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d /tmp/ombrix-bench.XXXXXX)
chmod 755 "$work" # nginx's workers run as another user
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

site=$work/site
mkdir -p "$site"
cp "$root/tests/browser/parallel_ranges/ranges.html" "$site/ombrix.html"
python3 "$root/tests/browser/parallel_ranges/make_big.py" "$site/big.bin" 100

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Starts an ombrix-server build on the site; prints its viewer URL.
start_ombrix() {
  local out=$work/ombrix-$#-$RANDOM.out url=
  "$1" --no-open 0 "$site" >"$out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/ombrix\.html' "$out" || true)
    [[ -n $url ]] && break
    sleep 0.1
  done
  [[ -n $url ]] || { echo "$1 printed no viewer URL" >&2; cat "$out" >&2; exit 1; }
  echo "$url"
}

ombrix_url=$(start_ombrix "$server")
targets=("ombrix-server=$ombrix_url")
if [[ -n $other ]]; then
  other_url=$(start_ombrix "$other")
  targets+=("other build=$other_url")
fi

nginx_port=$(free_port)
nginx_close_port=$(free_port)
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { text/html html; }
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$nginx_port;
    root $site;
  }
  server {
    listen 127.0.0.1:$nginx_close_port;
    keepalive_timeout 0;
    root $site;
  }
}
CONF
"$nginx" -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=($!)
targets+=("nginx=http://127.0.0.1:$nginx_port/ombrix.html"
         "nginx, Connection: close=http://127.0.0.1:$nginx_close_port/ombrix.html")

echo "$(basename "$server"): $ombrix_url${other:+ | other build: $other_url} | $("$nginx" -v 2>&1 | sed 's/.*: //')"
echo "$("$chromium" --version 2>/dev/null), $("$firefox" --version 2>/dev/null), $(nproc) cores, load average $(cut -d" " -f1-3 /proc/loadavg)"
echo

echo "== warm Chromium, fresh context per load (page: HTML request sent -> done state) =="
python3 "$here/browser_load_probe.py" --runs "$runs" --chromium "$chromium" "${targets[@]}"
echo
echo "== warm Firefox, fresh private window per load (page: HTML request sent -> done state) =="
python3 "$here/browser_load_probe.py" --browser firefox --runs "$runs" --firefox "$firefox" "${targets[@]}"
