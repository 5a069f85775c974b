#!/usr/bin/env bash
# The print program's printer devices against a real CUPS scheduler of the test's
# own (cupsd on a private Unix socket, every folder private) and a stand-in
# network printer on a free loopback port behind a raw queue with a socket://
# device: LPT2 goes to the queue ZirpTerm.ini names and the printer receives the
# report; PRN and the viewer's F5 use the default queue; a missing queue and a
# stopped scheduler are named with what to do.
set -euo pipefail

# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=tests/e2e/qorprint_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/qorprint_lib.sh"

# shellcheck source=tests/e2e/cups_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/cups_lib.sh"
PRINTER=$WORK/printer
mkdir -p "$PRINTER"

# The scheduler and the printer are stopped on every way out, before lib.sh's
# cleanup; should the test itself be killed, they end with their time limit.
stop_all() {
    stop_scheduler
    [ -f "$PRINTER/pid" ] && kill "$(cat "$PRINTER/pid")" 2>/dev/null || true
    cleanup
}
trap stop_all EXIT
trap 'exit 1' TERM INT HUP

start_scheduler

timeout 110 "$KORVIDAN_BINARY_DIR/tests/socket_printer" "$PRINTER" &
echo $! >"$PRINTER/pid"
wait_until test -s "$PRINTER/port"
# Newer schedulers warn that raw queues are deprecated; this one still makes them.
lpadmin -p Magatzem -E -v "socket://127.0.0.1:$(cat "$PRINTER/port")" -m raw 2>"$WORK/lpadmin.err" ||
    fail "lpadmin: $(cat "$WORK/lpadmin.err")"

fresh_install
sed -i '/^\[Impressores\]/,$d' "$WORK/root/ZirpTerm.ini"
printf '[Impressores]\r\nLPT1=NoHiEs\r\nLPT2=Magatzem\r\n' >>"$WORK/root/ZirpTerm.ini"
text_report

# 1. LPT2 prints on Magatzem: the printer receives the report's text, in a job
#    titled with the report's title.
run_qorprint LPT2: || fail "LPT2: $(cat "$WORK/err")"
[ ! -s "$WORK/err" ] || fail "messages: $(cat "$WORK/err")"
wait_until test -f "$PRINTER/job-1"
cmp "$WORK/report.txt" "$PRINTER/job-1" || fail "the printer received: $(head -c 300 "$PRINTER/job-1")"
# The scheduler's own record of the job, its title included.
first_job_completed() {
    ipptool -c "ipp://${CUPS_SERVER//\//%2F}/printers/Magatzem" get-completed-jobs.test |
        grep -qx "1,completed,TAULA DE TIPUS IMPOSITIUS,$(id -un),.*"
}
wait_until first_job_completed

# 2. Devices whose queue cannot take the job: the message names the queue and
#    what to do, the exit code is 1, and the printer receives nothing.
queue_cases=(
    "LPT1|La cua d'impressió NoHiEs no existeix: creeu-la (lpadmin) o corregiu la secció [Impressores] de ZirpTerm.ini."
    "PRN|No hi ha cap cua d'impressió per defecte: trieu-ne una (lpadmin -d CUA)."
    "LPT3|No hi ha cap cua d'impressió per defecte: trieu-ne una (lpadmin -d CUA) o doneu el nom de la cua a la secció [Impressores] de ZirpTerm.ini."
)
for case in "${queue_cases[@]}"; do
    IFS='|' read -r device message <<<"$case"
    if run_qorprint "$device"; then fail "$device printed"; fi
    [ "$(cat "$WORK/err")" = "qorprint: $message" ] || fail "$device: $(cat "$WORK/err")"
done

# 3. With Magatzem as the default queue, PRN and LPT3 (no key) print there, and so
#    does F5 in the viewer, which says so.
lpadmin -d Magatzem
for device in PRN LPT3; do
    run_qorprint "$device" || fail "$device: $(cat "$WORK/err")"
done
start_shell
print_file_for PANTALLA
tmx send-keys -t "$T" "clear; CUPS_SERVER=$CUPS_SERVER QORROOT=$WORK/root/ QORTMP=$WORK/root/ $KORVIDAN_BINARY_DIR/bin/qorprint; echo EXIT=\$?" Enter
wait_for "F5: imprimeix"
tmx send-keys -t "$T" F5
wait_for "L'informe s'ha enviat a la impressora."
tmx send-keys -t "$T" Enter
wait_gone "s'ha enviat"
for job in 2 3 4; do
    wait_until test -f "$PRINTER/job-$job"
    cmp -s "$WORK/report.txt" "$PRINTER/job-$job" || fail "job $job: $(head -c 300 "$PRINTER/job-$job")"
done

# 4. With the scheduler stopped, the viewer's F5 and LPT2 say that the print
#    system is not running and how to start it.
stop_scheduler
tmx send-keys -t "$T" F5
wait_for "(CUPS) no funciona. Engegueu-lo (systemctl start cups)"
tmx send-keys -t "$T" Enter
tmx send-keys -t "$T" Escape
wait_for "EXIT=0"
expect_terminal_restored
if run_qorprint LPT2; then fail "printed without a scheduler"; fi
[ "$(cat "$WORK/err")" = "qorprint: No es pot imprimir a la cua d'impressió Magatzem: el sistema d'impressió (CUPS) no funciona. Engegueu-lo (systemctl start cups) o aviseu l'administrador." ] ||
    fail "stopped scheduler: $(cat "$WORK/err")"
[ ! -e "$PRINTER/job-5" ] || fail "the printer received a job without a scheduler"

echo "PASS"
