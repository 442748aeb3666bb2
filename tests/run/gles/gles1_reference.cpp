// The reference for the GL ES layer's differential tests: Mesa's own
// OpenGL ES 1.1 (libGLESv1_CM through EGL on Mesa's surfaceless platform,
// llvmpipe as on the desktop side) draws the shared scenes.
//
//   gles1_reference OUTPUT_FOLDER SCALE SCENE...
//
// writes, per scene, OUTPUT_FOLDER/SCENE.rgba (the frame's RGBA bytes,
// bottom row first, FRAME x SCALE pixels square) and OUTPUT_FOLDER/SCENE.error
// (GL's error after the scene, in hexadecimal). SCALE draws the scene as
// the game would see it on a screen SCALE times larger: viewport, scissor,
// renderbuffer storage, point size and line width are multiplied.
//
// It is a program of its own rather than a second context in the test
// process: the test's desktop context and this one would share libglvnd's
// per-thread dispatch and Mesa's loader, and a separate process keeps the
// two implementations from seeing each other's state. Every scene gets a
// fresh context, so no state carries over from one to the next.

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "es1_scenes.h"

namespace {

using zuk::es1::FRAME;

// Mesa's ES 1.1 with the members the scenes call. Core entry points go
// straight to libGLESv1_CM; the OES ones are looked up through EGL.
struct MesaEs1 {
  int scale = 1;

#define ZUK_FORWARD(name) \
  template <class... A>   \
  auto name(A... a) {     \
    return ::name(a...);  \
  }
  ZUK_FORWARD(glActiveTexture) ZUK_FORWARD(glAlphaFuncx) ZUK_FORWARD(glBindBuffer) ZUK_FORWARD(glBindTexture)
  ZUK_FORWARD(glBlendFunc) ZUK_FORWARD(glBufferData) ZUK_FORWARD(glBufferSubData) ZUK_FORWARD(glClear)
  ZUK_FORWARD(glClearColor) ZUK_FORWARD(glClearColorx) ZUK_FORWARD(glClearDepthx) ZUK_FORWARD(glClearStencil)
  ZUK_FORWARD(glClientActiveTexture) ZUK_FORWARD(glClipPlanex) ZUK_FORWARD(glColor4f) ZUK_FORWARD(glColor4ub)
  ZUK_FORWARD(glColor4x) ZUK_FORWARD(glColorMask) ZUK_FORWARD(glColorPointer) ZUK_FORWARD(glCompressedTexImage2D)
  ZUK_FORWARD(glCopyTexImage2D) ZUK_FORWARD(glCopyTexSubImage2D) ZUK_FORWARD(glCullFace) ZUK_FORWARD(glDepthFunc)
  ZUK_FORWARD(glDepthRangex) ZUK_FORWARD(glDisable) ZUK_FORWARD(glDisableClientState) ZUK_FORWARD(glDrawArrays)
  ZUK_FORWARD(glDrawElements) ZUK_FORWARD(glEnable) ZUK_FORWARD(glEnableClientState) ZUK_FORWARD(glFogf)
  ZUK_FORWARD(glFogx) ZUK_FORWARD(glFogxv) ZUK_FORWARD(glFrontFace) ZUK_FORWARD(glFrustumx) ZUK_FORWARD(glGenBuffers)
  ZUK_FORWARD(glGenTextures) ZUK_FORWARD(glGetError) ZUK_FORWARD(glLightModelx) ZUK_FORWARD(glLightModelxv)
  ZUK_FORWARD(glLightf) ZUK_FORWARD(glLightfv) ZUK_FORWARD(glLightx) ZUK_FORWARD(glLightxv) ZUK_FORWARD(glLoadIdentity)
  ZUK_FORWARD(glLoadMatrixx) ZUK_FORWARD(glLogicOp) ZUK_FORWARD(glMaterialfv) ZUK_FORWARD(glMaterialx)
  ZUK_FORWARD(glMaterialxv) ZUK_FORWARD(glMatrixMode) ZUK_FORWARD(glMultMatrixx) ZUK_FORWARD(glNormalPointer)
  ZUK_FORWARD(glOrthox) ZUK_FORWARD(glPixelStorei) ZUK_FORWARD(glPolygonOffsetx) ZUK_FORWARD(glPopMatrix)
  ZUK_FORWARD(glPushMatrix) ZUK_FORWARD(glReadPixels) ZUK_FORWARD(glRotatex) ZUK_FORWARD(glScalef)
  ZUK_FORWARD(glScalex) ZUK_FORWARD(glShadeModel) ZUK_FORWARD(glStencilFunc) ZUK_FORWARD(glStencilMask)
  ZUK_FORWARD(glStencilOp) ZUK_FORWARD(glTexCoordPointer) ZUK_FORWARD(glTexEnvf) ZUK_FORWARD(glTexEnvfv)
  ZUK_FORWARD(glTexEnvi) ZUK_FORWARD(glTexEnvx) ZUK_FORWARD(glTexEnvxv) ZUK_FORWARD(glTexImage2D)
  ZUK_FORWARD(glTexParameteri) ZUK_FORWARD(glTexParameterx) ZUK_FORWARD(glTexSubImage2D) ZUK_FORWARD(glTranslatex)
  ZUK_FORWARD(glVertexPointer) ZUK_FORWARD(glFinish)
#undef ZUK_FORWARD

#define ZUK_EXTENSION(name)                   \
  decltype(&::name) p_##name = nullptr;       \
  template <class... A>                       \
  auto name(A... a) {                         \
    return p_##name(a...);                    \
  }
  ZUK_EXTENSION(glGenFramebuffersOES) ZUK_EXTENSION(glGenRenderbuffersOES) ZUK_EXTENSION(glBindFramebufferOES)
  ZUK_EXTENSION(glBindRenderbufferOES) ZUK_EXTENSION(glFramebufferRenderbufferOES)
  ZUK_EXTENSION(glFramebufferTexture2DOES) ZUK_EXTENSION(glCheckFramebufferStatusOES)
  ZUK_EXTENSION(glDeleteFramebuffersOES) ZUK_EXTENSION(glBlendEquationOES)
#undef ZUK_EXTENSION
  // Called only through the scaling member below.
  decltype(&::glRenderbufferStorageOES) p_glRenderbufferStorageOES = nullptr;

