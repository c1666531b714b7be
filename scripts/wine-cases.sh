# The end-to-end cases' fixtures, sourced by scripts/test-windows.sh and
# scripts/test-windows-i386.sh once wine_find_tools has run; they read root, e2e and
# WINEPREFIX. prepare PRESET CASE lays out a case with the updater of PRESET beside the new
# files on u:, check CASE OUTPUT tells whether it ended as it should.

# The current user's VirtualStore copy of an installation in Program Files.
store="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/VirtualStore/Program Files/kestrune"
win_path() { echo "Z:${1//\//\\}"; }

# A drive laid out like a real system drive: its own Windows folder with an
# installation deep inside, a documents tree of 33,033 folders and a branch of more than 260
# characters under Users, visited before apps\kestrune\, which holds the installation.
realistic=$e2e/realistic
make_realistic_drive() {
    local r=$realistic deep
    rm -rf "$r"
    mkdir -p "$r"/{'$Recycle.Bin',PerfLogs,'Program Files/Common Files','Program Files (x86)',ProgramData} \
        "$r"/Users/{Public,Default,Other/Documents,Me/AppData/Local} "$r/Windows/System32/drivers/etc"
    local part
    for part in p{01..33}; do mkdir -p "$r/Users/Me/Documents/$part/"{001..999}; done
    deep="$r/Users/Me/source/$(printf 'Level %02d with a long folder name/' {1..8})bottom"
    mkdir -p "$deep"
    local inst
    for inst in "$r/Windows/System32/drivers/kestrune" "$r/apps/kestrune"; do
        mkdir -p "$inst"
        printf 'old database\n' >"$inst/ABC.mdb"
        printf '[Run-Time Options]\r\nAttachedPath=c:\\data\\abc\r\n' >"$inst/ABC.ini"
        touch "$inst/msaccess.exe" "$inst/system.mdw" "$inst/utility.mda"
    done
}

# A fresh installation on c:, the replacement files and the updater beside them on u:.
prepare() {
    local preset=$1 case=$2
    rm -rf "$WINEPREFIX/drive_c/apps" "$WINEPREFIX/drive_c/Program Files/kestrune" "$store" "$e2e/u" && mkdir -p "$e2e/u"
    install=$WINEPREFIX/drive_c/apps/kestrune
    case $case in
        virtualstore*)
            install="$WINEPREFIX/drive_c/Program Files/kestrune"
            mkdir -p "$store" && printf "the user's database\n" >"$store/ABC.mdb"
            # Wine's prefix has the account control off; Windows has it on unless switched off.
            local lua=0
            [ "$case" = virtualstore ] && lua=1
            "$wine64" reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Policies\System' /v EnableLUA \
                /t REG_DWORD /d $lua /f /reg:64 >/dev/null 2>&1 ;;
    esac
    cp "build/$preset/src/platform/win32/kestrune-updater.exe" "$e2e/u/"
    printf 'new database\n' >"$e2e/u/ABC.mdb"
    printf 'new data\n' >"$e2e/u/ABCdat.ktn"
    if [ "$case" != stop-search ] && [ "$case" != standalone ] && [ "$case" != realistic-drive ]; then
        mkdir -p "$install"
        printf 'old database\n' >"$install/ABC.mdb"
        printf '[Run-Time Options]\r\nAttachedPath=c:\\data\\abc\r\n' >"$install/ABC.ini"
        printf 'old data\n' >"$install/ABCdat.ktl"
        touch "$install/msaccess.exe" "$install/system.mdw" "$install/utility.mda"
    fi
    case $case in
        stop-search|expert) ln -sfn "$e2e/large" "$WINEPREFIX/dosdevices/e:" ;;
        realistic-drive)
            make_realistic_drive
            ln -sfn "$realistic" "$WINEPREFIX/dosdevices/e:" ;;
        *) ln -sfn "$e2e/empty" "$WINEPREFIX/dosdevices/e:" ;;
    esac
}

updated() {
    [ "$(cat "$install/ABC.mdb")" = "new database" ] && [ "$(cat "$install/ABCdat.ktn")" = "new data" ] &&
        [ ! -e "$e2e/u/ABC.mdb" ] && [ ! -e "$e2e/u/ABCdat.ktn" ] &&
        [ -z "$(find "$install" -name '*.kestrune-new')" ]
}

