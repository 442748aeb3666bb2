#pragma once

// libpng as the tests' second opinion on PNG files: it writes fixtures in
// forms our writer never makes and checks every CRC of the files we write.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes rows of packed samples (each row exactly as wide as libpng's row
// bytes for the format) with the given filter mask (PNG_FILTER_NONE ...).
// A palette image gets a 256-entry grey palette. The file is malloc'ed.
// Returns 0 and fills `error` on failure.
int oracle_write_png(const uint8_t* rows, uint32_t width, uint32_t height, int bit_depth, int colour_type,
                     int interlace, int filters, uint8_t** file, size_t* file_size, char* error, size_t error_size);

// Reads any PNG into 8-bit RGBA, failing on any CRC error. The pixels are
// malloc'ed. Returns 0 and fills `error` on failure.
int oracle_read_rgba(const uint8_t* file, size_t file_size, uint32_t* width, uint32_t* height, uint8_t** pixels,
                     char* error, size_t error_size);

#ifdef __cplusplus
}
#endif
