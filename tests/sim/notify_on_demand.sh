#!/usr/bin/env bash
# binbot-sim starts without libcurl and loads it for its first notification:
# the program names no libcurl among the libraries it needs, and the default
# run, its bin full on visit 2, still delivers its one report to a service on
# the loopback, header, form field and all.
# Usage: notify_on_demand.sh BINARY PROGRAM [ARGS...] (BINARY: the program's
# file, for readelf; PROGRAM: how to run it, an emulator maybe first)
set -euo pipefail
binary=$1
shift
sim=("$@")
dir=$(mktemp -d) server=
trap '[ -z "$server" ] || kill "$server" 2>/dev/null || true; rm -rf "$dir"' EXIT
fail() { echo "notify_on_demand: $*" >&2; exit 1; }

readelf -d "$binary" >"$dir/dynamic"
grep -q 'NEEDED.*libc\.so' "$dir/dynamic" || fail "readelf shows no libraries: $(cat "$dir/dynamic")"
if grep -q 'NEEDED.*libcurl' "$dir/dynamic"; then
  fail "binbot-sim loads libcurl at start: a libcurl function the notification calls is missing from sim/program/curl_on_demand.cpp"
fi

# A service that answers 200 and keeps what it was sent.
python3 - "$dir" <<'PY' &
import http.server, os, sys
out = sys.argv[1]
class Service(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        with open(os.path.join(out, "request"), "ab") as f:
            f.write(self.headers["Authorization"].encode() + b"\n" + body + b"\n")
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()
    def log_message(self, *args):
        pass
s = http.server.HTTPServer(("127.0.0.1", 0), Service)
with open(os.path.join(out, "port.tmp"), "w") as f:
    f.write(str(s.server_address[1]))
os.rename(os.path.join(out, "port.tmp"), os.path.join(out, "port"))
s.serve_forever()
PY
server=$!
for _ in $(seq 100); do [ -f "$dir/port" ] && break; sleep 0.1; done
[ -f "$dir/port" ] || fail "the service did not start"

BINBOT_NOTIFY_URL="http://127.0.0.1:$(cat "$dir/port")/api/notify" BINBOT_NOTIFY_TOKEN=t0ken \
  "${sim[@]}" --quiet </dev/null >/dev/null 2>"$dir/err" || fail "exit status $?: $(cat "$dir/err")"
grep -q '; 1 full-bin report: 1 delivered; ' "$dir/err" || fail "not delivered: $(cat "$dir/err")"
[ "$(grep -c '^Bearer t0ken $' "$dir/request")" -eq 1 ] || fail "the service got: $(cat "$dir/request")"
grep -q 'name="message"' "$dir/request" || fail "no message field: $(cat "$dir/request")"
grep -q 'ゴミが一杯だよ' "$dir/request" || fail "not the message: $(cat "$dir/request")"
echo "notify on demand: ok"
