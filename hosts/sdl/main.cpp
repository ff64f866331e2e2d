// zelvor2: the game in a desktop window.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "flow/flow.h"
#include "hosts/common/access.h"
#include "hosts/common/command_line.h"
#include "hosts/common/computer/computer_seats.h"
#include "hosts/common/controls.h"
#include "hosts/common/exit_codes.h"
#include "hosts/common/own_repeat.h"
#include "hosts/common/script.h"
#include "hosts/common/sound/observer.h"
#include "hosts/common/sound/settings.h"
#include "hosts/net/online.h"
#include "hosts/sdl/lobby.h"
#include "hosts/sdl/options.h"
#include "hosts/sdl/sdl_backend.h"
#include "hosts/sdl/sound.h"
#include "platform/machine.h"

namespace {

int run(int argc, char** argv) {
    using namespace zelvor;
    sdl::Options options = sdl::parseOptions(argc, argv);
    if (options.exitNow) return options.exitCode;
    // A controls file asked for by name must be there, unless --write-controls is to make it.
    std::error_code ec;
    if (!options.controlsFile.empty() && !options.writeControls &&
        !std::filesystem::exists(options.controlsFile, ec) && !ec) {  // else: said with why
        std::fprintf(stderr,
                     "zelvor2: --controls %s: no such file (add --write-controls to write one)\n",
                     options.controlsFile.c_str());
        return kExitUsage;
    }
    std::string controlsPath = options.controlsFile;
    if (controlsPath.empty()) {
        controlsPath =
            common::defaultControlsPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
        const std::string ignored = common::ignoredConfigHome(std::getenv("XDG_CONFIG_HOME"));
        if (!ignored.empty() && !controlsPath.empty())
            std::fprintf(stderr, "zelvor2: %s: the controls are %s\n", ignored.c_str(),
                         controlsPath.c_str());
    }
    std::vector<std::string> controlsProblems;
    common::Controls controls = controlsPath.empty()
                                    ? common::defaultControls()
                                    : common::loadControls(controlsPath, false, &controlsProblems);
    if (options.writeControls) {
        if (controlsPath.empty()) {
            std::fprintf(
                stderr, "zelvor2: %s: use --controls FILE\n",
                common::whyNoControlsPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))
                    .c_str());
            return kExitFailure;
        }
        if (!common::writeControls(controlsPath, controls, sdl::padsConnected()))
            return kExitFailure;
        std::printf("zelvor2: wrote %s\n", controlsPath.c_str());
        return 0;
    }
    // A recording to play back is read before the window opens: a damaged one opens none.
    const bool isOnline = options.host || !options.joinHost.empty();
    if (!options.replayFile.empty() && isOnline) {
        std::fprintf(stderr, "zelvor2: --replay plays alone, not online (try 'zelvor2 --help')\n");
        return kExitUsage;
    }
    sdl::ReplayFile replay;
    if (!options.replayFile.empty() && !sdl::readReplay(options.replayFile, replay))
        return common::kExitScriptError;
    std::unique_ptr<sdl::SdlBackend> backend;
    try {
        backend = std::make_unique<sdl::SdlBackend>(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelvor2: %s\n", e.what());
        return kExitFailure;  // no window to play in
    }
    backend->useControls(controls);
    // The controls file's faults in one line over the picture, the rest on standard error.
    if (!controlsProblems.empty())
        backend->messages().say(
            common::problemLine("controls.ini", controlsProblems.front()) +
                (controlsProblems.size() > 1
                     ? " (+" + std::to_string(controlsProblems.size() - 1) + " more)"
                     : ""),
            0);
    if (!options.replayFile.empty()) backend->startReplay(std::move(replay));
    auto game = std::make_unique<Game>();
    common::InputPath& path = backend->path();
    path.watch(*game);
    // The accessibility settings: the command line's, else access.ini beside the controls.
    common::Access access = options.access;
    if (!options.accessGiven && !controlsPath.empty()) {
        std::string warnings;
        access = common::loadAccess(common::accessPathBeside(controlsPath), warnings);
        if (!warnings.empty()) std::fputs(warnings.c_str(), stderr);
    }
    backend->overlay().useAccess(access);
    backend->overlay().watch(game.get());
    // Own repeat sees a person's keys after a replay's hook: a key that takes a replay over
    // is the player's from then on, and repeats.
    common::OwnRepeat ownRepeat;
    if (access.ownRepeat && !options.watch) ownRepeat.attach(path);
    // Online: every room's keys go through the session, which puts them all into the machine.
    std::unique_ptr<net::OnlineSession> session;
    if (isOnline) {
        int code = 0;
        session = sdl::openLobby(*backend, options, code);
        if (!session) return code;
        path.useSession(*session, *game);
        if (options.watch) {
            backend->follow(*session);
            // A spectator's keys stay out of the game: the picture says whose game it is.
            backend->messages().hold(common::HostMessages::kBanner,
                                     common::HostMessages::kWatching);
        }
        backend->countersOf(*session);
    }
    // Computer players: the command line's, else the controls file's; online, the host's only.
    // One more source on the path, so that online their keys travel like a person's.
    common::computer::ComputerSeats computers;
    for (int i = 0; i < options.computerCount; ++i) computers.add(options.computers[i]);
    if (options.computerCount == 0 && options.replayFile.empty() && options.joinHost.empty()) {
        for (int p = 1; p <= common::kPlayers; ++p)
            if (controls.computer[p] != common::kNoComputer)
                computers.add({p, common::computer::Level(controls.computer[p])});
    }
    const Machine* running = nullptr;  // for the time a take-over is said over the picture
    if (!computers.empty()) {
        std::fprintf(stderr, "zelvor2: computer players: %s\n", computers.describe().c_str());
        backend->messages().say("computer players: " + computers.describe(), 0);
        computers.say = [&computers, &b = *backend, &running](const std::string& line) {
            std::fprintf(stderr, "zelvor2: %s\n", line.c_str());
            if (running) b.messages().say(line, running->now());
            b.setTitleNote(computers.describe());
        };
        backend->setTitleNote(computers.describe());
        computers.attach(path);
    }
    // The recordings start at the game's time of day: the host's, online.
    const uint32_t timeOfDay = session ? session->timeOfDay() : backend->startTimeOfDay();
    if (!options.recordFile.empty() && !backend->recorder().start(options.recordFile, timeOfDay))
        return kExitFailure;
    // A replay is not one of the games kept: it would push the game looked at out of them.
    if (options.replayFile.empty()) backend->startGameRecording(timeOfDay);
    backend->setStartTimeOfDay(timeOfDay);  // online, the host's
    Backend& used = *backend;
    // The sound, beside the picture: it hears the game after every step of machine time.
    std::string soundWarnings;
    common::sound::SoundSettings soundSettings =
        controlsPath.empty() ? common::sound::SoundSettings{}
                             : common::sound::loadSoundSettings(
                                   common::sound::settingsPathBeside(controlsPath), soundWarnings);
    if (!soundWarnings.empty()) std::fputs(soundWarnings.c_str(), stderr);
    if (options.sound >= 0) soundSettings.on = options.sound == 1;
    if (options.volume >= 0) soundSettings.volume = options.volume;
    common::sound::LiveSound sound(&sdl::soundClockNs);
    sdl::SoundOutput soundOutput;
    sound.setVolume(soundSettings.volume);
    sound.setOn(soundSettings.on && soundOutput.open(sound));
    common::sound::ObservedBackend heard(used, *game, sound);
    Backend& run = sound.on() ? static_cast<Backend&>(heard) : used;
    struct SoundFigures {  // ZELVOR2_SOUND_LOG=1: what the sound measured, at the end
        common::sound::LiveSound& sound;
        sdl::SoundOutput& output;
        ~SoundFigures() {
            if (!sound.on() || !std::getenv("ZELVOR2_SOUND_LOG")) return;
            output.close();
            const auto f = sound.figures();
            std::fprintf(stderr,
                         "zelvor2: sound: %llu events, frame to mix %.2f ms mean, %.2f ms "
                         "max, buffer %d frames (%.2f ms), voices at most %d, ring full %llu, "
                         "%llu blocks, the longest mixed in %.3f ms\n",
                         static_cast<unsigned long long>(f.events),
                         f.events ? double(f.latencySumNs) / double(f.events) / 1e6 : 0.0,
                         double(f.latencyMaxNs) / 1e6, output.bufferFrames(),
                         output.bufferFrames() * 1000.0 / common::sound::kSampleRate, f.mostVoices,
                         static_cast<unsigned long long>(f.ringFull),
                         static_cast<unsigned long long>(f.blocks), double(f.mixMaxNs) / 1e6);
        }
    } soundFigures{sound, soundOutput};
    Machine machine(run);
    running = &machine;
    // While the game waits for another room, the window still answers its close button.
    if (session) session->whileWaiting([&] { backend->lookWhileWaiting(machine); });
    try {
        run.advanceTo(machine, 0);  // a replay's keys before the program starts
        runGame(*game, machine);
    } catch (const ProgramEnd& end) {
        if (session) {
            session->leaveWaiting(machine.now());
            // What the room saw of the game, as the headless tool says it.
            std::fprintf(stderr, "zelvor2: %s\n", session->figures().c_str());
        }
        backend->endRun(machine, end);
        const bool onlineEnd = session && (end.code == kExitNetError || end.code == kExitHostGone ||
                                           end.code == kExitDesync);
        if (!end.message.empty() && onlineEnd) {
            // Online play that cannot go on: why, over the game's last picture.
            std::fprintf(stderr, "%s\n", end.message.c_str());
            backend->showStopWaiting(machine, end.message);
        } else if (!end.message.empty()) {
            // A run-time error: put the display back, then tell the player.
            backend->closeDisplay();
            std::fprintf(stderr, "%s\n", end.message.c_str());
            backend->showRunTimeError(end.message, end.code);
        }
        return end.code;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::set_terminate([] {
        std::fputs("zelvor2: internal error: ended without a handler\n", stderr);
        std::_Exit(zelvor::kExitInternalError);
    });
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelvor2: internal error: %s\n", e.what());
    } catch (...) {
        std::fputs("zelvor2: internal error\n", stderr);
    }
    return zelvor::kExitInternalError;
}
