# A private CUPS scheduler for the scripts that print, sourced after lib.sh (not a
# test itself): its configuration, spool, cache, state and logs under $WORK/cups,
# listening only on the Unix socket $CUPS_SERVER; start_scheduler starts it.
# shellcheck shell=bash

CUPS=$WORK/cups
export CUPS_SERVER=$CUPS/cups.sock HOME=$WORK LANG=C PATH=$PATH:/usr/sbin:/sbin

# Stops the scheduler; should the test itself be killed, it ends with its time limit.
stop_scheduler() {
    if [ -f "$CUPS/cupsd.pid" ]; then
        kill "$(cat "$CUPS/cupsd.pid")" 2>/dev/null || true
        wait "$(cat "$CUPS/cupsd.pid")" 2>/dev/null || true
        rm -f "$CUPS/cupsd.pid"
    fi
}

# Waits until a command succeeds, at most 20 seconds.
wait_until() {
    local deadline=$((SECONDS + 20))
    until "$@"; do
        ((SECONDS < deadline)) || fail "timed out waiting for: $*"
        sleep 0.1
    done
}

# As root the scheduler runs filters and backends as lp, which then needs to
# reach the spool.
if [ "$(id -u)" = 0 ]; then
    user=lp group=lp admin=root
else
    user=$(id -un) group=$(id -gn) admin=$(id -gn)
fi
mkdir -p "$CUPS"/{conf/ppd,conf/ssl,spool,tmp,cache,state,log}
cat >"$CUPS/conf/cupsd.conf" <<EOF
Listen $CUPS_SERVER
LogLevel warn
Browsing No
WebInterface No
DefaultAuthType None
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
EOF
cat >"$CUPS/conf/cups-files.conf" <<EOF
User $user
$([ "$group" = "$admin" ] || echo "Group $group")
SystemGroup $admin
ServerRoot $CUPS/conf
RequestRoot $CUPS/spool
TempDir $CUPS/tmp
CacheDir $CUPS/cache
StateDir $CUPS/state
AccessLog $CUPS/log/access_log
ErrorLog $CUPS/log/error_log
PageLog $CUPS/log/page_log
Printcap $CUPS/printcap
FileDevice No
EOF
chmod 755 "$WORK" "$CUPS"
chown -R "$user:$group" "$CUPS"/{spool,tmp,cache,state,log}

scheduler_running() { lpstat -r 2>/dev/null | grep -qx "scheduler is running"; }
start_scheduler() {
    timeout 110 cupsd -f -c "$CUPS/conf/cupsd.conf" -s "$CUPS/conf/cups-files.conf" >"$CUPS/log/cupsd.out" 2>&1 &
    echo $! >"$CUPS/cupsd.pid"
    wait_until scheduler_running
}
