#!/usr/bin/env bash
# Several stations on one data server: the example's data file moved onto the server and
# back with qordata copy (the same records either way), then example-browse from two
# processes on it: the first holds its chosen client locked, the second waits for it
# with the notice and goes on once the first has left; a copy on a terminal shows a bar.
set -euo pipefail

BIN="${KORVIDAN_BINARY_DIR:?}/bin"
EXAMPLE="${KORVIDAN_SOURCE_DIR:?}/programs/example-browse"
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The run's server, or one of this test's own; on it a database of this run's own, so
# that a server kept between runs never holds this run's files.
SERVER_SCRIPT="$KORVIDAN_SOURCE_DIR/tests/support/postgres-server.sh"
PGDIR=""
DATABASE=""
finish() {
    [ -z "$DATABASE" ] || dropdb --force --maintenance-db="$QORDB_TEST" "$DATABASE" 2>/dev/null || true
    [ -z "$PGDIR" ] || { bash "$SERVER_SCRIPT" stop "$PGDIR"; rm -rf "$PGDIR"; }
    cleanup
}
trap finish EXIT
if [ -z "${QORDB_TEST:-}" ]; then
    PGDIR=$(mktemp -d /tmp/korvidan-pg.XXXXXX)
    QORDB_TEST=$(bash "$SERVER_SCRIPT" start "$PGDIR")
fi
DATABASE="stations_$$_$RANDOM"
createdb --maintenance-db="$QORDB_TEST" "$DATABASE" 2>"$WORK/createdb.err" ||
    fail "no database could be made: $(cat "$WORK/createdb.err")"
SERVER="$QORDB_TEST dbname=$DATABASE"

mkdir -p "$WORK/here" "$WORK/clients"
# The installation is the example's folder: its data file's name on the server is
# CLIENTS.DAT, as example-browse, whose folder is its installation, names it.
export QORROOT="$WORK/clients/"
cp -R "$EXAMPLE/example/." "$WORK/clients/"
env -u QORDB "$EXAMPLE/make-data.sh" "$BIN/qordata" "$WORK/here" 2>/dev/null || fail "the data file could not be made"

# 1. Copied onto the server (quietly: no terminal here), and back into a new file.
"$BIN/qordata" copy "$WORK/here/CLIENTS.DAT" "$SERVER::$WORK/clients/CLIENTS.DAT" 2>"$WORK/copy.err" \
    || fail "copy to the server: $(cat "$WORK/copy.err")"
[ "$(cat "$WORK/copy.err")" = "qordata: 3000 records copied" ] || fail "copy said: $(cat "$WORK/copy.err")"
[ ! -e "$WORK/clients/CLIENTS.DAT" ] || fail "the copy made a file here"
"$BIN/qordata" copy "$SERVER::$WORK/clients/CLIENTS.DAT" "$WORK/back.dat" 2>/dev/null || fail "copy back"
"$BIN/qordata" copy "$WORK/here/CLIENTS.DAT" "$SERVER::$WORK/clients/CLIENTS.DAT" 2>"$WORK/copy.err" \
    && fail "a copy replaced a file on the server"
grep -q "file already exists" "$WORK/copy.err" || fail "second copy said: $(cat "$WORK/copy.err")"
for key in 0 1; do
    env -u QORDB "$BIN/qordata" list "$WORK/here/CLIENTS.DAT" --key $key | sed -E 's/^ *[0-9]+  //' >"$WORK/here.$key"
    QORDB="$SERVER" "$BIN/qordata" list "$WORK/clients/CLIENTS.DAT" --key $key | sed -E 's/^ *[0-9]+  //' >"$WORK/server.$key"
    env -u QORDB "$BIN/qordata" list "$WORK/back.dat" --key $key | sed -E 's/^ *[0-9]+  //' >"$WORK/back.$key"
    cmp -s "$WORK/here.$key" "$WORK/server.$key" || fail "key $key differs on the server"
    cmp -s "$WORK/here.$key" "$WORK/back.$key" || fail "key $key differs after the copy back"
done
[ "$(wc -l <"$WORK/here.0")" -eq 3000 ] || fail "not 3000 records listed"

# 2. Two stations, each with a work folder of its own: the first picks client
#    C00103 and holds it.
run_example() {
    mkdir -p "$WORK/station-$T"
    tmx send-keys -t "$T" "clear; QORTMP='$WORK/station-$T/' QORDB='$SERVER' $BIN/example-browse $WORK/clients; echo EXIT=\$?" Enter
    wait_for "Client (F4 llista):"
}
pick_c00103() {
    tmx send-keys -t "$T" F4
    wait_for "Des del codi:"
    tmx send-keys -t "$T" C00100 Enter C0010 Enter
    wait_for "C00100  "
    tmx send-keys -t "$T" Down Down Down Enter
}
start_shell
run_example
pick_c00103
wait_for "Client (F4 llista): C00103"

FIRST=$T
T="second"
tmx -f /dev/null new-session -d -s "$T" -x 80 -y 25 "env -i HOME=$WORK HISTFILE=/dev/null LANG=C.UTF-8 TERM=tmux-256color PATH=/usr/bin:/bin PS1='$ ' bash --norc --noprofile"
wait_for '$'
run_example
pick_c00103
# The notice comes with the first retry, after a random pause of up to 10 s.
wait_for "FITXER BLOQUEJAT. ESPEREU UN MOMENT." 25
screen_line 25 | grep -q "C00103" && fail "the second station got the client while it was held"

# 3. The first leaves; the second gets the client (its next try comes within 10 s).
T=$FIRST
tmx send-keys -t "$T" Escape Escape
wait_for "EXIT=0"
T="second"
wait_for "Client (F4 llista): C00103" 25
wait_gone "FITXER BLOQUEJAT"
tmx send-keys -t "$T" Escape Escape
wait_for "EXIT=0"
expect_terminal_restored

# 4. On a terminal, a copy shows its progress as a bar.
tmx send-keys -t "$T" "clear; QORROOT='$QORROOT' $BIN/qordata copy '$SERVER::$WORK/clients/CLIENTS.DAT' $WORK/again.dat; echo COPIED=\$?" Enter
wait_for "COPIED=0"
wait_for "copying [########################################] 3000 of 3000"

echo "PASS"
