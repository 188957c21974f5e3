#!/usr/bin/env bash
# Frame-rate changes while LTC plays, in the real program on JACK's dummy driver, with 24 fps LTC
# from 01:00:00:00 played into its input. With the input at "30 FPS" the LTC is not read; once
# "24 FPS" is chosen in the box, or a file with a 24 fps input is opened through the dialog, the
# status must read "[Running LTC]" within 5 s. A change of the output rate, to "30 FPS" and back,
# must never show another time than the LTC's: the hours and minutes shown stay "01:00" at every
# screenshot for 3 s after each change.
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

mkdir -p "$out"
rm -f "$out"/*.png "$out/app.log"

jackd_pid=""
play_pid=""
trap stop_test_processes EXIT

# Longer than the whole test, so that the time shown never leaves 01:00.
"$writer" "$out/ltc.wav" 24 01:00:00:00 50 48000 || fail "could not write the LTC file"
start_dummy_jack "quillbank-rate-changes" "$out/jackd.log"

# Input "30 FPS", output "24 FPS", no offset, "Enabled" off.
folder="$out/home/Documents/ZEM/Quillbank"
rm -rf "$out/home"
mkdir -p "$folder"
printf '2\n1\n0\n0\nNo Output\n' > "$folder/autosave.zems"
printf '1\n1\n0\n1\nNo Output\n' > "$folder/at-24.zems"
start_app "$app" "$out" keep-home
main="$window"

wait_until 5 input_port_present || fail "the application opened no JACK input: $(jack_lsp | tr '\n' ' ')"

JACK_PLAY_CONNECT_TO="ZEM Quillbank:in_%d" jack-play "$out/ltc.wav" > "$out/jack-play.log" 2>&1 &
play_pid=$!
wait_until 10 jack_play_connected || fail "jack-play is not connected: $(cat "$out/connections.txt")"

status="10 45 100 40"
hours_and_minutes="111 45 158 50"

# Whether the region of a new screenshot, kept as $1, is the same as in the screenshot $2.
region_same()
{
    local file="$1" reference="$2" x y w h
    read -r x y w h <<< "$3"
    shot "$file" 2> /dev/null || return 1
    ! pictures_differ "$file[${w}x$h+$x+$y]" "$reference[${w}x$h+$x+$y]" 5%
}

runs()
{
    ! region_same "$out/status-now.png" "$out/waiting.png" "$status" \
        && [ "$(bright_pixels "$out/status-now.png" 111 45 389 50)" -gt 5 ]
}

# "Enabled" on while the input is at 30 fps: waiting, and still waiting a while later.
park_pointer
shot "$out/off.png"
click_until "$main" 150 168 eval '! region_same "$out/enabled.png" "$out/off.png" "$status"' \
    || fail "the status did not change when Enabled was switched on"
park_pointer
sleep 0.5
shot "$out/waiting.png"
sleep 1.5
region_same "$out/still-waiting.png" "$out/waiting.png" "$status" || fail "24 fps LTC was read with the input at 30 FPS"

# "24 FPS", the first of the input box's four items.
choose_item "$main" 182 132 0 4
park_pointer
wait_for_effect 5 runs || fail "the status did not read running within 5 s of choosing 24 FPS"
echo "24 FPS chosen in the box: running"

# The hours and minutes, 01:00, as they are shown now; then the output rate changes twice.
shot "$out/running.png"
for change in "1 30" "0 24"; do
    read -r item rate <<< "$change"
    choose_item "$main" 430 132 "$item" 2
    deadline=$(($(date +%s) + 3))
    shots=0
    while [ "$(date +%s)" -lt "$deadline" ]; do
        shots=$((shots + 1))
        region_same "$out/after-$rate-$shots.png" "$out/running.png" "$hours_and_minutes" \
            || fail "after the output went to $rate FPS, screenshot $shots showed another time than 01:00"
        rm -f "$out/after-$rate-$shots.png"
    done
    wait_for_effect 5 runs || fail "the status did not read running after the output went to $rate FPS"
    echo "output to $rate FPS: 01:00 in $shots screenshots, running"
done

# Back to 30 fps, where this LTC is not read, then an Open of a file with a 24 fps input.
choose_item "$main" 182 132 1 4
park_pointer
wait_for_effect 5 eval 'region_same "$out/waiting-again.png" "$out/waiting.png" "$status"' \
    || fail "the status did not return to waiting with the input at 30 FPS"
sleep 1
region_same "$out/waiting-again.png" "$out/waiting.png" "$status" || fail "24 fps LTC was read with the input at 30 FPS"
open_dialog 270 212 "Open your configuration"
xdotool windowactivate --sync "$dialog" 2> /dev/null || true
xdotool type --delay 20 "$folder/at-24.zems"
answer_with_return "Open your configuration" || fail "the Open dialog stayed up"
park_pointer
wait_for_effect 5 runs || fail "the status did not read running within 5 s of opening a file with 24 FPS"
echo "a file with 24 FPS opened: running"

wmctrl -i -c "$main"
wait_for_exit 5
[ "$exit_code" = 0 ] || fail "the application ended with $exit_code"
app_pid=""
echo "frame rate changes: passed"
