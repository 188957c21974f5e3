#!/usr/bin/env bash
# The windows' size and place when the window manager answers late, as on a busy machine: at
# every one of 20 starts, the main window must come up at its 500 x 250 centred on the screen, and
# the preferences window, opened once, at its 550 x 350 at (200, 200). The test runs on a display
# of its own, with its own openbox at the lowest priority beside two busy loops per core that
# starve it, so that the window manager of the other tests is left alone.
# Without the paint that follows the showing of the preferences window, that window came up at
# the top-left corner at 2 of 100 starts here (five runs of this test, two of which failed); with
# it, at none of 40. So a run catches that fault about two times in five; the main window's fault
# without its own mend, 6 to 13 starts of 20 wrong, every time.
# Arguments: the application binary, a folder for the screenshots.
set -euo pipefail

if [ -z "${QUILLBANK_SLOW_WM_DISPLAY:-}" ]; then
    export QUILLBANK_SLOW_WM_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash "$0" "$@"
fi

app="$1"
out="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"

starts=20
screen_w=1280
screen_h=800

mkdir -p "$out"
rm -f "$out"/*.png "$out/app.log"

spinners=()
wm_pid=""

stop_all()
{
    [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
    local pid
    for pid in "${spinners[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${spinners[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
}
trap stop_all EXIT
trap 'exit 1' INT TERM HUP

nice -n 19 openbox > "$out/openbox.log" 2>&1 &
wm_pid=$!
wait_until 10 wmctrl -m > /dev/null 2>&1 || fail "openbox did not take over the display within 10 s"

# A busy loop that also ends by itself once the test is gone, should the test be killed without
# a chance to end it.
spin()
{
    local i
    while kill -0 "$1" 2>/dev/null; do
        for ((i = 0; i < 100000; i++)); do :; done
    done
}

# What leaves the window at the framework's first size is the window manager answering later than
# the application: busy loops at normal priority slow the application and the X server about as
# much as the window manager, and then only a few starts in twenty went wrong here. At nice 10 the
# loops still starve openbox at nice 19, while the application and the X server take the time
# they need from them: about half the starts went wrong, and the starts take a third of the time.
for _ in $(seq 1 $((2 * $(nproc)))); do
    spin $$ &
    spinners+=($!)
done
renice -n 10 -p "${spinners[@]}" > /dev/null

# Starts the application with a fresh private home, as start_app does, with limits for a
# starved window manager: mapping can take seconds. Sets app_pid and window.
start_under_load()
{
    export HOME="$out/home"
    rm -rf "$HOME"
    mkdir -p "$HOME"
    "$app" >> "$out/app.log" 2>&1 &
    app_pid=$!
    window=""
    local deadline=$(($(date +%s) + 30))
    while [ -z "$window" ]; do
        window=$(find_app_window "ZEM Quillbank")
        [ -n "$window" ] && break
        kill -0 "$app_pid" 2>/dev/null || fail "start $1: the application ended at start: $(tail -n 20 "$out/app.log")"
        [ "$(date +%s)" -lt "$deadline" ] || fail "start $1: no window titled ZEM Quillbank appeared within 30 s"
        sleep 0.1
    done
}

is_framed()
{
    xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q =
}

# Whether the content is at ($2, $3) or the window manager put the frame's corner there. Openbox
# puts the frame's corner where a window asks to be; a window that already knows its frame's size
# when it asks for its place asks for the content's corner instead. Either is where the user sees
# the window. Sets placed_by to "content" or "frame".
placed_at()
{
    local win="$1" x="$2" y="$3"
    content_geometry "$win"
    frame_extents "$win"
    if [ "$content_x,$content_y" = "$x,$y" ]; then
        placed_by=content
    elif [ "$((content_x - frame_left)),$((content_y - frame_top))" = "$x,$y" ]; then
        placed_by=frame
    else
        placed_by=""
        return 1
    fi
}

# One line about the window for the record: the content's place and size, the frame and the size
# hints the application gave the window manager.
describe()
{
    local hints
    hints=$(xprop -id "$1" WM_NORMAL_HINTS 2>/dev/null | sed -n 's/^[[:space:]]*//; 2,$p' | tr '\n' ';')
    echo "content ${content_w}x$content_h at ($content_x, $content_y), frame $frame_left,$frame_right,$frame_top,$frame_bottom; hints: $hints"
}

