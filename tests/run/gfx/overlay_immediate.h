#pragma once

// Test support: the plain overlay executor that the batched one must match
// pixel for pixel. Every command is its own glBegin/glEnd batch with its
// own blending and texturing switches, exactly as the list says to draw it;
// it shares the font and the triangulation with the real executor and
// nothing else: each text is drawn from a texture of its own, as texts were
// before they shared pages.

#include <cstdint>
#include <vector>

#include "gfx/gfx_overlay.h"

namespace zuk::run::test {

// draw_overlay_cmds, one command at a time in immediate mode.
void draw_overlay_cmds_immediate(const GlEntryPoints& gl, const std::vector<OverlayCmd>& cmds,
                                 uint32_t icon_texture);

}  // namespace zuk::run::test
