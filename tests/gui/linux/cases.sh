# The Linux updater's GUI cases. Each runs the real program in a sandbox of its own and
# reports through note(); $EXE, $WORK and $SHOTS come from scripts/test-linux-gui.sh.

TITLE="Kestrune ABC 3 ver. 3 Updater"

start_updater() {  # start_updater SANDBOX ARGS...: runs it from its own folder, as RUN_AS
    local sb=$1
    shift
    (cd "$sb/updater" && . "$sb/env.sh" && exec ${RUN_AS:-} ./kestrune-updater "$@") >"$sb/output.txt" 2>&1 &
    PID=$!
}

state_of() {  # everything a run could change, as one text
    (cd "$1" && find drives updater config -printf '%p %s\n' -type f -exec md5sum {} + | sort)
}

cpu_ms() {  # cpu_ms PID: the processor time the process has used so far, user and system
    awk -v tick="$(getconf CLK_TCK)" '{ print int(($14 + $15) * 1000 / tick) }' "/proc/$1/stat"
}

stop_updater() {
    kill "$PID" 2>/dev/null
    wait "$PID" 2>/dev/null
}

expect_exit() {  # expect_exit SECONDS [STATUS]: 0 updated, 1 ended without an update, 2 failed
    if ! wait_exit "$PID" "${1:-10}"; then
        note "the updater is still running"
        stop_updater
        return 1
    fi
    [ "$EXIT_STATUS" -eq "${2:-0}" ] || note "exit status $EXIT_STATUS, not ${2:-0}"
}

expect_file() {  # expect_file PATH TEXT
    if [ ! -f "$1" ]; then
        note "missing: $1"
    elif [ "$(cat "$1")" != "$2" ]; then
        note "$1 holds \"$(cat "$1")\", not \"$2\""
    fi
}

# The stored folder is stale, the scan finds c:\apps\kestrune\, the network question is
# answered No, the update confirmed: database and data file replaced, replacements gone.
case_typical_road() {
    local sb=$WORK/$CASE
    make_sandbox "$sb" "$EXE"
    start_updater "$sb" ABC 3
    wait_window kestrune-updater "$TITLE" >/dev/null || { note "no window titled \"$TITLE\""; stop_updater; return; }
    answer "Kestrune Updater" Escape 1-network-question || { stop_updater; return; }
    answer "Kestrune" Return 2-confirm || { stop_updater; return; }
    answer "Kestrune" Return 3-success || { stop_updater; return; }
    expect_exit 10 || return
    local inst=$sb/drives/c/apps/kestrune
    expect_file "$inst/ABC.mdb" "new database"
    expect_file "$inst/ABCdat.ktn" "new data file"
    expect_file "$inst/ABC.ini" "$(printf '[Run-Time Options]\r\nAttachedPath=c:\\apps\\kestrune\\data\r')"
    [ ! -e "$sb/updater/ABC.mdb" ] || note "the new database is still beside the updater"
    [ ! -e "$sb/updater/ABCdat.ktn" ] || note "the new data file is still beside the updater"
    [ -z "$(find "$sb" -name '*.kestrune-*')" ] || note "temporary files left: $(find "$sb" -name '*.kestrune-*')"
}

# The stored folder holds an installation; Cancel on the offer, Cancel on "scan elsewhere":
# the program ends and nothing changed.
case_cancel_cancel() {
    local sb=$WORK/$CASE before
    make_sandbox "$sb" "$EXE"
    store_folder "$sb" 'c:\apps\kestrune\'
    before=$(state_of "$sb")
    start_updater "$sb" ABC 3
    answer "$TITLE" Escape 1-offer || { stop_updater; return; }
    answer "$TITLE" Escape 2-scan-elsewhere || { stop_updater; return; }
    expect_exit 10 1 || return
    [ "$(state_of "$sb")" = "$before" ] || note "files changed: $(diff <(echo "$before") <(state_of "$sb") | head -5)"
}

