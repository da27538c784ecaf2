# Checks shared by the install and package tests; sourced by them, not run on its own.
# Each check prints what it found and ends the test with status 1 at the first fault.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

need() {
    command -v "$1" >/dev/null 2>&1 || fail "$1 is not installed (Debian package $2; ./dev installs it)"
}

# check_files ROOT LIST: ROOT holds exactly the files and links named in LIST, nothing more.
# @VELMORIN_MODULE_DIR@ in LIST stands for the window module's directory, which the build names.
check_files() {
    [ -n "${VELMORIN_MODULE_DIR:-}" ] || fail "VELMORIN_MODULE_DIR is not set (ctest sets it)"
    sed "s|@VELMORIN_MODULE_DIR@|$VELMORIN_MODULE_DIR|" "$2" | LC_ALL=C sort >"$work/expected-files"
    (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) >"$work/actual-files" ||
        fail "cannot list $1"
    diff -u "$work/expected-files" "$work/actual-files" >&2 ||
        fail "the files below $1 differ from $2 (- expected, + found)"
    echo "ok: $(wc -l <"$work/actual-files") files as listed in $(basename "$2")"
}

# check_modes ROOT: programs are 0755, everything else 0644, directories 0755.
check_modes() {
    odd=$(cd "$1" && find . \( -type d ! -perm 0755 \) -o \( -type f -path './*bin/*' ! -perm 0755 \) \
        -o \( -type f ! -path './*bin/*' ! -perm 0644 \))
    [ -z "$odd" ] || fail "unexpected permissions below $1: $odd"
    echo "ok: permissions"
}

# check_desktop_integration ROOT: the tree below ROOT/usr/share, where the program was installed.
check_desktop_integration() {
    share=$1/usr/share
    desktop=$share/applications/org.velmorin.Velmorin.desktop
    metainfo=$share/metainfo/org.velmorin.Velmorin.metainfo.xml
    desktop-file-validate "$desktop" >&2 || fail "desktop-file-validate rejects $desktop"
    # desktop-file-validate reports hints with status 0; only its errors fail it, so look at its words too.
    [ -z "$(desktop-file-validate "$desktop")" ] || fail "desktop-file-validate complains about $desktop"
    grep -qx 'Exec=velmorin' "$desktop" || fail "the desktop entry does not start velmorin"
    grep -qx 'Icon=org.velmorin.Velmorin' "$desktop" || fail "the desktop entry does not name the icon"
    appstreamcli validate --no-net --no-color "$metainfo" >&2 || fail "appstreamcli rejects $metainfo"
    # The tree check also finds the desktop entry and icons the metainfo points to; it passes on an
    # empty tree, so its words are read as well.
    appstreamcli validate-tree --no-net --no-color "$1" >"$work/tree.log" 2>&1 ||
        { cat "$work/tree.log" >&2; fail "appstreamcli rejects the tree below $1"; }
    ! grep -q 'no-metadata-found' "$work/tree.log" || fail "appstreamcli finds no metadata below $1"
    echo "ok: desktop entry and metainfo validate"

    for size in 16 22 24 32 48 64 128 256; do
        png=$share/icons/hicolor/${size}x${size}/apps/org.velmorin.Velmorin.png
        file -b "$png" | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" ||
            fail "$png is not a ${size} x ${size} PNG with alpha: $(file -b "$png")"
    done
    grep -q '<svg' "$share/icons/hicolor/scalable/apps/org.velmorin.Velmorin.svg" || fail "the scalable icon is no SVG"
    echo "ok: icons"
}

# check_manual PAGE: the page formats without a warning and names its files and environment.
check_manual() {
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$1" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns about $1: $warnings"
    text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$1" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES; do
        printf '%s\n' "$text" | grep -qx "$section" || fail "the manual page has no $section section"
    done
    printf '%s\n' "$text" | grep -q 'HOME/.velmorin/Event.gdbm' || fail "the manual page does not name the event file"
    echo "ok: manual page"
}
