// The self-extractor stub's finished DOS executable, embedded byte for byte.
//
// The add command writes these sfx_image_len bytes in front of the archive
// header of a self-extracting archive. The build guarantees that the image's
// MZ header declares exactly sfx_image_len bytes, that the image holds no
// plain copy of the archive signature, and that 129 <= sfx_image_len <= 19985.
#pragma once
#include <stdint.h>

extern const uint8_t sfx_image[];
extern const uint32_t sfx_image_len;
