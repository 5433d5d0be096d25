# Sourced by the tools' test scripts: check DESCRIPTION COMMAND... runs the
# command and, when it fails, prints the description and sets fail=1.
fail=0

check() {
    local what=$1
    shift
    if ! "$@"; then
        echo "FAIL: $what"
        fail=1
    fi
}
