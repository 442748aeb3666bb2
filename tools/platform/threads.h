#pragma once

// Host threads of the runtime.

#include "common/result.h"

namespace zuk::platform {

// Starts a thread that runs body(argument) and is never joined. The error is
// the system's text alone.
Status start_detached_thread(void (*body)(void* argument), void* argument);

}  // namespace zuk::platform
