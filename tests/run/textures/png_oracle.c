/*
 * Wraps libpng so that each call works on memory buffers and reports failure as a return value of
 * 0 with a message. Reads and writes go through callbacks that keep their position in a small
 * struct. Any libpng error lands in on_error, which saves the text and jumps back to the setjmp in
 * the running call, where everything allocated so far is released. On success the result buffer
 * passes to the caller, who frees it.
 */
#include "png_oracle.h"

#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
  uint8_t* data;
  size_t size;
  size_t capacity;
} Buffer;

typedef struct {
  const uint8_t* data;
  size_t size;
  size_t at;
} Input;

/* `text` is the caller's own buffer, so the message is still there after the jump has dropped
   libpng's frames. */
typedef struct {
  jmp_buf jump;
  char* text;
  size_t text_size;
} Failure;

/* libpng requires that an error handler does not return, hence the longjmp. snprintf cuts a long
   message to the buffer and ends it with a null. */
static void on_error(png_structp png, png_const_charp message) {
  Failure* failure = (Failure*)png_get_error_ptr(png);
  snprintf(failure->text, failure->text_size, "%s", message);
  longjmp(failure->jump, 1);
}

static void on_warning(png_structp png, png_const_charp message) {
  (void)png;
  (void)message;
}

static void write_bytes(png_structp png, png_bytep data, png_size_t length) {
  Buffer* out = (Buffer*)png_get_io_ptr(png);
  if (out->size + length > out->capacity) {
    /* Doubling keeps the number of copies low, and adding `length` makes the new size enough even
       for the first write, when the capacity is 0. */
    size_t capacity = out->capacity * 2 + length + 1024;
    uint8_t* grown = (uint8_t*)realloc(out->data, capacity);
    if (!grown) png_error(png, "out of memory");
    out->data = grown;
    out->capacity = capacity;
  }
  memcpy(out->data + out->size, data, length);
  out->size += length;
}

/* Given explicitly because libpng's default flush would treat the Buffer as a FILE. */
static void flush_bytes(png_structp png) { (void)png; }

static void read_bytes(png_structp png, png_bytep data, png_size_t length) {
  Input* in = (Input*)png_get_io_ptr(png);
  /* `at` stays at or below `size`, so the subtraction can't wrap, whereas `at + length` could. */
  if (length > in->size - in->at) png_error(png, "file cut short");
  memcpy(data, in->data + in->at, length);
  in->at += length;
}

int oracle_write_png(const uint8_t* rows, uint32_t width, uint32_t height, int bit_depth, int colour_type,
                     int interlace, int filters, uint8_t** file, size_t* file_size, char* error, size_t error_size) {
  Failure failure = {.text = error, .text_size = error_size};
  Buffer* volatile out = (Buffer*)calloc(1, sizeof(Buffer));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_error, on_warning);
  png_infop info = png_create_info_struct(png);
  png_bytep* volatile row_pointers = (png_bytep*)calloc(height ? height : 1, sizeof(png_bytep));
  if (setjmp(failure.jump)) {
    png_destroy_write_struct(&png, &info);
    free(out->data);
    free(out);
    free(row_pointers);
    return 0;
  }
  png_set_write_fn(png, out, write_bytes, flush_bytes);
  png_set_IHDR(png, info, width, height, bit_depth, colour_type, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[256];
    for (int i = 0; i < 256; ++i) palette[i].red = palette[i].green = palette[i].blue = (png_byte)i;
    png_set_PLTE(png, info, palette, 256);
  }
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
  png_write_info(png, info);
  size_t row_bytes = png_get_rowbytes(png, info);
  for (uint32_t y = 0; y < height; ++y) row_pointers[y] = (png_bytep)(rows + y * row_bytes);
  png_write_image(png, row_pointers);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  *file = out->data;
  *file_size = out->size;
  /* Frees only the struct; the bytes in out->data now belong to the caller. */
  free(out);
  free(row_pointers);
  return 1;
}

int oracle_read_rgba(const uint8_t* file, size_t file_size, uint32_t* width, uint32_t* height, uint8_t** pixels,
                     char* error, size_t error_size) {
  Failure failure = {.text = error, .text_size = error_size};
  Input in = {file, file_size, 0};
  /* Both pointers are set after setjmp, and without volatile their values would be indeterminate
     after the jump. Starting at NULL lets the cleanup free them at any stage. */
  uint8_t* volatile out = NULL;
  png_bytep* volatile row_pointers = NULL;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, on_error, on_warning);
  png_infop info = png_create_info_struct(png);
  if (setjmp(failure.jump)) {
    png_destroy_read_struct(&png, &info, NULL);
    free(out);
    free(row_pointers);
    return 0;
  }
  png_set_read_fn(png, &in, read_bytes);
  /* By default libpng only warns about a bad CRC in an ancillary chunk; this makes it an error
     too. */
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  uint32_t w = png_get_image_width(png, info);
  uint32_t h = png_get_image_height(png, info);
  /* The row pointers below step by four bytes a pixel, so any other row size would make libpng
     write outside its row. */
  if (png_get_rowbytes(png, info) != (size_t)w * 4) png_error(png, "not RGBA8 after the transforms");
  out = (uint8_t*)malloc((size_t)w * h * 4 + 1);
  row_pointers = (png_bytep*)calloc(h ? h : 1, sizeof(png_bytep));
  for (uint32_t y = 0; y < h; ++y) row_pointers[y] = out + (size_t)y * w * 4;
  png_read_image(png, row_pointers);
  /* Reads on through IEND, so the CRCs of the chunks behind the image are checked as well. */
  png_read_end(png, NULL);
  png_destroy_read_struct(&png, &info, NULL);
  free(row_pointers);
  *width = w;
  *height = h;
  *pixels = out;
  return 1;
}
