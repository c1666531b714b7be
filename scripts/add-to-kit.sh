#!/usr/bin/env bash
# Puts an update's new files into an unpacked update kit and their sums into the kit's
# SHA256SUMS, so that the updater installs them only as they were when the kit was made.
#
#   scripts/add-to-kit.sh KIT-FOLDER NEW-DATABASE NEW-DATA-FILE
#   e.g. scripts/add-to-kit.sh kestrune-updater-1.0.0-win64 build/ABC.mdb build/ABCdat.ktn
#
# The files keep their names (ABC.mdb, ABCdat.ktn for set ABC); a line the list already had
# for one of them is replaced. The list stays in the format of sha256sum (sha256sum -c
# SHA256SUMS in the kit folder checks every file).
set -euo pipefail
usage() { echo "usage: add-to-kit.sh KIT-FOLDER NEW-DATABASE NEW-DATA-FILE" >&2; exit 2; }
[ $# -eq 3 ] || usage
kit=$1
[ -d "$kit" ] && [ -f "$kit/kestrune-updater.exe" -o -f "$kit/kestrune-updater" ] ||
    { echo "add-to-kit: $kit is not an unpacked update kit (no kestrune-updater.exe in it)" >&2; exit 1; }
database=$2
data=$3
case $(basename "$database") in *.mdb) ;; *) echo "add-to-kit: $database is no database (NAME.mdb)" >&2; exit 1 ;; esac
case $(basename "$data") in *dat.ktn) ;; *) echo "add-to-kit: $data is no data file (NAMEdat.ktn)" >&2; exit 1 ;; esac
[ "$(basename "$database" .mdb)" = "$(basename "$data" dat.ktn)" ] ||
    { echo "add-to-kit: $database and $data belong to different sets" >&2; exit 1; }
for file in "$database" "$data"; do
    [ -f "$file" ] && [ ! -L "$file" ] || { echo "add-to-kit: $file is not a regular file" >&2; exit 1; }
done

for file in "$database" "$data"; do
    name=$(basename "$file")
    [ "$(realpath "$file")" = "$(realpath -m "$kit/$name")" ] || cp -f -- "$file" "$kit/$name"
done
cd "$kit"
names=("$(basename "$database")" "$(basename "$data")")
kept=$(mktemp)
trap 'rm -f "$kept"' EXIT
if [ -f SHA256SUMS ]; then
    # Lines for other files stay as they were; a name compares without regard to case, as the
    # updater compares it.
    awk -v a="${names[0]}" -v b="${names[1]}" '{
        line = $0; sub(/\r$/, "", line); name = substr(line, 67); sub(/^\*/, "", name)
        if (tolower(name) != tolower(a) && tolower(name) != tolower(b)) print $0
    }' SHA256SUMS >"$kept"
fi
sha256sum -- "${names[@]}" >>"$kept"
cat "$kept" >SHA256SUMS
sha256sum -c --quiet SHA256SUMS
echo "add-to-kit: ${names[*]} and their sums are in $kit"
