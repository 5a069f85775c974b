#!/usr/bin/env bash
# Drives qorkeys in tmux as an operator would: keys show their code, name and
# bytes, a click its cell, an unknown sequence is counted and nothing more, the
# log has one line per key, Esc twice ends it and the shell gets its terminal back.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

start_shell
tmx send-keys -t "$T" "clear; ${KORVIDAN_BINARY_DIR:?}/bin/qorkeys --log $WORK/keys.log; echo EXIT=\$?" Enter
wait_for "QORKEYS"

# Keys as tmux sends them, each awaited by the count of keys on the screen, with
# the log line each must give.
expected=()
key() {
    local line=$1
    shift
    tmx send-keys -t "$T" "$@"
    expected+=("$line")
    wait_for "Keys: ${#expected[@]} "
}
key $'5e00\tCtrl+F1\t1b 5b 31 3b 35 50' C-F1
key $'5d00\tShift+F10\t1b 5b 32 31 3b 32 7e' S-F10
key $'8c00\tAlt+F12\t1b 5b 32 34 3b 33 7e' M-F12
key $'7300\tCtrl+Left\t1b 5b 31 3b 35 44' C-Left
key $'f00\tShift+Tab\t1b 5b 5a' BTab
key $'2d00\tAlt+X\t1b 78' M-x
key $'4700\tHome\t1b 5b 31 7e' Home
key $'82\t\xc3\xa9\tc3 a9' -l $'\xc3\xa9'

# The screen shows each key's code, name and bytes.
wait_for "5e00    Ctrl+F1              1b 5b 31 3b 35 50"
wait_for "2d00    Alt+X                1b 78"

# An unknown sequence is dropped whole and counted; the key after it arrives alone.
tmx send-keys -t "$T" -l $'\e[99;99z'
key $'71\tq\t71' q
wait_for "Unknown sequences dropped: 1"

# A click shows its cell and logs nothing.
tmx send-keys -t "$T" -l $'\e[<0;10;5M'
wait_for "Click: row 5, column 10, button 1"

# Esc twice ends it.
tmx send-keys -t "$T" Escape
wait_for "Keys: $((${#expected[@]} + 1)) "
tmx send-keys -t "$T" Escape
wait_for "EXIT=0"
expect_terminal_restored

expected+=($'1b\tEsc\t1b' $'1b\tEsc\t1b')
printf '%s\n' "${expected[@]}" >"$WORK/expected.log"
diff "$WORK/expected.log" "$WORK/keys.log" >&2 || fail "the log differs from the keys typed"
echo "qorkeys: all passed"
