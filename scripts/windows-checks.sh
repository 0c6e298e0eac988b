# Sourced by the scripts that test the Windows programs under Wine: one counted check at a
# time, "ok NAME" or "FAILED NAME", and the list of those that failed for the summary.
# A script that has more to show of a failed check defines check_failure_details (what it
# prints after the FAILED line) and check_failure_context (text put after the name).
passed=0
failed=0
failed_names=()
# check NAME CONDITION...: one check, counted.
check() {
    local name=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "ok     $name"
    else
        failed=$((failed + 1))
        failed_names+=("$name")
        if declare -F check_failure_context >/dev/null; then
            echo "FAILED $name ($(check_failure_context))"
        else
            echo "FAILED $name"
        fi
        if declare -F check_failure_details >/dev/null; then check_failure_details; fi
    fi
    return 0
}

# The summary every such script ends with: the names of the failed checks and where to look,
# then "N passed, N failed"; succeeds only when none failed.
checks_summary() {
    local script=$1 where=$2
    if [[ $failed -gt 0 ]]; then
        echo "$script: failed under Wine: ${failed_names[*]}; $where"
    fi
    echo "$passed passed, $failed failed"
    [[ $failed -eq 0 ]]
}
