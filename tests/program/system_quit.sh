#!/usr/bin/env bash
# A session that the system ends saves what the user set, as a quit through the close button
# does: SIGTERM (what a shutdown sends), SIGHUP (a log-out, a closed terminal) and the loss of the
# display connection (the X server going away) each end the program within 5 s with status 0,
# after it has written the automatic settings file and the audio device set-up file. SIGINT,
# which the framework turns into a quit itself, is checked alongside. Runs under a virtual
# display with a window manager. Arguments: the application binary, a folder for the logs.
set -euo pipefail

app="$1"
out="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"

mkdir -p "$out"
rm -f "$out"/*.png "$out/app.log" "$out"/*.zems

# Started with the two signals at their default handling, whatever the test itself was started
# with (under nohup, SIGHUP would come ignored, and the program leaves an ignored signal alone).
launcher="$out/launch-with-default-signals"
printf '#!/bin/sh\nexec env --default-signal=TERM,HUP "%s"\n' "$app" > "$launcher"
chmod +x "$launcher"

# An audio set-up that the framework keeps as its explicit settings and writes back at exit in
# its own form (one line for the element, attributes in its order, CRLF line ends), so that a
# file in that form shows that the program wrote it at exit.
seed="$out/audioConfig-seed.zems"
printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '<DEVICESETUP deviceType="ALSA"' \
    '    audioInputDeviceName="" audioOutputDeviceName=""/>' > "$seed"

enable_toggle="132 156 105 24"

enabled_changed()
{
    local x y w h now="$out/$way-now.png"
    read -r x y w h <<< "$enable_toggle"
    import -window "$window" "$now" 2>/dev/null || return 1
    pictures_differ "$now[${w}x$h+$x+$y]" "$out/$way-start.png[${w}x$h+$x+$y]"
}

end_session()
{
    case "$1" in
        SIGTERM | SIGHUP | SIGINT) kill -s "$1" "$app_pid" ;;
        # As when the X server goes away: the server closes the program's connection.
        lost-display) xdotool windowkill "$window" ;;
    esac
}

# Each way in a subshell of its own, so that one that fails leaves the others to be tried; every
# check ends in fail, since errexit does not hold in a subshell that is tested.
run_way()
{
    way="$1"
    export HOME="$out/home"
    rm -rf "$HOME"
    local folder="$HOME/Documents/ZEM/Quillbank"
    mkdir -p "$folder" || fail "$way: could not make the settings folder"
    cp "$seed" "$folder/audioConfig.zems" || fail "$way: could not seed the audio set-up file"

    start_app "$launcher" "$out" keep-home
    park_pointer
    shot_until 2 "$window" "$out/$way-start.png" true || fail "$way: no screenshot of the main window"
    click_until "$window" 150 168 enabled_changed || fail "$way: Enabled did not change when clicked"
    cmp -s "$seed" "$folder/audioConfig.zems" || fail "$way: the audio set-up file was written before the end"

    end_session "$way" || fail "$way: could not end the session"
    wait_for_exit 5
    [ "$exit_code" = 0 ] || fail "$way: the application ended with $exit_code"

    [ -f "$folder/autosave.zems" ] || fail "$way: no automatic settings file was written"
    mapfile -t lines < "$folder/autosave.zems"
    [ "${lines[3]:-}" = 1 ] || fail "$way: line 4 (Enabled) of the automatic settings file is '${lines[3]:-}', not 1"
    grep -q $'^<DEVICESETUP deviceType="ALSA" .*\r$' "$folder/audioConfig.zems" \
        || fail "$way: the audio set-up file was not written at the end: $(od -c "$folder/audioConfig.zems" | head -n 3)"
    echo "$way: ended with 0, settings saved"
}

failed=()
for way in SIGTERM SIGHUP lost-display SIGINT; do
    (run_way "$way") || failed+=("$way")
done

[ ${#failed[@]} = 0 ] || { echo "FAILED: ${failed[*]}" >&2; exit 1; }
echo "system quit: passed"
