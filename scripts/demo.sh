#!/usr/bin/env bash
# Sets up, builds and runs the updater with a built-in demo: a demo publisher signs three small
# installers, nginx serves them with one larger unsigned file (slowly, so the progress shows),
# the updater window fetches them, runs the signed installers with /SILENT and closes by itself.
# Everything runs in a fresh temporary directory; everything started here is stopped at exit.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target plovermist plovermist-send plovermist-sign

bin="$root/build"
sign="$bin/tools/plovermist-sign/plovermist-sign"
send="$bin/tools/send/plovermist-send"

work=$(mktemp -d /tmp/plovermist-demo.XXXXXX)
app="$work/app"          # the updater's copy; it downloads into $app/DownLoad
served="$work/served"    # what nginx serves at /down/
keys="$work/trusted"     # the trusted publishers' public keys
ran="$work/ran"          # where the installers record that they ran
mkdir -p "$app/DownLoad" "$served" "$keys" "$ran" "$work/nginx"
mkdir -m 700 "$work/run"

pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT

fail() {
    echo "demo: $*" >&2
    exit 1
}

# A deadline-bounded wait for a condition (a command); false when the deadline passes.
wait_for() {
    local seconds=$1
    shift
    local end=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.1
    done
}

# --- The publisher: a demo key, three signed installers, one larger unsigned file.
"$sign" keygen "$work/publisher.secret" "$keys/demo-publisher.pub"
installers=(patch1.sh patch2.sh launcher-update.sh)
sizes=(24 48 96) # KB; a file under 1 KB would show a size of 0 in the list
for i in "${!installers[@]}"; do
    name=${installers[$i]}
    {
        cat <<EOF
#!/bin/sh
# Demo installer: records that it ran, and with which arguments.
printf '%s\n' "\$*" >>'$ran/$name'
# The signature follows this text, so the script ends here.
exit
EOF
        # Padding that stands for the installer's payload.
        head -c $((sizes[i] * 1024)) /dev/zero | tr '\0' '#'
    } >"$served/$name"
    "$sign" sign "$work/publisher.secret" "$served/$name"
done
# Unsigned, so never opened; were it run, it too would leave a record.
unsigned=textures.pak
{
    printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>'"'%s'"'\nexit\n' "$ran/$unsigned"
    head -c $((6 * 1024 * 1024)) /dev/urandom
} >"$served/$unsigned"
names=("${installers[@]}" "$unsigned")
# The game client leaves this marker; the updater removes it once everything has arrived.
echo "update pending" >"$app/DownLoad/UpDate.dll"

# --- The download server: nginx on a free loopback port, 1 MB/s per file.
start_nginx() {
    local port=$1
    cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid "$work/nginx/nginx.pid";
error_log "$work/nginx/error.log";
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path "$work/nginx/client_body";
    proxy_temp_path "$work/nginx/proxy";
    fastcgi_temp_path "$work/nginx/fastcgi";
    uwsgi_temp_path "$work/nginx/uwsgi";
    scgi_temp_path "$work/nginx/scgi";
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:$port;
        location /down/ {
            alias "$served/";
            limit_rate 1m;
        }
    }
}
EOF
    /usr/sbin/nginx -p "$work/nginx/" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" \
        </dev/null >>"$work/nginx/output.log" 2>&1 &
    nginx_pid=$!
    pids+=("$nginx_pid")
    # Ready once it answers; it ends at once when another process holds the port.
    wait_for 10 nginx_settled "$port" && nginx_answers "$port"
}
nginx_answers() { curl -sf -o /dev/null "http://127.0.0.1:$1/down/${installers[0]}"; }
nginx_settled() { nginx_answers "$1" || ! kill -0 "$nginx_pid" 2>/dev/null; }
port=
for _ in 1 2 3 4 5; do
    candidate=$((20000 + RANDOM % 40000))
    if start_nginx "$candidate"; then
        port=$candidate
        break
    fi
done
[ -n "$port" ] || fail "nginx did not start; see $work/nginx/error.log"

# --- The display: the user's when there is one, else a private Xvfb.
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    where="your display $DISPLAY"
else
    Xvfb -displayfd 5 -nolisten tcp -screen 0 640x300x24 5>"$work/xvfb.display" \
        </dev/null >"$work/xvfb.log" 2>&1 &
    pids+=("$!")
    wait_for 30 grep -q '^[0-9]' "$work/xvfb.display" || fail "Xvfb did not start"
    export DISPLAY=":$(head -n 1 "$work/xvfb.display")"
    where="a private Xvfb on $DISPLAY"
fi

# --- The updater and the game client's side.
cp "$bin/window/plovermist" "$app/plovermist"
export XDG_RUNTIME_DIR="$work/run"
export PLOVERMIST_TRUSTED_KEYS="$keys"
export PLOVERMIST_DOWNLOAD_HOST="127.0.0.1:$port"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
echo "demo: serving from http://127.0.0.1:$port/down/, updater on $where"
"$app/plovermist" </dev/null >"$work/plovermist.log" 2>&1 &
updater=$!
pids+=("$updater")
"$send" --wait 30 "${names[@]}" >/dev/null || fail "the updater did not take the file list"

# A picture of the window while the large file is on its way.
dtm="$app/DownLoad/$unsigned.DTM"
large_enough() { [ "$(stat -c %s "$dtm" 2>/dev/null || echo 0)" -ge $((2 * 1024 * 1024)) ]; }
screenshot="$work/plovermist-demo.png"
if wait_for 30 large_enough; then
    window=$(xdotool search --name '^自动更新程序$' 2>/dev/null | head -n 1 || true)
    import -window "${window:-root}" "$screenshot" 2>/dev/null || screenshot=
else
    screenshot=
fi

updater_gone() { ! kill -0 "$updater" 2>/dev/null; }
wait_for 120 updater_gone || fail "the updater did not close by itself"
wait "$updater" || fail "the updater exited with status $?"
# The installers run detached; give them a moment to leave their records.
installers_recorded() { [ "$(find "$ran" -type f | wc -l)" -ge "${#installers[@]}" ]; }
wait_for 10 installers_recorded || true

# --- The report.
status=0
echo
echo "Arrived in $app/DownLoad:"
for name in "${names[@]}"; do
    if cmp -s "$served/$name" "$app/DownLoad/$name"; then
        printf '  %-22s %9d bytes, identical to the served file\n' "$name" \
            "$(stat -c %s "$app/DownLoad/$name")"
    else
        printf '  %-22s MISSING OR DIFFERENT\n' "$name"
        status=1
    fi
done
if [ -e "$app/DownLoad/UpDate.dll" ]; then
    echo "  UpDate.dll             still there"
    status=1
else
    echo "  UpDate.dll             removed, as it is once everything has arrived"
fi
echo "Installers that ran:"
for name in "${installers[@]}"; do
    if [ -s "$ran/$name" ]; then
        printf '  %-22s with: %s\n' "$name" "$(paste -sd '|' "$ran/$name")"
    else
        printf '  %-22s DID NOT RUN\n' "$name"
        status=1
    fi
done
if [ -e "$ran/$unsigned" ]; then
    printf '  %-22s WAS OPENED, though it carries no signature\n' "$unsigned"
    status=1
else
    printf '  %-22s not opened: it carries no signature\n' "$unsigned"
fi
echo "The updater closed by itself after the last file arrived."
if [ -n "$screenshot" ]; then
    echo "Screenshot during the download: $screenshot"
else
    echo "No screenshot was taken (the large file was not seen in transfer)."
fi
echo "Everything is in $work (nginx, Xvfb and the updater are stopped)."
exit "$status"
