# A sample installation set in a sandbox folder, shared by the GUI tests and the main job.
# Source it, then: make_sandbox DIR EXE. It makes
#   DIR/drives/c   fixed drive c: with the installation c:\apps\kestrune\ (set ABC, with the
#                  runtime files) among a few other folders
#   DIR/drives/d   fixed drive d: with d:\old\, the stale stored folder (no database there)
#   DIR/drives/n   remote drive n:
#   DIR/config     XDG_CONFIG_HOME: Kestrune/settings.ini stores ProgramPath=d:\old\ for ABC
#   DIR/updater    the updater, with the replacement files ABC.mdb and ABCdat.ktn beside it
#   DIR/env.sh     the environment that points the updater at all of this
make_sandbox() {
    local dir=$1 exe=$2
    rm -rf "$dir"
    mkdir -p "$dir"/drives/{c,d,n} "$dir/config/Kestrune" "$dir/updater"
    local c=$dir/drives/c
    mkdir -p "$c/apps/kestrune" "$c/apps/other tool/bin" "$c/Program Files/Common Files" \
        "$c/Users/me/Documents/Letters" "$c/Users/me/Music" "$dir/drives/d/old" \
        "$dir/drives/d/data/2024" "$dir/drives/n/share/team"
    printf '[Run-Time Options]\r\nAttachedPath=c:\\apps\\kestrune\\data\r\n' > "$c/apps/kestrune/ABC.ini"
    local f
    for f in ABC.mdb ABCdat.ktl msaccess.exe system.mdw utility.mda; do
        printf 'old %s\n' "$f" > "$c/apps/kestrune/$f"
    done
    printf 'notes\n' > "$c/Users/me/Documents/Letters/letter.txt"
    printf 'an old copy\n' > "$dir/drives/d/old/readme.txt"
    printf '[ABC]\nProgramPath=d:\\old\\\n' > "$dir/config/Kestrune/settings.ini"
    cp "$exe" "$dir/updater/kestrune-updater"
    printf 'new database\n' > "$dir/updater/ABC.mdb"
    printf 'new data file\n' > "$dir/updater/ABCdat.ktn"
    cat > "$dir/env.sh" <<ENV
export KESTRUNE_DRIVES='c=$dir/drives/c,d=$dir/drives/d,n=$dir/drives/n:remote'
export XDG_CONFIG_HOME='$dir/config'
ENV
}

# Stores Folder as the ProgramPath of set ABC.
store_folder() {
    printf '[ABC]\nProgramPath=%s\n' "$2" > "$1/config/Kestrune/settings.ini"
}
