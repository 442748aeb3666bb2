#pragma once

// A recording GL: entry points that append a line per call to `gl_calls`,
// for the layer's choice of GL call and arguments where real GL would not
// show it.

#include <string>
#include <vector>

#include "gles/gles.h"

namespace zuk::run::test {

extern std::vector<std::string> gl_calls;
// What the recording glGetString(GL_EXTENSIONS) answers.
extern std::string recorded_extensions;

// A record without a context: every entry point stops, except the texture
// environment, light model, light, fog, material and integer query calls,
// which record.
Gles1OnGl2 recording_record();

}  // namespace zuk::run::test
