#pragma once

// The desktop OpenGL 2.1 and EXT_framebuffer_object entry points that the GL
// ES layer and the host's own drawing call, as one table of function
// pointers. make_gles loads it through SDL once the context is current; a
// test fills it with recording functions instead. Host drawing calls the
// table directly and never touches the layer's caches.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

// Every entry point of the table, one X(name) each.
#define ZUK_GL_ENTRY_POINTS(X)                                                                        \
  X(glGetError) X(glEnable) X(glIsEnabled) X(glDisable) X(glClientActiveTexture)                      \
  X(glEnableClientState) X(glDisableClientState) X(glGetBooleanv) X(glGetFloatv) X(glGetIntegerv)     \
  X(glGetTexEnviv) X(glGetTexEnvfv) X(glGetPointerv) X(glHint) X(glFinish) X(glFlush) X(glGetString)  \
  X(glAlphaFunc) X(glBlendFunc) X(glBlendEquation) X(glColorMask) X(glClipPlane) X(glCullFace)        \
  X(glDepthFunc) X(glDepthMask) X(glDepthRange) X(glFrontFace) X(glPolygonOffset)                     \
  X(glSampleCoverage) X(glShadeModel) X(glScissor) X(glViewport) X(glLineWidth) X(glStencilFunc)      \
  X(glStencilOp) X(glStencilMask) X(glLogicOp) X(glPointSize) X(glPointParameterf)                    \
  X(glPointParameterfv) X(glFogf) X(glFogi) X(glFogfv) X(glFogiv) X(glLightf) X(glLighti)             \
  X(glLightfv) X(glLightiv) X(glLightModelf) X(glLightModeli) X(glLightModelfv) X(glLightModeliv)     \
  X(glMaterialf) X(glMaterialfv) X(glIsBuffer) X(glGenBuffers) X(glDeleteBuffers) X(glBindBuffer)     \
  X(glBufferData) X(glBufferSubData) X(glGetBufferParameteriv) X(glMapBuffer) X(glUnmapBuffer)        \
  X(glColor4f) X(glColor4ub) X(glNormal3f) X(glColorPointer) X(glNormalPointer) X(glTexCoordPointer)  \
  X(glVertexPointer) X(glDrawArrays) X(glDrawElements) X(glClear) X(glClearColor) X(glClearDepth)     \
  X(glClearStencil) X(glPixelStorei) X(glReadPixels) X(glGenTextures) X(glDeleteTextures)             \
  X(glActiveTexture) X(glIsTexture) X(glBindTexture) X(glTexParameteri) X(glTexParameterf)            \
  X(glTexParameteriv) X(glTexParameterfv) X(glTexImage2D) X(glTexSubImage2D) X(glCopyTexImage2D)      \
  X(glCopyTexSubImage2D) X(glTexEnvf) X(glTexEnvi) X(glTexEnvfv) X(glTexEnviv) X(glMultiTexCoord4f)   \
  X(glMatrixMode) X(glLoadIdentity) X(glLoadMatrixf) X(glMultMatrixf) X(glPushMatrix) X(glPopMatrix)  \
  X(glOrtho) X(glFrustum) X(glRotatef) X(glScalef) X(glTranslatef) X(glGenFramebuffersEXT)            \
  X(glGenRenderbuffersEXT) X(glIsFramebufferEXT) X(glIsRenderbufferEXT) X(glBindFramebufferEXT)       \
  X(glBindRenderbufferEXT) X(glRenderbufferStorageEXT) X(glFramebufferRenderbufferEXT)                \
  X(glFramebufferTexture2DEXT) X(glGetFramebufferAttachmentParameterivEXT)                            \
  X(glGetRenderbufferParameterivEXT) X(glCheckFramebufferStatusEXT) X(glDeleteFramebuffersEXT)        \
  X(glDeleteRenderbuffersEXT) X(glGenerateMipmapEXT)                                                  \
  /* host drawing, texture read-back and the upload check */                                          \
  X(glGetTexImage) X(glGetTexLevelParameteriv) X(glBegin) X(glEnd) X(glTexCoord2f) X(glVertex2f)      \
  X(glVertex3f) X(glPushAttrib) X(glPopAttrib) X(glPushClientAttrib) X(glPopClientAttrib) X(glReadBuffer)

namespace zuk::run {

struct GlEntryPoints {
#define ZUK_GL_FIELD(name) decltype(&::name) name = nullptr;
  ZUK_GL_ENTRY_POINTS(ZUK_GL_FIELD)
#undef ZUK_GL_FIELD
};

// Fills every entry of the table with a function that stops the program
// with "gl function was not loaded" when called.
void fill_with_missing_functions(GlEntryPoints& table);

}  // namespace zuk::run
