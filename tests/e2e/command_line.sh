#!/usr/bin/env bash
# Start-up from a shell: --help and --version answer without a display,
# anything else is refused with the usage, and a missing display gives one
# clear line and status 1 instead of the toolkit's abort.
source "$(dirname "$0")/lib.sh"

# expected status | environment | first line (extended regex) | arguments...
check() {
    local status=$1 env=$2 line=$3; shift 3
    local out rc=0
    # shellcheck disable=SC2086
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM $env "$QUORBIN" "$@" 2>&1 </dev/null) || rc=$?
    [ "$rc" -eq "$status" ] || fail "quorbin $* ($env): status $rc, expected $status; said: $out"
    local first=${out%%$'\n'*}
    [[ "$first" =~ $line ]] || fail "quorbin $* ($env): first line '$first' does not match '$line'"
    case "$out" in *"einstall"*) fail "quorbin $* ($env) printed the toolkit's text: $out" ;; esac
}

check 0 "" '^Usage: quorbin \[--help \| --version\]$' --help
check 0 "" '^quorbin [0-9]+\.[0-9]+' --version
check 2 "" "^quorbin: unknown argument '--bogus'$" --bogus
check 2 "" "^quorbin: unknown argument 'extra'$" --help extra
check 2 "" "^quorbin: unknown argument '-platform'$" -platform offscreen
check 1 "" '^quorbin: no display: neither DISPLAY nor WAYLAND_DISPLAY is set' 
check 1 "DISPLAY=:9999" "^quorbin: cannot connect to the display ':9999'"
check 1 "QT_QPA_PLATFORM=nosuchplatform" "^quorbin: cannot start the display platform 'nosuchplatform'"

# The help text itself goes to standard output, the refusal to standard error.
"$QUORBIN" --help 2>/dev/null | grep -q -- '--version' || fail "--help wrote nothing to standard output"
[ -z "$("$QUORBIN" --bogus 2>/dev/null)" ] || fail "a refused argument wrote to standard output"
echo PASS
