#!/usr/bin/env bash
# Signs a Windows exe in place with Authenticode (SHA-256) using osslsigncode:
#
#   KESTRUNE_SIGN_PASSWORD=... scripts/sign-windows.sh EXE PFX [TIMESTAMP-URL]
#
# PFX is the PKCS#12 file with the code-signing certificate, its chain and its key. Its
# password comes only from the environment (KESTRUNE_SIGN_PASSWORD; unset or empty for a PFX
# without one), so that it shows in no process list or shell history. With TIMESTAMP-URL the
# signature gets an RFC 3161 time stamp from that authority and stays valid after the
# certificate expires. The exe is replaced only once the signed copy is complete.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: KESTRUNE_SIGN_PASSWORD=... $0 EXE PFX [TIMESTAMP-URL]" >&2
    exit 2
fi
exe=$1 pfx=$2 url=${3:-}
[ -f "$exe" ] || { echo "$0: no such exe: $exe" >&2; exit 1; }
[ -f "$pfx" ] || { echo "$0: no such certificate file: $pfx" >&2; exit 1; }
command -v osslsigncode >/dev/null || { echo "$0: osslsigncode is not installed" >&2; exit 1; }

signed=$(mktemp "$(dirname "$exe")/.signing.XXXXXX")
trap 'rm -f "$signed" "$signed.exe"' EXIT
options=(-pkcs12 "$pfx" -h sha256 -n "Kestrune Updater")
[ -n "$url" ] && options+=(-ts "$url")
# The password reaches osslsigncode through a pipe, never through its arguments.
if ! output=$(printf '%s' "${KESTRUNE_SIGN_PASSWORD:-}" |
    osslsigncode sign "${options[@]}" -readpass /dev/stdin -in "$exe" -out "$signed.exe" 2>&1); then
    # osslsigncode says why on its standard output.
    echo "$output" >&2
    echo "$0: signing $exe failed; it is left as it was" >&2
    exit 1
fi
chmod --reference="$exe" "$signed.exe"
mv -f "$signed.exe" "$exe"
echo "Signed $exe"
