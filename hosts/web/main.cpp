// zelvor2 in a browser: the game on the web host, and the key scripts of zelvor2-headless run on
// the virtual clock for the page (web_run_script).
#include <emscripten.h>
#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "flow/flow.h"
#include "hosts/common/access.h"
#include "hosts/common/controls.h"
#include "hosts/common/exit_codes.h"
#include "hosts/common/key_names.h"
#include "hosts/common/recorder.h"
#include "hosts/common/replay.h"
#include "hosts/common/screen_hash.h"
#include "hosts/common/script.h"
#include "hosts/common/sound/live.h"
#include "hosts/common/sound/observer.h"
#include "hosts/common/us_keyboard.h"
#include "hosts/runner/driver.h"
#include "hosts/runner/state.h"
#include "hosts/web/glue.h"
#include "hosts/web/online.h"
#include "hosts/web/page_computers.h"
#include "hosts/web/web_backend.h"

// The USB usage of a KeyboardEvent.code, 0 for a key the game's keyboard lacks: the page keeps
// the browser's own use of the keys the game has.
extern "C" EMSCRIPTEN_KEEPALIVE int web_usage_for_code(const char* code) {
    return zelvor::hostkeys::usageForCode(code);
}

namespace {

// A whole decimal number that fits T, nothing else, not empty.
template <typename T>
bool wholeNumber(std::string_view text, T& value) {
    const char* end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc{} && at == end;
}

// The tool's options for a script: --heap, --time-of-day and --max-time, as "--name value" or
// "--name=value". False with the tool's message when one is wrong.
bool readOptions(std::string_view args, zelvor::runner::HeadlessOptions& o, std::string& error) {
    std::vector<std::string> words;
    for (size_t at = 0; at < args.size();) {
        const size_t end = std::min(args.find('\n', at), args.size());
        if (end > at) words.emplace_back(args.substr(at, end - at));
        at = end + 1;
    }
    for (size_t i = 0; i < words.size(); ++i) {
        std::string name = words[i], value;
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else if (name == "--heap" || name == "--time-of-day" || name == "--max-time") {
            if (i + 1 == words.size()) {
                error = name + " needs a value";
                return false;
            }
            value = words[++i];
        }
        if (name == "--heap") {
            if (!wholeNumber(value, o.heapBytes)) {
                error = "--heap: not a number of bytes from 0 to 4294967295: '" + value + "'";
                return false;
            }
        } else if (name == "--time-of-day") {
            if (!zelvor::common::parseTimeOfDay(value, o.timeOfDay)) {
                error = "--time-of-day: not HH:MM:SS.CC: '" + value + "'";
                return false;
            }
        } else if (name == "--max-time") {
            if (!wholeNumber(value, o.maxTimeMs) || o.maxTimeMs > zelvor::common::kMaxScriptMs) {
                error = "--max-time: not a number of milliseconds from 0 to " +
                        std::to_string(zelvor::common::kMaxScriptMs) + ": " + value;
                return false;
            }
        } else {
            error = "the page takes --heap, --time-of-day and --max-time, not '" + words[i] + "'";
            return false;
        }
    }
    return true;
}

}  // namespace

// Runs a key script of length bytes (a NUL in it is the script's, as in a file) on the headless
// machine, in the current folder, with the pictures found in /game; args are the tool's options,
// one a line. The closing line and the messages go to web_script_output. Returns the exit code.
extern "C" EMSCRIPTEN_KEEPALIVE int web_run_script(const char* script, int length, const char* name,
                                                   const char* args) {
    zelvor::runner::HeadlessOptions o;
    o.scriptName = name;
    o.programDir = "/game";
    std::string error;
    if (!readOptions(args, o, error)) {
        // As the tool says a command line's fault.
        error = "zelvor2-headless: " + error + " (try 'zelvor2-headless --help')\n";
        web_script_output("", 0, error.data(), int(error.size()));
        return zelvor::kExitUsage;
    }
    std::istringstream in(std::string(script, size_t(length)));
    std::ostringstream out, err;
    const int code = zelvor::runner::runHeadless(o, in, out, err);
    const std::string closing = out.str(), messages = err.str();
    web_script_output(closing.data(), int(closing.size()), messages.data(), int(messages.size()));
    return code;
}

