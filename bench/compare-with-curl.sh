#!/usr/bin/env bash
# Compares plovermist-fetch with curl on the same files from the same local nginx: one file of
# 1 GiB, then ten files of 100 MiB fetched in parallel. The two clients take turns, several
# rounds, and the script prints per pair the median wall time, the median CPU time (user + system)
# and the ratio ours/curl, and the peak resident memory of both.
#
#   bash bench/compare-with-curl.sh [ROUNDS]        (default 5 rounds; also ROUNDS=...)
#
# Environment: BUILD_DIR (default build-bench, Release), KEEP_BUILD=1 to skip the build step.
# Exit 0 when every target is met, 3 when the figures miss one, 1 on a failure.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${1:-${ROUNDS:-5}}
build=${BUILD_DIR:-$repo/build-bench}
case $rounds in '' | *[!0-9]* | 0) echo "usage: $0 [ROUNDS>0]" >&2; exit 2 ;; esac

bash "$repo/scripts/setup.sh"

if [ "${KEEP_BUILD:-0}" != 1 ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$build" --target plovermist-fetch >/dev/null
fi
fetch=$build/tools/fetch/plovermist-fetch
[ -x "$fetch" ] || { echo "no $fetch" >&2; exit 1; }

# Everything lives under one temporary directory: the served files, nginx's own files and the
# downloads, so both clients write to the same disk. The trap stops nginx and removes it all.
work=$(mktemp -d "${TMPDIR:-/tmp}/plovermist-bench-XXXXXX")
nginx_pid=
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  if [ -n "$nginx_pid" ] && kill -0 "$nginx_pid" 2>/dev/null; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/files" "$work/nginx" "$work/dl" "$work/times"
echo "bench: generating 1 x 1 GiB and 10 x 100 MiB of random data in $work/files" >&2
head -c 1073741824 /dev/urandom >"$work/files/big.bin"
head -c 104857600 /dev/urandom >"$work/files/part01.bin"
parts=(part01.bin)
for i in 02 03 04 05 06 07 08 09 10; do
  cp "$work/files/part01.bin" "$work/files/part$i.bin"
  parts+=("part$i.bin")
done

# nginx on a loopback port that was free when probed; a port lost to another process makes
# nginx exit at once, and another port is tried.
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
start_nginx() {
  local port=$1 dir=$work/nginx
  cat >"$dir/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid "$dir/nginx.pid";
error_log "$dir/error.log";
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    default_type application/octet-stream;
    client_body_temp_path "$dir/client_body";
    proxy_temp_path "$dir/proxy";
    fastcgi_temp_path "$dir/fastcgi";
    uwsgi_temp_path "$dir/uwsgi";
    scgi_temp_path "$dir/scgi";
    server {
        listen 127.0.0.1:$port;
        root "$work/files";
    }
}
EOF
  /usr/sbin/nginx -p "$dir/" -c "$dir/nginx.conf" -e "$dir/error.log" \
    </dev/null >"$dir/output.log" 2>&1 &
  nginx_pid=$!
  local i
  for ((i = 0; i < 500; i++)); do
    kill -0 "$nginx_pid" 2>/dev/null || { nginx_pid=; return 1; }
    port_free "$port" || return 0
    sleep 0.01
  done
  kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=
  return 1
}
port=
for _ in 1 2 3 4 5 6 7 8 9 10; do
  candidate=$((20000 + RANDOM % 40000))
  port_free "$candidate" || continue
  if start_nginx "$candidate"; then port=$candidate; break; fi
done
[ -n "$port" ] || { echo "bench: nginx did not start; see $work/nginx/error.log" >&2; exit 1; }
base=http://127.0.0.1:$port

