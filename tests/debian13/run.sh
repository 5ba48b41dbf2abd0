#!/usr/bin/env bash
# make test-debian13: the README's Quick start, and the suites that depend on the release's own
# tools, on a fresh minimal Debian 13 (trixie) made with debootstrap and entered with chroot,
# from a clean clone of the current commit (never the work tree and its build directories).
#
#   tests/debian13/run.sh [BUILD_DIR]          (BUILD_DIR: build-debian13/ by default)
#
# In the chroot, as root, one after the other, each timed:
#   bash .ci/install-deps build && make run    until the banner's viewer line, then stopped
#   bash .ci/install-deps
#   the Debian package: built there (the dist-linux-x86_64 preset, as make dist builds it),
#     installed with `apt-get install ./ombrix-server_<version>_amd64.deb`, its --version, its
#     manual page (man -w), the demo viewer served to its banner and `/` fetched, then removed
#     (dpkg -L has nothing left)
#   make test-plain, make fuzz, make test-windows
# Needs root (debootstrap, mount, chroot): without it, says so and passes, except under CI=true,
# where it fails. On Debian 13 itself there is nothing to add (the other suites run there): passes.
#
# BUILD_DIR keeps what later runs may reuse: base/, the debootstrap result, and apt-archives/,
# the packages apt downloaded. The chroot, BUILD_DIR/root/, is made anew from base/ on every run
# and removed at the end (OMBRIX_DEBIAN13_KEEP=1 keeps it, unmounted, to look into or re-enter).
# Whatever it mounts is unmounted on every exit, failures included, in reverse order.
#
# The chroot shares the host's network and processes, so a server in it holds its port on the
# host too: the host's preferred-ports lock file is bind-mounted over the chroot's, and the run
# of `make run` holds that lock, so that tests inside and outside never take the same port.
set -euo pipefail

say() { echo "test-debian13: $*"; }

if [ "$(. /etc/os-release && echo "$VERSION_ID")" = 13 ]; then
  say "this machine is Debian 13 already: the other suites try it; nothing to do"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  if [ "${CI:-}" = true ]; then
    say "needs root (debootstrap, mount, chroot); under CI=true that is a failure" >&2
    exit 1
  fi
  say "needs root (debootstrap, mount, chroot); skipped"
  exit 0
fi

repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(mkdir -p "${1:-$repo/build-debian13}" && cd "${1:-$repo/build-debian13}" && pwd)
root=$build/root

mounts=()     # in the order mounted
server_pid="" # the background `make run`, a process group of its own

