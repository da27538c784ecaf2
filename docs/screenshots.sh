#!/usr/bin/env bash
# Takes the pictures of docs/: the main window, the month calendar and the event editor, at
# the toolkit's scale factors 1, 1.5 and 2.
#
#   docs/screenshots.sh
#   SCALES="1.5 2" docs/screenshots.sh       only the scaled pictures
#
# Builds the program (in build/ with `cmake --build` when that exists, else with ./dev build;
# VELMORIN_BUILD_DIR names another build tree), then runs it on a private Xvfb display with a
# temporary HOME that holds a small store of sample events, its clock fixed by libfaketime at
# 09:41 on the second Tuesday of the current month (UTC), and writes docs/main-window.png,
# docs/calendar.png and docs/editor.png. At another scale (QT_SCALE_FACTOR) the screen has that
# many times the pixels and the pictures go to docs/hidpi/, named after the scale
# (docs/hidpi/calendar-2x.png). Every wait is bounded; the X server, the program and the
# temporary files go on every way out.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${VELMORIN_BUILD_DIR:-build}
faketime_library=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
# The calendar sets no size of its own and opens at the toolkit's default for a new window;
# should that be tiny, it is asked for this size. CALENDAR_SIZE=WxH asks for a size regardless.
tiny_calendar=(400 300)
calendar_size=(700 520)
if [ -n "${CALENDAR_SIZE:-}" ]; then
    [[ $CALENDAR_SIZE =~ ^([0-9]+)x([0-9]+)$ ]] || { echo "screenshots: CALENDAR_SIZE is not WxH" >&2; exit 2; }
    calendar_size=("${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}")
    tiny_calendar=(100000 100000)
fi
wait_seconds=20
scales=${SCALES:-1 1.5 2}

die() {
    echo "screenshots: $*" >&2
    exit 1
}

# ---- build --------------------------------------------------------------------------------
if [ -d "$build_dir" ]; then
    cmake --build "$build_dir" --target velmorin
elif [ -n "${VELMORIN_BUILD_DIR:-}" ]; then
    die "no build tree at $build_dir"
else
    ./dev build
fi
program=$(realpath "$build_dir/velmorin")
[ -x "$program" ] || die "$program was not built"

for tool in Xvfb xdotool import cc; do
    command -v "$tool" >/dev/null || die "$tool is missing (run ./dev build once to install it)"
done
[ -e "$faketime_library" ] || die "$faketime_library is missing (Debian package faketime)"

# ---- cleanup ------------------------------------------------------------------------------
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmorin-shots.XXXXXX")
xvfb_pid=
program_pid=

