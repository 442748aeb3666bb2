#pragma once

// The SDL side of the game window.

#include "common/result.h"

struct SDL_Window;

namespace zuk::run {

// A new OpenGL context for the window: desktop OpenGL 2.1 in the
// compatibility profile when `desktop`, else OpenGL ES 1.1. A GL attribute
// SDL refuses stops the program; a context SDL cannot make comes back as
// SDL's error text.
Result<void*> create_gl_context(SDL_Window* window, bool desktop);

}  // namespace zuk::run
