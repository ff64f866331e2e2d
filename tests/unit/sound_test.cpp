// The sound: the mixer's limits, each event heard at the frame it happens, silence in the quiz
// and while off, the same file on every run, and not one frame changed by it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arena/arena.h"
#include "flow/flow.h"
#include "hosts/common/screen_hash.h"
#include "hosts/common/script.h"
#include "hosts/common/sound/effects.h"
#include "hosts/common/sound/events.h"
#include "hosts/common/sound/live.h"
#include "hosts/common/sound/observer.h"
#include "hosts/common/sound/play.h"
#include "hosts/common/sound/settings.h"
#include "hosts/common/sound/wav.h"
#include "hosts/runner/backend.h"
#include "hosts/runner/driver.h"
#include "platform/null_backend.h"
#include "state/game_state.h"
#include "tests/unit/support.h"

namespace zelvor::common::sound {
namespace {

namespace fs = std::filesystem;

// The hash of whole_game.txt's sound (FNV-1a 64 of the file).
constexpr const char* kWholeGameWav = "6eb2e79d2466aba0";

const fs::path kPlayScripts = fs::path(__FILE__).parent_path().parent_path() / "scripts" / "play";

std::string readText(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

fs::path scratch(const std::string& what) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name() + "-" + what;
    for (char& c : name)
        if (c == '/') c = '-';
    fs::path dir = fs::temp_directory_path() / ("zelvor2-sound-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir / name;
}

// A WAV file's samples, interleaved left and right.
std::vector<int16_t> readWav(const fs::path& path) {
    const std::string bytes = readText(path);
    std::vector<int16_t> out;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) {
        ADD_FAILURE() << "not a WAV file: " << path;
        return out;
    }
    out.resize((bytes.size() - 44) / 2);
    for (size_t k = 0; k < out.size(); ++k)
        out[k] = int16_t(uint8_t(bytes[44 + 2 * k]) | uint8_t(bytes[45 + 2 * k]) << 8);
    return out;
}

int maxAbs(const std::vector<int16_t>& s, int64_t fromFrame, int64_t toFrame) {
    int m = 0;
    fromFrame = std::max<int64_t>(fromFrame, 0);
    toFrame = std::min<int64_t>(toFrame, int64_t(s.size() / 2));
    for (int64_t f = fromFrame; f < toFrame; ++f)
        m = std::max({m, std::abs(int(s[size_t(2 * f)])), std::abs(int(s[size_t(2 * f + 1)]))});
    return m;
}

int64_t firstSound(const std::vector<int16_t>& s, int64_t fromFrame, int64_t toFrame) {
    for (int64_t f = std::max<int64_t>(fromFrame, 0);
         f < std::min<int64_t>(toFrame, int64_t(s.size() / 2)); ++f)
        if (s[size_t(2 * f)] != 0 || s[size_t(2 * f + 1)] != 0) return f;
    return -1;
}

// ---------------------------------------------------------------- the mixer

// Every sound of every event at once, again and again, hard left and hard right: the voices
// stay within the limit and the mix never reaches full scale.
TEST(SoundMixer, EveryEventAtOnceNeverClipsAndKeepsTheVoiceLimit) {
    Mixer mixer;
    std::vector<int16_t> out(2 * 480);
    int loudest = 0;
    for (int round = 0; round < 40; ++round) {
        for (int e = 1; e < int(Effect::Count); ++e)
            for (int variant = 0; variant <= 20; variant += 1)
                for (int pan : {-kPanMax, kPanMax})
                    playEvent(mixer, SoundEvent{Effect(e), uint8_t(variant), uint8_t(round % 5),
                                                int8_t(pan)});
        EXPECT_LE(mixer.activeVoices(), kVoices);
        mixer.render(out.data(), 480);
        for (int16_t s : out) loudest = std::max(loudest, std::abs(int(s)));
    }
    EXPECT_LT(loudest, 32767);
    EXPECT_GT(loudest, 8000);  // and it is not silent
    EXPECT_LE(mixer.mostVoices(), kVoices);
}

// The loudest a mix can get: every voice at a patch's full level, all on one side.
TEST(SoundMixer, EightLoudestVoicesOnOneSideStayBelowFullScale) {
    static constexpr Patch kLoud = {{{Wave::Square, 100, 100, 2000, 0, 100}}, 1, 20000, 9};
    Mixer mixer;
    for (int v = 0; v < kVoices; ++v) ASSERT_TRUE(mixer.trigger(kLoud, kPanMax, 0));
    std::vector<int16_t> out(2 * 4800);
    mixer.render(out.data(), 4800);
    int loudest = 0;
    for (int16_t s : out) loudest = std::max(loudest, std::abs(int(s)));
    EXPECT_LT(loudest, 32767);
    EXPECT_GT(loudest, 25000);
}

// A sound starts on the very sample it is given, not a sample sooner, and a delay moves it.
TEST(SoundMixer, ASoundStartsOnItsSample) {
    for (int delay : {0, 1, 37, 1000}) {
        Mixer mixer;
        playEvent(mixer, SoundEvent{Effect::Cannon, 1, 1, 0}, delay);
        std::vector<int16_t> out(2 * 2000);
        mixer.render(out.data(), 2000);
        const int64_t first = firstSound(out, 0, 2000);
        EXPECT_GE(first, delay);
        EXPECT_LE(first, delay + 48) << "within a millisecond";
    }
}

// The quiz's hush stops every voice on the sample it comes.
TEST(SoundMixer, HushStopsEverythingAtOnce) {
    Mixer mixer;
    for (int p = 1; p <= 4; ++p) playEvent(mixer, SoundEvent{Effect::Destroyed, 0, uint8_t(p), 0});
    std::vector<int16_t> out(2 * 480);
    mixer.render(out.data(), 480);
    EXPECT_GT(maxAbs(out, 0, 480), 0);
    playEvent(mixer, SoundEvent{Effect::Hush, 0, 0, 0});
    mixer.render(out.data(), 480);
    EXPECT_EQ(maxAbs(out, 0, 480), 0);
    EXPECT_EQ(mixer.activeVoices(), 0);
}

// A player's cannon keeps to one voice however fast he fires.
TEST(SoundMixer, OnePlayersShotsShareOneVoice) {
    Mixer mixer;
    std::vector<int16_t> out(2 * 48);
    for (int k = 0; k < 50; ++k) {
        playEvent(mixer, SoundEvent{Effect::Cannon, 1, 2, 0});
        mixer.render(out.data(), 48);
    }
    EXPECT_EQ(mixer.activeVoices(), 1);
}

// Placement: a sound on the left is louder on the left.
TEST(SoundMixer, PlacementFollowsThePan) {
    Mixer mixer;
    playEvent(mixer, SoundEvent{Effect::Destroyed, 0, 1, int8_t(-kPanMax)});
    std::vector<int16_t> out(2 * 4800);
    mixer.render(out.data(), 4800);
    int64_t left = 0, right = 0;
    for (size_t k = 0; k < out.size(); k += 2)
        left += std::abs(out[k]), right += std::abs(out[k + 1]);
    EXPECT_GT(left, 2 * right);  // (128 + 48) / (128 - 48) = 2.2
}

// ---------------------------------------------------------------- the live output

class StillGame {
  public:
    StillGame() { g.screen = Screen::Shop; }
    std::unique_ptr<Game> game = std::make_unique<Game>();
    Game& g = *game;
};

// While off, the live output gives nothing, whatever happens; on, the same events sound.
TEST(SoundLive, OffIsSilentOnSounds) {
    for (bool on : {false, true}) {
        StillGame s;
        NullBackend backend;
        Machine m(backend);
        LiveSound live;
        live.setOn(on);
        s.g.cursors[1].entry = 1;
        live.observe(s.g, m);  // the first look only takes the game in
        for (int k = 0; k < 5; ++k) {
            s.g.cursors[1].entry = uint8_t(k + 2);
            m.advanceTo(m.now() + 10 * kNsPerMs);
            live.observe(s.g, m);
        }
        std::vector<int16_t> out(2 * 4800);
        live.render(out.data(), 4800);
        if (on)
            EXPECT_GT(maxAbs(out, 0, 4800), 0);
        else
            EXPECT_EQ(maxAbs(out, 0, 4800), 0);
    }
}

// ---------------------------------------------------------------- the events read off the game

// The shot after which the cannon cannot fire again (it fires only with more energy than a shot
// costs) comes with the "energy running out" blips; one that leaves enough for another does
// not. left: the energy after the shot, against one shot's cost.
struct DryCase {
    const char* what;
    int left;
    bool dry;
};
void PrintTo(const DryCase& c, std::ostream* os) {
    *os << c.what;
}

class SoundDry : public test::ArenaRig, public ::testing::WithParamInterface<DryCase> {};

TEST_P(SoundDry, TheCueComesWithTheLastShotTheEnergyAllows) {
    const DryCase c = GetParam();
    inArena({1});
    g.screen = Screen::Arena;
    PlayerRecord& r = g.players[1];
    r.cannonItem = 1;
    const int cost = g.catalog[kCategoryCannon].shotCost[1];
    r.energy = int16_t(2 * cost + c.left);
    EventDetector detector;
    SoundEvent events[kMaxEventsPerLook];
    ASSERT_EQ(detector.detect(g, 0, events), 0);  // the first look only takes the game in
    fireCannon(g, m, 1);
    ASSERT_EQ(r.energy, cost + c.left);
    const int n = detector.detect(g, kNsPerMs, events);
    auto heard = [&](Effect e) {
        return std::any_of(events, events + n,
                           [&](const SoundEvent& s) { return s.effect == e && s.player == 1; });
    };
    EXPECT_TRUE(heard(Effect::Cannon));
    EXPECT_EQ(heard(Effect::EnergyEmpty), c.dry);
    // The game agrees: the next shot flies exactly where no cue was given.
    int flying = 0;
    fireCannon(g, m, 1);
    for (int i = 1; i <= kShotCount; ++i) flying += g.shots[i].active == 1;
    EXPECT_EQ(flying, c.dry ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(Edge, SoundDry,
                         ::testing::Values(DryCase{"one_more_than_a_shot", 1, false},
                                           DryCase{"exactly_one_shot", 0, true},
                                           DryCase{"less_than_a_shot", -1, true}),
                         [](const ::testing::TestParamInfo<DryCase>& i) {
                             return std::string(i.param.what);
                         });

// ---------------------------------------------------------------- the settings file

// Online, the arena's frames are the host's backend's to take back (rollback); frames run again
// were heard when first run, and are not heard twice.
TEST(SoundObserved, TheArenaIsTheHostsAndFramesRunAgainAreHeardOnce) {
    struct TakesBack final : Backend {
        int frames = 0;
        void advanceTo(Machine&, int64_t) override {}
        bool arenaFrameDone(Machine&, bool) override { return ++frames == 2; }
    };
    struct Times final : FrameObserver {
        std::vector<int64_t> seen;
        void observe(const Game&, const Machine& m) override { seen.push_back(m.now()); }
    };
    TakesBack inner;
    Times times;
    auto game = std::make_unique<Game>();
    ObservedBackend observed(inner, *game, times);
    Machine m(observed);
    EXPECT_FALSE(m.arenaFrameDone(false));
    EXPECT_TRUE(m.arenaFrameDone(false));
    m.delay(10);
    MachineState kept;
    m.saveState(kept);
    m.delay(10);
    m.restoreState(kept);  // back to 10 ms, and run again past where it had been
    m.delay(10);
    m.delay(5);
    EXPECT_EQ(times.seen, (std::vector<int64_t>{10 * kNsPerMs, 20 * kNsPerMs, 25 * kNsPerMs}));
}

TEST(SoundSettings, TheSoundSectionIsReadAndEveryLineLeftOutNamed) {
    struct Case {
        const char* text;
        bool on;
        int volume;
        int warnings;
    };
    const Case cases[] = {
        {"", false, 80, 0},
        {"[sound]\nsound = on\nvolume = 35\n", true, 35, 0},
        {"[Sound]\n  SOUND=On  # for the couch\nvolume=100\n", true, 100, 0},
        {"[sound]\nsound = off\n", false, 80, 0},
        {"[keys]\nsound = on\n[sound]\n", false, 80, 1},          // another section's line
        {"volume = 30\n\n[sound]\nvolume = 20\n", false, 20, 1},  // one before any section
        {"[sound]\nsound = loud\nvolume = 101\nvolume = -3\nvolume = 7x\n", false, 80, 4},
        {"[sound]\nbass = 3\nsound\n", false, 80, 2},
        {"[sound]\nvolume = 0\nsound = yes\n", true, 0, 0},
    };
    for (const Case& c : cases) {
        std::string warnings;
        const SoundSettings s = readSoundSettings(c.text, "sound.ini", warnings);
        EXPECT_EQ(s.on, c.on) << c.text;
        EXPECT_EQ(s.volume, c.volume) << c.text;
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), c.warnings)
            << c.text << warnings;
    }
    EXPECT_EQ(settingsPathBeside("/home/p/.config/zelvor2/controls.ini"),
              "/home/p/.config/zelvor2/sound.ini");
}

// The volume scales the mix; nothing at 0.
TEST(SoundSettings, VolumeScalesTheMix) {
    int loudest[3] = {};
    const int volumes[3] = {0, 50, 100};
    for (int k = 0; k < 3; ++k) {
        Mixer mixer;
        mixer.setVolume(volumes[k]);
        playEvent(mixer, SoundEvent{Effect::Destroyed, 0, 1, 0});
        std::vector<int16_t> out(2 * 4800);
        mixer.render(out.data(), 4800);
        loudest[k] = maxAbs(out, 0, 4800);
    }
    EXPECT_EQ(loudest[0], 0);
    EXPECT_NEAR(loudest[1] * 2, loudest[2], loudest[2] / 50 + 2);
}

// ---------------------------------------------------------------- whole runs

// What the test itself sees of the game, told apart from the sound's own reading: the moments
// something happens that must be heard, and the spells of the quiz.
class Watcher final : public FrameObserver {
  public:
    struct Fact {
        int64_t ns;
        std::string what;
    };
    std::vector<Fact> facts;
    std::vector<std::pair<int64_t, int64_t>> quizzes;  // from, to (ns)

