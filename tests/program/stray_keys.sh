#!/usr/bin/env bash
# No stray key changes a setting unseen. In the main window, a click on a bare spot, on a frame-rate
# box (choosing an item in its list) or on "Enabled" leaves no control with the keyboard focus:
# the arrow keys and the space bar that follow change nothing, and the automatic settings file
# written at exit holds what was chosen with the mouse. A click on a bare spot of the preferences
# window's "Audio Input" page followed by the arrow keys leaves its device boxes as they were. Tab
# still moves the focus to a control, which is then drawn with an outline, and the keys then act
# on it. Runs under a virtual display. Arguments: the application binary, a folder for the
# screenshots.
set -euo pipefail

app="$1"
out="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"

mkdir -p "$out"
rm -rf "$out"/*.png "$out/app.log" "$out/home"

settings="$out/home/Documents/ZEM/Quillbank/autosave.zems"

# Keys go to the window that has the input focus, as a user's would.
keys()
{
    xdotool windowactivate --sync "$main" 2> /dev/null || true
    sleep 0.2
    xdotool key --delay 150 "$@"
    sleep 0.5
}

# A first start: input and output "24 FPS", offset 1, "Enabled" off.
start_app "$app" "$out"
main="$window"
click_in "$main" 250 20
keys Down Down
choose_item "$main" 182 132 1 4
keys Up Up
choose_item "$main" 430 132 1 2
keys Up
click_in "$main" 150 168
keys space Up
park_pointer
shot "$out/after-clicks.png"
quit_through_close_button "clicks and stray keys"
settings_are "clicks on a bare spot, on the boxes' items and on Enabled, each followed by keys" \
    $'2\n2\n1\n1\nNo Output\n'
echo "clicks followed by stray keys: the file holds what was chosen with the mouse"

# The Audio Input page: the device boxes look the same after a click on a bare spot and keys.
start_app "$app" "$out" keep-home
main="$window"
click_until "$main" 180 212 app_window_shown Preferences || fail "clicking Preferences showed no preferences window"
wait_for_app_window Preferences 1
prefs="$found"
file="$out/prefs.png"
shot_until 5 "$prefs" "$file" current_tab_is 0 || fail "the preferences window shows no first tab"
mapfile -t tab_starts < <(tabs_of "$file" | awk '{print $1}')
mapfile -t tab_ends < <(tabs_of "$file" | awk '{print $2}')
click_until "$prefs" $(((tab_starts[1] + tab_ends[1]) / 2)) 15 shows_tab 1 || fail "the Audio Input tab did not come up"
park_pointer
sleep 0.5
shot_of "$prefs" "$out/audio-before.png"
xdotool windowactivate --sync "$prefs" 2> /dev/null || true
xdotool key --delay 150 Down Down Up
sleep 0.5
park_pointer
sleep 0.3
shot_of "$prefs" "$out/audio-after-tab-click.png"
! pictures_differ "$out/audio-before.png" "$out/audio-after-tab-click.png" 5% \
    || fail "keys after a click on the Audio Input tab changed the page (see audio-before.png, audio-after-tab-click.png)"
click_in "$prefs" 520 330
xdotool windowactivate --sync "$prefs" 2> /dev/null || true
xdotool key --delay 150 Down Down Up
sleep 0.5
park_pointer
sleep 0.3
shot_of "$prefs" "$out/audio-after.png"
! pictures_differ "$out/audio-before.png" "$out/audio-after.png" 5% \
    || fail "keys after a click on a bare spot of the Audio Input page changed the page (see audio-before.png, audio-after.png)"
echo "the Audio Input page: keys after a click on its tab or on a bare spot change nothing"

# Text is still typed where it is clicked: the offset's value, to the right of its slider.
click_until "$prefs" $(((tab_starts[2] + tab_ends[2]) / 2)) 15 shows_tab 2 || fail "the Offset tab did not come up"
click_in "$prefs" 420 95
sleep 0.5
xdotool key --delay 100 ctrl+a
xdotool type --delay 50 -- "-7"
xdotool key Return
sleep 0.3
wmctrl -i -c "$prefs"
wait_for_effect 5 window_is_unmapped "$prefs" || fail "the preferences window did not close"
quit_through_close_button "an offset typed on the Offset page"
settings_are "an offset typed on the Offset page" $'2\n2\n-7\n1\nNo Output\n'
echo "the Offset page: a value typed into the offset's box is taken"
start_app "$app" "$out" keep-home
main="$window"

# Tab moves the focus to the input box, which is outlined, and Down then acts on it.
click_in "$main" 250 20
park_pointer
sleep 0.3
shot "$out/before-tab.png"
keys Tab
park_pointer
outlined()
{
    shot "$out/after-tab.png" 2> /dev/null \
        && pictures_differ "$out/after-tab.png[105x34+130+115]" "$out/before-tab.png[105x34+130+115]"
}
wait_for_effect 5 outlined || fail "Tab drew no outline around the input box"
# The outline is light: around the box's edge, dark grey before, many more pixels are lit.
lit_before=$(bright_pixels "$out/before-tab.png" 130 115 105 34 50)
lit_after=$(bright_pixels "$out/after-tab.png" 130 115 105 34 50)
[ "$lit_after" -gt $((lit_before + 100)) ] \
    || fail "the outline around the focused input box is not plain to see: $lit_before lit pixels before Tab, $lit_after after"
keys Down
quit_through_close_button "Tab and Down"
settings_are "Tab, then Down" $'3\n2\n-7\n1\nNo Output\n'
echo "Tab: the input box outlined, and Down chose the next rate"
echo "stray keys: passed"
