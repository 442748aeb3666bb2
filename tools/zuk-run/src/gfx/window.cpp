#include "gfx/window.h"

#include <SDL.h>
#include <fmt/format.h>

#include "common/fatal.h"

namespace zuk::run {

namespace {

void set_gl_attribute(SDL_GLattr attribute, const char* name, int value) {
  if (SDL_GL_SetAttribute(attribute, value) != 0) {
    fatal(fmt::format("couldn't set attribute {}: {}", name, SDL_GetError()));
  }
}

}  // namespace

Result<void*> create_gl_context(SDL_Window* window, bool desktop) {
  set_gl_attribute(SDL_GL_CONTEXT_MAJOR_VERSION, "SDL_GL_CONTEXT_MAJOR_VERSION", desktop ? 2 : 1);
  set_gl_attribute(SDL_GL_CONTEXT_MINOR_VERSION, "SDL_GL_CONTEXT_MINOR_VERSION", 1);
  set_gl_attribute(SDL_GL_CONTEXT_PROFILE_MASK, "SDL_GL_CONTEXT_PROFILE_MASK",
                   desktop ? SDL_GL_CONTEXT_PROFILE_COMPATIBILITY : SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (context == nullptr) return Error{SDL_GetError()};
  return static_cast<void*>(context);
}

}  // namespace zuk::run