  // False when an entry point is missing; names it.
  bool load(std::string& missing) {
#define ZUK_LOAD(name)                                                             \
  p_##name = reinterpret_cast<decltype(p_##name)>(eglGetProcAddress(#name));       \
  if (p_##name == nullptr) {                                                       \
    missing = #name;                                                               \
    return false;                                                                  \
  }
    ZUK_LOAD(glGenFramebuffersOES) ZUK_LOAD(glGenRenderbuffersOES) ZUK_LOAD(glBindFramebufferOES)
    ZUK_LOAD(glBindRenderbufferOES) ZUK_LOAD(glFramebufferRenderbufferOES) ZUK_LOAD(glFramebufferTexture2DOES)
    ZUK_LOAD(glCheckFramebufferStatusOES) ZUK_LOAD(glDeleteFramebuffersOES) ZUK_LOAD(glBlendEquationOES)
    ZUK_LOAD(glRenderbufferStorageOES)
#undef ZUK_LOAD
    return true;
  }

  // What the game sets in its own pixels, drawn SCALE times larger.
  void glViewport(GLint x, GLint y, GLsizei w, GLsizei h) { ::glViewport(x * scale, y * scale, w * scale, h * scale); }
  void glScissor(GLint x, GLint y, GLsizei w, GLsizei h) { ::glScissor(x * scale, y * scale, w * scale, h * scale); }
  void glRenderbufferStorageOES(GLenum target, GLenum format, GLsizei w, GLsizei h) {
    p_glRenderbufferStorageOES(target, format, w * scale, h * scale);
  }
  void glPointSize(GLfloat size) { ::glPointSize(size * GLfloat(scale)); }
  void glPointSizex(GLfixed size) { ::glPointSizex(size * scale); }
  void glLineWidth(GLfloat width) { ::glLineWidth(width * GLfloat(scale)); }
  void glLineWidthx(GLfixed width) { ::glLineWidthx(width * scale); }
};

int fail(const std::string& text) {
  std::fprintf(stderr, "gles1_reference: %s\n", text.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return fail("usage: gles1_reference OUTPUT_FOLDER SCALE SCENE...");
  const std::string folder = argv[1];
  const int scale = std::atoi(argv[2]);
  if (scale < 1 || scale > 8) return fail(std::string("scale must be 1 to 8, not ") + argv[2]);
  // The same rasteriser as the desktop side, on this thread.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  setenv("LP_NUM_THREADS", "0", 1);

  const char* client_extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (client_extensions == nullptr || std::string_view(client_extensions).find("EGL_MESA_platform_surfaceless") ==
                                          std::string_view::npos) {
    return fail("EGL has no EGL_MESA_platform_surfaceless (is libegl-mesa0 installed?)");
  }
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_platform_display == nullptr) return fail("no eglGetPlatformDisplayEXT");
  EGLDisplay display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
    return fail("eglInitialize on the surfaceless platform failed");
  }
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail("eglBindAPI(EGL_OPENGL_ES_API) failed");
  const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                      EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (!eglChooseConfig(display, config_attributes, &config, 1, &configs) || configs == 0) {
    return fail("no EGL config renders OpenGL ES 1");
  }
  const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};

  int status = 0;
  for (int a = 3; a < argc; ++a) {
    const std::string_view name = argv[a];
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
    if (context == EGL_NO_CONTEXT) return fail("eglCreateContext for OpenGL ES 1.1 failed");
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
      return fail("eglMakeCurrent without a surface failed");
    }
    const std::string_view version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version.find("OpenGL ES-CM 1.1") == std::string_view::npos) {
      return fail("the context is not OpenGL ES-CM 1.1 but " + std::string(version));
    }
    MesaEs1 gl;
    gl.scale = scale;
    std::string missing;
    if (!gl.load(missing)) return fail("Mesa's OpenGL ES 1.1 lacks " + missing);

    bool found = false;
    for (const auto& scene : zuk::es1::scenes<MesaEs1>()) {
      if (scene.name != name) continue;
      found = true;
      auto memory = std::make_unique<zuk::es1::SceneMemory>();
      zuk::es1::fill_scene_memory(*memory);
      zuk::es1::make_frame(gl, *memory);
      scene.draw(gl, *memory);
      const GLenum error = gl.glGetError();
      gl.glBindFramebufferOES(GL_FRAMEBUFFER_OES, memory->frame[0]);
      const int size = FRAME * scale;
      std::vector<unsigned char> pixels(size_t(size) * size_t(size) * 4);
      gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
      gl.glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
      std::ofstream(folder + "/" + std::string(name) + ".rgba", std::ios::binary)
          .write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
      char text[16];
      std::snprintf(text, sizeof text, "%#x\n", error);
      std::ofstream(folder + "/" + std::string(name) + ".error") << text;
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    if (!found) status = fail("no scene named " + std::string(name));
  }
  // No eglTerminate: it unloads Mesa's driver, and LeakSanitizer could then
  // no longer tell the memory the driver keeps from this program's own.
  return status;
}
