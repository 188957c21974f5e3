#!/usr/bin/env bash
# Settings files as text editors leave them: with a UTF-8 byte-order mark, with CR LF line ends,
# with blank lines at the end, and saved as UTF-16 (little- and big-endian, each with its mark).
# Each, as the automatic settings file at start and through "Open" in the platform's dialog, sets
# the input rate to "23.976 ND" as the same file in plain form does: the window's input box shows
# what it shows for the plain file, and the file written at exit is the plain file, with the name
# of the absent output and input exactly as they read, without a carriage return, a NUL or an
# empty record. Runs under a virtual display. Arguments: the application binary, a folder for the
# screenshots.
set -euo pipefail

app="$1"
out="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"

mkdir -p "$out"
rm -rf "$out"/*.png "$out/app.log" "$out/home"

folder="$out/home/Documents/ZEM/Quillbank"
settings="$folder/autosave.zems"
plain=$'3\n1\n0\n0\nStage MIDI Out\nStage Keys\n1\n0\n3\n'
input_box="95x24+135+120"

# The plain file in each editor's form, written to $2.
write_as()
{
    case "$1" in
        plain) printf '%s' "$plain" > "$2" ;;
        utf8-mark) { printf '\xEF\xBB\xBF'; printf '%s' "$plain"; } > "$2" ;;
        crlf) printf '%s' "$plain" | sed 's/$/\r/' > "$2" ;;
        blank-lines) printf '%s\n\n\n' "$plain" > "$2" ;;
        utf16le) { printf '\xFF\xFE'; printf '%s' "$plain" | sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16LE; } > "$2" ;;
        utf16be) { printf '\xFE\xFF'; printf '%s' "$plain" | iconv -f UTF-8 -t UTF-16BE; } > "$2" ;;
    esac
}

# The window as the plain file shows it, and as a first start shows it.
mkdir -p "$folder"
write_as plain "$settings"
start_app "$app" "$out" keep-home
main="$window"
park_pointer
shot "$out/plain.png"
quit_through_close_button "the plain file"
settings_are "the plain file" "$plain"

start_app "$app" "$out"
main="$window"
park_pointer
shot "$out/first-start.png"
quit_through_close_button "a first start"
pictures_differ "$out/plain.png[$input_box]" "$out/first-start.png[$input_box]" \
    || fail "the input box shows the same for the plain file as for a first start"

shows_plain_rate()
{
    shot "$out/$1.png" 2> /dev/null && ! pictures_differ "$out/$1.png[$input_box]" "$out/plain.png[$input_box]" 5%
}

for form in utf8-mark crlf blank-lines utf16le utf16be; do
    # At start.
    rm -rf "$out/home"
    mkdir -p "$folder"
    write_as "$form" "$settings"
    start_app "$app" "$out" keep-home
    main="$window"
    park_pointer
    wait_for_effect 3 shows_plain_rate "$form-start" || fail "$form at start: the input box does not show the file's rate (see $form-start.png)"
    quit_through_close_button "$form at start"
    settings_are "$form at start" "$plain"

    # Through Open, from a first start.
    rm -rf "$out/home"
    start_app "$app" "$out"
    main="$window"
    write_as "$form" "$folder/$form.zems"
    open_dialog 270 212 "Open your configuration"
    xdotool windowactivate --sync "$dialog" 2> /dev/null || true
    xdotool type --delay 20 "$folder/$form.zems"
    answer_with_return "Open your configuration" || fail "$form: the Open dialog stayed up"
    park_pointer
    wait_for_effect 5 shows_plain_rate "$form-open" || fail "$form through Open: the input box does not show the file's rate (see $form-open.png)"
    quit_through_close_button "$form through Open"
    settings_are "$form through Open" "$plain"
    echo "$form: read as the plain file, at start and through Open"
done
echo "edited settings files: passed"
