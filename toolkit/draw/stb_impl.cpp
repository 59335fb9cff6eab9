// The one place where stb_image is compiled (stb_truetype is compiled in draw/font.cpp, which the
// command-line tools share). Only PNG is decoded, and only from memory: pictures come from the
// module's resources, never from files.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// Nobody reads the failure text, and without it nothing in stb_image needs thread-local storage:
// in the DLLs a thread-local costs winpthread TLS keys and a thread record, which a host that
// unloads the module would never get back.
#define STBI_NO_FAILURE_STRINGS
#define STBI_NO_THREAD_LOCALS

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
