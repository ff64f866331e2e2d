// A script's shots in the browser: handed to the page, which keeps them as PNG pictures.
#include "hosts/runner/snapshot.h"
#include "hosts/web/glue.h"

namespace zelvor::runner {

void writePng(const std::string& path, const uint8_t* rgb, int width, int height) {
    web_shot(path.c_str(), rgb, width, height);
}

}  // namespace zelvor::runner