untouched() {
    [ "$(cat "$install/ABC.mdb")" = "old database" ] && [ ! -e "$install/ABCdat.ktn" ] &&
        [ -e "$e2e/u/ABC.mdb" ] && [ -e "$e2e/u/ABCdat.ktn" ]
}

check() {
    local case=$1 output=$2
    case $case in
        typical|stored-ok|expert|held-open) updated ;;
        cancel-cancel|expert-not-ready|elevated-step|elevated-step-refused|summary) untouched ;;
        # The copy that the main program reads is replaced; the folder itself stays as it was.
        virtualstore)
            [ "$(cat "$store/ABC.mdb")" = "new database" ] && [ "$(cat "$store/ABCdat.ktn")" = "new data" ] &&
                [ "$(cat "$install/ABC.mdb")" = "old database" ] && [ ! -e "$install/ABCdat.ktn" ] &&
                [ ! -e "$e2e/u/ABC.mdb" ] && [ ! -e "$e2e/u/ABCdat.ktn" ] &&
                [ -z "$(find "$store" "$install" -name '*.kestrune-new')" ] ;;
        virtualstore-off) updated && [ "$(cat "$store/ABC.mdb")" = "the user's database" ] && [ ! -e "$store/ABCdat.ktn" ] ;;
        standalone) [ -e "$e2e/u/ABC.mdb" ] && [ -e "$e2e/u/ABCdat.ktn" ] ;;
        stop-search)
            # Stopped early: far fewer folders than the large drive holds were searched.
            local count
            count=$(sed -n 's/^SearchLabel=0 copies of Kestrune ver. 3 ABC were found in \([0-9]*\) directories.*/\1/p' "$output")
            [ -n "$count" ] && [ "$count" -lt 32000 ] && [ -e "$e2e/u/ABC.mdb" ] ;;
        realistic-drive)
            # Found and updated; the decoy in the Windows folder neither found nor touched.
            # Every folder of e: but those below its Windows folder is counted, and those of
            # c: that a search may visit at most.
            local count least most
            count=$(sed -n 's/^SearchLabel=1 copy of Kestrune ver. 3 ABC was found in \([0-9]*\) directories.*/\1/p' "$output")
            least=$(($(find "$realistic" -type d | wc -l) - $(find "$realistic/Windows" -mindepth 2 -type d | wc -l) + 1))
            most=$((least + $(find "$WINEPREFIX/drive_c" "$e2e/d" -type d | wc -l)))
            echo "counted $count folders, at least $least, at most $most" >>"$output"
            [ "$(cat "$realistic/apps/kestrune/ABC.mdb")" = "new database" ] &&
                [ "$(cat "$realistic/Windows/System32/drivers/kestrune/ABC.mdb")" = "old database" ] &&
                [ -n "$count" ] && [ "$count" -gt 32767 ] && [ "$count" -ge "$least" ] && [ "$count" -le "$most" ] ;;
    esac
}

# A network drive n: for the planted-DLL cases, so that the drive list asks the network
# provider (mpr) for its share name. Wine reads its drive table when its server starts, and
# the prefix's services come up with the first program after that: one that ends at once
# brings them up before a case's updater asks for the drives (without it, on the slow
# emulated machine, the updater once saw no network drive).
add_network_drive() {
    mkdir -p "$e2e/share"
    ln -sfn "$e2e/share" "$WINEPREFIX/dosdevices/n:"
    "$wine64" reg add 'HKLM\Software\Wine\Drives' /v n: /d network /f /reg:64 >/dev/null 2>&1
    "$wineserver" -k >/dev/null 2>&1
    "$wineserver" -w >/dev/null 2>&1
    "$wineserver" -p60 >/dev/null 2>&1 </dev/null
    "$wine64" cmd /c exit >/dev/null 2>&1
}
remove_network_drive() {
    rm -f "$WINEPREFIX/dosdevices/n:"
    "$wine64" reg delete 'HKLM\Software\Wine\Drives' /v n: /f /reg:64 >/dev/null 2>&1
}
