// zelvor2 in a browser: the game on the web host, and the key scripts of zelvor2-headless run on
// the virtual clock for the page (web_run_script).
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "flow/flow.h"
#include "hosts/common/runner/driver.h"
#include "hosts/common/runner/state.h"
#include "hosts/common/us_keyboard.h"
#include "hosts/web/glue.h"
#include "hosts/web/web_backend.h"

// The USB usage of a KeyboardEvent.code, 0 for a key the game's keyboard lacks: the page keeps
// the browser's own use of the keys the game has.
extern "C" EMSCRIPTEN_KEEPALIVE int web_usage_for_code(const char* code) {
    return zelvor::hostkeys::usageForCode(code);
}

// Runs a key script on the headless machine, in the current folder, with the pictures found in
// /game; the closing line and the messages go to web_script_output. Returns the exit code.
extern "C" EMSCRIPTEN_KEEPALIVE int web_run_script(const char* script, const char* name) {
    zelvor::headless::HeadlessOptions o;
    o.scriptName = name;
    o.programDir = "/game";
    std::istringstream in(script);
    std::ostringstream out, err;
    const int code = zelvor::headless::runHeadless(o, in, out, err);
    web_script_output(out.str().c_str(), err.str().c_str());
    return code;
}

// What the page may ask of the running game: the screen it is on, and the whole state as
// zelvor2-headless writes it.
extern "C" EMSCRIPTEN_KEEPALIVE const char* web_live_screen(const zelvor::Game* game) {
    return zelvor::screenName(game->screen);
}
extern "C" EMSCRIPTEN_KEEPALIVE char* web_live_state(const zelvor::Game* game,
                                                     const zelvor::Machine* machine) {
    const std::string s = zelvor::headless::stateJson(*game, *machine).dump(2);
    char* out = static_cast<char*>(std::malloc(s.size() + 1));  // the page frees it
    if (out) std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

int main() {
    using namespace zelvor;
    web::WebBackend backend;
    Machine machine(backend);
    auto game = std::make_unique<Game>();
    backend.path().watch(*game);
    web_started(game.get(), &machine);
    try {
        runGame(*game, machine);
    } catch (const ProgramEnd& end) {
        if (!end.message.empty()) std::fprintf(stderr, "%s\n", end.message.c_str());
        backend.finish(machine, end);
        return end.code;
    }
    return 0;
}