# Many drives over the benchmark tree, a set name that is nowhere: a full scan takes
# seconds. Stop Search (Esc) right after the window appears ends the search at once: the
# not-found message follows, and Esc then closes the program. Both runs are timed from the
# window's appearance to the message's.
case_stop_search() {
    local sb=$WORK/$CASE drives="" letter shown full stopped id box
    make_sandbox "$sb" "$EXE"
    for letter in c d e f g h i j k l m n o p q r s t u v w x y z; do drives+="${drives:+,}$letter=$TREE"; done
    echo "export KESTRUNE_DRIVES='$drives'" >>"$sb/env.sh"
    local title="Kestrune XYZ 3 ver. 3 Updater"

    start_updater "$sb" XYZ 3
    id=$(wait_window kestrune-updater "$title" 20) || { note "no window"; stop_updater; return; }
    shown=$(cpu_ms "$PID")
    sleep 0.1
    shot 1-scanning
    box=$(wait_window kestrune-message Kestrune 120) || { note "no message after the full scan"; stop_updater; return; }
    full=$(($(cpu_ms "$PID") - shown))
    shot 2-not-found-after-full-scan
    press "$box" Return
    wait_gone "$box"
    press "$id" Escape
    expect_exit 10 1 || return

    # The window comes up centred, and without a window manager the keys go where the pointer
    # is: with the pointer waiting there, Esc reaches the scan at its very beginning.
    local WIDTH HEIGHT
    eval "$(xdotool getdisplaygeometry --shell)"
    xdotool mousemove $((WIDTH / 2)) $((HEIGHT / 2))
    start_updater "$sb" XYZ 3
    id=$(wait_window kestrune-updater "$title" 20) || { note "no window"; stop_updater; return; }
    shown=$(cpu_ms "$PID")
    xdotool key Escape
    box=$(wait_window kestrune-message Kestrune 120) || { note "no message after the stop"; stop_updater; return; }
    stopped=$(($(cpu_ms "$PID") - shown))
    shot 3-not-found-after-stop
    press "$box" Return
    wait_gone "$box"
    sleep 0.2
    shot 4-stopped
    # The processor time the program used from its window's appearance to its last message
    # measures how much it scanned;
    # wall time would measure the machine's load and the polling of this script as well.
    echo "    full scan ${full} ms of processor time, stopped scan ${stopped} ms" >&2
    [ "$stopped" -lt $((full / 2)) ] || note "the stopped scan used ${stopped} ms of a full scan's ${full} ms"
    # The button reads Close now: Esc ends the program.
    kill -0 "$PID" 2>/dev/null || note "the stop ended the program"
    press "$id" Escape
    expect_exit 10 1
}

# The scan finds nothing (no runtime files); Expert Mode, then the folder is opened by hand
# in the folder list (keyboard: arrows and Enter), confirmed and updated.
case_expert_pick() {
    local sb=$WORK/$CASE id W X Y WIDTH HEIGHT SCREEN WINDOW
    make_sandbox "$sb" "$EXE"
    rm "$sb/drives/c/apps/kestrune/"{msaccess.exe,system.mdw,utility.mda}
    start_updater "$sb" ABC 3
    id=$(wait_window kestrune-updater "$TITLE") || { note "no window"; stop_updater; return; }
    answer "Kestrune Updater" Escape 1-network-question || { stop_updater; return; }
    answer "Kestrune" Return 2-not-found || { stop_updater; return; }
    eval "$(xdotool getwindowgeometry --shell "$id")"
    W=$WIDTH
    # Expert Mode's middle (5160 + 1455/2, 520 + 255/2 twips) and the folder list's first line.
    click_at "$id" $((W * 5887 / 6720)) $((W * 647 / 6720))
    sleep 0.5
    shot 3-expert-mode
    click_at "$id" $((W * 2900 / 6720)) $((W * 920 / 6720))
    sleep 0.2
    # c:\ lists apps, Program Files, Users: down to apps and open it, then kestrune.
    xdotool key Down Return
    sleep 0.5
    shot 4-apps-opened
    xdotool key Down Return
    answer "Kestrune Updater" Return 5-update-question || { stop_updater; return; }
    answer "Kestrune" Return 6-success || { stop_updater; return; }
    expect_exit 10 || return
    expect_file "$sb/drives/c/apps/kestrune/ABC.mdb" "new database"
    [ ! -e "$sb/updater/ABC.mdb" ] || note "the new database is still beside the updater"
}

