#!/usr/bin/env bash
# LTC cut in the middle of a frame and brought back in the middle of a frame at another time, as
# a playback stopped and started elsewhere or a cable pulled and put back gives it, in the real
# program on JACK's dummy driver (24 fps in and out, "Enabled" on). The LTC alternates between
# 01:58:30 and 03:17:40: each stretch starts at frame 0 of that second, entered at some bit, and
# is cut at bit 10 of frame 12, followed by a silence; the first starts mid-frame right after the
# program's start. The window, read in screenshots at a steady rate, must never show another
# time than those two (hours, minutes and seconds), and must show both.
# Arguments: the application binary, a folder for the screenshots. QUILLBANK_WRITE_LTC_WAV names
# the program that writes the LTC files. Runs under a virtual display.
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

first="01:58:30"
second="03:17:40"

# A stretch of LTC from frame 0 of the second $1, entered at bit $2 and cut at bit 10 of frame 12.
stretch()
{
    echo "$1:00/$2/$((12 * 80 + 10 - $2))"
}

# Whole frames of each time, for the pictures of what the window shows for it.
"$writer" "$out/first.wav" 24 "$first:02" 0.4 48000 || fail "could not write the LTC file"
"$writer" "$out/second.wav" 24 "$second:02" 0.4 48000 || fail "could not write the LTC file"
"$writer" --pieces "$out/cut.wav" 24 48000 silence/0.3 \
    "$(stretch "$second" 24)" silence/0.5 "$(stretch "$first" 40)" silence/0.5 \
    "$(stretch "$second" 52)" silence/0.5 "$(stretch "$first" 60)" silence/1 \
    "$(stretch "$second" 40)" silence/0.5 "$(stretch "$first" 70)" silence/0.5 \
    "$(stretch "$second" 5)" silence/0.5 || fail "could not write the cut LTC file"

start_dummy_jack "quillbank-cut-ltc" "$out/jackd.log"

# Input "24 FPS", output "24 FPS", no offset, "Enabled" on.
folder="$out/home/Documents/ZEM/Quillbank"
rm -rf "$out/home"
mkdir -p "$folder"
printf '1\n1\n0\n1\nNo Output\n' > "$folder/autosave.zems"
start_app "$app" "$out" keep-home
main="$window"
wait_until 5 input_port_present || fail "the application opened no JACK input: $(jack_lsp | tr '\n' ' ')"
park_pointer

status="10 45 100 40"
shown_time="111 45 253 50"

# Whether the region ($3, as "x y w h") of a new screenshot, kept as $1, is the same as in $2.
region_same()
{
    local file="$1" reference="$2" x y w h
    read -r x y w h <<< "$3"
    shot "$file" 2> /dev/null || return 1
    ! pictures_differ "$file[${w}x$h+$x+$y]" "$reference[${w}x$h+$x+$y]" 5%
}

play()
{
    JACK_PLAY_CONNECT_TO="ZEM Quillbank:in_%d" jack-play "$1" > "$out/jack-play.log" 2>&1 &
    play_pid=$!
    wait_until 10 jack_play_connected || fail "jack-play is not connected: $(cat "$out/connections.txt")"
}

played()
{
    wait "$play_pid" 2> /dev/null || true
    play_pid=""
}

shot "$out/waiting.png"
expect_bright_pixels "$out/waiting.png" 10 45 100 40 "status [Waiting for LTC]"
expect_no_bright_pixels "$out/waiting.png" $shown_time "the time before any LTC"

# The cut LTC first, while the decoder still holds what it held at the start, watched from
# before it starts until after it ends; the screenshots are judged once the times are known.
play "$out/cut.wav"
shots=0
while [ -n "$play_pid" ] && kill -0 "$play_pid" 2> /dev/null; do
    shots=$((shots + 1))
    shot "$out/cut-$shots.png"
done
play_pid=""

# What the window shows for each time: the time that stays once its LTC has stopped.
for name in first second; do
    play "$out/$name.wav"
    played
    wait_until 5 region_same "$out/$name.png" "$out/waiting.png" "$status" \
        || fail "the status did not return to waiting after the LTC of $name"
    expect_bright_pixels "$out/$name.png" $shown_time "the time of the $name LTC"
done
region_same "$out/check.png" "$out/first.png" "$shown_time" && fail "the two times look the same"

# Screenshots of another time stay in the folder; the others go.
firsts=0 seconds=0 blanks=0 others=""
for shot_number in $(seq 1 "$shots"); do
    file="$out/cut-$shot_number.png"
    if [ "$(bright_pixels "$file" $shown_time)" -eq 0 ]; then
        blanks=$((blanks + 1))
    elif ! pictures_differ "$file[253x50+111+45]" "$out/first.png[253x50+111+45]" 5%; then
        firsts=$((firsts + 1))
    elif ! pictures_differ "$file[253x50+111+45]" "$out/second.png[253x50+111+45]" 5%; then
        seconds=$((seconds + 1))
    else
        others="$others $shot_number"
        continue
    fi
    rm -f "$file"
done
echo "cut LTC: $shots screenshots: $blanks before any time, $firsts of $first, $seconds of $second"
[ -z "$others" ] || fail "screenshots$others of the cut LTC showed another time than $first or $second"
[ "$firsts" -gt 0 ] && [ "$seconds" -gt 0 ] || fail "the window did not show both times"

wmctrl -i -c "$main"
wait_for_exit 5
[ "$exit_code" = 0 ] || fail "the application ended with $exit_code"
app_pid=""
echo "cut ltc: passed"