    void observe(const Game& g, const Machine& m) override {
        if (seen_) {
            const int64_t t = changedAt_;
            const bool quiz = g.screen == Screen::Quiz, wasQuiz = screen_ == Screen::Quiz;
            if (quiz && !wasQuiz) quizzes.push_back({t, INT64_MAX});
            if (!quiz && wasQuiz) quizzes.back().second = t;
            if (g.screen == Screen::Shop && screen_ == Screen::Shop)
                for (int p = 1; p <= 4; ++p)
                    if (g.cursors[p].entry != cursors_[p].entry ||
                        g.cursors[p].topLevel != cursors_[p].topLevel)
                        facts.push_back({t, "shop"});
            if (g.screen == Screen::Arena && screen_ == Screen::Arena) {
                if (count(g, 0) > cannons_) facts.push_back({t, "cannon"});
                if (count(g, 1) > secondaries_) facts.push_back({t, "secondary"});
                if (inArena(g) < inArena_) facts.push_back({t, "destroyed"});
                if (bonuses(g) > bonuses_) facts.push_back({t, "bonus"});
            }
            if (g.screen == Screen::Result && screen_ == Screen::Arena)
                facts.push_back({t, "result"});
            if (g.screen == Screen::Options && screen_ == Screen::Options &&
                g.optionsRow != optionsRow_)
                facts.push_back({t, "options_row"});
        }
        seen_ = true;
        screen_ = g.screen;
        cursors_ = g.cursors;
        cannons_ = count(g, 0);
        secondaries_ = count(g, 1);
        inArena_ = inArena(g);
        bonuses_ = bonuses(g);
        optionsRow_ = g.optionsRow;
        changedAt_ = m.now();
    }

