# The release checks of the Windows exes, read by scripts/test-windows.sh once both widths are
# built and its Wine prefix, wineserver and Xvfb run; it uses that script's pass/fail, prepare,
# check and the driver. Checks: the version information, two builds in different folders
# giving the same bytes, the update kits, signing, and DLLs planted beside the updater.

release_start=$(date +%s)
release=$root/build/release-checks
rm -rf "$release" && mkdir -p "$release"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/win64/CMakeCache.txt)
# The kit's dates come from the commit, also in a copy of the tree that is no checkout.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
export SOURCE_DATE_EPOCH
exe_of() { echo "$1/src/platform/win32/kestrune-updater.exe"; }

# ---- Version information from the project version -------------------------------------------
for preset in "${presets[@]}"; do
    if python3 - "$(exe_of "build/$preset")" "$version" <<'PY'; then
import re, sys
data = open(sys.argv[1], "rb").read()
u = lambda text: text.encode("utf-16-le")
# A string entry is its key, NUL padding to four bytes, then its value.
found = [re.search(re.escape(u(key)) + b"(?:\0\0)+" + re.escape(u(sys.argv[2]) + b"\0\0"), data)
         for key in ("FileVersion", "ProductVersion")]
sys.exit(0 if all(found) else 1)
PY
        pass "$preset exe carries version $version"
    else
        fail "$preset exe: version information is not $version"
    fi
done

# ---- Reproducible: a second build of the same tree in another folder -------------------------
# Release exes and kits only; the tests of that tree are the ones already run.
copy=$release/another/folder/kestrune
mkdir -p "$copy"
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
    [ -e "$file" ] && cp --parents -p "$file" "$copy/"
done
for preset in "${presets[@]}"; do
    start=$(date +%s)
    if ! cmake --build --preset "$preset" --target kit >"$release/kit-$preset.log" 2>&1; then
        fail "$preset update kit builds (see $release/kit-$preset.log)"
        continue
    fi
    if ! (cd "$copy" && cmake --preset "$preset" -DKESTRUNE_TESTS=OFF && cmake --build --preset "$preset" -j "$jobs" --target kit) \
        >"$release/second-$preset.log" 2>&1; then
        fail "$preset second build (see $release/second-$preset.log)"
        continue
    fi
    kit=kestrune-updater-$version-$preset.zip
    if cmp "$(exe_of "build/$preset")" "$(exe_of "$copy/build/$preset")" && cmp "build/$preset/$kit" "$copy/build/$preset/$kit"; then
        pass "$preset exe and kit byte-identical from two folders ($(stat -c %s "$(exe_of "build/$preset")") bytes; second build $(($(date +%s) - start)) s)"
    else
        fail "$preset exe or kit differs between two builds of one tree"
    fi
done

# ---- The update kits ---------------------------------------------------------------------------
for preset in "${presets[@]}"; do
    kit=build/$preset/kestrune-updater-$version-$preset.zip
    unpacked=$release/kit-$preset
    folder=$unpacked/kestrune-updater-$version-$preset
    if [ -f "$kit" ] && python3 -m zipfile -e "$kit" "$unpacked" &&
        [ "$(cd "$unpacked" && find . -type f | sort | tr '\n' ' ')" = "./${folder#"$unpacked/"}/READ-ME.txt ./${folder#"$unpacked/"}/SHA256SUMS ./${folder#"$unpacked/"}/kestrune-updater.exe " ] &&
        (cd "$folder" && sha256sum --quiet -c SHA256SUMS) &&
        cmp -s "$folder/kestrune-updater.exe" "$(exe_of "build/$preset")" &&
        grep -q $'ABCdat.ktn beside\r$' "$folder/READ-ME.txt" && ! grep -q $'[^\r]$' "$folder/READ-ME.txt"; then
        pass "$preset kit $(basename "$kit"): exe, READ-ME.txt (CRLF), SHA256SUMS that match"
    else
        fail "$preset kit $kit: missing, other files, wrong sums or READ-ME.txt"
    fi
done

