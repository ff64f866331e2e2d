// The driver of zelvor2-headless: parses the script, runs the game, reports how it ended.
#include "hosts/headless/driver.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "flow/flow.h"
#include "hosts/common/recording.h"
#include "hosts/common/screen_hash.h"
#include "hosts/headless/backend.h"
#include "hosts/headless/script_file.h"
#include "hosts/headless/snapshot.h"
#include "hosts/headless/state.h"
#include "hosts/net/lockstep_backend.h"
#include "state/game_state.h"

namespace zelvor::headless {

namespace {

// The backend's view of the game: which screen is up, and the state file.
class GameHost : public Host {
  public:
    explicit GameHost(const Game& g) : g_(g) {}
    std::string screenName() override { return zelvor::screenName(g_.screen); }
    void writeState(Machine& m, const std::string& path) override {
        writeFile(path, stateJson(g_, m).dump(2) + '\n');
    }

  private:
    const Game& g_;
};

std::vector<std::string> screenNames() {
    std::vector<std::string> names;
    for (Screen s : {Screen::Startup, Screen::Intro, Screen::Shop, Screen::Options, Screen::Arena,
                     Screen::Result, Screen::Quiz, Screen::Credits})
        names.push_back(zelvor::screenName(s));
    return names;
}

constexpr uint32_t kJoinWaitMs = 5000;  // for the host's answer

// The online game's session, once every room is in and the game has begun; null and a message
// on err when it cannot be.
std::unique_ptr<net::Lockstep> openSession(const HeadlessOptions& o, uint32_t timeOfDay,
                                           std::ostream& err) {
    auto log = [&err](const std::string& line) { err << "zelvor2-headless: " << line << '\n'; };
    std::string error;
    std::unique_ptr<net::Lockstep> s;
    if (o.net == HeadlessOptions::Net::Host) {
        s = net::Lockstep::host(o.port, log, error);
    } else {
        s = net::Lockstep::join(o.hostName, o.port, log, std::min(o.lobbyWaitMs, kJoinWaitMs),
                                error);
    }
    if (!s) {
        err << "zelvor2-headless: " << error << '\n';
        return nullptr;
    }
    try {
        if (o.net == HeadlessOptions::Net::Host)
            log("hosting on UDP port " + std::to_string(o.port) + ", waiting for " +
                std::to_string(o.rooms) + " rooms");
        auto began = std::chrono::steady_clock::now();
        while (!s->started()) {
            if (std::chrono::steady_clock::now() - began >=
                std::chrono::milliseconds(o.lobbyWaitMs)) {
                err << "zelvor2-headless: " << (s->isHost() ? "the rooms did not come" : "no start")
                    << " in " << o.lobbyWaitMs / 1000 << " s\n";
                return nullptr;
            }
            if (s->isHost() && s->roomsIn() >= o.rooms) {
                s->start(timeOfDay);
            } else {
                s->waitForStart(10);
            }
        }
    } catch (const ProgramEnd& e) {
        err << e.message << '\n';
        return nullptr;
    }
    return s;
}

}  // namespace

int runHeadless(const HeadlessOptions& o, std::istream& script, std::ostream& out,
                std::ostream& err) {
    Script parsed;
    const std::string name = o.scriptName == "-" ? "<stdin>" : o.scriptName;
    // A script whose read failed is refused whole, before any line of it is judged.
    auto readFailed = [&] {
        auto* file = dynamic_cast<ScriptFile*>(script.rdbuf());
        if (!file || !file->error()) return false;
        err << name << ": cannot read the script: " << systemReason(file->error()) << '\n';
        return true;
    };
    try {
        parsed = readScript(script, screenNames());
    } catch (const ScriptError& e) {
        if (readFailed()) return kExitScriptError;
        err << name << ":";
        if (e.line > 0) err << e.line << ":";
        err << " " << e.message << '\n';
        return kExitScriptError;
    }
    if (readFailed()) return kExitScriptError;
    // A recording names the time of day it was made at.
    uint32_t timeOfDay = parsed.hasTimeOfDay ? parsed.timeOfDay : o.timeOfDay;
    std::unique_ptr<net::Lockstep> session;
    if (o.net != HeadlessOptions::Net::Alone) {
        session = openSession(o, timeOfDay, err);
        if (!session) return net::kExitNetError;
        timeOfDay = session->timeOfDay();  // the host's
    }
    Recording recording;
    if (!o.recordPath.empty() && !recording.open(o.recordPath, timeOfDay)) {
        err << recording.error() << '\n';
        return kExitScriptError;
    }
    auto game = std::make_unique<Game>();
    GameHost host(*game);
    int64_t maxNs = o.maxTimeMs < 0 ? INT64_MAX : o.maxTimeMs * kNsPerMs;
    HeadlessBackend backend(std::move(parsed.commands), host, timeOfDay, maxNs, o.programDir);
    std::unique_ptr<net::LockstepBackend> online;
    if (session) {
        // This room's keys go to every room; the session puts every room's into the machine.
        session->setRecording(&recording);
        backend.setKeySink(
            [&s = *session](Machine& m, Keystroke k, bool down) { s.localKey(m.now(), down, k); });
        online = std::make_unique<net::LockstepBackend>(backend, *session);
    } else if (recording.isOpen()) {
        backend.setKeySink([&recording](Machine& m, Keystroke k, bool down) {
            recording.key(m.now(), down, k);
            down ? m.hostKeyDown(k) : m.hostKeyUp(k);
        });
    }
    Backend& used = online ? static_cast<Backend&>(*online) : backend;
    std::unique_ptr<Machine> machine;
    try {
        machine = std::make_unique<Machine>(used, o.heapBytes);
    } catch (const std::bad_alloc&) {
        err << "--heap " << o.heapBytes << ": the host cannot give that much memory\n";
        return kExitScriptError;
    }
    Machine& m = *machine;
    auto ms = [&] { return m.now() / kNsPerMs; };
    auto end = [&] {
        if (session) {
            session->leave(m.now());
            if (session->refused() > 0)
                err << "zelvor2-headless: " << session->refused()
                    << " messages from the network refused\n";
            err << "zelvor2-headless: room " << session->room() << ": screens compared "
                << session->screensCompared() << " times, all the same; waited "
                << session->waitedNs() / kNsPerMs << " ms for the other rooms; keys "
                << session->inputDelay() / kNsPerMs << " ms late\n";
        }
        recording.finish(m.now(), screenHashHex(m));
    };
    try {
        used.advanceTo(m, 0);  // what the script does before the program starts
        runGame(*game, m);
        end();
        out << "exit 0 at " << ms() << " ms\n";  // the game never returns, but if it did
        return 0;
    } catch (const ProgramEnd& e) {
        end();
        if (!e.message.empty()) err << e.message << '\n';
        out << "exit " << e.code << " at " << ms() << " ms\n";
        return e.code;
    } catch (const Stop& s) {
        end();
        if (!s.message.empty()) err << s.message << '\n';
        out << (s.code == 0 ? "running at " : "stopped at ") << ms() << " ms\n";
        return s.code;
    }
}

}  // namespace zelvor::headless