main_x=$(((screen_w - 500) / 2))
main_y=$(((screen_h - 250) / 2))
good=0
bad=()
placed_content=0
placed_frame=0
prefs_checked=0
prefs_good=0
prefs_bad=()
started=$SECONDS
recorded_starts=0

# The counts so far and every wrong record, so that a failure never hides how the windows came up.
report()
{
    echo "[slow-wm] $good/$recorded_starts starts at 500x250 centred (content corner $placed_content, frame corner $placed_frame);" \
        "preferences $prefs_good/$prefs_checked at 550x350 (200,200), not checked at $((recorded_starts - prefs_checked));" \
        "$((SECONDS - started)) s"
    local line
    for line in "${bad[@]}" "${prefs_bad[@]}"; do
        echo "wrong: $line" >&2
    done
}

# From the first start on, every failure, the shared steps' too, reports first.
before_failing=report

for start in $(seq 1 "$starts"); do
    start_under_load "$start"
    main="$window"
    wait_until 20 is_framed "$main" || fail "start $start: openbox did not frame the main window within 20 s"
    # The place is taken once the window manager has had time to answer the window's requests.
    # This is no synchronisation: a window the framework has shrunk to its first size stays so.
    sleep 1.5

    main_right=1
    placed_at "$main" "$main_x" "$main_y" || main_right=""
    [ "${content_w}x$content_h" = 500x250 ] || main_right=""
    record="start $start: main $(describe "$main")"
    echo "$record"
    recorded_starts=$start
    if [ -n "$main_right" ]; then
        good=$((good + 1))
        if [ "$placed_by" = content ]; then
            placed_content=$((placed_content + 1))
        else
            placed_frame=$((placed_frame + 1))
        fi
        [ "$start" != 1 ] || shot_of "$main" "$out/main-window-start-1.png"
    else
        bad+=("$record")
        shot_of "$main" "$out/main-window-start-$start.png" || true
    fi

    # In a main window of the wrong size or place the click can miss the button: that start's
    # preferences window goes unchecked, and the wrong main window already fails the test.
    click_in "$main" 180 212
    if wait_for_effect 20 app_window_shown Preferences; then
        prefs_checked=$((prefs_checked + 1))
        wait_for_app_window Preferences 1
        prefs="$found"
        wait_until 20 is_framed "$prefs" || fail "start $start: openbox did not frame the preferences window within 20 s"
        sleep 1.5
        prefs_right=1
        placed_at "$prefs" 200 200 || prefs_right=""
        [ "${content_w}x$content_h" = 550x350 ] || prefs_right=""
        record="start $start: preferences $(describe "$prefs")"
        echo "$record"
        if [ -n "$prefs_right" ]; then
            prefs_good=$((prefs_good + 1))
        else
            prefs_bad+=("$record")
            shot_of "$prefs" "$out/preferences-start-$start.png" || true
        fi
    elif [ -n "$main_right" ]; then
        fail "start $start: clicking Preferences showed no preferences window within 20 s"
    else
        echo "start $start: preferences not checked: the main window is wrong and the click showed no preferences window"
    fi

    # Quit through the main window's close button; the preferences window may still be open.
    wmctrl -i -c "$main"
    wait_for_exit 30
    [ "$exit_code" = 0 ] || fail "start $start: the application ended with $exit_code"
    app_pid=""
done

if [ "${#bad[@]}" != 0 ] || [ "${#prefs_bad[@]}" != 0 ]; then
    fail "$((starts - good)) of $starts starts put the main window wrong, $((prefs_checked - prefs_good)) of $prefs_checked checked starts the preferences window"
fi
report
echo "slow window manager: passed"