  private:
    static int count(const Game& g, int secondary) {
        int n = 0;
        for (int i = 1; i <= kShotCount; ++i)
            n += g.shots[i].active == 1 && g.shots[i].isSecondary == secondary;
        return n;
    }
    static int bonuses(const Game& g) {
        int n = 0;
        for (int b = 1; b <= kBonusCount; ++b) n += g.bonuses[b].active != 0;
        return n;
    }
    static int inArena(const Game& g) {
        int n = 0;
        for (int p = 1; p <= 4; ++p) n += g.cursors[p].entry == kEntryInArena;
        return n;
    }
    bool seen_ = false;
    Screen screen_{};
    Table<MenuCursor, 4> cursors_{};
    int cannons_ = 0, secondaries_ = 0, inArena_ = 0, bonuses_ = 0;
    uint8_t optionsRow_ = 0;
    int64_t changedAt_ = 0;
};

class Both final : public FrameObserver {
  public:
    Both(FrameObserver& a, FrameObserver& b) : a_(a), b_(b) {}
    void observe(const Game& g, const Machine& m) override {
        a_.observe(g, m);
        b_.observe(g, m);
    }

  private:
    FrameObserver &a_, &b_;
};

class QuietHost final : public runner::Host {
  public:
    void writeState(Machine&, const std::string&) override {}
};

struct LoggedEvent {
    int64_t sample;
    double ms;
    std::string effect;
};

// A script played in a folder of its own with the sound written and the game watched.
struct SoundRun {
    Watcher watcher;
    std::vector<int16_t> wav;
    std::vector<LoggedEvent> events;
    std::string wavBytes;
    int mostVoices = 0;

