#!/bin/sh
# Runs a program on a virtual X display; exits 77 (skipped) when Xvfb is not installed.
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v xauth >/dev/null 2>&1; then
    echo "SKIPPED: xvfb-run or xauth is not installed (Debian packages xvfb and xauth)"
    exit 77
fi
SDL_VIDEODRIVER=x11 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
