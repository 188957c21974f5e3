#!/usr/bin/env bash
# The frame-rate lists while the generator thread runs: twenty times back to back for each of
# the "Input Framerate" and "Output Framerate" boxes, one click opens the list and one click
# beside it closes it, and every close repaints the window within 2 s. Nothing else is sent to
# the application meanwhile (no pointer nudges): an input event left waiting in the framework's
# queue is the fault this looks for. The rounds run twice: with the generator waiting for LTC,
# then with LTC played through JACK's dummy driver and MTC running.
# Arguments: the application binary, a folder for the screenshots. QUILLBANK_WRITE_LTC_WAV names
# the program that writes the LTC file. Runs under a virtual display.
set -euo pipefail

app="$1"
out="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"
run_with_private_shm "$0" "$@"

writer="${QUILLBANK_WRITE_LTC_WAV:-}"
[ -x "$writer" ] || fail "QUILLBANK_WRITE_LTC_WAV does not name the LTC writer: '$writer'"

rounds=20

mkdir -p "$out"
rm -f "$out"/*.png "$out/app.log"

jackd_pid=""
play_pid=""

trap stop_test_processes EXIT

# Longer than both halves of the test together.
"$writer" "$out/ltc.wav" 24 01:00:00:00 180 48000 || fail "could not write the LTC file"

start_dummy_jack "quillbank-rate-lists" "$out/jackd.log"

# Input "24 FPS", output "24 FPS", no offset, "Enabled" on.
rm -rf "$out/home"
mkdir -p "$out/home/Documents/ZEM/Quillbank"
printf '1\n1\n0\n1\nNo Output\n' > "$out/home/Documents/ZEM/Quillbank/autosave.zems"
start_app "$app" "$out" keep-home
main="$window"
content_geometry "$main"
[ "$content_w" = 500 ] && [ "$content_h" = 250 ] || fail "the main window came up at ${content_w}x$content_h, not 500x250"

input_port_present()
{
    jack_lsp | grep -qx "ZEM Quillbank:in_1"
}
wait_until 5 input_port_present || fail "the application opened no JACK input: $(jack_lsp | tr '\n' ' ')"

# Polls the list's window for at most $1 seconds, without any input, until it is mapped; sets $list.
list_appears()
{
    local deadline=$(($(date +%s%N) / 1000000 + $1 * 1000))
    list=""
    until list=$(find_app_window menu) && [ -n "$list" ]; do
        [ "$(($(date +%s%N) / 1000000))" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# True when the region ($3, $4, $5, $6) of the main window is as in the reference screenshot $1
# again; the latest screenshot is written to $2.
region_restored()
{
    import -window "$main" "$2" 2>/dev/null || return 1
    local differing
    differing=$(compare -metric AE -fuzz 5% "$1[${5}x${6}+${3}+${4}]" "$2[${5}x${6}+${3}+${4}]" null: 2>&1 || true)
    [ "$differing" = 0 ]
}

# The status text as it reads now, compared with the one in $1.
status_differs_from()
{
    import -window "$main" "$out/status-now.png" 2>/dev/null || return 1
    pictures_differ "$1[100x40+10+45]" "$out/status-now.png[100x40+10+45]"
}

failures=0

# Runs the rounds for both boxes; $1 names the half in messages and file names.
open_and_close_lists()
{
    local half="$1" close_times=""

    # name, centre of the box, the spot beside its list where the closing click goes.
    for box in "input 182 132 182 105" "output 430 132 430 105"; do
        local name box_x box_y beside_x beside_y
        read -r name box_x box_y beside_x beside_y <<< "$box"
        xdotool mousemove --window "$main" "$beside_x" "$beside_y"

        for round in $(seq 1 "$rounds"); do
            click_in "$main" "$box_x" "$box_y"
            list_appears 5 || fail "$half, $name round $round: one click did not open the list"

            if [ "$round" = 1 ]; then
                content_geometry "$main"
                local main_x="$content_x" main_y="$content_y"
                content_geometry "$list"
                # The list's place in the main window, cut to the window.
                local left=$((content_x - main_x)) top=$((content_y - main_y))
                local right=$((left + content_w)) bottom=$((top + content_h))
                [ "$right" -le 500 ] || right=500
                [ "$bottom" -le 250 ] || bottom=250
                region="$left $top $((right - left)) $((bottom - top))"
                echo "$half: $name list at ($left, $top) in the main window, ${content_w}x$content_h"
                # The list is a window of its own over the main one: seen only on the screen.
                import -window root -crop "500x250+$main_x+$main_y" +repage "$out/$half-$name-list-open.png"
            fi

            # A person takes a moment before the next click; the list also takes no click as a
            # choice in its first quarter second.
            sleep 0.3
            [ -n "$(find_app_window menu)" ] || fail "$half, $name round $round: the list closed before the closing click"

            click_in "$main" "$beside_x" "$beside_y"
            local started deadline closed=no
            started=$(($(date +%s%N) / 1000000))
            deadline=$((started + 2000))
            while :; do
                # shellcheck disable=SC2086
                if window_is_unmapped "$list" && region_restored "$out/reference.png" "$out/after.png" $region; then
                    closed=yes
                    break
                fi
                [ "$(($(date +%s%N) / 1000000))" -lt "$deadline" ] || break
                sleep 0.05
            done

            if [ "$closed" = yes ]; then
                close_times="$close_times $(($(date +%s%N) / 1000000 - started))"
            else
                failures=$((failures + 1))
                cp "$out/after.png" "$out/$half-$name-round-$round-not-repainted.png" 2>/dev/null || true
                local state="the list was closed"
                window_is_unmapped "$list" || state="the list was still open"
                echo "$half, $name round $round: the window was not repainted within 2 s of the closing click ($state)"
                # Whether it comes later without input tells a slow repaint from a lost event.
                # shellcheck disable=SC2086
                if wait_until 3 eval 'window_is_unmapped "$list" && region_restored "$out/reference.png" "$out/after.png" $region'; then
                    echo "$half, $name round $round: repainted without more input after $(($(date +%s%N) / 1000000 - started)) ms"
                fi
                # Left to itself the list may never close; more input lets the framework see the click.
                for _ in $(seq 1 20); do
                    window_is_unmapped "$list" && break
                    nudge_pointer
                    sleep 0.25
                done
                window_is_unmapped "$list" || fail "$half, $name round $round: the list did not close even after more input"
            fi
        done
    done

    echo "$half: close to repaint (ms):$close_times"
}

shot_of "$main" "$out/reference.png"
cp "$out/reference.png" "$out/waiting.png"

no_list_shown()
{
    [ -z "$(find_app_window menu)" ]
}

# After a pause of some seconds without a repaint, the window manager can answer the first click
# on a list by reconfiguring the window, and the framework closes the list on that. So a first
# round that is not counted takes that answer where it does no harm: it may close by itself and
# it may take more input. From then on every round repaints the window well within that pause,
# and with LTC the running time repaints it 25 times a second.
click_in "$main" 182 132
wait_for_effect 5 app_window_shown menu || fail "the first click on the input box opened no list"
sleep 0.3
no_list_shown || click_in "$main" 182 105
wait_for_effect 5 no_list_shown || fail "the first list did not close"

open_and_close_lists waiting

JACK_PLAY_CONNECT_TO="ZEM Quillbank:in_%d" jack-play "$out/ltc.wav" > "$out/jack-play.log" 2>&1 &
play_pid=$!
wait_until 10 status_differs_from "$out/waiting.png" || fail "the status did not change when the LTC began"
expect_bright_pixels "$out/status-now.png" 111 45 389 50 "running time"

open_and_close_lists running
kill -0 "$play_pid" 2>/dev/null || fail "the LTC stopped before the rounds ended: $(cat "$out/jack-play.log")"

[ "$failures" = 0 ] || fail "$failures of $((4 * rounds)) closes did not repaint the window within 2 s"

wmctrl -i -c "$main"
wait_for_exit 5
[ "$exit_code" = 0 ] || fail "the application ended with $exit_code"
app_pid=""
echo "frame rate lists: passed"
