// The driver of zelvor2-headless: parses the script, runs the game, reports how it ended.
#include "hosts/runner/driver.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "flow/flow.h"
#include "hosts/common/computer/computer_seats.h"
#include "hosts/common/exit_codes.h"
#include "hosts/common/recording.h"
#include "hosts/common/screen_hash.h"
#include "hosts/common/sound/wav.h"
#include "hosts/net/online.h"
#include "hosts/runner/backend.h"
#include "hosts/runner/script_file.h"
#include "hosts/runner/snapshot.h"
#include "hosts/runner/state.h"
#include "state/game_state.h"

namespace zelvor::runner {

namespace {

// A headless lobby shows nothing: the host starts once its rooms are in.
class NoLobbyView : public net::LobbyView {
  public:
    bool lookWaiting(const net::LobbyState&) override { return false; }
};

// The backend's view of the game: its state file.
class GameHost : public Host {
  public:
    explicit GameHost(const Game& g) : g_(g) {}
    void writeState(Machine& m, const std::string& path) override { writeFile(path, stateText(m)); }
    std::string stateText(Machine& m) override { return stateJson(g_, m).dump(2) + '\n'; }

  private:
    const Game& g_;
};

}  // namespace

int runHeadless(const HeadlessOptions& o, std::istream& script, std::ostream& out,
                std::ostream& err) {
    common::Script parsed;
    const std::string name = o.scriptName == "-" ? "<stdin>" : o.scriptName;
    // A script whose read failed is refused whole, before any line of it is judged.
    auto readFailed = [&] {
        auto* file = dynamic_cast<ScriptFile*>(script.rdbuf());
        if (!file || !file->error()) return false;
        err << name << ": cannot read the script: " << systemReason(file->error()) << '\n';
        return true;
    };
    try {
        parsed = common::readScript(script, common::allScreenNames());
    } catch (const common::ScriptError& e) {
        if (readFailed()) return common::kExitScriptError;
        err << name << ":";
        if (e.line > 0) err << e.line << ":";
        err << " " << e.message << '\n';
        return common::kExitScriptError;
    }
    if (readFailed()) return common::kExitScriptError;
    // A recording names the time of day it was made at.
    uint32_t timeOfDay = parsed.hasTimeOfDay ? parsed.timeOfDay : o.timeOfDay;
    std::unique_ptr<net::OnlineSession> online;
    if (o.net != HeadlessOptions::Net::Alone) {
        const net::OnlineOptions net{.host = o.net == HeadlessOptions::Net::Host,
                                     .hostName = o.hostName,
                                     .port = o.port,
                                     .startWith = o.rooms,
                                     .lobbyWaitMs = o.lobbyWaitMs,
                                     .relayCode = o.relayCode,
                                     .watch = o.watch,
                                     .webSocket = o.webSocket,
                                     .rollbackWindow = o.rollbackWindow,
                                     .inputDelayFrames = o.inputDelayFrames};
        NoLobbyView view;
        int code = kExitNetError;
        online = net::openOnlineWaiting(
            net, timeOfDay, view,
            [&err](const std::string& line) { err << "zelvor2-headless: " << line << '\n'; }, code);
        if (!online) return code;
        timeOfDay = online->timeOfDay();  // the host's
    }
    Recording recording;
    if (!o.recordPath.empty() && !recording.open(o.recordPath, timeOfDay)) {
        err << recording.error() << '\n';
        return common::kExitScriptError;
    }
    // The tool's job was the recording: one that stops short is said at once and in the end code.
    recording.onStop([&err](const std::string& why) {
        err << "zelvor2-headless: the recording stops here, incomplete: " << why << '\n';
    });
    auto game = std::make_unique<Game>();
    GameHost host(*game);
    int64_t maxNs = o.maxTimeMs < 0 ? INT64_MAX : o.maxTimeMs * kNsPerMs;
    const std::string recordedHash = parsed.screenHash;
    const bool isRecording = parsed.hasTimeOfDay;
    HeadlessBackend backend(std::move(parsed), host, *game, timeOfDay, maxNs, o.programDir);
    // Online, the script's keys go to every room and the session puts every room's in.
    if (online) {
        backend.useSession(*online, *game);
    }
    if (recording.isOpen()) backend.path().addRecording(recording);
    // Where the tool runs, as the page runs a script in a folder of its own.
    if (isRecording)
        backend.confineFilesTo(
            ".", [&err](const std::string& line) { err << "zelvor2-headless: " << line << '\n'; });
    if (o.realTime) backend.followRealClock();
    // Computer players: one more source, after the script, so that the script's keys at a
    // time go in first; a key of the script for a computer's seat is a person's.
    common::computer::ComputerSeats computers;
    for (int i = 0; i < o.computerCount; ++i) computers.add(o.computers[i]);
    if (!computers.empty()) {
        err << "computer players: " << computers.describe() << '\n';
        computers.say = [&err](const std::string& line) { err << line << '\n'; };
        computers.attach(backend.path());
    }
    Backend& played = backend;
    // The sound, when asked for, hears the game after every step of machine time.
    common::sound::WavRecorder wav;
    if (!o.wavPath.empty() && !wav.open(o.wavPath, o.wavLogPath)) {
        err << "zelvor2-headless: " << wav.error() << '\n';
        return common::kExitScriptError;
    }
    wav.setVolume(o.volume);
    common::sound::ObservedBackend observed(played, *game, wav);
    Backend& used = wav.isOpen() ? static_cast<Backend&>(observed) : played;
    std::unique_ptr<Machine> machine;
    try {
        machine = std::make_unique<Machine>(used, o.heapBytes);
    } catch (const std::bad_alloc&) {
        err << "--heap " << o.heapBytes << ": the host cannot give that much memory\n";
        return common::kExitScriptError;
    }
    Machine& m = *machine;
    auto ms = [&] { return m.now() / kNsPerMs; };
    bool soundIncomplete = false;
    auto end = [&](int exitCode) {
        if (online) {
            online->leaveWaiting(m.now());
            err << "zelvor2-headless: " << online->figures() << '\n';
        }
        recording.finish(m.now(), screenHashHex(m), exitCode);
        if (wav.isOpen() && !wav.finish(m.now())) {
            err << "zelvor2-headless: " << wav.error() << '\n';
            soundIncomplete = true;
        }
    };
    int code = 0;
    bool checkHash = true;
    try {
        used.advanceTo(m, 0);  // what the script does before the program starts
        runGame(*game, m);
        end(0);
        out << "exit 0 at " << ms() << " ms\n";  // the game never returns, but if it did
    } catch (const ProgramEnd& e) {
        end(e.code);
        if (!e.message.empty()) err << e.message << '\n';
        out << "exit " << e.code << " at " << ms() << " ms\n";
        code = e.code;
        const common::Command* expected = backend.expectedExit();
        if (expected && expected->code() != e.code) {
            err << "line " << expected->line << ": the recording ended with exit "
                << expected->code() << '\n';
            code = kExitReplayDiffers;
            checkHash = false;
        }
    } catch (const Stop& s) {
        end(-1);
        if (!s.message.empty()) err << s.message << '\n';
        out << (s.code == 0 ? "running at " : "stopped at ") << ms() << " ms\n";
        if (s.code != 0) {
            code = s.code;
            checkHash = false;
        }
    }
    // A recording: the display must be the one it ended on.
    if (checkHash && !recordedHash.empty()) {
        std::string hash = screenHashHex(m);
        if (hash != recordedHash) {
            out << "screenHash " << hash << ", the recording's is " << recordedHash << '\n';
            code = kExitReplayDiffers;
        } else {
            out << "screenHash " << hash << " as recorded\n";
        }
    }
    // What the run was asked to write, it did not: that comes before how the game ended.
    return recording.incomplete() || soundIncomplete ? kExitRecordingIncomplete : code;
}

}  // namespace zelvor::runner
