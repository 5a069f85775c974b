#!/usr/bin/env bash
# The user's terminal in a real terminal (tmux) around the program and the print
# program it starts: signals that reach either of them, a paste the program does
# not take whole, a child's output, and terminals of 24 rows and smaller.
set -euo pipefail

# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

PROGRAM="QORROOT=$WORK/root/ QORTMP=$WORK/root/ QOREXE=$WORK/exe/ ${KORVIDAN_BINARY_DIR:?}/bin/korvidan"

# The installation with the real print program, whose viewer shows the report.
viewer_install() {
    fresh_install
    ln -sf "$KORVIDAN_BINARY_DIR/bin/qorprint" "$WORK/exe/QORPRINT"
}

# The process id of the newest process whose command line starts with $1.
newest() { pgrep -n -f "^$1" || fail "no process $1"; }

clear_pane() {
    tmx send-keys -t "$T" "clear" Enter
    sleep 0.2
}

# Over a fresh installation, runs a command line that starts the program, confirms
# the form and waits for the report in the print program's viewer.
show_report() {
    viewer_install
    clear_pane
    tmx send-keys -t "$T" "$1" Enter
    wait_for "Imprimir"
    tmx send-keys -t "$T" S Enter
    wait_for "Pàgina 1/1"
}

start_shell

# 1. Ended by a signal while the print program shows the report: both end, and a
#    script that ran the program finds the terminal exactly as it was before.
for signal in TERM HUP; do
    # (The markers are split on the command line so that only the output shows them whole.)
    show_report "sh -c 'before=\$(stty -g); $PROGRAM; [ \"\$(stty -g)\" = \"\$before\" ] && echo SAME-TERM\"\"INAL || echo CHANGED-TERM\"\"INAL'"
    kill -"$signal" "$(newest "$KORVIDAN_BINARY_DIR/bin/korvidan")"
    wait_for "-TERMINAL"
    tmx capture-pane -p -t "$T" | grep -q "SAME-TERMINAL" || fail "SIG$signal left the terminal changed"
    pgrep -f "$WORK/exe/QORPRINT" >/dev/null && fail "SIG$signal left the print program running"
    expect_terminal_restored
done

# 2. Stopped while the print program shows the report, the program itself or the
#    print program alone: the job stops as one, the shell gets its terminal and
#    screen, and after fg the report is back and Esc ends both.
for target in korvidan QORPRINT; do
    show_report "$PROGRAM"
    if [ "$target" = korvidan ]; then
        kill -TSTP "$(newest "$KORVIDAN_BINARY_DIR/bin/korvidan")"
    else
        kill -TSTP "$(newest "$WORK/exe/QORPRINT")"
    fi
    wait_for "Stopped"
    expect_terminal_restored
    tmx send-keys -t "$T" "stty -a | tr ' ' '\n' | grep -xE -- '-?(icanon|echo)' | tr '\n' ' '; echo" Enter
    wait_for "icanon echo"
    clear_pane
    tmx send-keys -t "$T" "fg" Enter
    wait_for "Pàgina 1/1"
    tmx send-keys -t "$T" Escape
    wait_gone "Pàgina 1/1"
    tmx send-keys -t "$T" 'echo DONE=$?' Enter
    wait_for "DONE=0"
    expect_terminal_restored
done

# 3. A paste of many lines into the answer field: its first line answers and ends
#    the form, with or without the print program started; the rest, past what one
#    read takes, never reaches the shell.
filler=$(printf '# line %04d of the paste\r' $(seq 1 300))
for answer in S N; do
    fresh_install
    clear_pane
    launch_program
    wait_for "Imprimir"
    tmx send-keys -t "$T" -l $'\e[200~'"$answer"$'\r'"$filler"$'echo PWNED-$((6*7))\r\e[201~'
    for _ in $(seq 100); do
        pgrep -f "^$KORVIDAN_BINARY_DIR/bin/korvidan" >/dev/null || break
        sleep 0.1
    done
    sleep 0.5
    tmx capture-pane -p -t "$T" | grep -q "PWNED-42" && fail "answer $answer: the shell ran the rest of the paste"
    wait_for "EXIT=0"
    [ "$(starts)" = "$([ "$answer" = S ] && echo 1 || echo 0)" ] || fail "answer $answer: print program started $(starts) times"
done

# 4. What a child writes starts on a clean line of the user's screen and stays there.
fresh_install
printf '#!/bin/sh\necho "Output of the print program"\n' >"$WORK/exe/QORPRINT"
clear_pane
start_program
tmx send-keys -t "$T" S Enter
wait_for "EXIT=0"
tmx capture-pane -p -t "$T" | grep -qx "Output of the print program" || fail "the child's output is not on a line of its own"

# 5. On 24 rows (tmux cannot grow) the form shows whole with the title, and a
#    pop-up at the bottom shows whole with it; the calculator is usable.
tmx resize-window -t "$T" -x 80 -y 24
fresh_install
clear_pane
start_program
[ "$(screen_line 1)" = "                             Utilitats de l'empresa" ] || fail "24 rows: title row: $(screen_line 1)"
[ "$(screen_line 15)" = "       ╚════════════════════════════════════════════════════════════════╝" ] || fail "24 rows: frame"
tmx send-keys -t "$T" M-x
wait_for "│                     0  │"
tmx send-keys -t "$T" 1 + 2 Enter
wait_for "│                     3  │"
screen_line 24 | grep -q "└────" || fail "24 rows: the calculator's bottom frame is hidden"
tmx send-keys -t "$T" Escape
wait_gone "└────"
[ "$(screen_line 1)" = "                             Utilitats de l'empresa" ] || fail "24 rows: the view did not come back"
tmx send-keys -t "$T" Escape
wait_for "EXIT=0"

# 6. Smaller still: the request to enlarge wraps; keys typed meanwhile keep their own
#    timing (Esc and then x are not Alt+X) and act once the terminal is large
#    enough; Ctrl+C ends the program with the terminal given back.
fresh_install
tmx resize-window -t "$T" -x 30 -y 12
clear_pane
launch_program
wait_for "Please enlarge the terminal to"
wait_for "at least 80 x 24."
tmx send-keys -t "$T" Escape
sleep 1
tmx send-keys -t "$T" x
sleep 0.5
tmx resize-window -t "$T" -x 80 -y 25
wait_for "EXIT=0"
tmx capture-pane -p -t "$T" | grep -q "────" && fail "Esc and x became Alt+X"
tmx resize-window -t "$T" -x 30 -y 12
clear_pane
launch_program
wait_for "Please enlarge the terminal"
tmx send-keys -t "$T" C-c
# An interrupted command ends the shell's command line there, as for any program.
wait_gone "Please enlarge"
tmx send-keys -t "$T" 'echo CODE=$?' Enter
wait_for "CODE=130"
expect_terminal_restored
tmx resize-window -t "$T" -x 80 -y 25

echo "PASS"
