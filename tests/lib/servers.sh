# The private servers of a run (an X server, a compositor, a scheduler, a root) and the one way a
# script that starts them ends: source this file, call on_exit_clean_up once, then
#   make_temp_dir TEMPLATE              a folder (mktemp -d TEMPLATE) in temp_dir, removed at the
#                                       end
#   start_server NAME LOG [SETPRIV_OPTION...] -- COMMAND [ARG...]
#                                       COMMAND in the background, dying with this script, its
#                                       output in LOG; its PID in server_pid
#   wait_for_server SECONDS WHAT CHECK [ARG...]
#                                       until CHECK succeeds for the last server started; fails
#                                       with its log when it ends first or the deadline passes
#   stop_server PID                     TERM, KILL after a grace period, wait
#   run_command [--input] [--grace SECONDS] COMMAND [ARG...]
#                                       COMMAND in the background, waited for, so that a signal
#                                       reaches the traps at once, and sent a TERM if this script
#                                       is killed; returns its status
#   end_with_parent "$0" "$@"           at the top of a script: a TERM when its parent ends
#   at_exit FUNCTION                    one more step of the cleanup
# The cleanup runs on EXIT, INT and TERM alike, undoing the steps last first (a command stops
# before the server it talks to, a folder made first goes last); a second signal cannot cut it
# short.
# Signals end the script with 130 (INT) or 143 (TERM). Messages start with $servers_name.
# shellcheck shell=bash disable=SC2317 # the cleanup runs from the EXIT trap

servers_name=${servers_name:-${0##*/}}
# How long a stopped server or command has to end before it is killed.
servers_grace=2

# The cleanup's steps, in the order they were taken: "stop GRACE PID", "remove DIR" or
# "call FUNCTION".
_servers_steps=()
_server_name=
_server_log=
server_pid=
temp_dir=

servers_fail() {
    echo "$servers_name: $*" >&2
    exit 1
}

# True while PID runs: a child that has ended is a zombie until it is waited for.
process_running() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [[ ${stat%% *} != Z ]]
}

# Microseconds; the decimal separator follows the locale.
_servers_now() {
    echo "${EPOCHREALTIME//[!0-9]/}"
}

_servers_stop() {
    local grace=$1 pid=$2 deadline
    if kill -TERM "$pid" 2>/dev/null; then
        deadline=$(($(_servers_now) + grace * 1000000))
        while process_running "$pid" && (($(_servers_now) < deadline)); do
            sleep 0.02
        done
        kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
}

_servers_forget() {
    local step kept=()
    for step in "${_servers_steps[@]}"; do
        [[ $step == "stop "*" $1" ]] || kept+=("$step")
    done
    _servers_steps=("${kept[@]}")
}

_servers_clean_up() {
    local status=$? i step
    trap '' INT TERM
    set +e
    for ((i = ${#_servers_steps[@]} - 1; i >= 0; i--)); do
        step=${_servers_steps[i]}
        case $step in
        "stop "*) step=${step#stop }; _servers_stop "${step%% *}" "${step#* }" ;;
        "remove "*) rm -rf --one-file-system "${step#remove }" ;;
        "call "*) "${step#call }" ;;
        esac
    done
    _servers_steps=()
    exit "$status"
}

# A signal's own trap already ignores the next one: a TERM right after an INT would otherwise
# end the cleanup before it began.
on_exit_clean_up() {
    trap _servers_clean_up EXIT
    trap "trap '' INT TERM; exit 130" INT
    trap "trap '' INT TERM; exit 143" TERM
}

at_exit() {
    _servers_steps+=("call $1")
}

make_temp_dir() {
    temp_dir=$(mktemp -d "$1") || servers_fail "cannot make a folder like $1"
    _servers_steps+=("remove $temp_dir")
}

# setpriv sets the parent-death signal after any change of user, which would clear it.
start_server() {
    local name=$1 log=$2 options=()
    shift 2
    while [[ $# -gt 0 && $1 != -- ]]; do
        options+=("$1")
        shift
    done
    [[ ${1:-} == -- && $# -gt 1 ]] || servers_fail "start_server $name: no -- COMMAND"
    shift
    command -v setpriv >/dev/null 2>&1 ||
        servers_fail "setpriv is not installed (Debian package util-linux); run script/bootstrap."
    setpriv "${options[@]}" --pdeathsig KILL "$@" </dev/null >"$log" 2>&1 &
    server_pid=$!
    _server_name=$name
    _server_log=$log
    _servers_steps+=("stop $servers_grace $server_pid")
}

wait_for_server() {
    local seconds=$1 what=$2 deadline
    shift 2
    deadline=$(($(_servers_now) + seconds * 1000000))
    until "$@"; do
        if ! process_running "$server_pid"; then
            echo "$servers_name: $_server_name did not start:" >&2
            cat "$_server_log" >&2
            exit 1
        fi
        if (($(_servers_now) >= deadline)); then
            echo "$servers_name: $_server_name $what within $seconds seconds:" >&2
            cat "$_server_log" >&2
            exit 1
        fi
        sleep 0.02
    done
}

stop_server() {
    _servers_forget "$1"
    _servers_stop "$servers_grace" "$1"
}

# A parent that ends on a signal (ctest on Ctrl+C or a timeout) may leave its children running.
# Run again under setpriv, keeping its PID, the script gets a TERM then, and its cleanup runs.
end_with_parent() {
    if [[ ${KORVEL_ENDS_WITH_PARENT:-} != "$$" ]]; then
        KORVEL_ENDS_WITH_PARENT=$$ exec setpriv --pdeathsig TERM -- "$@"
    fi
    unset KORVEL_ENDS_WITH_PARENT
}

run_command() {
    local input=0 grace=$servers_grace pid status=0
    while [[ $# -gt 0 ]]; do
        case $1 in
        --input) input=1; shift ;;
        --grace) grace=$2; shift 2 ;;
        *) break ;;
        esac
    done
    # Bash gives a command in the background no input unless it is asked to.
    if [[ $input -eq 1 ]]; then
        setpriv --pdeathsig TERM -- "$@" 0<&0 &
    else
        setpriv --pdeathsig TERM -- "$@" &
    fi
    pid=$!
    _servers_steps+=("stop $grace $pid")
    wait "$pid" || status=$?
    _servers_forget "$pid"
    return "$status"
}
