#!/usr/bin/env bash
# Checks Vocaryx as it installs (tools/dev.sh package):
#  1. the Debian package: built with dpkg-buildpackage from a copy of the
#     tree in build/package (the one optimized build of this check, through
#     ccache when there), unpacked with dpkg -x, its programs run from
#     there, and lintian reporting no error;
#  2. the package's build tree installed with --prefix /usr into a DESTDIR:
#     every file in place, every program answering --version from there, the
#     desktop entries, metainfo and manual pages passing their validators;
#  3. the same tree installed per user into a temporary HOME: its user units
#     pass systemd-analyze, and a job records from end to end through the
#     installed driver, started by its unit's ExecStart line.
#   tools/install_check.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
programs=(vocaryx vocaryx-driver vocaryx-launcher vocaryx-reg vocaryx-wav)
app_id=org.vocaryx.Vocaryx
work=$(mktemp -d)
driver_pid=
cleanup() {
    [ -n "$driver_pid" ] && kill "$driver_pid" 2>/dev/null && wait "$driver_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "install-check: FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }

# check_programs BINDIR: each program is there and says its name and version.
check_programs() {
    for p in "${programs[@]}"; do
        [ -x "$1/$p" ] || fail "$1/$p is missing"
        "$1/$p" --version | head -n 1 | grep -q "^$p (Vocaryx) " || fail "$1/$p --version"
        "$1/$p" --help >/dev/null || fail "$1/$p --help"
    done
}

# check_pages MANDIR: every program has a page, and man has nothing to say about it.
check_pages() {
    for p in "${programs[@]}"; do
        local page=$1/man1/$p.1
        [ -f "$page" ] || [ -f "$page.gz" ] || fail "no manual page for $p"
        [ -f "$page" ] || page=$page.gz
        local warnings
        warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man --warnings $page: $warnings"
    done
}

step "Debian package"
# Always the same folder, so that ccache finds the objects of the last run.
out=$root/build/package
src=$out/vocaryx-0.1
rm -rf "$out"
mkdir -p "$src"
# The tree's own files: what git tracks or would track, else all but build/.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp -a --parents -t "$src")
else
    tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$src" -xf -
fi
(cd "$src" && DEB_BUILD_OPTIONS="nocheck noautodbgsym parallel=$(nproc)" dpkg-buildpackage -us -uc -b \
    >"$out/package.log" 2>&1) || { tail -n 40 "$out/package.log"; fail "dpkg-buildpackage (log: $out/package.log)"; }
deb=$(ls "$out"/vocaryx_*.deb)
build=$(ls -d "$src"/obj-*)
dpkg -x "$deb" "$work/unpacked"
check_programs "$work/unpacked/usr/bin"
check_pages "$work/unpacked/usr/share/man"
[ -f "$work/unpacked/usr/lib/systemd/user/vocaryx-driver.service" ] || fail "the package has no user unit"
dpkg-deb -I "$deb" postinst | grep -q "systemd-tmpfiles" || fail "the package does not make /var/lib/vocaryx"
lintian --fail-on error --tag-display-limit 0 "$out"/vocaryx_*.changes

step "package layout: cmake --install --prefix /usr with DESTDIR"
dest=$work/dest
DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
check_programs "$dest/usr/bin"
check_pages "$dest/usr/share/man"
for f in usr/share/applications/$app_id.desktop usr/share/metainfo/$app_id.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/$app_id.svg \
         usr/lib/systemd/user/vocaryx-driver.service usr/lib/systemd/user/vocaryx-launcher.service \
         etc/xdg/autostart/vocaryx-driver.desktop etc/xdg/autostart/vocaryx-launcher.desktop \
         usr/lib/tmpfiles.d/vocaryx.conf; do
    [ -f "$dest/$f" ] || fail "$f is not installed"
