#!/bin/sh
# Builds the Debian package with CPack into a throw-away directory, checks its control fields,
# unpacks it into a throw-away root, checks the files there, and runs lintian on it when it is
# installed (its errors fail the test, its warnings are printed).
#
#   check-deb.sh CPACK BUILD_DIR BINARY TESTS_DIR VERSION
set -eu
cpack=$1 build=$2 binary=$3 tests=$4 version=$5
. "$tests/checks.sh"

[ -x "$binary" ] || fail "$binary has not been built: run cmake --build first"
need dpkg-deb dpkg
need dpkg-shlibdeps dpkg-dev
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need file file
need man man-db

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$work/out/velmorin_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls -l "$work/out" >&2; fail "cpack made no $(basename "$deb")"; }
echo "ok: $(basename "$deb")"

field() {
    dpkg-deb --field "$deb" "$1"
}
[ "$(field Package)" = velmorin ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Section)" = x11 ] || fail "Section is '$(field Section)'"
[ "$(field Priority)" = optional ] || fail "Priority is '$(field Priority)'"
printf '%s\n' "$(field Maintainer)" | grep -q '^[^<]* <[^@>]*@[^>]*>$' || fail "Maintainer '$(field Maintainer)' has no address"
[ -n "$(field Description)" ] || fail "no Description"
# The dependencies come from dpkg-shlibdeps: the toolkit's libraries, GDBM and the C++ runtime.
depends=$(field Depends)
for lib in libqt6widgets6 libqt6gui6 libqt6network6 libqt6core6 libgdbm6 libical3 libstdc++6 libc6; do
    printf '%s\n' "$depends" | tr ',' '\n' | grep -q "^ *$lib\( \|$\)" || fail "Depends lacks $lib: $depends"
done
[ "$(field Recommends)" = qt6-wayland ] || fail "Recommends is '$(field Recommends)', not qt6-wayland"
echo "ok: control fields (Depends: $depends; Recommends: $(field Recommends))"

# The package installs files and nothing more: no script runs on install or removal (the window's
# module lies where the dynamic linker's cache does not look, so no ldconfig call is wanted).
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -tf - | sed 's|^\./||' | grep -E '^(pre|post)(inst|rm)$' || true)
[ -z "$scripts" ] || fail "the package has maintainer scripts: $scripts"

# Everything in the archive belongs to root.
owners=$(dpkg-deb --fsys-tarfile "$deb" | tar -tvf - | awk '{ print $2 }' | sort -u)
[ "$owners" = root/root ] || fail "archive members owned by: $owners"

dpkg-deb -x "$deb" "$work/root"
check_files "$work/root" "$tests/deb-files.txt"
check_modes "$work/root/usr"
file -b "$work/root/usr/bin/velmorin" | grep -q ', stripped' || fail "the packaged program is not stripped"
# The unpacked program finds its window's module where the package put it: it is still running
# when the time is up, where a missing module would end it at once.
mkdir -m 0700 "$work/home" "$work/runtime"
status=0
HOME=$work/home XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen timeout 3 "$work/root/usr/bin/velmorin" \
    >"$work/window.log" 2>&1 || status=$?
[ "$status" = 124 ] || { cat "$work/window.log" >&2; fail "the packaged program did not open its window (status $status)"; }
echo "ok: the packaged program opens its window"
check_desktop_integration "$work/root"
check_manual "$work/root/usr/share/man/man1/velmorin.1.gz"
gzip -dc "$work/root/usr/share/doc/velmorin/changelog.Debian.gz" | head -1 |
    grep -qF "velmorin ($version) " || fail "the changelog's first entry is not for $version"
# The metainfo lists its releases newest first; the newest must be the packaged version.
grep -m 1 '<release ' "$work/root/usr/share/metainfo/org.velmorin.Velmorin.metainfo.xml" |
    grep -qF "version=\"${version%-*}\"" || fail "the metainfo's newest release is not ${version%-*}"

if command -v lintian >/dev/null 2>&1; then
    lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
        { cat "$work/lintian.log" >&2; fail "lintian reports errors"; }
    cat "$work/lintian.log"
    echo "ok: lintian shows no errors"
else
    echo "lintian is not installed: package not linted"
fi
