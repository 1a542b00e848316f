// The one definition of the image decoder. Only PNG is needed: the images are embedded
// PNG files, and no file is ever read from disk.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include "stb_image.h"