# The database is held open by another program when the update starts: the updater asks to
# close it, changes nothing meanwhile, and the retry after the holder ends completes it.
case_file_in_use() {
    local sb=$WORK/$CASE holder
    make_sandbox "$sb" "$EXE"
    local inst=$sb/drives/c/apps/kestrune
    sleep 300 9<"$inst/ABC.mdb" &
    holder=$!
    start_updater "$sb" ABC 3
    wait_window kestrune-updater "$TITLE" >/dev/null || { note "no window"; kill "$holder"; stop_updater; return; }
    answer "Kestrune Updater" Escape 1-network-question || { kill "$holder"; stop_updater; return; }
    answer "Kestrune" Return 2-confirm || { kill "$holder"; stop_updater; return; }
    local box
    box=$(wait_window kestrune-message Kestrune 10) || { note "no question about the file in use"; kill "$holder"; stop_updater; return; }
    sleep 0.3
    shot 3-file-in-use
    expect_file "$inst/ABC.mdb" "old ABC.mdb"
    [ -e "$sb/updater/ABC.mdb" ] || note "the new database was consumed while the old one was in use"
    kill "$holder"
    wait "$holder" 2>/dev/null
    press "$box" Return
    wait_gone "$box"
    answer "Kestrune" Return 4-success || { stop_updater; return; }
    expect_exit 10 || return
    expect_file "$inst/ABC.mdb" "new database"
    expect_file "$inst/ABCdat.ktn" "new data file"
    [ ! -e "$sb/updater/ABC.mdb" ] || note "the new database is still beside the updater"
}

# Run as a user without root's rights on a drive like a real one: a folder of mode 000 and
# one that may only be searched are visited before the installation, and so is a branch
# deeper than any path the system takes. Each is passed over, the search goes on and finds
# c:\apps\kestrune\, and the update completes.
case_unreadable_folders() {
    local sb=$WORK/$CASE
    make_sandbox "$sb" "$EXE"
    local c=$sb/drives/c
    # Listed after apps, so searched before it.
    mkdir -p "$c/private/inner" "$c/search-only/inner" "$c/Users/other/Documents"
    python3 - "$c/zdeep" <<'PY' || { note "could not make the deep branch"; return; }
import os, sys
os.makedirs(sys.argv[1])
fd = os.open(sys.argv[1], os.O_RDONLY)
for level in range(60):  # 60 x 101 bytes, past the 4,096 of a path
    os.mkdir("f" * 100, dir_fd=fd)
    inner = os.open("f" * 100, os.O_RDONLY, dir_fd=fd)
    os.close(fd)
    fd = inner
os.mkdir("Bottom", dir_fd=fd)
PY
    chown -R 65534:65534 "$sb"
    chmod 000 "$c/private" "$c/Users/other"
    chmod 111 "$c/search-only"
    RUN_AS="setpriv --reuid=65534 --regid=65534 --clear-groups" start_updater "$sb" ABC 3
    wait_window kestrune-updater "$TITLE" 20 >/dev/null || { note "no window"; stop_updater; return; }
    answer "Kestrune Updater" Escape 1-network-question || { stop_updater; return; }
    answer "Kestrune" Return 2-confirm || { stop_updater; return; }
    answer "Kestrune" Return 3-success || { stop_updater; return; }
    expect_exit 10 || return
    expect_file "$c/apps/kestrune/ABC.mdb" "new database"
    expect_file "$c/apps/kestrune/ABCdat.ktn" "new data file"
    [ ! -e "$sb/updater/ABC.mdb" ] || note "the new database is still beside the updater"
    chmod 755 "$c/private" "$c/Users/other" "$c/search-only"
    # rm cannot reach the bottom of the deep branch by its path.
    python3 - "$c/zdeep" <<'PY'
import os, sys
def remove(parent, name):
    fd = os.open(name, os.O_RDONLY, dir_fd=parent)
    for entry in os.listdir(fd):
        remove(fd, entry)
    os.close(fd)
    os.rmdir(name, dir_fd=parent)
top = os.open(os.path.dirname(sys.argv[1]), os.O_RDONLY)
remove(top, os.path.basename(sys.argv[1]))
PY
}

