#!/usr/bin/env bash
# What is set for MIDI devices survives a start without them. This machine has no MIDI devices,
# so the output "Stage MIDI Out" and the input "Stage Keys" that the automatic settings file names
# are absent: a start, a click on "Preferences" and a close write the file as it was. A choice of
# "No Output" in the box's list, where it is already shown, is the user's choice and is written;
# the input's record stays. An Open treats what is kept for an absent input as it treats a row: a
# file that names other absent inputs adds their records and leaves the kept one, and a file that
# names the kept input replaces its record; no name is ever written twice.
# Runs under a virtual display. Arguments: the application binary, a folder for the screenshots.
set -euo pipefail

app="$1"
out="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"

mkdir -p "$out"
rm -rf "$out"/*.png "$out/app.log" "$out/home"

folder="$out/home/Documents/ZEM/Quillbank"
settings="$folder/autosave.zems"
stage=$'1\n1\n0\n0\nStage MIDI Out\nStage Keys\n1\n1\n9\n'

mkdir -p "$folder"
printf '%s' "$stage" > "$settings"
start_app "$app" "$out" keep-home
main="$window"
click_until "$main" 180 212 app_window_shown Preferences || fail "clicking Preferences showed no preferences window"
wait_for_app_window Preferences 1
wmctrl -i -c "$found"
wait_for_effect 5 window_is_unmapped "$found" || fail "the preferences window did not close"
quit_through_close_button "a start without the devices"
settings_are "a start without the devices, with a Preferences click" "$stage"
echo "a start without the devices: the file written as it was read"

# "No Output" is the first of the two items of the box's list: "No Output" and "Refresh".
start_app "$app" "$out" keep-home
main="$window"
choose_item "$main" 410 169 0 2
quit_through_close_button "a choice of No Output"
settings_are "a choice of No Output" $'1\n1\n0\n0\nNo Output\nStage Keys\n1\n1\n9\n'
echo "No Output chosen in the list: written, the input's record kept"

# The file also chooses "30 FPS" as the input, so that the window shows when it has been read.
printf '2\n1\n0\n0\nTour Out\nTour Pads\n0\n1\n2\n' > "$folder/tour.zems"
start_app "$app" "$out" keep-home
main="$window"
park_pointer
shot "$out/before-open.png"
input_box_changed()
{
    shot "$out/after-open.png" 2> /dev/null && pictures_differ "$out/after-open.png[95x24+135+120]" "$out/before-open.png[95x24+135+120]"
}
open_dialog 270 212 "Open your configuration"
xdotool windowactivate --sync "$dialog" 2> /dev/null || true
xdotool type --delay 20 "$folder/tour.zems"
answer_with_return "Open your configuration" || fail "the Open dialog stayed up"
park_pointer
wait_for_effect 5 input_box_changed || fail "the input box did not change after the Open"
quit_through_close_button "an Open"
settings_are "an Open of a file naming other absent devices" \
    $'2\n1\n0\n0\nTour Out\nStage Keys\n1\n1\n9\nTour Pads\n0\n1\n2\n'
echo "an Open of a file naming other inputs: their records added, the kept one stays"

# A file that names the kept input, with the input rate back at "24 FPS".
printf '1\n1\n0\n0\nTour Out\nStage Keys\n0\n0\n4\n' > "$folder/stage.zems"
start_app "$app" "$out" keep-home
main="$window"
park_pointer
shot "$out/before-open.png"
open_dialog 270 212 "Open your configuration"
xdotool windowactivate --sync "$dialog" 2> /dev/null || true
xdotool type --delay 20 "$folder/stage.zems"
answer_with_return "Open your configuration" || fail "the Open dialog stayed up"
park_pointer
wait_for_effect 5 input_box_changed || fail "the input box did not change after the second Open"
quit_through_close_button "a second Open"
settings_are "an Open of a file naming the kept input" \
    $'1\n1\n0\n0\nTour Out\nStage Keys\n0\n0\n4\nTour Pads\n0\n1\n2\n'
echo "an Open of a file naming the kept input: its record replaced in place"
echo "kept MIDI settings: passed"
