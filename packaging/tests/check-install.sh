#!/bin/sh
# Installs the built program with `cmake --install` into a throw-away DESTDIR and checks the tree:
# the file list, permissions, the desktop entry, the metainfo, the icons and the manual page.
#
#   check-install.sh CMAKE BUILD_DIR BINARY TESTS_DIR
set -eu
cmake=$1 build=$2 binary=$3 tests=$4
. "$tests/checks.sh"

[ -x "$binary" ] || fail "$binary has not been built: run cmake --build first"
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need file file
need man man-db

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=/usr
DESTDIR=$work/root "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install failed"; }
tree=$work/root$prefix

check_files "$tree" "$tests/install-files.txt"
check_modes "$tree"
cmp -s "$binary" "$tree/bin/velmorin" || fail "the installed program is not the one the build made"
check_desktop_integration "$work/root"
check_manual "$tree/share/man/man1/velmorin.1"
grep -q '^Copyright (c) [0-9]* The velmorin developers$' "$tree/share/doc/velmorin/LICENSE" ||
    fail "the installed licence does not name its copyright holder"