    explicit SoundRun(const std::string& script) {
        const fs::path dir = scratch("run");
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path pictures = fs::current_path();
        fs::current_path(dir);
        {
            std::istringstream in(script);
            std::vector<std::string> screens;
            for (Screen s : {Screen::Startup, Screen::Intro, Screen::Shop, Screen::Options,
                             Screen::Arena, Screen::Result, Screen::Quiz, Screen::Credits})
                screens.push_back(zelvor::screenName(s));
            common::Script parsed = common::readScript(in, screens);
            auto game = std::make_unique<Game>();
            QuietHost host;
            runner::HeadlessBackend backend(std::move(parsed), host, *game, kDefaultTimeOfDay,
                                            INT64_MAX, pictures.string());
            WavRecorder recorder;
            EXPECT_TRUE(recorder.open("run.wav", "run.log"));
            Both both(watcher, recorder);
            ObservedBackend observed(backend, *game, both);
            auto machine = std::make_unique<Machine>(observed);
            try {
                observed.advanceTo(*machine, 0);
                runGame(*game, *machine);
            } catch (const ProgramEnd&) {
            } catch (const runner::Stop&) {
            }
            EXPECT_TRUE(recorder.finish(machine->now()));
            mostVoices = recorder.mixer().mostVoices();
        }
        wav = readWav(dir / "run.wav");
        wavBytes = readText(dir / "run.wav");
        std::istringstream log(readText(dir / "run.log"));
        for (std::string line; std::getline(log, line);) {
            std::istringstream l(line);
            LoggedEvent e;
            l >> e.sample >> e.ms >> e.effect;
            events.push_back(e);
        }
        fs::current_path(pictures);
        fs::remove_all(dir);
    }

