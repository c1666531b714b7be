# The Wine side of the Windows tests, sourced by scripts/test-windows.sh: Wine's programs of
# each width, and a prefix of our own whose drives the end-to-end cases use.
#
#   wine_find_tools PREFIX   exports WINEPREFIX=PREFIX with a quiet Wine environment, and sets
#                            wine64, wine32 and wineserver (WINELOADER starts as wine64)
#   wine_make_prefix E2E     a new prefix whose drives are folders of E2E (made anew), with a
#                            wineserver that stays up; fails when wineboot fails, whose output
#                            is in E2E/wineboot.log

wine_find_tools() {
    export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    wine64=/usr/lib/wine/wine64
    wine32=/usr/lib/wine/wine
    [ -x "$wine64" ] || wine64=$(command -v wine64 || command -v wine)
    wineserver=/usr/lib/wine/wineserver64
    [ -x "$wineserver" ] || wineserver=$(command -v wineserver)
    export WINELOADER=$wine64
}

wine_make_prefix() {
    local e2e=$1
    rm -rf "$WINEPREFIX" "$e2e"
    mkdir -p "$e2e"/{d/old,empty,u}
    # The large drive for the cases that act during a long search: 40 x 40 x 20 folders, so
    # that the search of it lasts long enough for the driver to act while it runs, also
    # with the read-ahead at work.
    local top
    for top in {01..40}; do mkdir -p "$e2e/large/$top"/{01..40}/{01..20}; done

    "$wineserver" -p60 >/dev/null 2>&1 </dev/null
    "$wine64" wineboot -i >"$e2e/wineboot.log" 2>&1 || return 1
    # Fixed drives d: and e:, an empty removable f:, the updater's folder on a removable u:,
    # and Wine's z: (the whole Linux tree) made a CD-ROM so that no scan walks into it. The
    # virtual desktop draws frames and routes keys as a window manager would.
    ln -sfn "$e2e/d" "$WINEPREFIX/dosdevices/d:"
    ln -sfn "$e2e/empty" "$WINEPREFIX/dosdevices/e:"
    ln -sfn "$e2e/u" "$WINEPREFIX/dosdevices/u:"
    # f: is a drive without a disk: its link points nowhere.
    ln -sfn "$e2e/no-disk" "$WINEPREFIX/dosdevices/f:"
    cat >"$e2e/setup.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Wine\Drives]
"d:"="hd"
"e:"="hd"
"f:"="floppy"
"u:"="floppy"
"z:"="cdrom"

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1024x768"
REG
    "$wine64" regedit /S "$e2e/setup.reg" >/dev/null 2>&1
    # Wine reads the drive table when its server starts.
    "$wineserver" -k >/dev/null 2>&1
    "$wineserver" -w >/dev/null 2>&1
    "$wineserver" -p60 >/dev/null 2>&1 </dev/null

    # The first program of a session starts Wine's own services; later ones then start quickly.
    "$wine64" cmd /c exit >/dev/null 2>&1
    return 0
}
