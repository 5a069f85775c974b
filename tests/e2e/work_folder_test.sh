#!/usr/bin/env bash
# The work folder end to end: one live run per folder, shared with the print program
# the run starts, and the same folder for every program when QORTMP is unset and the
# program is started elsewhere with a relative QORROOT.
set -euo pipefail

# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$KORVIDAN_BINARY_DIR/bin"

# Every file of a folder with its checksum (the lock file aside).
sums() { (cd "$1" && find . -type f ! -name qorrun.lck -exec md5sum {} + | sort); }

start_shell

# 1. While a run shows its form, a second run of korvidan or example-browse on the
#    same work folder names the folder, says to give each station its own QORTMP,
#    ends with status 1 and touches none of the first run's files.
fresh_install
ln -sf "$BIN/qorprint" "$WORK/exe/QORPRINT"
sed -i "s|^Sortida=.*|Sortida=$WORK/informe.txt\r|" "$WORK/root/ZirpTerm.ini"
start_program
before=$(sums "$WORK/root")
set +e
QORROOT="$WORK/root/" QORTMP="$WORK/root/" QOREXE="$WORK/exe/" "$BIN/korvidan" </dev/null >"$WORK/second.out" 2>&1
status=$?
QORTMP="$WORK/root/" "$BIN/example-browse" "$WORK/root" </dev/null >>"$WORK/second.out" 2>&1
browse_status=$?
set -e
[ "$status" = 1 ] && [ "$browse_status" = 1 ] || fail "second runs ended with $status and $browse_status"
[ "$(grep -c "La carpeta de treball $WORK/root/ ja la fa servir un altre programa de la suite (KORVIDAN [0-9]*)" "$WORK/second.out")" = 2 ] ||
    fail "second runs said: $(cat "$WORK/second.out")"
grep -q "doneu-li el seu propi QORTMP" "$WORK/second.out" || fail "no advice: $(cat "$WORK/second.out")"
[ "$(sums "$WORK/root")" = "$before" ] || fail "a second run changed the first run's files"
wait_for "Imprimir"

# 2. The print program the run starts shares its folder: it prints, it is not refused.
tmx send-keys -t "$T" S Enter
wait_for "EXIT=0"
grep -qF "TAULA DE TIPUS IMPOSITIUS" "$WORK/informe.txt" || fail "the print program did not print"
# Once the run has ended the folder is free again.
tmx send-keys -t "$T" "clear" Enter
start_program
tmx send-keys -t "$T" Escape
wait_for "EXIT=0"

# 3. QORTMP unset, started in a station's folder with QORROOT relative to it: the
#    report is written in the station's folder, where the print program (which runs
#    in the installation folder, whose Davivi.ini names another terminal folder)
#    finds it.
fresh_install
ln -sf "$BIN/qorprint" "$WORK/exe/QORPRINT"
mkdir -p "$WORK/stations/one"
printf '[Sistema]\r\nSortida=%s\r\nIdioma=CAT\r\n' "$WORK/informe2.txt" >"$WORK/stations/one/ZirpTerm.ini"
tmx send-keys -t "$T" "clear; cd $WORK/stations/one && QORROOT=../../root/ QOREXE=$WORK/exe/ $BIN/korvidan; echo EXIT=\$?; cd $WORK" Enter
wait_for "Imprimir"
tmx send-keys -t "$T" S Enter
wait_for "EXIT=0"
[ -f "$WORK/stations/one/qorprint.tmp" ] || fail "the print file is not in the station's folder"
grep -qF "TAULA DE TIPUS IMPOSITIUS" "$WORK/informe2.txt" || fail "the print program did not find the report: $(screen_line 1)"
expect_terminal_restored

echo "PASS"
