// The driver of zelvor2-headless: parses the script, runs the game, reports how it ended.
#include "hosts/headless/driver.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "flow/flow.h"
#include "hosts/common/exit_codes.h"
#include "hosts/common/recording.h"
#include "hosts/common/screen_hash.h"
#include "hosts/headless/backend.h"
#include "hosts/headless/online.h"
#include "hosts/headless/script_file.h"
#include "hosts/headless/snapshot.h"
#include "hosts/headless/state.h"
#include "state/game_state.h"

namespace zelvor::headless {

namespace {

// The backend's view of the game: which screen is up, and the state file.
class GameHost : public Host {
  public:
    // Keeps a reference, not a copy, so each screenName or writeState call sees the game as it is
    // at that moment. The Game must outlive this object; runHeadless creates it first for that
    // reason.
    explicit GameHost(const Game& g) : g_(g) {}
    std::string screenName() override { return zelvor::screenName(g_.screen); }
    // The state is taken at the moment of the call, from both the game and the machine, and
    // written as JSON indented by two spaces with a closing newline.
    void writeState(Machine& m, const std::string& path) override {
        writeFile(path, stateJson(g_, m).dump(2) + '\n');
    }

  private:
    const Game& g_;
};

// The computer players' keys beside the script's: after the script's commands due at a time,
// each computer player looks at the game and presses its keys through the same way in.
class ComputerBackend final : public Backend {
  public:
    using Deliver = std::function<void(Machine&, Keystroke, bool)>;
    ComputerBackend(Backend& inner, const Game& g) : inner_(inner), g_(g) {}
    // The pointer is borrowed: runHeadless owns the players in its computers vector, declared
    // before this backend and so destroyed after it. The array has four places and the count is
    // not checked here.
    void add(common::computer::ComputerPlayer* p) { players_[count_++] = p; }
    void setDeliver(Deliver d) { deliver_ = std::move(d); }

    // The inner backend goes first, so a player polled at time t already sees the effect of the
    // script's keys for t. Players are then polled in the order they were added, and a later one
    // sees what an earlier one's keys changed.
    void advanceTo(Machine& m, int64_t t) override {
        inner_.advanceTo(m, t);
        for (int i = 0; i < count_; ++i) {
            Sink sink{m, deliver_};
            players_[i]->poll(g_, m, sink);
        }
    }
    // The earliest wake of all wins, or the machine could pass the moment at which a player wants
    // to act. With the inner backend at 500 and two players at 320 and 410, the result is 320.
    int64_t nextWake(int64_t now) override {
        int64_t wake = inner_.nextWake(now);
        for (int i = 0; i < count_; ++i) wake = std::min(wake, players_[i]->nextWake(now));
        return wake;
    }
    uint32_t startTimeOfDay() override { return inner_.startTimeOfDay(); }
    void showRunTimeError(const std::string& message) override { inner_.showRunTimeError(message); }
    std::string programDir() override { return inner_.programDir(); }

