# Steps that say one line each. What a step's programs print goes to a log file, and is shown only when it fails.
# The caller works in the repository's root.

step_log_folder=build/log

# step NAME DESCRIPTION COMMAND...: prints DESCRIPTION, runs COMMAND with its output in build/log/NAME.log, and on a
# failure shows that output, without the progress lines of a build, and returns the command's status.
step() {
    local log=$step_log_folder/$1.log status=0
    mkdir -p "$step_log_folder"
    echo "$2" >&2
    "${@:3}" >"$log" 2>&1 || status=$?
    if ((status != 0)); then
        grep -v '^\[[0-9]*/[0-9]*\] ' "$log" >&2 || true
        echo "Failed with status $status: $2 (the whole output is in $log)" >&2
    fi
    return "$status"
}
