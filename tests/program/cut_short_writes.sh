#!/usr/bin/env bash
# A quit cut short by a hard kill while it writes leaves no pile of temporary files. The program
# is started and sent SIGTERM, which starts the shutdown that writes the settings files, then
# SIGKILL 0 to 5 ms later, many times over in one settings folder. Each start removes what the
# killed runs before it left, so at most the last run's leftovers are there at any time, and none
# after a start and a clean quit; the automatic settings file is whole every time. A temporary
# file named after a process that still runs (another instance writing) is left alone. Runs under
# a virtual display. Arguments: the application binary, a folder for the logs; QUILLBANK_KILLS
# sets the number of kills (100).
set -euo pipefail

app="$1"
out="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"

kills="${QUILLBANK_KILLS:-100}"
mkdir -p "$out"
rm -rf "$out"/*.png "$out/app.log" "$out/home"

folder="$out/home/Documents/ZEM/Quillbank"
settings="$folder/autosave.zems"
mkdir -p "$folder"
printf '3\n2\n-4\n1\nNo Output\n' > "$settings"

# The temporary file of a write under way in another instance: this shell is that instance.
running="$folder/.quillbank-$$-0.tmp"
printf 'being written\n' > "$running"

leftovers()
{
    find "$folder" -maxdepth 1 -name '.quillbank-*.tmp' ! -name "$(basename "$running")" | wc -l
}

most=0
report()
{
    echo "kills: $kills; most leftovers seen after a start: $most; now: $(leftovers)"
}
before_failing=report

for i in $(seq 1 "$kills"); do
    start_app "$app" "$out" keep-home
    # What the runs before left has gone once the window is up; this run has written nothing yet.
    count=$(leftovers)
    [ "$count" -le "$most" ] || most=$count
    [ "$count" = 0 ] || fail "run $i started with $count leftover temporary files: $(ls -A "$folder" | tr '\n' ' ')"
    kill -TERM "$app_pid"
    sleep "0.00$((RANDOM % 6))"
    kill -KILL "$app_pid" 2> /dev/null || true
    wait "$app_pid" 2> /dev/null || true
    app_pid=""
    settings_are "run $i, killed during its quit" $'3\n2\n-4\n1\nNo Output\n'
    [ -f "$running" ] || fail "run $i removed the temporary file of a process that still runs"
done

left_by_kills=$(leftovers)
start_app "$app" "$out" keep-home
main="$window"
quit_through_close_button "a start and a clean quit after the kills"
settings_are "a clean quit after the kills" $'3\n2\n-4\n1\nNo Output\n'
[ "$(leftovers)" = 0 ] || fail "after a start and a clean quit, $(leftovers) temporary files are left: $(ls -A "$folder" | tr '\n' ' ')"
[ -f "$running" ] || fail "a start removed the temporary file of a process that still runs"
report
echo "leftovers of the last kill: $left_by_kills, removed by the next start"
echo "cut short writes: passed"