# The update kit on a read-only medium (the updater's folder bind-mounted read-only in a
# mount namespace of its own): the stored installation is updated, then one warning names
# the replacement files that stay behind, then the success message; exit status 0.
case_kit_read_only() {
    local sb=$WORK/$CASE
    make_sandbox "$sb" "$EXE"
    store_folder "$sb" 'c:\apps\kestrune\'
    if ! unshare -m sh -c "mount --bind '$sb/updater' '$sb/updater' && mount -o remount,ro,bind '$sb/updater'" 2>/dev/null; then
        echo "    no read-only bind mount here: case skipped" >&2
        return
    fi
    (. "$sb/env.sh" && exec unshare -m sh -c 'mount --bind "$1" "$1" && mount -o remount,ro,bind "$1" && cd "$1" && exec ./kestrune-updater ABC 3' sh "$sb/updater") \
        >"$sb/output.txt" 2>&1 &
    PID=$!
    answer "$TITLE" Return 1-offer || { stop_updater; return; }
    answer "Kestrune" Return 2-files-left-behind || { stop_updater; return; }
    answer "Kestrune" Return 3-success || { stop_updater; return; }
    expect_exit 10 0 || return
    local inst=$sb/drives/c/apps/kestrune
    expect_file "$inst/ABC.mdb" "new database"
    expect_file "$inst/ABCdat.ktn" "new data file"
    [ -e "$sb/updater/ABC.mdb" ] && [ -e "$sb/updater/ABCdat.ktn" ] || note "a replacement vanished from the read-only kit"
    [ -z "$(find "$sb" -name '*.kestrune-*')" ] || note "staging files left: $(find "$sb" -name '*.kestrune-*')"
}

# The sweeps' driver (tests/posix/update_sweep.sh) beside the real program, on two of their
# cases: the data file's swap fails (EIO injected into the second renameat), which leaves the new
# database beside the old data file, a failure box and exit status 2; a kill before the first
# swap leaves the old pair and the staging files, which a clean run removes.
case_faults_in_the_real_program() {
    command -v strace >/dev/null || { note "strace is missing (scripts/install-deps.sh installs it)"; return; }
    local sb=$WORK/$CASE inst p
    make_sandbox "$sb" "$EXE"
    store_folder "$sb" 'c:\apps\kestrune\'
    inst=$sb/drives/c/apps/kestrune
    printf 'old data file\n' >"$inst/ABCdat.ktn"
    local traced="strace -f -qq -o $sb/trace.txt"
    for p in "" /ABC.mdb /ABCdat.ktn /.ABC.mdb.kestrune-new /.ABCdat.ktn.kestrune-new; do traced+=" -P $inst$p"; done

    RUN_AS="$traced -e trace=renameat -e inject=renameat:error=EIO:when=2" start_updater "$sb" ABC 3
    answer "$TITLE" Return 1-offer || { stop_updater; return; }
    answer "Kestrune Updater" Return 2-failure || { stop_updater; return; }
    expect_exit 10 2 || return
    grep -q 'INJECTED' "$sb/trace.txt" || note "the fault was not injected"
    expect_file "$inst/ABC.mdb" "new database"
    expect_file "$inst/ABCdat.ktn" "old data file"
    expect_file "$sb/updater/ABC.mdb" "new database"
    expect_file "$sb/updater/ABCdat.ktn" "new data file"
    [ -z "$(find "$sb" -name '*.kestrune-*')" ] || note "staging files left: $(find "$sb" -name '*.kestrune-*')"

    printf 'old database\n' >"$inst/ABC.mdb"
    RUN_AS="$traced -e trace=renameat -e inject=renameat:signal=KILL:when=1" start_updater "$sb" ABC 3
    answer "$TITLE" Return 3-offer || { stop_updater; return; }
    # The shell's notice of the killed run stays off the output.
    { wait_exit "$PID" 10; } 2>/dev/null || { note "the killed run is still running"; stop_updater; return; }
    [ "$EXIT_STATUS" -eq 137 ] || note "exit status $EXIT_STATUS, not 137 (killed)"
    expect_file "$inst/ABC.mdb" "old database"
    expect_file "$inst/ABCdat.ktn" "old data file"
    [ "$(find "$inst" -name '*.kestrune-*' | wc -l)" -eq 2 ] || note "killed before the swaps, yet not both staging files are there"

    start_updater "$sb" ABC 3
    answer "$TITLE" Return 4-offer || { stop_updater; return; }
    answer "Kestrune" Return 5-success || { stop_updater; return; }
    expect_exit 10 0 || return
    expect_file "$inst/ABC.mdb" "new database"
    expect_file "$inst/ABCdat.ktn" "new data file"
    [ ! -e "$sb/updater/ABC.mdb" ] && [ ! -e "$sb/updater/ABCdat.ktn" ] || note "a replacement is still beside the updater"
    [ -z "$(find "$sb" -name '*.kestrune-*')" ] || note "staging files left: $(find "$sb" -name '*.kestrune-*')"
}