done
for size in 16 22 24 32 48 64 128 256; do
    png=$dest/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
    # A PNG's width and height are the big-endian words at bytes 16 and 20.
    [ "$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3 * 256 + $4, $7 * 256 + $8}')" = "$size $size" ] ||
        fail "$png is not ${size}x${size}"
done
for p in "${programs[@]}"; do
    [ -f "$dest/usr/share/bash-completion/completions/$p" ] || fail "no completion for $p"
    bash -n "$dest/usr/share/bash-completion/completions/$p" || fail "completion for $p"
done
grep -qx "Exec=/usr/bin/vocaryx %f" "$dest/usr/share/applications/$app_id.desktop" || fail "desktop entry's Exec"
desktop-file-validate "$dest/usr/share/applications/$app_id.desktop" "$dest"/etc/xdg/autostart/*.desktop
appstreamcli validate --no-net "$dest/usr/share/metainfo/$app_id.metainfo.xml"

step "per-user install into a temporary HOME"
home=$work/home
mkdir -p "$home" "$work/run"
chmod 700 "$work/run"
cmake --install "$build" --prefix "$home/.local" >/dev/null
bin=$home/.local/bin
check_programs "$bin"
units=$home/.local/share/systemd/user
grep -qx "Exec=$bin/vocaryx %f" "$home/.local/share/applications/$app_id.desktop" || fail "per-user Exec"
XDG_RUNTIME_DIR=$work/run MANPATH=$home/.local/share/man systemd-analyze --user verify \
    "$units/vocaryx-driver.service" "$units/vocaryx-launcher.service"

# A fresh user: nothing but the install. No sound server is asked for (the
# driver then makes a tone), so the check cannot touch a real one.
user_env=(env -i "HOME=$home" "PATH=$bin:/usr/bin:/bin" "XDG_RUNTIME_DIR=$work/run" "TMPDIR=$work"
          "PULSE_SERVER=unix:$work/no-server" "LANG=C.UTF-8")
read -r -a exec_start <<<"$(sed -n 's/^ExecStart=//p' "$units/vocaryx-driver.service")"
read -r -a exec_stop <<<"$(sed -n 's/^ExecStop=//p' "$units/vocaryx-driver.service")"
[ "${exec_start[0]}" = "$bin/vocaryx-driver" ] || fail "the unit starts ${exec_start[0]}"
"${user_env[@]}" "${exec_start[@]}" 2>"$work/driver.log" &
driver_pid=$!
for _ in $(seq 100); do
    "${user_env[@]}" "$bin/vocaryx-driver" status >/dev/null 2>&1 && break
    sleep 0.1
done
"${user_env[@]}" "$bin/vocaryx-driver" status >/dev/null 2>&1 || fail "the driver did not start: $(cat "$work/driver.log")"
take=$work/take.wav
"${user_env[@]}" timeout 60 "$bin/vocaryx" "$take" /Record /T:3 || fail "the job failed (status $?)"
"${user_env[@]}" "${exec_stop[@]}" >/dev/null
wait "$driver_pid" || fail "the driver ended with status $?: $(cat "$work/driver.log")"
driver_pid=
grep -q "now the preferred" "$work/driver.log" || fail "the driver's first start did not choose its devices: $(cat "$work/driver.log")"
[ -f "$home/.config/vocaryx/user.db" ] || fail "the user's database is not in ~/.config/vocaryx"
seconds=$(sox --i -D "$take")
rms=$(sox "$take" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
awk -v s="$seconds" -v r="$rms" 'BEGIN { exit !(s >= 2.5 && s <= 3.5 && r > 0.05) }' ||
    fail "the recording holds $seconds s at RMS $rms, not 3 s of the driver's tone"
"${user_env[@]}" "$bin/vocaryx-reg" query 'HKCU\Software\Zarvelle\Vocaryx\Log_' | grep -q '_D ' ||
    fail "no \"Job complete\" in the log"

echo "install-check: passed ($(basename "$deb"), $(du -k "$deb" | cut -f1) KiB)"
