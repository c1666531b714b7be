# Helpers for driving the Linux updater under Xvfb with xdotool. Message boxes carry the
# window class kestrune-message, the main window kestrune-updater; both are found by title.

# wait_window CLASS TITLE [SECONDS]: prints the id of the visible window, or fails.
wait_window() {
    local class=$1 title=$2 limit=${3:-10} id
    local end=$((SECONDS + limit))
    while [ $SECONDS -le $end ]; do
        for id in $(xdotool search --onlyvisible --classname "^$class\$" 2>/dev/null); do
            if [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$title" ]; then
                echo "$id"
                return 0
            fi
        done
        sleep 0.05
    done
    return 1
}

# press WINDOW KEY: puts the pointer over the window (keys follow the pointer without a
# window manager) and presses the key.
press() {
    local id=$1 key=$2 X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$id")"
    xdotool mousemove $((X + 5)) $((Y + 5))
    sleep 0.1
    xdotool key "$key"
}

# click_at WINDOW X Y: a left click at a point of the window's client area.
click_at() {
    local id=$1 x=$2 y=$3 X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$id")"
    xdotool mousemove $((X + x)) $((Y + y)) click 1
}

# answer TITLE KEY SHOT [SECONDS]: waits for a message box, saves a screenshot, answers it.
answer() {
    local id
    id=$(wait_window kestrune-message "$1" "${4:-10}") || {
        note "no message box titled \"$1\"; the updater $(kill -0 "${PID:-0}" 2>/dev/null && echo runs || echo ended); windows: $(windows)"
        shot "$3-missing"
        return 1
    }
    sleep 0.3
    shot "$3"
    press "$id" "$2"
    wait_gone "$id"
}

windows() {  # the visible windows' titles, for failure notes
    local id
    for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do printf '"%s" ' "$(xdotool getwindowname "$id")"; done
}

shot() {
    import -window root "$SHOTS/$CASE-$1.png" 2>/dev/null || true
}

# wait_exit PID [SECONDS]: waits for the process (a child of this shell) to end and sets
# EXIT_STATUS; fails when it is still running after the time.
wait_exit() {
    local pid=$1 limit=${2:-10}
    local end=$((SECONDS + limit))
    # A child that ended stays a zombie until waited for: its state in /proc is Z.
    while kill -0 "$pid" 2>/dev/null && [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" != Z ]; do
        if [ $SECONDS -gt $end ]; then
            return 1
        fi
        sleep 0.1
    done
    wait "$pid" 2>/dev/null
    EXIT_STATUS=$?
}

# wait_gone WINDOW: waits until an answered box has left the screen.
wait_gone() {
    local end=$((SECONDS + 5))
    while [ $SECONDS -le $end ]; do
        xdotool search --onlyvisible --classname kestrune-message 2>/dev/null | grep -qx "$1" || return 0
        sleep 0.05
    done
}

note() { echo "    $*" >&2; FAILURES+=("$CASE: $*"); }

# start_xvfb: starts an Xvfb of its own on a display that it picks itself among the free
# ones (other scripts may start theirs at the same time); sets DISPLAY and XVFB_PID.
start_xvfb() {
    local file n
    file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$file" >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
        n=$(cat "$file")
        [ -n "$n" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$file"
    if [ -n "$n" ] && kill -0 "$XVFB_PID" 2>/dev/null && xdpyinfo -display ":$n" >/dev/null 2>&1; then
        export DISPLAY=":$n"
        return 0
    fi
    kill "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
    echo "could not start Xvfb" >&2
    return 1
}
