#!/usr/bin/env bash
# The installation doctor over a table of broken installations, each a copy of the
# demo installation with one fault planted, and the finding it must produce; the
# demo installation itself gives none. The last case measures a real terminal.
set -euo pipefail

# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BIN="$KORVIDAN_BINARY_DIR/bin"

# A print system of the test's own, with no queue at all.
# shellcheck source=tests/e2e/cups_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/cups_lib.sh"
trap 'stop_scheduler; cleanup' EXIT
trap 'exit 1' TERM INT HUP
start_scheduler

# Runs the doctor without a controlling terminal over $WORK/root, with the variables
# given as NAME=VALUE arguments added or replaced; its output in $WORK/doctor.out.
doctor() {
    set +e
    env -i PATH=/usr/bin:/bin CUPS_SERVER="$CUPS_SERVER" TERM=xterm QORROOT="$WORK/root/" \
        QORTMP="$WORK/root/" QOREXE="$WORK/exe/" "$@" \
        setsid -w "$BIN/qordoctor" </dev/null >"$WORK/doctor.out" 2>&1
    status=$?
    set -e
}

fresh_install
doctor
[ "$status" = 0 ] || fail "the demo installation gave findings: $(cat "$WORK/doctor.out")"
[ "$(cat "$WORK/doctor.out")" = "qordoctor: no findings" ] || fail "demo: $(cat "$WORK/doctor.out")"

crlf() { printf '%s\r\n' "$@"; }
R="$WORK/root"
# The first line of the print language file's last record, once its last line is gone.
last_record=$(( $(wc -l <"$KORVIDAN_SOURCE_DIR/install/demo/LOCALE/QORPRINT.LNG") - 3 ))

# name | how the fault is planted | variables for the doctor | the finding (fixed text)
cases=(
    "QORROOT missing|:|QORROOT=$WORK/nowhere/|QORROOT $WORK/nowhere/: the folder does not exist"
    "QORROOT without a final /|:|QORROOT=$WORK/root|QORROOT: \"$WORK/root\" does not end in /"
    "QORTMP is a file|touch $WORK/afile|QORTMP=$WORK/afile|QORTMP $WORK/afile/: is not a folder"
    "QORTMP not UTF-8|:|QORTMP=$(printf '\xff')|QORTMP: is not UTF-8 text"
    "work folder in use|exec 9>$R/qorrun.lck; flock -n 9||the folder is in use by a live run"
    "Zirp.ini with LF line ends|sed -i 's/\r\$//' $R/Zirp.ini||$R/Zirp.ini: its lines end in LF alone"
    "rate with a comma|sed -i 's/^Locals=.*/Locals=21,5\r/' $R/Zirp.ini||[Iva0] Locals: \"21,5\" reads as 21"
    "language in small letters|sed -i 's/^Idioma=CAT/Idioma=spa/' $R/ZirpTerm.ini||[Sistema] Idioma: \"spa\" is no language of the suite"
    "ZirpTerm.ini missing|rm $R/ZirpTerm.ini||$R/ZirpTerm.ini: the file is missing"
    "date that is no date|sed -i 's/^Data=.*/Data=15-03-2026\r/' $R/ZirpTerm.ini||[Sistema] Data: \"15-03-2026\" is no date"
    "form file cut short|crlf 1,2 >$R/FORMS/KORVIDAN.QFM||form file: $R/FORMS/KORVIDAN.QFM, línia 2: el fitxer s'acaba a mig registre"
    "language file missing a line|sed -i 6d $R/LOCALE/KORVIDAN.LNG||KORVIDAN.LNG, line 9: \"SECCIÓN\" is not a Catalan text of the program"
    "print language file cut short|sed -i '\$d' $R/LOCALE/QORPRINT.LNG||QORPRINT.LNG, line $last_record: the last record has 3 of its four lines"
    "help file missing|rm $R/AJUDA/KORVIDAN.HLP||$R/AJUDA/KORVIDAN.HLP: the help file is missing"
    "print program missing|rm $WORK/exe/QORPRINT||QORPRINT $WORK/exe/QORPRINT: the print program is not there"
    "print program not executable|chmod -x $WORK/exe/QORPRINT||the print program is not executable"
    "printer without a default queue|sed -i 's/^Sortida=.*/Sortida=PRN\r/' $R/ZirpTerm.ini||Sortida=PRN: the print system has no default queue"
    "print system not running|sed -i 's/^Sortida=.*/Sortida=PRN\r/' $R/ZirpTerm.ini|CUPS_SERVER=$WORK/no-scheduler.sock|the print system (CUPS) is not running"
    "printer queue unknown|sed -i 's/^Sortida=.*/Sortida=LPT1:\r/' $R/ZirpTerm.ini; sed -i 's/^;LPT1=.*/LPT1=fantasma\r/' $R/ZirpTerm.ini||does not know the queue fantasma"
    "data server with a password|crlf '[Dades]' 'Servidor=host=db password=Secret1' >>$R/Zirp.ini||Zirp.ini [Dades] Servidor: it holds a password"
    "data server unreachable|:|QORDB=postgresql:///suite?host=$WORK/nowhere|data server: cannot reach the data server"
    "TERM dumb|:|TERM=dumb|TERM: is \"dumb\""
    "TERM unknown to terminfo|:|TERM=no-such-terminal|TERM=no-such-terminal: the terminfo database does not know this terminal"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name plant variables finding <<<"$entry"
    fresh_install
    eval "$plant"
    # shellcheck disable=SC2086
    doctor $variables
    [ "$status" = 1 ] || fail "$name: exit status $status"
    grep -qF -- "$finding" "$WORK/doctor.out" || fail "$name: no finding \"$finding\" in: $(cat "$WORK/doctor.out")"
    [ "$(wc -l <"$WORK/doctor.out")" -ge 1 ] && ! grep -q "no findings" "$WORK/doctor.out" || fail "$name: $(cat "$WORK/doctor.out")"
    ! grep -q Secret1 "$WORK/doctor.out" || fail "$name: a finding shows the password"
    exec 9>&-
done

# A data server: an empty database holds no data files; once one is made there,
# nothing is found.
if [ -n "${QORDB_TEST:-}" ]; then
    database=doctor_$$
    psql -q "$QORDB_TEST" -c "CREATE DATABASE $database" || fail "no database made"
    fresh_install
    doctor "QORDB=$QORDB_TEST dbname=$database"
    grep -qF "data server: it holds no data files of the suite" "$WORK/doctor.out" ||
        fail "empty data server: $(cat "$WORK/doctor.out")"
    QORDB="$QORDB_TEST dbname=$database" "$BIN/qordata" create "$R/DADES.DAT" 20 1:6 >/dev/null 2>&1 ||
        fail "no data file made on the server"
    doctor "QORDB=$QORDB_TEST dbname=$database"
    [ "$status" = 0 ] || fail "data server with a file: $(cat "$WORK/doctor.out")"
    psql -q "$QORDB_TEST" -c "DROP DATABASE $database WITH (FORCE)"
else
    echo "SKIP: the data server checks need QORDB_TEST (make test starts a server)"
fi

# A terminal smaller than 80 x 24.
fresh_install
start_shell
tmx resize-window -t "$T" -x 70 -y 20
tmx send-keys -t "$T" "clear; QORROOT=$R/ QORTMP=$R/ QOREXE=$WORK/exe/ $BIN/qordoctor; echo EXIT=\$?" Enter
wait_for "EXIT=1"
wait_for "terminal: it is 70 x 20"

echo "PASS"
