# What the print program's scripts share, sourced after lib.sh (not a test itself):
# a print file for a device, and the print program run on it outside the terminal.
# shellcheck shell=bash

# The print file $WORK/root/qorprint.tmp: a print file's records (the tax report
# by default) under a DEVICE record naming the device.
print_file_for() {
    local source=${2:-$KORVIDAN_SOURCE_DIR/tests/fixtures/tax_report_demo.prn}
    { printf 'DEVICE%s\r\n' "$1"; tail -n +2 "$source"; } >"$WORK/root/qorprint.tmp"
}

# Runs the print program on the installation in $WORK/root for a device, with its
# messages in $WORK/err; its exit code is returned.
run_qorprint() {
    print_file_for "$@"
    QORROOT=$WORK/root/ QORTMP=$WORK/root/ HOME=$WORK "$KORVIDAN_BINARY_DIR/bin/qorprint" \
        </dev/null 2>"$WORK/err"
}

# The report as the text device writes it, in $WORK/report.txt.
text_report() {
    run_qorprint "$WORK/report.txt" "$@" || fail "text device: $(cat "$WORK/err")"
}