stop() { # pid: terminate, then kill after two seconds
    local pid=$1
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    for _ in $(seq 20); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanup() {
    stop "$program_pid"
    stop "$xvfb_pid"
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# ---- the moment and the sample store ------------------------------------------------------
export TZ=UTC LANG=C.UTF-8 LC_ALL=C.UTF-8
year=$(date +%Y)
month=$(date +%-m)
first_weekday=$(date -d "$year-$month-01" +%w) # 0 = Sunday
tuesday=$((1 + (2 - first_weekday + 7) % 7 + 7)) # the second Tuesday
days_in_month=$(date -d "$year-$month-01 +1 month -1 day" +%-d)
moment=$(printf '%04d-%02d-%02d 09:41:00' "$year" "$month" "$tuesday")

mkdir -p "$tmp/home/.velmorin" "$tmp/work" "$tmp/run"
chmod 700 "$tmp/run"
cc -std=c99 -O -Wall -Wextra -o "$tmp/samplestore" docs/screenshots-store.c -lgdbm
"$tmp/samplestore" "$tmp/home/.velmorin/Event.gdbm" "$year" "$month" "$tuesday"

# ---- one scale --------------------------------------------------------------------------
# A length of the unscaled screen in pixels at the current scale, rounded.
scaled() {
    awk -v n="$1" -v scale="$scale" 'BEGIN { printf "%d", n * scale + 0.5 }'
}

# Where the picture of a window goes at the current scale.
picture() {
    if [ "$scale" = 1 ]; then
        echo "docs/$1.png"
    else
        mkdir -p docs/hidpi
        echo "docs/hidpi/$1-${scale}x.png"
    fi
}

# ---- helpers over the display -------------------------------------------------------------
# Waits for a mapped window of the program that is not one of the windows given after the
# name pattern (empty: any name); prints its id.
new_window() {
    local pattern=$1 id known
    shift
    for _ in $(seq $((wait_seconds * 10))); do
        kill -0 "$program_pid" 2>/dev/null || die "the program ended: $(cat "$tmp/velmorin.log")"
        for id in $(xdotool search --all --onlyvisible --pid "$program_pid" ${pattern:+--name "$pattern"} 2>/dev/null); do
            for known in "$@"; do
                [ "$id" = "$known" ] && continue 2
            done
            echo "$id"
            return 0
        done
        sleep 0.1
    done
    die "no new window${pattern:+ named /$pattern/} within ${wait_seconds}s"
}

# Prints "width height" of a window once it has stopped changing, after Qt has painted it.
settled_size() {
    local last='' now=''
    for _ in $(seq 30); do
        now=$(xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
        [ -n "$now" ] && [ "$now" = "$last" ] && break
        last=$now
        sleep 0.2
    done
    [ -n "$now" ] || die "no geometry for window $1"
    sleep 0.5 # the repaint that follows the last resize
    echo "$now"
}

# Clicks button 1 at x y inside the window. The pointer first goes to the corner: a
# synchronous move to where it already is never returns.
click() {
    xdotool mousemove 0 0
    timeout 10 xdotool mousemove --sync --window "$1" "$2" "$3" click 1 || die "clicking in window $1 failed"
}

shot() { # window file
    import -window "$1" -strip -define png:compression-level=9 "png:$2" || die "no picture of window $1"
    echo "screenshots: wrote $2 ($(identify -format '%wx%h' "$2"), $(($(stat -c %s "$2") / 1024)) KB)"
}

# Runs an X server and the program at one scale and takes the three pictures.
take_pictures() {
    scale=$1
    # ---- X server -----------------------------------------------------------------------------
    # -displayfd: Xvfb picks a free display itself and writes its number once it takes clients.
    # Emptied first: the server's own redirection truncates it only once it runs, and the number
    # of the last round must not be taken for this one's.
    : >"$tmp/display"
    Xvfb -displayfd 3 -screen 0 "$(scaled 1024)x$(scaled 768)x24" -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq $((wait_seconds * 10))); do
        grep -q '^[0-9]' "$tmp/display" 2>/dev/null && break
        kill -0 "$xvfb_pid" 2>/dev/null || die "Xvfb ended: $(cat "$tmp/xvfb.log")"
        sleep 0.1
    done
    grep -q '^[0-9]' "$tmp/display" || die "Xvfb gave no display number within ${wait_seconds}s: $(cat "$tmp/xvfb.log")"
    DISPLAY=":$(head -n 1 "$tmp/display")"
    export DISPLAY

    # ---- the program --------------------------------------------------------------------------
    (
        cd "$tmp/work"
        exec env -i PATH="$PATH" HOME="$tmp/home" LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC \
            DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp/run" QT_SCALE_FACTOR="$scale" \
            LD_PRELOAD="$faketime_library" FAKETIME="@$moment" FAKETIME_DONT_FAKE_MONOTONIC=1 \
            "$program"
    ) >/dev/null 2>"$tmp/velmorin.log" &
    program_pid=$!

    main_window=$(new_window "")
    read -r main_w main_h < <(settled_size "$main_window")
    shot "$main_window" "$(picture main-window)"

    # The clock button takes the window's width but for "Exit" at its right.
    click "$main_window" $((main_w / 4)) $((main_h / 2))
    calendar=$(new_window "" "$main_window")
    read -r cal_w cal_h < <(settled_size "$calendar")
    if [ "$cal_w" -lt "$(scaled "${tiny_calendar[0]}")" ] || [ "$cal_h" -lt "$(scaled "${tiny_calendar[1]}")" ]; then
        echo "screenshots: the calendar opened at ${cal_w}x${cal_h}; asking for ${calendar_size[0]}x${calendar_size[1]} at scale $scale"
        xdotool windowsize "$calendar" "$(scaled "${calendar_size[0]}")" "$(scaled "${calendar_size[1]}")"
        read -r cal_w cal_h < <(settled_size "$calendar")
    fi
    shot "$calendar" "$(picture calendar)"

    # The Tuesday's cell. Title and day names take a twentieth of the height each, the bar at the
    # bottom about 30 pixels and 10 more; rows and columns share the rest, each taking what is left
    # divided by the number still to place.
    rows=$(((first_weekday + days_in_month + 6) / 7))
    cell=$((first_weekday + tuesday - 1))
    row=$((cell / 7))
    column=$((cell % 7))
    band=$((cal_h / 20))
    grid_h=$((cal_h - 2 * band - $(scaled 40)))
    y=0
    for ((r = 0; r < row; ++r)); do y=$((y + (grid_h - y) / (rows - r))); done
    x=0
    for ((c = 0; c < column; ++c)); do x=$((x + (cal_w - x) / (7 - c))); done
    click "$calendar" $((x + (cal_w - x) / (7 - column) / 2)) $((2 * band + y + (grid_h - y) / (rows - row) / 2))

    month_name=$(date -d "$year-$month-01" +%B)
    editor=$(new_window "^Tuesday $month_name, ${tuesday}th $year\$")
    read -r ed_w _ < <(settled_size "$editor")
    # The day's list is at the window's right, 10 pixels in from the top; its first row is the
    # earliest event (the morning swim), the second the dentist, whose notices the form then shows.
    click "$editor" $((ed_w - $(scaled 60))) "$(scaled 20)"
    xdotool key --window "$editor" Down
    sleep 0.5
    shot "$editor" "$(picture editor)"

    # "Exit", at the main window's right, ends the program; open windows are closed with it.
    # Without a window manager every window opens at the screen's corner, so the main window is
    # raised above the others first.
    xdotool windowraise "$main_window"
    sleep 0.3
    click "$main_window" $((main_w - $(scaled 12))) $((main_h / 2))
    for _ in $(seq $((wait_seconds * 10))); do
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$program_pid" 2>/dev/null; then
        echo "screenshots: the program did not end after Exit; stopping it" >&2
    else
        status=0
        wait "$program_pid" || status=$?
        program_pid=
        [ "$status" -eq 0 ] || echo "screenshots: the program ended with status $status: $(cat "$tmp/velmorin.log")" >&2
    fi
    stop "$program_pid"
    program_pid=
    stop "$xvfb_pid"
    xvfb_pid=
}

for scale in $scales; do
    [[ $scale =~ ^[0-9]+(\.[0-9]+)?$ ]] || die "a scale is a number: '$scale'"
    take_pictures "$scale"
done