    // The effects logged at the machine time given.
    std::vector<std::string> effectsAt(int64_t ns) const {
        std::vector<std::string> out;
        for (const LoggedEvent& e : events)
            if (e.sample == sampleAt(ns)) out.push_back(e.effect);
        return out;
    }
};

const std::map<std::string, std::vector<std::string>> kHeardAs = {
    {"shop", {"shop_cursor", "shop_open", "shop_short", "purchase", "join", "ready", "leave"}},
    {"cannon", {"cannon"}},
    {"secondary", {"secondary"}},
    {"destroyed", {"destroyed"}},
    {"result", {"round_won", "round_drawn"}},
    {"options_row", {"options_row"}},
    {"bonus", {"bonus_appears"}},
};

constexpr int64_t kMs = kSampleRate / 1000;  // samples in a millisecond

// Every fact the test saw is heard: its event is logged at the fact's own machine time, and the
// file sounds within 3 ms of it; where it was quiet before, not a sample sooner.
void expectEveryFactHeard(const SoundRun& run, int& quietBefore) {
    for (const Watcher::Fact& f : run.watcher.facts) {
        const std::vector<std::string> at = run.effectsAt(f.ns);
        const std::vector<std::string>& heard = kHeardAs.at(f.what);
        const bool logged = std::any_of(at.begin(), at.end(), [&](const std::string& e) {
            return std::find(heard.begin(), heard.end(), e) != heard.end();
        });
        EXPECT_TRUE(logged) << f.what << " at " << double(f.ns) / kNsPerMs << " ms has no sound";
        const int64_t s = sampleAt(f.ns);
        EXPECT_GT(maxAbs(run.wav, s, s + 3 * kMs), 0)
            << f.what << " at " << double(f.ns) / kNsPerMs << " ms is silent";
        if (maxAbs(run.wav, s - 20 * kMs, s) == 0) {
            ++quietBefore;
            EXPECT_GE(firstSound(run.wav, s - 20 * kMs, s + 3 * kMs), s);
        }
    }
}

std::string scriptOf(const std::string& name) {
    return readText(kPlayScripts / name);
}

int factsOf(const SoundRun& run, const std::string& what) {
    return int(std::count_if(run.watcher.facts.begin(), run.watcher.facts.end(),
                             [&](const Watcher::Fact& f) { return f.what == what; }));
}

// The whole game: shopping, joining, options, two rounds with shots, a bomb and a win each.
TEST(SoundRuns, EachEventSoundsAtItsFrame) {
    SoundRun run(scriptOf("whole_game.txt"));
    int quietBefore = 0;
    expectEveryFactHeard(run, quietBefore);
    // The run holds every kind of fact, and enough of them came out of silence.
    for (const char* what : {"shop", "cannon", "secondary", "destroyed", "result", "options_row"})
        EXPECT_GT(factsOf(run, what), 0) << what;
    EXPECT_GE(quietBefore, 5);
}

// A purchase rings on when the quiz comes: the quiz cuts it off on its first sample and stays
// silent, and the shop's next cursor step is heard again.
TEST(SoundRuns, TheQuizIsSilentAndSoundComesBackWithTheGame) {
    SoundRun run(
        "wait 100\nkey space\nuntil shop 20000\nwait 1500\n"
        "key v\nwait 100\nkey b b b b b\nwait 300\nkey v\nwait 40\nkey 7\nuntil quiz 1000\n"
        "wait 500\ntype xyz\nkey enter\nwait 300\nkey 7\nuntil shop 1000\nwait 300\n"
        "key b\nwait 300\n");
    ASSERT_EQ(run.watcher.quizzes.size(), 1u);
    const auto [from, to] = run.watcher.quizzes[0];
    ASSERT_NE(to, INT64_MAX);
    EXPECT_GT(maxAbs(run.wav, sampleAt(from) - 5 * kMs, sampleAt(from)), 0)
        << "the purchase still sounds when the quiz comes";
    EXPECT_EQ(maxAbs(run.wav, sampleAt(from), sampleAt(to)), 0);
    EXPECT_GT(maxAbs(run.wav, sampleAt(to), int64_t(run.wav.size() / 2)), 0);
    int quietBefore = 0;
    expectEveryFactHeard(run, quietBefore);
}

// The quiz over every screen: silent each time.
TEST(SoundRuns, TheQuizIsSilentOverEveryScreen) {
    SoundRun run(scriptOf("quiz_everywhere.txt"));
    ASSERT_GE(run.watcher.quizzes.size(), 3u);
    for (const auto& [from, to] : run.watcher.quizzes)
        EXPECT_EQ(maxAbs(run.wav, sampleAt(from), to == INT64_MAX ? INT64_MAX : sampleAt(to)), 0);
}

// The intro's fuse crackles along, the name catches and burns.
TEST(SoundRuns, TheIntroBurns) {
    SoundRun run(scriptOf("intro_burning.txt"));
    std::map<std::string, int> n;
    for (const LoggedEvent& e : run.events) ++n[e.effect];
    EXPECT_EQ(n["flames"], 1);
    EXPECT_GE(n["fuse"], 90);  // a crackle for each step of the fuse
    EXPECT_EQ(n["name_catches"], 1);
    EXPECT_GE(n["name_burns"], 20);
}

// Four players fire as fast as their energy lets them: the mix never clips and keeps to the
// voices it has, and it is busy.
TEST(SoundRuns, ABusyFourPlayerRoundNeverClips) {
    SoundRun run(scriptOf("busy_round.txt"));
    ASSERT_FALSE(run.wav.empty());
    EXPECT_LT(maxAbs(run.wav, 0, int64_t(run.wav.size() / 2)), 32767);
    EXPECT_LE(run.mostVoices, kVoices);
    EXPECT_GE(run.mostVoices, 6) << "the round was not busy";
    EXPECT_GE(std::count_if(run.events.begin(), run.events.end(),
                            [](const LoggedEvent& e) { return e.effect == "cannon"; }),
              40);
    EXPECT_GE(factsOf(run, "destroyed"), 2);
    // And in all that, every shot, bonus and insect lost is heard at its frame.
    int quietBefore = 0;
    expectEveryFactHeard(run, quietBefore);
    EXPECT_GT(factsOf(run, "bonus"), 0);
}

// The same run gives the same file, byte for byte, and the file this machine gives is the one
// every machine gives (integers only: a changed constant or a float slipped in shows here).
TEST(SoundRuns, TheSameFileEveryTime) {
    const std::string script = scriptOf("whole_game.txt");
    SoundRun a(script), b(script);
    ASSERT_GT(a.wavBytes.size(), 44u);
    EXPECT_EQ(a.wavBytes, b.wavBytes);
    uint64_t h = 1469598103934665603ull;
    for (char c : a.wavBytes) h = (h ^ uint8_t(c)) * 1099511628211ull;
    EXPECT_EQ(screenHashHex(h), kWholeGameWav);
}

// ---------------------------------------------------------------- not a frame changed

// Every play script, with and without --wav: the same output, the same states (screen hashes
// among them) and the same shots.
TEST(SoundRuns, EveryPlayScriptShowsTheSameWithSoundOnAndOff) {
    for (const auto& entry : fs::directory_iterator(kPlayScripts)) {
        const std::string script = readText(entry.path());
        std::map<std::string, std::string> files[2];
        std::string out[2];
        for (int on = 0; on < 2; ++on) {
            const fs::path dir = scratch(entry.path().stem().string() + std::to_string(on));
            fs::remove_all(dir);
            fs::create_directories(dir);
            const fs::path pictures = fs::current_path();
            fs::current_path(dir);
            runner::HeadlessOptions options;
            options.programDir = pictures.string();
            if (on) options.wavPath = "sound.wav";
            std::istringstream in(script);
            std::ostringstream o, e;
            const int code = runner::runHeadless(options, in, o, e);
            out[on] = std::to_string(code) + " " + o.str() + e.str();
            fs::current_path(pictures);
            for (const auto& f : fs::directory_iterator(dir))
                if (f.path().extension() != ".wav")
                    files[on][f.path().filename().string()] = readText(f.path());
            if (on) {
                EXPECT_GT(fs::file_size(dir / "sound.wav"), 44u);
            }
            fs::remove_all(dir);
        }
        EXPECT_EQ(out[0], out[1]) << entry.path();
        EXPECT_FALSE(files[0].empty()) << entry.path();
        EXPECT_EQ(files[0], files[1]) << entry.path();
    }
}

}  // namespace
}  // namespace zelvor::common::sound
