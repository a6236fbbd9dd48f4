# Steps the demo and the installed-program check share; sourced, not run.

# Starts Xvfb on a free display and exports DISPLAY; the caller's `pids` array gets its id.
start_xvfb() {
    local displayfile=$1
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
    pids+=($!)
    for _ in $(seq 100); do
        if [ -s "$displayfile" ]; then break; fi
        sleep 0.1
    done
    if [ ! -s "$displayfile" ]; then
        echo "Xvfb did not start" >&2
        return 1
    fi
    export DISPLAY=":$(head -n1 "$displayfile")"
}

# Waits up to two minutes until the program `pid` has asked the demo service (request log `log`)
# for the home page and drawn its first poster: a blue one at a known place of the 1288 x 810
# window at 50, 50. Returns 1 when it does not; 2 when the program ended first (its output, `out`,
# is printed).
wait_for_home_page() {
    local pid=$1 log=$2 out=$3 pixel
    for _ in $(seq 1200); do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "the program ended early:" >&2
            cat "$out" >&2
            return 2
        fi
        if grep -qx "18080 GET /" "$log" 2>/dev/null; then
            pixel=$(import -window root -crop 1x1+111+250 -depth 8 txt:- 2>/dev/null | tail -n1 |
                grep -o '#[0-9A-Fa-f]\{6\}' || true)
            if [ -n "$pixel" ] && [ $((16#${pixel:5:2})) -gt $((16#${pixel:1:2} + 60)) ]; then
                return 0
            fi
        fi
        sleep 0.1
    done
    return 1
}

# Opens the first show of the home page (a click on its card, as a person would) and waits up to
# a minute until its resolver page reports the demo video playing past two seconds, in the demo
# service's request log `log`. Returns 1 when it does not.
play_first_show() {
    local log=$1 position
    xdotool mousemove --sync 201 380 click 1
    for _ in $(seq 600); do
        position=$(grep -o '/report?page=player&[^ ]*' "$log" 2>/dev/null | tail -n1 |
            grep -o '&t=[0-9.]*' | cut -c4- || true)
        if [ -n "$position" ] && awk "BEGIN { exit !($position >= 2) }"; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}