  private:
    struct Sink final : common::KeySink {
        Machine& m;
        // A reference to the backend's own deliver_, which is enough because a Sink lives for one
        // poll only.
        Deliver& deliver;
        Sink(Machine& machine, Deliver& d) : m(machine), deliver(d) {}
        void key(Keystroke k, bool down) override {
            // An empty deliver_ means that setDeliver was not called; the key then goes straight
            // to the machine and nothing records it.
            if (deliver) {
                deliver(m, k, down);
            } else {
                down ? m.hostKeyDown(k) : m.hostKeyUp(k);
            }
        }
    };
    Backend& inner_;
    const Game& g_;
    common::computer::ComputerPlayer* players_[4]{};
    int count_ = 0;
    Deliver deliver_;
};

// These names are handed to readScript to check the script against, so a new Screen value has to
// be added to this list before scripts can use it.
std::vector<std::string> screenNames() {
    std::vector<std::string> names;
    for (Screen s : {Screen::Startup, Screen::Intro, Screen::Shop, Screen::Options, Screen::Arena,
                     Screen::Result, Screen::Quiz, Screen::Credits})
        names.push_back(zelvor::screenName(s));
    return names;
}

}  // namespace

// The order of the stages matters: the script is parsed before anything is opened, the online room
// settles the time of day, the recording is opened with that time, and only then are the backend
// and the machine built. Failures before the machine exists return a code with a message on err
// and print no closing line on out.
int runHeadless(const HeadlessOptions& o, std::istream& script, std::ostream& out,
                std::ostream& err) {
    Script parsed;
    const std::string name = o.scriptName == "-" ? "<stdin>" : o.scriptName;
    // A script whose read failed is refused whole, before any line of it is judged.
    auto readFailed = [&] {
        auto* file = dynamic_cast<ScriptFile*>(script.rdbuf());
        // A stream that does not read through a ScriptFile gives null here and counts as read
        // without failure.
        if (!file || !file->error()) return false;
        err << name << ": cannot read the script: " << systemReason(file->error()) << '\n';
        return true;
    };
    try {
        parsed = readScript(script, screenNames());
    } catch (const ScriptError& e) {
        // The read error is asked for first, since a read that breaks off in the middle of a line
        // can make the parser complain about half a command.
        if (readFailed()) return kExitScriptError;
        err << name << ":";
        // A line number of 0 or less means the error belongs to no particular line, so only the
        // script's name is printed.
        if (e.line > 0) err << e.line << ":";
        err << " " << e.message << '\n';
        return kExitScriptError;
    }
    // To the parser a failed read looks like the end of the input, so a script cut short can parse
    // without error; this check catches that case.
    if (readFailed()) return kExitScriptError;
    // A recording names the time of day it was made at.
    uint32_t timeOfDay = parsed.hasTimeOfDay ? parsed.timeOfDay : o.timeOfDay;
    std::unique_ptr<OnlineRoom> online;
    if (o.net != HeadlessOptions::Net::Alone) {
        online = OnlineRoom::open(o, timeOfDay, err);
        if (!online) return kExitNetError;
        timeOfDay = online->timeOfDay();  // the host's
    }
    Recording recording;
    // Opened after the online room because the file starts from the time of day, which a joined
    // game takes from its host.
    if (!o.recordPath.empty() && !recording.open(o.recordPath, timeOfDay)) {
        err << recording.error() << '\n';
        return kExitScriptError;
    }
    auto game = std::make_unique<Game>();
    GameHost host(*game);
    // A negative limit means none. Otherwise milliseconds become nanoseconds: 5000 gives
    // 5,000,000,000. The largest value the command line accepts, 10^12 ms, gives 10^18, which
    // still fits in int64_t.
    int64_t maxNs = o.maxTimeMs < 0 ? INT64_MAX : o.maxTimeMs * kNsPerMs;
    // The commands are moved out of parsed here; after this line only parsed.screenHash is still
    // read.
    HeadlessBackend backend(std::move(parsed.commands), host, timeOfDay, maxNs, o.programDir);
    if (online) {
        // Online, the session is given the recording and the key path, so the recording sink below
        // is set only for a game played alone.
        online->play(backend, recording);
    } else if (recording.isOpen()) {
        backend.setKeySink([&recording](Machine& m, Keystroke k, bool down) {
            recording.key(m.now(), down, k);
            down ? m.hostKeyDown(k) : m.hostKeyUp(k);
        });
    }
    Backend* used = online ? &online->backend() : static_cast<Backend*>(&backend);
    // Computer players (alone: online, the session's rooms would have to carry their keys).
    std::vector<std::unique_ptr<common::computer::ComputerPlayer>> computers;
    std::unique_ptr<ComputerBackend> withComputers;
    if (o.computerCount > 0) {
        if (online) {
            err << "--computer: not in an online game yet\n";
            return kExitScriptError;
        }
        withComputers = std::make_unique<ComputerBackend>(*used, *game);
        for (int i = 0; i < o.computerCount; ++i) {
            computers.push_back(std::make_unique<common::computer::ComputerPlayer>(
                o.computers[i].player, o.computers[i].level));
            withComputers->add(computers.back().get());
            err << "player " << o.computers[i].player << " is a computer player ("
                << common::computer::levelName(o.computers[i].level) << ")\n";
        }
        auto deliver = [&recording](Machine& m, Keystroke k, bool down) {
            // Script keys and computer players' keys both pass through here, so a recording holds
            // the two kinds alike, in the order they reached the machine.
            if (recording.isOpen()) recording.key(m.now(), down, k);
            down ? m.hostKeyDown(k) : m.hostKeyUp(k);
        };
        withComputers->setDeliver(deliver);
        // The script's keys are a person's: one for a computer player's seat takes it over.
        backend.setKeySink([&computers, &err, deliver](Machine& m, Keystroke k, bool down) {
            int seat = common::computer::seatOfKey(k);
            for (auto& c : computers) {
                // Only a press takes a seat over; a release is just passed on. The computer
                // players' own keys reach deliver through the ComputerBackend and not through this
                // sink, so they cannot trigger a takeover.
                if (down && c->player() == seat && c->active()) {
                    c->handOver();
                    err << "player " << seat << ": a person's key takes the seat over from the "
                        << "computer player at " << m.now() / kNsPerMs << " ms\n";
                }
            }
            deliver(m, k, down);
        });
        // From here on the machine runs on the wrapper, which is what gets the computer players
        // polled.
        used = withComputers.get();
    }
    std::unique_ptr<Machine> machine;
    try {
        machine = std::make_unique<Machine>(*used, o.heapBytes);
    } catch (const std::bad_alloc&) {
        err << "--heap " << o.heapBytes << ": the host cannot give that much memory\n";
        return kExitScriptError;
    }
    Machine& m = *machine;
    auto ms = [&] { return m.now() / kNsPerMs; };
    // Called once on each way out below, while the machine still exists: the room is left first,
    // then the recording is closed with the final time, the hash of the display and the exit code.
    auto end = [&](int exitCode) {
        if (online) online->leave(m, err);
        recording.finish(m.now(), screenHashHex(m), exitCode);
    };
    int code = 0;
    try {
        // Inside the try because a command due at time 0 may already end the run, and that must be
        // reported like any later end.
        used->advanceTo(m, 0);  // what the script does before the program starts
        runGame(*game, m);
        end(0);
        out << "exit 0 at " << ms() << " ms\n";  // the game never returns, but if it did
    } catch (const ProgramEnd& e) {
        end(e.code);
        if (!e.message.empty()) err << e.message << '\n';
        out << "exit " << e.code << " at " << ms() << " ms\n";
        code = e.code;
        const Command* expected = backend.expectedExit();
        // For an expected exit the command's ms field carries the exit code, not a time.
        if (expected && expected->ms != e.code) {
            err << "line " << expected->line << ": the recording ended with exit " << expected->ms
                << '\n';
            return kExitReplayDiffers;
        }
    } catch (const Stop& s) {
        // The program itself did not end, so the recording gets -1 in place of an exit code.
        end(-1);
        if (!s.message.empty()) err << s.message << '\n';
        out << (s.code == 0 ? "running at " : "stopped at ") << ms() << " ms\n";
        // A Stop with code 0 is an ordinary end of the run and goes on to the screen comparison
        // below; any other code is returned at once, without comparing.
        if (s.code != 0) return s.code;
    }
    // A recording: the display must be the one it ended on.
    if (!parsed.screenHash.empty()) {
        std::string hash = screenHashHex(m);
        if (hash != parsed.screenHash) {
            out << "screenHash " << hash << ", the recording's is " << parsed.screenHash << '\n';
            return kExitReplayDiffers;
        }
        out << "screenHash " << hash << " as recorded\n";
    }
    // The game's own exit code, or 0 when the run was stopped with code 0.
    return code;
}

}  // namespace zelvor::headless
