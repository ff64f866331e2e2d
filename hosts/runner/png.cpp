// The PNG writer of the headless machine's shots (libpng).
#include <png.h>

#include "hosts/runner/snapshot.h"

namespace zelvor::runner {

void writePng(const std::string& path, const uint8_t* rgb, int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    // The first 0 asks for no conversion to 8 bits, the second for rows packed without padding,
    // width * 3 bytes each; RGB pixels need no colour map, hence the nullptr.
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb, 0, nullptr)) {
        std::string why = image.message[0] ? image.message : "write failed";
        png_image_free(&image);
        throw WriteError{"cannot write " + path + ": " + why};
    }
}

}  // namespace zelvor::runner