# Bad input: a malformed KESTRUNE_DRIVES is refused before any window, in a message box (for
# whoever started the updater from a desktop) and on standard error, with exit status 2.
case_bad_drive_table() {
    local sb=$WORK/$CASE value n=0
    for value in 'c' 'c=/x:bogus' 'c==/x' $'c=/x\nd=/y'; do
        n=$((n + 1))
        make_sandbox "$sb" "$EXE"
        printf 'export KESTRUNE_DRIVES=%q\n' "$value" >>"$sb/env.sh"
        start_updater "$sb" ABC 3
        answer "Kestrune" Return "$n-refused" || { stop_updater; continue; }
        wait_exit "$PID" 10 || { note "$value: still running"; stop_updater; continue; }
        [ "$EXIT_STATUS" -eq 2 ] || note "$value: exit status $EXIT_STATUS"
        grep -q KESTRUNE_DRIVES "$sb/output.txt" || note "$value: no message on standard error: $(cat "$sb/output.txt")"
        [ -z "$(xdotool search --onlyvisible --classname '^kestrune-updater$' 2>/dev/null)" ] || note "$value: a window opened"
    done
}

# The window is the same every time it is shown: its window-manager hints after Cancel on the
# stored-folder offer and OK on "scan elsewhere" are those of a first showing (a run where the
# window stays up from the start), the move-only title bar among them.
case_window_hints() {
    local sb=$WORK/$CASE id first again
    hints() { xprop -id "$1" _MOTIF_WM_HINTS WM_NORMAL_HINTS WM_HINTS WM_CLASS _NET_WM_WINDOW_TYPE WM_PROTOCOLS; }
    make_sandbox "$sb" "$EXE"
    start_updater "$sb" ABC 3
    id=$(wait_window kestrune-updater "$TITLE") || { note "no window at the first showing"; stop_updater; return; }
    first=$(hints "$id")
    stop_updater
    make_sandbox "$sb" "$EXE"
    store_folder "$sb" 'c:\apps\kestrune\'
    start_updater "$sb" ABC 3
    answer "$TITLE" Escape 1-offer || { stop_updater; return; }
    answer "$TITLE" Return 2-scan-elsewhere || { stop_updater; return; }
    id=$(wait_window kestrune-updater "$TITLE") || { note "no window after Cancel, OK"; stop_updater; return; }
    sleep 0.2
    shot 3-shown-again
    again=$(hints "$id")
    stop_updater
    echo "$first" | grep -q '_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x4, 0xa' || note "first showing: not move-only: $first"
    [ "$first" = "$again" ] || note "hints differ after Cancel, OK: $(diff <(echo "$first") <(echo "$again") | head -8)"
}

