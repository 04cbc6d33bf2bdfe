/* The stb_image and stb_vorbis decoders from the system's stb headers, compiled into the fuzz
 * targets with the same instrumentation as our code: the targets' calls then reach decoders the
 * fuzzer sees into (coverage) and AddressSanitizer checks, instead of the uninstrumented shared
 * library the player links. Same sources, same default configuration. */
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_vorbis.h>