# One timed run: CLIENT (ours|curl), SCENARIO (large|ten), ROUND. Appends
# "wall cpu peakKiB" to $work/times/SCENARIO.CLIENT and checks every file arrived whole.
run_one() {
  local client=$1 scenario=$2 round=$3 dl=$work/dl
  local names=() urls=() args=() name
  if [ "$scenario" = large ]; then names=(big.bin); else names=("${parts[@]}"); fi
  for name in "${names[@]}"; do urls+=("$base/$name"); done
  rm -rf "$dl" && mkdir "$dl" && sync
  if [ "$client" = ours ]; then
    args=("$fetch" --no-open --dir "$dl" "${urls[@]}")
  elif [ "$scenario" = large ]; then
    args=(curl -sS -f --no-progress-meter -o "$dl/big.bin" "${urls[0]}")
  else
    args=(curl -sS -f --no-progress-meter --parallel --parallel-immediate --parallel-max 10)
    for name in "${names[@]}"; do args+=(-o "$dl/$name" "$base/$name"); done
  fi
  if ! /usr/bin/time -f '%e %U %S %M' -o "$work/times/last" "${args[@]}" >"$work/times/out" 2>&1; then
    echo "bench: $client failed on $scenario:" >&2
    cat "$work/times/out" >&2
    exit 1
  fi
  for name in "${names[@]}"; do
    if [ "$(stat -c %s "$dl/$name")" != "$(stat -c %s "$work/files/$name")" ]; then
      echo "bench: $client fetched $name incompletely" >&2
      exit 1
    fi
    # Contents compared once per client; sizes every time.
    if [ "$round" = 1 ] && ! cmp -s "$dl/$name" "$work/files/$name"; then
      echo "bench: $client fetched $name with other contents" >&2
      exit 1
    fi
  done
  awk '{ printf "%.2f %.2f %d\n", $1, $2 + $3, $4 }' "$work/times/last" \
    >>"$work/times/$scenario.$client"
  rm -rf "$dl"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_of() { awk -v c="$2" '{ print $c }' "$1"; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "bench: nginx on $base; $rounds rounds, clients alternating (first one swapped each round)" >&2
for ((round = 1; round <= rounds; round++)); do
  for scenario in large ten; do
    if ((round % 2)); then order=(ours curl); else order=(curl ours); fi
    for client in "${order[@]}"; do
      run_one "$client" "$scenario" "$round"
      echo "bench: round $round $scenario $client: $(tail -n1 "$work/times/$scenario.$client")" \
        "(wall s, cpu s, peak KiB)" >&2
    done
  done
done

echo
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), Linux $(uname -r)"
echo "curl: $(curl --version | head -n1 | cut -d' ' -f1-3); nginx: $(/usr/sbin/nginx -v 2>&1 | sed 's/.*\///')"
echo "rounds: $rounds; load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf '%-26s %10s %10s %7s %10s %10s %7s %11s %11s %9s\n' case ours-wall curl-wall ratio \
  ours-cpu curl-cpu ratio ours-peak curl-peak diff
verdict=0
for scenario in large ten; do
  if [ "$scenario" = large ]; then label="1 x 1 GiB"; transfers=1; else label="10 x 100 MiB parallel"; transfers=10; fi
  o=$work/times/$scenario.ours c=$work/times/$scenario.curl
  ow=$(column_of "$o" 1 | median) cw=$(column_of "$c" 1 | median)
  oc=$(column_of "$o" 2 | median) cc=$(column_of "$c" 2 | median)
  om=$(column_of "$o" 3 | sort -g | tail -n1) cm=$(column_of "$c" 3 | sort -g | tail -n1)
  read -r wr cr diff ok <<<"$(awk -v ow="$ow" -v cw="$cw" -v oc="$oc" -v cc="$cc" -v om="$om" \
    -v cm="$cm" -v n="$transfers" 'BEGIN {
      wr = ow / cw; cr = (cc > 0 ? oc / cc : 0); d = (om - cm) / 1024
      ok = (wr <= 1.0 && cr <= 1.2 && d <= 2 * n) ? "yes" : "no"
      printf "%.2f %.2f %.1f %s\n", wr, cr, d, ok }')"
  printf '%-26s %9ss %9ss %7s %9ss %9ss %7s %8s KiB %8s KiB %5s MiB\n' "$label" "$ow" "$cw" \
    "$wr" "$oc" "$cc" "$cr" "$om" "$cm" "$diff"
  echo "  targets (wall <= 1.0, cpu <= 1.2, peak <= +$((2 * transfers)) MiB): $ok"
  [ "$ok" = yes ] || verdict=3
done
echo
echo "wall and cpu: medians over the rounds; peak: the largest resident set of any round"
exit "$verdict"