# caption_whole IMAGE DPI LEFT TOP WIDTH HEIGHT (twips): whether the caption inside the button
# at that place of the window's image shows whole: some ink (the dark text), and a clear row
# between it and the frame (up to two rows) above and below. A focus frame's dotted rows run the button's whole
# width, and the frame's outline is a solid row at the very top or bottom: neither is text.
caption_whole() {
    python3 - "$@" <<'PY'
import subprocess, sys
image, dpi = sys.argv[1], float(sys.argv[2])
x, y, w, h = (int(int(v) * dpi / 1440 + 0.5) for v in sys.argv[3:7])
ppm = subprocess.run(["convert", image, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "ppm:-"],
                     capture_output=True, check=True).stdout
fields = ppm.split(maxsplit=4)
W, H, data = int(fields[1]), int(fields[2]), fields[4]
def ink(cx, cy):
    r, g, b = data[(cy * W + cx) * 3:(cy * W + cx) * 3 + 3]
    return 0.3 * r + 0.59 * g + 0.11 * b < 100
rows = []
for cy in range(H):
    inked = [cx for cx in range(3, W - 3) if ink(cx, cy)]
    focus = bool(inked) and inked[0] <= 6 and inked[-1] >= W - 7 and 0.3 < len(inked) / (W - 6) < 0.7
    # The frame's own outline: a solid row at the very top or bottom.
    frame = (cy < 2 or cy >= H - 2) and len(inked) >= 0.9 * (W - 6)
    rows.append(bool(inked) and not focus and not frame)
text = [cy for cy, r in enumerate(rows) if r]
if len(text) < 4:
    sys.exit("no caption found (%d rows of ink) in %dx%d" % (len(text), W, H))
top, bottom = text[0], text[-1]
# The frame takes up to two rows at each end; the text keeps a clear row inside them.
if top < 3 or bottom > H - 4:
    sys.exit("caption rows %d..%d reach the frame of a button %d high" % (top, bottom, H))
PY
}

# Every caption shows whole at 96 and at 144 dots per inch, the layout's places kept: Expert
# Mode after the search, Close and Auto Mode in expert mode.
case_captions() {
    local sb=$WORK/$CASE dpi id saved_display=$DISPLAY saved_xvfb=$XVFB_PID file n problem
    for dpi in 96 144; do
        file=$(mktemp)
        Xvfb -displayfd 3 -screen 0 1600x1200x24 -dpi "$dpi" -nolisten tcp -noreset 3>"$file" >/dev/null 2>&1 &
        XVFB_PID=$!
        n=""
        for _ in $(seq 100); do n=$(cat "$file"); [ -n "$n" ] && break; sleep 0.1; done
        rm -f "$file"
        export DISPLAY=":$n"
        make_sandbox "$sb" "$EXE"
        rm "$sb/drives/c/apps/kestrune/"{msaccess.exe,system.mdw,utility.mda}
        start_updater "$sb" ABC 3
        if id=$(wait_window kestrune-updater "$TITLE" 20); then
            if answer "Kestrune Updater" Escape "$dpi-network-question" && answer "Kestrune" Return "$dpi-not-found"; then
                sleep 0.3
                import -window "$id" "$SHOTS/$CASE-$dpi-searched.png"
                problem=$(caption_whole "$SHOTS/$CASE-$dpi-searched.png" "$dpi" 5160 520 1455 255 2>&1) || note "$dpi dpi, Expert Mode: $problem"
                local X Y WIDTH HEIGHT SCREEN WINDOW
                eval "$(xdotool getwindowgeometry --shell "$id")"
                click_at "$id" $((WIDTH * 5887 / 6720)) $((WIDTH * 647 / 6720))
                sleep 0.5
                # The folder list takes the focus, so no focus frame crosses the captions.
                click_at "$id" $((WIDTH * 2900 / 6720)) $((WIDTH * 920 / 6720))
                sleep 0.5
                import -window "$id" "$SHOTS/$CASE-$dpi-expert.png"
                problem=$(caption_whole "$SHOTS/$CASE-$dpi-expert.png" "$dpi" 5160 520 1455 255 2>&1) || note "$dpi dpi, Auto Mode: $problem"
                problem=$(caption_whole "$SHOTS/$CASE-$dpi-expert.png" "$dpi" 5160 80 1455 375 2>&1) || note "$dpi dpi, Close: $problem"
            fi
        else
            note "$dpi dpi: no window"
        fi
        stop_updater
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
    done
    export DISPLAY=$saved_display
    XVFB_PID=$saved_xvfb
}

