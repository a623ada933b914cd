#!/usr/bin/env bash
# The Debian package: built by CPack from this build, it holds the binary,
# the desktop entry, the icons, the metainfo and the man page; the desktop
# entry and the metainfo validate; it installs into a scratch root and is
# removed from it without leaving a file behind.
source "$(dirname "$0")/lib.sh"
BUILD=$(cd "$(dirname "$QUORBIN")/.." && pwd)
[ -f "$BUILD/CPackConfig.cmake" ] || fail "no CPack configuration in $BUILD"
for tool in cpack dpkg-deb desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done

cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1 ||
    { cat "$WORK/cpack.log" >&2; fail "cpack"; }
debs=("$WORK"/pkg/quorbin_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quorbin ] || fail "package name $(field Package)"
[[ "$(field Version)" =~ ^[0-9]+\.[0-9]+ ]] || fail "version $(field Version)"
[[ "$(field Depends)" == *libqt6widgets6* ]] || fail "Depends lacks the Qt widgets library: $(field Depends)"

root="$WORK/root"
dpkg-deb -x "$deb" "$root"
expected=(usr/bin/quorbin
          usr/share/applications/quorbin.desktop
          usr/share/icons/hicolor/scalable/apps/quorbin.svg
          usr/share/metainfo/org.quorbin.Quorbin.metainfo.xml
          usr/share/man/man1/quorbin.1.gz)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/quorbin.png")
done
for f in "${expected[@]}"; do
    [ -s "$root/$f" ] || fail "the package lacks $f"
done
# Nothing but those (and their folders).
extra=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$extra" ] || fail "the package holds more: $extra"

for size in 16 22 24 32 48 64 128 256; do
    got=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/quorbin.png")
    [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done
desktop-file-validate "$root/usr/share/applications/quorbin.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.quorbin.Quorbin.metainfo.xml" >"$WORK/as.log" 2>&1 ||
    { cat "$WORK/as.log" >&2; fail "metainfo"; }
grep -q '<launchable type="desktop-id">quorbin.desktop</launchable>' \
    "$root/usr/share/metainfo/org.quorbin.Quorbin.metainfo.xml" || fail "metainfo does not name the desktop entry"
zcat "$root/usr/share/man/man1/quorbin.1.gz" | grep -q '^\.TH QUORBIN 1' || fail "man page header"
[ "$("$root/usr/bin/quorbin" --version)" = "quorbin $(field Version)" ] || fail "the packaged binary's version"

# Install into an empty dpkg root and remove it again: nothing may remain.
target="$WORK/target"
mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates"
touch "$target/var/lib/dpkg/status"
dpkg --root="$target" --force-depends --force-script-chrootless -i "$deb" >"$WORK/dpkg.log" 2>&1 ||
    { cat "$WORK/dpkg.log" >&2; fail "dpkg -i"; }
[ -x "$target/usr/bin/quorbin" ] || fail "dpkg -i did not install the binary"
dpkg --root="$target" --force-script-chrootless --purge quorbin >>"$WORK/dpkg.log" 2>&1 ||
    { cat "$WORK/dpkg.log" >&2; fail "dpkg --purge"; }
left=$(find "$target" -mindepth 1 -not -path "$target/var" -not -path "$target/var/lib" -not -path "$target/var/lib/dpkg*")
[ -z "$left" ] || fail "left behind after removal: $left"
echo PASS
