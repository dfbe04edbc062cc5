# Sourced helper: stop_program ends the program started in the background as $pid, together
# with a message box it may have open (a box runs in a child process of the program), waits
# for it, and clears pid.
stop_program() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do kill "$child" 2>/dev/null; done
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    fi
    pid=
}