# dpi_display DPI [XVFB OPTIONS...]: an Xvfb of the case's own at that resolution, made the
# display; end_dpi_display goes back to the suite's.
dpi_display() {
    local dpi=$1 file n=""
    shift
    SAVED_DISPLAY=$DISPLAY SAVED_XVFB=$XVFB_PID
    file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1600x1200x24 -dpi "$dpi" "$@" -nolisten tcp -noreset 3>"$file" >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do n=$(cat "$file"); [ -n "$n" ] && break; sleep 0.1; done
    rm -f "$file"
    export DISPLAY=":$n"
}
end_dpi_display() {
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    export DISPLAY=$SAVED_DISPLAY
    XVFB_PID=$SAVED_XVFB
}

# Every drive entry leaves its status line within StatusLabel's two lines, measured in the
# window's own fonts at 96 and 144 dots per inch: this machine's mount table; a sandbox deep
# in a build folder and folders of long, wide names; mounts whose mount points are long and
# whose disks carry long labels. A screenshot shows the line while the scan walks a drive
# deep in a build folder.
case_status_lines() {
    local sb=$WORK/$CASE dpi out deep long drives mounts id
    make_sandbox "$sb" "$EXE"
    deep="$sb/a folder whose name is long/and one more below it/sandbox/drives/c"
    long="$sb/Family Photos And Videos Of 2024"
    mkdir -p "$deep" "$long" "$sb/mnt/archive of the accounts department" "$sb/mnt/WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"
    drives="c=$deep,d=$TREE,m=$sb/mnt/WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW:remote,n=$long:remote,o=/nowhere/MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"
    mounts=$sb/mountinfo
    {
        echo "22 1 8:1 / / rw - ext4 /dev/sda1 rw"
        echo "23 22 8:2 / ${long// /\\040} rw - ext4 /dev/sda2 rw"
        echo "24 22 8:3 / ${sb// /\\040}/mnt/archive\\040of\\040the\\040accounts\\040department rw - ext4 /dev/sda3 rw"
        echo "25 22 0:60 / ${sb// /\\040}/mnt/WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW rw - nfs4 srv:/w rw"
    } >"$mounts"
    for dpi in 96 144; do
        dpi_display "$dpi"
        : >"$SHOTS/$CASE-$dpi.txt"
        for table in system sandbox mounts; do
            case $table in
                system) out=$(env -u KESTRUNE_DRIVES "$FIT" ABC) ;;
                sandbox) out=$(KESTRUNE_DRIVES=$drives "$FIT" ABC) ;;
                mounts) out=$("$FIT" ABC "$mounts") ;;
            esac
            local status=$?
            echo "$out" >>"$SHOTS/$CASE-$dpi.txt"
            [ $status -eq 0 ] || note "$dpi dpi, $table drive table (status $status): $(grep -v '^fits' <<<"$out" | head -3)"
        done
        # An archive of 64,000 folders on c: keeps its status line up for a moment.
        [ -d "$deep/archive" ] || (cd "$deep" && mkdir -p archive/{01..40}/{01..40}/{01..40})
        echo "export KESTRUNE_DRIVES='c=$deep,n=$long:remote'" >>"$sb/env.sh"
        start_updater "$sb" XYZ 3
        if id=$(wait_window kestrune-updater "Kestrune XYZ 3 ver. 3 Updater" 20); then
            sleep 0.1
            import -window "$id" "$SHOTS/$CASE-$dpi-scanning.png"
        else
            note "$dpi dpi: no window"
        fi
        stop_updater
        end_dpi_display
    done
}

