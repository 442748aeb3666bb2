#!/usr/bin/env bash
# Runs a GL test program on its own virtual X screen (1920x1080x24) with
# Mesa's software rasteriser, llvmpipe; under LeakSanitizer the memory the
# X libraries and the driver keep for the process is not counted. llvmpipe
# draws on the calling thread: LeakSanitizer's exit check then has no
# driver threads to stop, which it sometimes failed at. -a finds a free
# display; starting the search at a random number keeps parallel tests from
# racing for one.
set -euo pipefail
export LIBGL_ALWAYS_SOFTWARE=1
export GALLIUM_DRIVER=llvmpipe
export LP_NUM_THREADS=0
# Mesa's shader cache writes on a thread of its own that can still be alive
# when LeakSanitizer checks at exit, and its tracer then fails; the tests also
# should not depend on what an earlier run left in the user's cache.
export MESA_SHADER_CACHE_DISABLE=true
export SDL_VIDEODRIVER=x11
export LSAN_OPTIONS="suppressions=$(dirname "$0")/gl_driver.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
exec xvfb-run -a -n $((100 + RANDOM % 20000)) -s "-screen 0 1920x1080x24 -nolisten tcp" "$@"