cleanup() {
  local status=$? i
  [ -n "$server_pid" ] && kill -TERM -- "-$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount -R "${mounts[i]}" || { say "could not unmount ${mounts[i]}; $root left in place" >&2; exit 1; }
  done
  if [ "${OMBRIX_DEBIAN13_KEEP:-}" != 1 ]; then
    rm -rf --one-file-system "$root"
  fi
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mount_in() { # mount_in TARGET MOUNT-ARGUMENTS...: mounts and records it for cleanup
  local target=$1
  shift
  mount "$@" "$target"
  mounts+=("$target")
}

# A run killed before its cleanup leaves mounts behind: those go first, never walked into.
{ findmnt -rn -o TARGET | grep -F "$root/" || true; } | sort -r | while read -r m; do umount -R "$m" || true; done
rm -rf --one-file-system "$root"

times=()
step() { # step NAME COMMAND...: runs it and notes how long it took
  local name=$1 started=$SECONDS
  shift
  say "$name ..."
  "$@"
  times+=("$(printf '%-40s %4d s' "$name" $((SECONDS - started)))")
  say "$name: $((SECONDS - started)) s"
}

make_base() {
  if [ ! -d "$build/base" ]; then
    rm -rf --one-file-system "$build/base.partial"
    debootstrap --variant=minbase --include=ca-certificates,git trixie "$build/base.partial" \
      >"$build/debootstrap.log" 2>&1 || { tail -20 "$build/debootstrap.log"; return 1; }
    mv "$build/base.partial" "$build/base"
  fi
  cp -a "$build/base" "$root"
}
step "debootstrap (or copy of base/)" make_base

# As on an installed Debian 13: its updates and security fixes too, not the release alone.
cat >"$root/etc/apt/sources.list" <<EOF
deb http://deb.debian.org/debian trixie main
deb http://deb.debian.org/debian trixie-updates main
deb http://deb.debian.org/debian-security trixie-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The host's own certificate authorities (a machine behind an inspecting proxy has one), so that
# what the chroot fetches over https (npm's registry) is trusted as on the host.
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  chroot "$root" update-ca-certificates >/dev/null 2>&1 || { say "update-ca-certificates failed" >&2; exit 1; }
fi
mkdir -p "$build/apt-archives/partial"
mount_in "$root/proc" -t proc proc
mount_in "$root/sys" --rbind /sys
mount --make-rslave "$root/sys"
mount_in "$root/dev" --rbind /dev
mount --make-rslave "$root/dev"
mount_in "$root/tmp" -t tmpfs tmpfs
mount_in "$root/var/cache/apt/archives" --bind "$build/apt-archives"
# The lock's path as tests/system/server.py finds it, inside and out; made readable by all, as
# there.
lock=${TMPDIR:-/tmp}/ombrix-preferred-ports.lock
[ -e "$lock" ] || (umask 0 && : >"$lock")
touch "$root/tmp/ombrix-preferred-ports.lock"
mount_in "$root/tmp/ombrix-preferred-ports.lock" --bind "$lock"

commit=$(git -C "$repo" rev-parse HEAD)
git clone --quiet --no-checkout "$repo" "$root/root/ombrix"
git -C "$root/root/ombrix" checkout --quiet --detach "$commit"
say "Debian $(cat "$root/etc/debian_version") in $root, commit $commit"

# A clean environment: nothing of the host's, nor of an outer make, reaches the commands.
# Node takes its own list of authorities unless told to read the system's.
chroot_cmd=(chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 ${CI:+CI=$CI}
            NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash -c)
in_chroot() { "${chroot_cmd[@]}" "cd /root/ombrix && $1"; }
# apt downloads as _apt into the cache's partial/.
in_chroot "chown _apt:root /var/cache/apt/archives/partial"

# `make run` in the background until the banner's viewer line; no browser in the chroot, so the
# server's launch fails, silently, after the banner.
quick_start_run() {
  local log=$build/make-run.log banner="" started=$SECONDS lock_fd
  exec {lock_fd}<"$lock"
  flock "$lock_fd"
  # A process group of its own (setsid), to stop make and the server together.
  setsid "${chroot_cmd[@]}" "cd /root/ombrix && bash .ci/install-deps build && make run" \
    >"$log" 2>&1 </dev/null {lock_fd}<&- &
  server_pid=$!
  until banner=$(grep -E -m1 '^  viewer  : http://127\.0\.0\.1:[0-9]+/ombrix\.html$' "$log"); do
    if ! kill -0 "$server_pid" 2>/dev/null || [ $((SECONDS - started)) -gt 1800 ]; then
      cat "$log"
      say "no banner"
      return 1
    fi
    sleep 1
  done
  tail -5 "$log" | sed 's/^/  | /'
  # It serves the page it names, to the host.
  curl -fsS -o /dev/null "${banner#*: }" || { say "the banner's page does not load"; return 1; }
  kill -TERM -- "-$server_pid"
  wait "$server_pid" || true
  server_pid=""
  exec {lock_fd}<&-
}
step "install-deps build && make run (banner)" quick_start_run
step "install-deps" in_chroot "bash .ci/install-deps"
# The package as a Debian 13 user meets it; the output is shown, as the user would see it.
debian_package() {
  local log=$build/debian-package.log deb viewer=/root/ombrix/examples/viewer banner="" started
  in_chroot "SOURCE_DATE_EPOCH=\$(git log -1 --format=%ct) cmake --workflow --preset dist-linux-x86_64 --fresh" >"$log" 2>&1 || { cat "$log"; return 1; }
  deb=$(cd "$root/root/ombrix/dist" && ls ombrix-server_*_amd64.deb)
  cp "$root/root/ombrix/dist/$deb" "$root/tmp/"  # where apt's own user can read it
  say "the package: $deb"
  # Each command traced; dpkg's progress through its database left out.
  shown() {
    "${chroot_cmd[@]}" "set -x; $1" 2>&1 | sed -E -e 's/(\(Reading database \.\.\. ([0-9]+%)?\r?)+/(Reading database ... /' -e 's/^/  | /'
    return "${PIPESTATUS[0]}"
  }
  # man-db: a man command to ask (minbase has none).
  in_chroot "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq man-db >/dev/null"
  shown "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y ./$deb"
  shown "ombrix-server --version && man -w ombrix-server && dpkg -L ombrix-server | grep -E 'bin/|man1/|copyright|changelog'"
  # The minute for the banner counts from the start, not from before the package's build.
  started=$SECONDS
  setsid "${chroot_cmd[@]}" "exec ombrix-server --no-open 0 $viewer" >"$build/package-run.log" 2>&1 </dev/null &
  server_pid=$!
  until banner=$(grep -E -m1 '^  viewer  : http://127\.0\.0\.1:[0-9]+/ombrix\.html$' "$build/package-run.log"); do
    if ! kill -0 "$server_pid" 2>/dev/null || [ $((SECONDS - started)) -gt 60 ]; then
      cat "$build/package-run.log"
      say "the installed program printed no banner"
      return 1
    fi
    sleep 0.2
  done
  sed 's/^/  | /' "$build/package-run.log"
  local root_url=${banner#*: }
  root_url=${root_url%ombrix.html}
  curl -fsS -o "$build/package-root.html" "$root_url" && cmp "$build/package-root.html" "$root$viewer/ombrix.html" \
    || { say "$root_url is not the demo's ombrix.html"; return 1; }
  say "$root_url: the demo's ombrix.html ($(wc -c <"$build/package-root.html") bytes)"
  kill -TERM -- "-$server_pid"
  wait "$server_pid" || true
  server_pid=""
  shown "DEBIAN_FRONTEND=noninteractive apt-get remove -y ombrix-server"
  # Removed cleanly: dpkg knows no file of it, and none is left.
  shown "dpkg -L ombrix-server; ! dpkg -L ombrix-server >/dev/null 2>&1 && [ -z \"\$(dpkg -L ombrix-server 2>/dev/null)\" ] \
         && [ ! -e /usr/bin/ombrix-server ] && [ ! -e /usr/share/doc/ombrix-server ] && ! man -w ombrix-server"
}
step "the Debian package: install, run, remove" debian_package
step "make test-plain" in_chroot "make test-plain"
step "make fuzz" in_chroot "make fuzz"
step "make test-windows" in_chroot "make test-windows"

say "passed on Debian $(cat "$root/etc/debian_version"):"
printf '  %s\n' "${times[@]}"
