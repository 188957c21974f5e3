#!/usr/bin/env bash
# Settings files far too large to be a configuration, and one under a file server's lease. At
# start, an automatic settings file or an audio device set-up file of 64 GiB (sparse, so that it
# takes no room) is passed over as a file that cannot be read: the window comes up as it does
# without any file, and a close through the window's button ends the program with exit status 0.
# An automatic settings file that another process holds a write lease on, and gives up when asked,
# is read: the window shows what the file holds, and the exit writes it again. An Open of a sparse
# file of 1 TiB through the platform's dialog shows the message and changes nothing. Everything
# runs twice: as this user and, when that is root, as an ordinary user would (without the right to
# pass over file permissions).
# Runs under a virtual display. Arguments: the application binary, a folder for the screenshots.
# QUILLBANK_HOLD_LEASE names the program that holds the lease.
set -euo pipefail

app="$1"
out="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"

holder="${QUILLBANK_HOLD_LEASE:-}"
[ -x "$holder" ] || fail "QUILLBANK_HOLD_LEASE does not name the lease holder: '$holder'"

mkdir -p "$out"
rm -rf "$out"/*.png "$out/app.log" "$out/home"

holder_pid=""
stop_holder()
{
    [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null || true
    [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
}
trap stop_holder EXIT

folder="$out/home/Documents/ZEM/Quillbank"
settings="$folder/autosave.zems"
ordinary_user_launcher "$app" "$out/run-as-user"
launchers=("$app")
[ "$launcher" = "$app" ] || launchers+=("$launcher")

# Starts the program from the home as it stands and takes a screenshot of its window into $1.
start_and_shoot()
{
    start_app "$start" "$out" keep-home
    main="$window"
    park_pointer
    shot_until 2 "$main" "$1" true || fail "no screenshot of the window for $1"
}

holder_said()
{
    grep -qx "$1" "$out/holder.log"
}

defaults=$'1\n1\n1\n0\nNo Output\n'
chosen=$'2\n2\n7\n1\nNo Output\n'

for start in "${launchers[@]}"; do
    who=$([ "$start" = "$app" ] && echo "as $(id -un)" || echo "as an ordinary user")
    tag=$([ "$start" = "$app" ] && echo self || echo user)
    echo "large and leased files, $who:"

    # The window as the defaults of a first start show it, and as a file of 30 and 30 fps,
    # offset 7 and "Enabled" on shows it.
    rm -rf "$out/home"
    mkdir -p "$folder"
    start_and_shoot "$out/$tag-defaults.png"
    quit_through_close_button "a first start"
    printf '2\n2\n7\n1\nNo Output\n' > "$settings"
    start_and_shoot "$out/$tag-chosen.png"
    quit_through_close_button "a start from a file"

    for name in autosave.zems audioConfig.zems; do
        what="$name of 64 GiB"
        rm -rf "$out/home"
        mkdir -p "$folder"
        truncate -s 64G "$folder/$name"
        start_and_shoot "$out/$tag-large-$name.png"
        expect_same_region "$out/$tag-defaults.png" "$out/$tag-large-$name.png" 0 0 500 250 "$what, $who: the window"
        quit_through_close_button "$what, $who"
        settings_are "$what, $who" "$defaults"
        if [ "$name" = audioConfig.zems ]; then
            [ "$(stat -c %s "$folder/$name")" = $((64 << 30)) ] || fail "$what, $who: the exit changed the set-up file"
        fi
        echo "    $what: window as without a file, exit 0"
    done

    what="autosave.zems under a lease"
    rm -rf "$out/home"
    mkdir -p "$folder"
    printf '2\n2\n7\n1\nNo Output\n' > "$settings"
    "$holder" "$settings" > "$out/holder.log" 2>&1 &
    holder_pid=$!
    wait_until 5 holder_said held || fail "$what: the holder took no lease: $(cat "$out/holder.log")"
    start_and_shoot "$out/$tag-leased.png"
    wait_until 5 holder_said released || fail "$what, $who: the holder was not asked to let go: $(cat "$out/holder.log")"
    expect_same_region "$out/$tag-chosen.png" "$out/$tag-leased.png" 0 0 500 250 "$what, $who: the window"
    quit_through_close_button "$what, $who"
    wait "$holder_pid" || fail "$what: the holder ended with $?"
    holder_pid=""
    settings_are "$what, $who" "$chosen"
    echo "    $what: read once the holder let go, exit 0, written again"

    # An Open of a sparse file of 1 TiB, with the file's choices on screen.
    truncate -s 1T "$folder/huge.zems"
    start_and_shoot "$out/$tag-before-open.png"
    answer_and_expect_message 270 212 "Open your configuration" "$folder/huge.zems" "Could not open your configuration" \
        "$tag-open-huge"
    close_message_with_return
    park_pointer
    shot_until 2 "$main" "$out/$tag-after-open.png" true || fail "no screenshot of the window after opening 1 TiB"
    expect_same_region "$out/$tag-chosen.png" "$out/$tag-after-open.png" 0 0 500 250 "the window after opening 1 TiB, $who"
    quit_through_close_button "opening 1 TiB, $who"
    settings_are "opening 1 TiB, $who" "$chosen"
    echo "    Open of 1 TiB: the message, nothing changed, exit 0"
done
echo "large and leased files: passed"
