#!/usr/bin/env bash
# The data server over TLS: the sslmode of the connection string is honoured as given.
# A server of this test's own on a loopback port accepts only TLS connections with a
# certificate for localhost; a station that checks it against the right certificate
# works, one that checks it against another is refused, and one that asks for no TLS
# is turned away, each refusal naming the server and the cause.
set -euo pipefail

BIN="${KORVIDAN_BINARY_DIR:?}/bin"
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

SERVER_SCRIPT="$KORVIDAN_SOURCE_DIR/tests/support/postgres-server.sh"
PGDIR=$(mktemp -d /tmp/korvidan-pg.XXXXXX)
trap 'bash "$SERVER_SCRIPT" stop "$PGDIR"; rm -rf "$PGDIR"; cleanup' EXIT

# The server's certificate (its own root), and another that did not sign it.
for name in server other; do
    openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost \
        -addext subjectAltName=DNS:localhost -keyout "$PGDIR/$name.key" -out "$PGDIR/$name.crt" \
        2>/dev/null || fail "openssl could not make a certificate"
done
chmod 600 "$PGDIR/server.key"

# Made once to write its rules (TLS only from the loopback), then started on a free port.
bash "$SERVER_SCRIPT" start "$PGDIR" >/dev/null
bash "$SERVER_SCRIPT" stop "$PGDIR"
printf 'local all all trust\nhostssl all all 127.0.0.1/32 trust\nhostssl all all ::1/128 trust\n' \
    >"$PGDIR/data/pg_hba.conf"
[ "$(id -u)" = 0 ] && chown postgres "$PGDIR/server.key" "$PGDIR/data/pg_hba.conf"
port=""
for _ in 1 2 3 4 5; do
    candidate=$((20000 + RANDOM % 20000))
    if bash "$SERVER_SCRIPT" start "$PGDIR" "-c port=$candidate -c listen_addresses=localhost \
        -c ssl=on -c ssl_cert_file=$PGDIR/server.crt -c ssl_key_file=$PGDIR/server.key \
        -c log_connections=on" >/dev/null 2>&1; then
        port=$candidate
        break
    fi
done
[ -n "$port" ] || fail "no server with TLS could be started: $(tail -n 5 "$PGDIR/server.log")"
SERVER="host=localhost port=$port user=korvidan dbname=postgres"

# Checked against its own certificate: the file is made and read over TLS.
export QORDB="$SERVER sslmode=verify-full sslrootcert=$PGDIR/server.crt"
"$BIN/qordata" create "$WORK/TLS.DAT" 10 1:4 2>"$WORK/err" || fail "create over TLS: $(cat "$WORK/err")"
"$BIN/qordata" stats "$WORK/TLS.DAT" >"$WORK/out" 2>"$WORK/err" || fail "stats over TLS: $(cat "$WORK/err")"
grep -q "^record length  10$" "$WORK/out" || fail "stats over TLS: $(cat "$WORK/out")"
grep -q "connection authorized: .*SSL enabled" "$PGDIR/server.log" || fail "no TLS connection in the server's log"
[ -e "$WORK/TLS.DAT" ] && fail "the file was made here, not on the server"

# Refused: a certificate its root did not sign, and a station that asks for no TLS.
refusals=(
    "sslmode=verify-full sslrootcert=$PGDIR/other.crt|certificate verify failed"
    "sslmode=disable|no encryption"
)
for refusal in "${refusals[@]}"; do
    IFS='|' read -r mode cause <<<"$refusal"
    if QORDB="$SERVER $mode" "$BIN/qordata" stats "$WORK/TLS.DAT" >/dev/null 2>"$WORK/err"; then
        fail "$mode: reached the server"
    fi
    grep -qF "localhost:$port" "$WORK/err" && grep -qF "$cause" "$WORK/err" ||
        fail "$mode: $(cat "$WORK/err")"
done

echo "PASS"