// The same with the run's sound written to wav (zelvor2-headless --wav): the page's tests hold
// it against the native tool's, sample for sample.
extern "C" EMSCRIPTEN_KEEPALIVE int web_run_script_wav(const char* script, const char* name,
                                                       const char* wav) {
    zelvor::runner::HeadlessOptions o;
    o.scriptName = name;
    o.programDir = "/game";
    o.wavPath = wav;
    std::istringstream in(script);
    std::ostringstream out, err;
    const int code = zelvor::runner::runHeadless(o, in, out, err);
    const std::string closing = out.str(), messages = err.str();
    web_script_output(closing.data(), int(closing.size()), messages.data(), int(messages.size()));
    return code;
}

// The bytes the program holds on its heap now: the page's check that a script run keeps none.
extern "C" EMSCRIPTEN_KEEPALIVE int web_heap_in_use() {
    return static_cast<int>(mallinfo().uordblks);
}

// What the page may ask of the running game: the screen it is on, and the whole state as
// zelvor2-headless writes it.
extern "C" EMSCRIPTEN_KEEPALIVE const char* web_live_screen(const zelvor::Game* game) {
    return zelvor::screenName(game->screen);
}
extern "C" EMSCRIPTEN_KEEPALIVE char* web_live_state(const zelvor::Game* game,
                                                     const zelvor::Machine* machine) {
    const std::string s = zelvor::runner::stateJson(*game, *machine).dump(2);
    char* out = static_cast<char*>(std::malloc(s.size() + 1));  // the page frees it
    if (out) std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

// The sound: on or off from the page's button; the page's audio callback asks for frames of
// 48 kHz stereo, mixed by the same code as the window's.
extern "C" EMSCRIPTEN_KEEPALIVE void web_sound_on(zelvor::common::sound::LiveSound* sound, int on) {
    sound->setOn(on != 0);
}
extern "C" EMSCRIPTEN_KEEPALIVE void web_sound_render(zelvor::common::sound::LiveSound* sound,
                                                      int16_t* out, int frames) {
    sound->render(out, frames);
}

namespace {

// The page's real clock (ns), for the sound's latency figures.
int64_t pageClockNs() {
    return int64_t(emscripten_get_now() * 1e6);
}

// What the page asks of the game it starts (page.js): its recording, its controls, and the
// choices made before the game (page.js's beforeGame), each a name and a value.
struct PageOptions {
    std::string recordInto;          // the folder of the page's recording of this game
    std::string controls;            // the controls file's text, in the page's settings
    std::string access;              // the accessibility settings, as --a11y lists them
    std::string replay;              // a recording to replay, opened on the page
    zelvor::web::PageOnline online;  // an online game, as the page's address asks
    std::string computers;           // the computer players chosen: "2:normal,3:easy"
};

PageOptions readPageOptions(int argc, char** argv) {
    PageOptions o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        if (name == "--record-into") o.recordInto = argv[i + 1];
        if (name == "--controls") o.controls = argv[i + 1];
        if (name == "--replay") o.replay = argv[i + 1];
        if (name == "--online") o.online.where = argv[i + 1];
        if (name == "--game") o.online.code = argv[i + 1];
        if (name == "--watch") o.online.watch = std::string_view(argv[i + 1]) == "yes";
        if (name == "--rollback") o.online.rollback = argv[i + 1];
        if (name == "--computer") o.computers = argv[i + 1];
        if (name == "--a11y") o.access = argv[i + 1];
    }
    return o;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The controls in the page's settings; each line not understood is said as the window says it,
// the file named as the page names it.
zelvor::common::Controls pageControls(const std::string& text, std::vector<std::string>& messages) {
    std::vector<std::string> found;
    zelvor::common::Controls c = zelvor::common::parseControls(text, found);
    for (const std::string& m : found) messages.push_back("zelvor2: controls.ini:" + m);
    return c;
}

// A recording opened on the page, as the window reads one; false with the window's message.
bool readReplay(const std::string& path, zelvor::common::Script& out) {
    std::ifstream in(path, std::ios::binary);
    try {
        out = zelvor::common::readScript(in, zelvor::common::allScreenNames());
        zelvor::common::checkReplayable(out);
    } catch (const zelvor::common::ScriptError& e) {
        const std::string said = "zelvor2: " + path.substr(path.rfind('/') + 1) + ":" +
                                 std::to_string(e.line) + ": " + e.message;
        std::fprintf(stderr, "%s\n", said.c_str());
        web_replay_refused(said.c_str());
        return false;
    }
    return true;
}

}  // namespace

// The page's settings checked as the game will read them: one message a line (none: all
// understood). The page frees the answer.
extern "C" EMSCRIPTEN_KEEPALIVE char* web_check_controls(const char* text, int length) {
    std::vector<std::string> messages;
    pageControls(std::string(text, size_t(length)), messages);
    std::string all;
    for (const std::string& m : messages) all += m + '\n';
    char* out = static_cast<char*>(std::malloc(all.size() + 1));
    if (out) std::memcpy(out, all.c_str(), all.size() + 1);
    return out;
}

// The players' keys under the page's settings, for its legend: "1: C B V Space · 2: ...". The
// page frees the answer.
extern "C" EMSCRIPTEN_KEEPALIVE char* web_controls_legend(const char* text, int length) {
    std::vector<std::string> messages;
    const zelvor::common::Controls c = pageControls(std::string(text, size_t(length)), messages);
    std::string legend;
    for (int p = 1; p <= zelvor::common::kPlayers; ++p) {
        if (p > 1) legend += " \u00b7 ";
        legend += std::to_string(p) + ":";
        for (int a = 0; a < zelvor::common::kActionCount; ++a)
            legend += " " + zelvor::hostkeys::keyPositionName(c.keys[p][a]);
    }
    char* out = static_cast<char*>(std::malloc(legend.size() + 1));
    if (out) std::memcpy(out, legend.c_str(), legend.size() + 1);
    return out;
}

// The players' key positions under the page's settings, for the page's touch buttons: sixteen
// usages, "L,R,C,S" for players 1 to 4 one after another. The page frees the answer.
extern "C" EMSCRIPTEN_KEEPALIVE char* web_controls_keys(const char* text, int length) {
    std::vector<std::string> messages;
    const zelvor::common::Controls c = pageControls(std::string(text, size_t(length)), messages);
    std::string keys;
    for (int p = 1; p <= zelvor::common::kPlayers; ++p)
        for (int a = 0; a < zelvor::common::kActionCount; ++a)
            keys += (keys.empty() ? "" : ",") + std::to_string(c.keys[p][a]);
    char* out = static_cast<char*>(std::malloc(keys.size() + 1));
    if (out) std::memcpy(out, keys.c_str(), keys.size() + 1);
    return out;
}

// The settings' text as the window writes its controls file: the default keys, with comments.
// The page frees the answer.
extern "C" EMSCRIPTEN_KEEPALIVE char* web_default_controls() {
    const std::string text = zelvor::common::formatControls(zelvor::common::defaultControls());
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out) std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// The page's settings changed while the game runs: the keys from now on.
extern "C" EMSCRIPTEN_KEEPALIVE void web_use_controls(zelvor::web::WebBackend* backend,
                                                      const char* text, int length) {
    std::vector<std::string> messages;
    backend->useControls(pageControls(std::string(text, size_t(length)), messages));
}

// The page's accessibility settings changed while the game runs (a list as --a11y takes it).
extern "C" EMSCRIPTEN_KEEPALIVE void web_use_access(zelvor::web::WebBackend* backend,
                                                    const char* text, int length) {
    zelvor::common::Access a;
    std::string error;
    if (zelvor::common::parseAccessList(std::string(text, size_t(length)), a, error))
        backend->useAccess(a);
    else
        std::fprintf(stderr, "zelvor2: accessibility: %s\n", error.c_str());
}

int main(int argc, char** argv) {
    using namespace zelvor;
    const PageOptions options = readPageOptions(argc, argv);
    auto game = std::make_unique<Game>();
    web::WebBackend backend(*game);
    if (!options.access.empty()) {
        common::Access a;
        std::string error;
        if (common::parseAccessList(options.access, a, error))
            backend.useAccess(a);
        else
            std::fprintf(stderr, "zelvor2: accessibility: %s\n", error.c_str());
    }
    common::Controls controls = common::defaultControls();
    if (!options.controls.empty()) {
        std::vector<std::string> found;
        controls = common::parseControls(readFile(options.controls), found);
        backend.useControls(controls);
        for (const std::string& m : found)
            std::fprintf(stderr, "zelvor2: controls.ini:%s\n", m.c_str());
        // Over the picture as the window says it.
        if (!found.empty())
            backend.messages().say(
                "controls.ini:" + found.front() +
                    (found.size() > 1 ? " (+" + std::to_string(found.size() - 1) + " more)" : ""),
                0);
    }
    // Online: every room's keys go through the session, which puts them all into the machine;
    // the game runs from the host's time of day.
    std::unique_ptr<net::OnlineSession> session;
    if (!options.online.where.empty() && options.replay.empty()) {
        int code = 0;
        session = web::openPageOnline(backend, options.online, code);
        if (!session) {
            web_ended(code, "");
            return code;
        }
        backend.path().useSession(*session, *game);
        backend.setStartTimeOfDay(session->timeOfDay());
        if (options.online.watch) backend.follow(*session);
    }
    // Every game but a replay is recorded as the window records it, into the program's files;
    // the page keeps the last few in the browser's storage.
    common::Recorder recorder(backend.path(),
                              [&backend](const std::string& said) { backend.tell(said); });
    if (!options.recordInto.empty() && options.replay.empty()) {
        recorder.startGameRecording(options.recordInto, backend.startTimeOfDay());
        web_recording(options.recordInto.c_str());
    }
    // A replay: its time of day, its keys at real speed, until a key takes over (Escape ends).
    common::Script replayed;
    std::string recordedHash;  // the screen it ended on, kept as the script goes to the replay
    std::unique_ptr<common::Replay> replay;
    common::HostMessages& say = backend.messages();
    if (!options.replay.empty()) {
        if (!readReplay(options.replay, replayed)) return kExitUsage;
        if (replayed.hasTimeOfDay) backend.setStartTimeOfDay(replayed.timeOfDay);
        recordedHash = replayed.screenHash;
        replay = std::make_unique<common::Replay>(backend.path(), std::move(replayed));
        replay->onEscape = [] { throw ProgramEnd{0, {}}; };
        say.hold(common::HostMessages::kBanner, "REPLAY: a key takes over");
        replay->onEnd = [&say](const Machine& m, bool takenOver) {
            say.hold(common::HostMessages::kBanner, "");
            say.say(takenOver ? "The game is yours" : "The replay is over: the game is yours",
                    m.now());
            web_replay_over(takenOver ? 1 : 0);
        };
    }
    backend.attachOwnRepeat();
    // Computer players: the page's choice, else the controls file's; one more source on the path.
    common::computer::ComputerSeats computers;
    web::seatPageComputers(backend, options.computers, controls, !options.replay.empty(),
                           session != nullptr, computers);
    // The sound hears the game after every step of machine time; off until the page says.
    common::sound::LiveSound sound(&pageClockNs);
    common::sound::ObservedBackend heard(backend, *game, sound);
    Machine machine(heard);
    web_started(game.get(), &machine, &backend);
    web_sound_ready(&sound);
    try {
        heard.advanceTo(machine, 0);  // a replay's keys before the program starts
        runGame(*game, machine);
    } catch (const ProgramEnd& end) {
        if (session) {
            session->leaveWaiting(machine.now());
            // What the room saw of the game, on the console as the window says it.
            std::fprintf(stderr, "zelvor2: %s\n", session->figures().c_str());
        }
        if (!end.message.empty()) std::fprintf(stderr, "%s\n", end.message.c_str());
        const std::string hash = screenHashHex(machine);
        recorder.finish(machine, end.code);
        // Ended by the recording itself: the screen must be the one it was recorded on.
        if (replay && replay->active() && !recordedHash.empty()) {
            const bool same = hash == recordedHash;
            say.hold(common::HostMessages::kBanner, "");
            say.say(
                same ? "The replay ended as recorded" : "The replay ended elsewhere than recorded",
                machine.now());
            web_replay_ended(same, hash.c_str(), recordedHash.c_str());
        }
        backend.finish(machine, end);
        return end.code;
    }
    return 0;
}