# tool_tip IMAGE: whether the screen's image shows a tool tip (its pale yellow, more than a
# few pixels of it).
tool_tip() {
    [ "$(convert "$1" -fill black +opaque 'rgb(255,255,191)' -fill white -opaque 'rgb(255,255,191)' -format '%[fx:int(mean*w*h)]' info:)" -gt 500 ]
}

# The summary that SearchLabel cannot show whole has an ellipsis in its middle, its elapsed
# time still in sight, and the whole text shows as the label's tool tip under the pointer; a
# summary that fits has none. At 96 and 144 dots per inch, with the set names ABC (fits) and
# ABCDEFGHIJKLMNOP (too long).
case_summary_whole() {
    local sb=$WORK/$CASE dpi set id title X Y WIDTH HEIGHT SCREEN WINDOW
    for dpi in 96 144; do
        dpi_display "$dpi"
        for set in ABC ABCDEFGHIJKLMNOP; do
            make_sandbox "$sb" "$EXE"
            # Without its runtime files the installation is not found: the window stays.
            rm "$sb/drives/c/apps/kestrune/"{msaccess.exe,system.mdw,utility.mda}
            title="Kestrune $set 3 ver. 3 Updater"
            start_updater "$sb" "$set" 3
            if ! id=$(wait_window kestrune-updater "$title" 20); then
                note "$dpi dpi, $set: no window"
                stop_updater
                continue
            fi
            answer "Kestrune Updater" Escape "$dpi-$set-network-question" && answer "Kestrune" Return "$dpi-$set-not-found" || { stop_updater; continue; }
            eval "$(xdotool getwindowgeometry --shell "$id")"
            # The pointer rests on SearchLabel (120, 600, 4935 x 225 twips).
            xdotool mousemove $((X + WIDTH * 1500 / 6720)) $((Y + WIDTH * 700 / 6720))
            sleep 0.2
            xdotool mousemove $((X + WIDTH * 1520 / 6720)) $((Y + WIDTH * 710 / 6720))
            sleep 1.5
            import -window root "$SHOTS/$CASE-$dpi-$set-pointer-on-summary.png"
            if [ $set = ABC ]; then
                ! tool_tip "$SHOTS/$CASE-$dpi-$set-pointer-on-summary.png" || note "$dpi dpi: a tool tip on a summary that fits"
            else
                tool_tip "$SHOTS/$CASE-$dpi-$set-pointer-on-summary.png" || note "$dpi dpi: no tool tip on the cut summary"
            fi
            stop_updater
        done
        end_dpi_display
    done
}

# The window starts centred on the work area of its screen, panels and origin included: with
# a work area that begins at 200, 100 (a panel on the left and one at the top), the window's
# outer frame lies as far from the work area's left edge as from its right.
case_centred() {
    local sb=$WORK/$CASE id X Y WIDTH HEIGHT SCREEN WINDOW
    dpi_display 96
    xprop -root -format _NET_WORKAREA 32c -set _NET_WORKAREA "200,100,1000,900"
    make_sandbox "$sb" "$EXE"
    start_updater "$sb" ABC 3
    if id=$(wait_window kestrune-updater "$TITLE" 20); then
        eval "$(xdotool getwindowgeometry --shell "$id")"
        import -window root "$SHOTS/$CASE-work-area.png"
        # Without a window manager the window has no frame: its outer size is its own.
        local left=$((X - 200)) right=$((200 + 1000 - X - WIDTH)) top=$((Y - 100)) bottom=$((100 + 900 - Y - HEIGHT))
        echo "    window at $X,$Y ($WIDTH x $HEIGHT): $left | $right across, $top | $bottom down" >&2
        [ $((left - right)) -le 1 ] && [ $((right - left)) -le 1 ] || note "not centred across: $left left, $right right"
        [ $((top - bottom)) -le 1 ] && [ $((bottom - top)) -le 1 ] || note "not centred down: $top above, $bottom below"
    else
        note "no window"
    fi
    stop_updater
    end_dpi_display
}

CASES=(typical_road cancel_cancel window_hints captions status_lines summary_whole centred stop_search expert_pick file_in_use unreadable_folders kit_read_only faults_in_the_real_program bad_drive_table)