# ---- Signing with a throwaway code-signing certificate -----------------------------------------
signing=$release/signing
mkdir -p "$signing"
KESTRUNE_SIGN_PASSWORD=$(openssl rand -hex 16)
export KESTRUNE_SIGN_PASSWORD
if openssl req -x509 -newkey rsa:3072 -sha256 -days 2 -nodes -subj "/CN=Kestrune CI test signing" \
        -addext "basicConstraints=critical,CA:FALSE" -addext "keyUsage=critical,digitalSignature" \
        -addext "extendedKeyUsage=codeSigning" -keyout "$signing/key.pem" -out "$signing/cert.pem" 2>"$signing/openssl.log" &&
    openssl pkcs12 -export -inkey "$signing/key.pem" -in "$signing/cert.pem" -out "$signing/test.pfx" \
        -passout env:KESTRUNE_SIGN_PASSWORD 2>>"$signing/openssl.log"; then
    # A time-stamp authority of our own for the x64 exe, with its certificate and settings.
    tsa=$signing/tsa
    mkdir -p "$tsa" && echo 01 >"$tsa/serial"
    printf '%s\n' '[tsa]' 'default_tsa = kestrune' '[kestrune]' 'serial = ./serial' \
        'signer_digest = sha256' 'default_policy = 1.2.3.4.1' 'digests = sha256' \
        'ess_cert_id_alg = sha256' 'accuracy = secs:1' >"$tsa/tsa.cnf"
    openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=Kestrune CI time stamps" \
        -addext "basicConstraints=critical,CA:FALSE" -addext "keyUsage=critical,digitalSignature" \
        -addext "extendedKeyUsage=critical,timeStamping" -keyout "$tsa/tsakey.pem" -out "$tsa/tsacert.pem" \
        2>>"$signing/openssl.log"
    python3 scripts/test-tsa.py "$tsa" >"$tsa/port" 2>"$tsa/log" &
    tsa_server=$!
    for _ in $(seq 50); do [ -s "$tsa/port" ] && break; sleep 0.2; done
    declare -A stamp=([win32]="" [win64]="http://127.0.0.1:$(cat "$tsa/port")/")
    for preset in "${presets[@]}"; do
        signed=$signing/$preset/kestrune-updater.exe
        mkdir -p "$(dirname "$signed")" && cp "$(exe_of "build/$preset")" "$signed"
        checks=(-CAfile "$signing/cert.pem")
        [ -n "${stamp[$preset]}" ] && checks+=(-TSA-CAfile "$tsa/tsacert.pem")
        if scripts/sign-windows.sh "$signed" "$signing/test.pfx" ${stamp[$preset]:+"${stamp[$preset]}"} \
                >"$signing/sign-$preset.log" 2>&1 &&
            osslsigncode verify "${checks[@]}" -in "$signed" >"$signing/verify-$preset.log" 2>&1 &&
            { [ -z "${stamp[$preset]}" ] || grep -q 'Timestamp Server Signature verification: ok' "$signing/verify-$preset.log"; }; then
            pass "$preset exe signed (SHA-256${stamp[$preset]:+, RFC 3161 time stamp}) and verified"
        else
            fail "$preset exe signing or verification (see $signing/*-$preset.log)"
        fi
    done
    kill "$tsa_server" 2>/dev/null
    wait "$tsa_server" 2>/dev/null
    # A signature that no longer fits its exe, and a wrong password, must both be refused.
    tampered=$signing/tampered.exe
    cp "$signing/win64/kestrune-updater.exe" "$tampered"
    printf 'X' | dd of="$tampered" bs=1 seek=4096 conv=notrunc 2>/dev/null
    unsigned=$signing/unsigned.exe
    cp "$(exe_of build/win64)" "$unsigned"
    if ! osslsigncode verify -CAfile "$signing/cert.pem" -in "$tampered" >/dev/null 2>&1 &&
        ! KESTRUNE_SIGN_PASSWORD=wrong scripts/sign-windows.sh "$unsigned" "$signing/test.pfx" >/dev/null 2>&1 &&
        cmp -s "$unsigned" "$(exe_of build/win64)"; then
        pass "a changed signed exe fails verification; a wrong password signs nothing"
    else
        fail "a changed signed exe verified, or a wrong password signed or changed the exe"
    fi
else
    fail "throwaway certificate (see $signing/openssl.log)"
fi
unset KESTRUNE_SIGN_PASSWORD

# ---- Under Wine: the signed exe, and planted DLLs ----------------------------------------------
run_case() {
    local preset=$1 steps=$2 output=$e2e/$1-$3.log description=$4
    [ "$preset" = win32 ] && export WINELOADER=$wine32 || export WINELOADER=$wine64
    local driver=$root/build/$preset/tests/win32/gui/kestrune-driver.exe start
    start=$(date +%s)
    if (cd "$e2e" && timeout 120 "$WINELOADER" "$driver" "$(win_path "$root/tests/gui/wine/cases/$steps.steps")") \
        >"$output" 2>&1 && updated && [ -z "$(find "$e2e/u" -name '*.loaded')" ]; then
        pass "$preset e2e $description ($(($(date +%s) - start)) s)"
    else
        fail "$preset e2e $description ($(($(date +%s) - start)) s, see $output; loaded: $(cd "$e2e/u" && ls ./*.loaded 2>/dev/null | tr '\n' ' '))"
        sed 's/^/      /' "$output" | head -10
    fi
}

if [ -f "$signing/win64/kestrune-updater.exe" ]; then
    prepare win64 typical
    cp "$signing/win64/kestrune-updater.exe" "$e2e/u/"
    run_case win64 typical signed-typical "signed exe, typical road"
fi

add_network_drive

# mpr, uxtheme, dwmapi and version are no known DLLs: with "n,b" Wine looks for them as
# Windows does, beside the exe first. Each planted one leaves a marker when it is loaded.
for preset in "${runnable[@]}"; do
    prepare "$preset" typical
    cp "build/$preset/tests/win32/gui/planted/"{mpr,uxtheme,dwmapi,version}.dll "$e2e/u/"
    WINEDLLOVERRIDES="mscoree,mshtml=;mpr,uxtheme,dwmapi,version=n,b" \
        run_case "$preset" planted-dlls planted-dlls "planted DLLs beside the updater, none loaded"
done
export WINELOADER=$wine64

remove_network_drive
echo "Release checks: $(($(date +%s) - release_start)) s"
