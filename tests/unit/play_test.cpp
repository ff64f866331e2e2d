// Whole games played from the key scripts in tests/scripts/play on the headless machine: shopping,
// joining, options, rounds won by keys, the quiz over every screen, the intro and the way out.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/runner/driver.h"

namespace zelvor::runner {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The scripts lie beside this file; the pictures beside the programs, where the tests run.
const fs::path kScripts = fs::path(__FILE__).parent_path().parent_path() / "scripts" / "play";

std::string readText(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The script up to (not including) the first line that starts with `line`.
std::string scriptUpTo(const std::string& script, const std::string& line) {
    size_t at = script.find("\n" + line);
    EXPECT_NE(at, std::string::npos) << "no line " << line;
    return script.substr(0, at + 1);
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool lit(int x, int y) const {
        const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return p[0] || p[1] || p[2];
    }
};

// One run of a script in a fresh folder of its own, where its states and shots land.
struct Play {
    fs::path dir;
    int code = -1;
    std::string out, err;

    explicit Play(const std::string& script) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '-';
        dir =
            fs::temp_directory_path() / ("zelvor2-play-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path pictures = fs::current_path();
        fs::current_path(dir);
        HeadlessOptions options;
        options.programDir = pictures.string();
        std::istringstream in(script);
        std::ostringstream o, e;
        code = runHeadless(options, in, o, e);
        fs::current_path(pictures);
        out = o.str(), err = e.str();
    }
    ~Play() { fs::remove_all(dir); }

    json state(const std::string& name) const {
        std::ifstream f(dir / (name + ".json"));
        if (!f) {
            ADD_FAILURE() << "no state " << name << "; run ended: " << out << err;
            return json::object();
        }
        return json::parse(f);
    }
    std::string text(const std::string& name) const { return readText(dir / (name + ".txt")); }
    Picture shot(const std::string& name) const {
        Picture p;
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        std::string path = (dir / (name + ".png")).string();
        if (!png_image_begin_read_from_file(&image, path.c_str())) {
            ADD_FAILURE() << "no shot " << name;
            return p;
        }
        image.format = PNG_FORMAT_RGB;
        p.rgb.resize(PNG_IMAGE_SIZE(image));
        if (png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr))
            p.width = int(image.width), p.height = int(image.height);
        return p;
    }
};

const json& player(const json& s, int p) {
    return s["players"][size_t(p - 1)];
}
const json& cursor(const json& s, int p) {
    return s["cursors"][size_t(p - 1)];
}
int entry(const json& s, int p) {
    return cursor(s, p)["entry"].get<int>();
}
int money(const json& s, int p) {
    return player(s, p)["money"].get<int>();
}
int wins(const json& s, int p) {
    return player(s, p)["wins"].get<int>();
}

// The lit pixels of a picture lie inside the given rectangle, and there are some.
void expectLitOnlyWithin(const Picture& p, int left, int top, int right, int bottom) {
    ASSERT_EQ(p.width, 320);
    int inside = 0, outside = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.lit(x, y))
                ++(x >= left && x <= right && y >= top && y <= bottom ? inside : outside);
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
}

TEST(PlayWholeGame, ShopJoinOptionsTwoRoundsAndCredits) {
    Play run(readText(kScripts / "whole_game.txt"));
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out.rfind("exit 0 at ", 0), 0u) << run.out;

    {
        SCOPED_TRACE("a cannon for player 1, a bomb and pins for player 2");
        json s = run.state("bought");
        EXPECT_EQ(player(s, 1)["cannonItem"], 1);
        EXPECT_EQ(money(s, 1), 2000 - 800);
        EXPECT_EQ(player(s, 2)["secondaryItem"], 1);
        EXPECT_EQ(player(s, 2)["shieldItem"], 1);
        EXPECT_EQ(money(s, 2), 2000 - 1000 - 300);
        EXPECT_EQ(entry(s, 1), 1);  // back on the category bought from
        EXPECT_EQ(entry(s, 2), 5);
        EXPECT_EQ(cursor(s, 2)["topLevel"], 1);
    }
    json joined = run.state("joined");
    {
        SCOPED_TRACE("player 3 joins with the starting money; player 4 stays out");
        EXPECT_EQ(entry(joined, 3), 1);
        EXPECT_EQ(money(joined, 3), 4 * 500);
        EXPECT_EQ(entry(joined, 4), 20);
    }
    {
        SCOPED_TRACE("the options change the speed and the win reward, and nothing else");
        EXPECT_EQ(run.state("options")["screen"], "options");
        json s = run.state("back_from_options");
        EXPECT_EQ(s["screen"], "shop");
        EXPECT_EQ(s["settings"], json({{"bonusesOn", 1},
                                       {"bonusFrequency", 2},
                                       {"gameSpeed", 9},
                                       {"startMoney", 4},
                                       {"killReward", 1},
                                       {"winReward", 6},
                                       {"hitReward", 1}}));
        // The sprites cut again after the options look exactly as before.
        EXPECT_EQ(s["screenHash"], joined["screenHash"]);
        EXPECT_EQ(s["heapUsed"], joined["heapUsed"]);
    }
    {
        SCOPED_TRACE("round 1 under way: three insects, player 2's bomb in flight");
        json s = run.state("round1");
        EXPECT_EQ(s["screen"], "arena");
        for (int p = 1; p <= 3; ++p) EXPECT_EQ(entry(s, p), 30) << "player " << p;
        EXPECT_EQ(player(s, 2)["secondaryUsed"], 1);
        ASSERT_EQ(s["shots"].size(), 1u);
        EXPECT_EQ(s["shots"][0]["owner"], 2);
        EXPECT_EQ(s["shots"][0]["isSecondary"], 1);
    }
    {
        SCOPED_TRACE("players 1 and 2 wear each other down; player 3 wins the round");
        json s = run.state("result1");
        EXPECT_EQ(s["screen"], "result");
        EXPECT_EQ(wins(s, 3), 1);
        EXPECT_EQ(money(s, 3), 2000 + 6 * 100);
        EXPECT_EQ(wins(s, 1), 0);
        EXPECT_EQ(wins(s, 2), 0);
        EXPECT_EQ(money(s, 1), 1200);
        EXPECT_EQ(money(s, 2), 700);
        // "player 3 has won" on black, columns 105 to 184, rows 100 to 104.
        expectLitOnlyWithin(run.shot("result1"), 105, 100, 184, 104);
    }
    {
        SCOPED_TRACE("back in the shop, everyone on entry 1, the reward kept");
        json s = run.state("after_round1");
        EXPECT_EQ(s["screen"], "shop");
        for (int p = 1; p <= 3; ++p) EXPECT_EQ(entry(s, p), 1) << "player " << p;
        EXPECT_EQ(money(s, 3), 2600);
        EXPECT_EQ(wins(s, 3), 1);
        json left = run.state("three_left");
        EXPECT_EQ(entry(left, 3), 20);
        EXPECT_EQ(player(left, 3)["x"], 0);
        EXPECT_EQ(player(left, 3)["y"], 0);
    }
    {
        SCOPED_TRACE("round 2: player 1's cannon shot has cost him its 100");
        json s = run.state("round2");
        EXPECT_EQ(s["screen"], "arena");
        EXPECT_EQ(entry(s, 3), 20);
        ASSERT_EQ(s["shots"].size(), 1u);
        EXPECT_EQ(s["shots"][0]["owner"], 1);
        EXPECT_EQ(s["shots"][0]["isSecondary"], 0);
        EXPECT_EQ(player(s, 2)["energy"].get<int>() - player(s, 1)["energy"].get<int>(), 100);
    }
    {
        SCOPED_TRACE("the hit and the win pay player 1");
        json s = run.state("after_round2");
        EXPECT_EQ(s["screen"], "shop");
        EXPECT_EQ(wins(s, 1), 1);
        EXPECT_EQ(money(s, 1), 1200 + 1 + 6 * 100);
        EXPECT_EQ(wins(s, 2), 0);
        EXPECT_EQ(money(s, 2), 700);
        EXPECT_EQ(wins(s, 3), 1);
        EXPECT_EQ(money(s, 3), 2600);
        expectLitOnlyWithin(run.shot("result2"), 105, 100, 184, 104);
    }
    {
        SCOPED_TRACE("player 1 leaves: the credits, then the end");
        json s = run.state("credits");
        EXPECT_EQ(s["screen"], "credits");
        EXPECT_EQ(entry(s, 1), 20);
        EXPECT_EQ(entry(s, 2), 1);
    }
}

TEST(PlayShop, FourPlayersOpenEveryCategoryAtOnce) {
    Play run(readText(kScripts / "shop_panels.txt"));
    EXPECT_EQ(run.code, 0) << run.err;
    struct Want {
        int entry, topLevel, category, item;
    };
    auto expectCursors = [&](const std::string& name, const std::vector<Want>& want) {
        SCOPED_TRACE(name);
        json s = run.state(name);
        for (int p = 1; p <= 4; ++p) {
            const json& c = cursor(s, p);
            const Want& w = want[size_t(p - 1)];
            EXPECT_EQ(c["entry"], w.entry) << "player " << p;
            EXPECT_EQ(c["topLevel"], w.topLevel) << "player " << p;
            EXPECT_EQ(c["category"], w.category) << "player " << p;
            EXPECT_EQ(c["item"], w.item) << "player " << p;
        }
    };
    expectCursors("panels_categories_1", {{9, 0, 1, 1}, {9, 0, 2, 1}, {9, 0, 3, 1}, {9, 0, 4, 1}});
    // Opening a category shows item 1 again, whatever was looked at before.
    expectCursors("panels_categories_5_6",
                  {{9, 0, 5, 1}, {9, 0, 6, 1}, {2, 1, 3, 5}, {2, 1, 4, 5}});
}

// The English words asked first: slots 1 to 15 of the quiz's list.
const char* const kAnswers[16] = {"",         "car",     "wasp",   "fly",    "eagle",   "nut",
                                  "hedgehog", "teacher", "envy",   "stoned", "greyish", "quake",
                                  "bug",      "bitch",   "tennis", "soccer"};

TEST(PlayQuiz, HidesEveryScreenJudgesAndGivesItBack) {
    Play run(readText(kScripts / "quiz_everywhere.txt"));
    EXPECT_EQ(run.code, 0) << run.err;  // Escape in the quiz ends the program
    EXPECT_EQ(run.out.rfind("exit 0 at ", 0), 0u) << run.out;

    for (const char* name : {"shop", "options", "arena"}) {
        const std::string caller = name;
        SCOPED_TRACE(caller);
        json quiz = run.state(caller + "_quiz");
        EXPECT_EQ(quiz["screen"], "quiz");
        EXPECT_EQ(quiz["mode"], "text");
        json answered = run.state(caller + "_answered");
        // A wrong answer costs a point; the next question comes on the next row.
        EXPECT_EQ(answered["quiz"]["quizPoints"].get<int>(),
                  quiz["quiz"]["quizPoints"].get<int>() - 1);
        EXPECT_EQ(answered["quiz"]["questionRow"].get<int>(),
                  quiz["quiz"]["questionRow"].get<int>() + 1);
        EXPECT_EQ(answered["quiz"]["questionWord"], quiz["quiz"]["questionWord"]);
        json back = run.state(caller + "_back");
        EXPECT_EQ(back["screen"], caller);
        EXPECT_EQ(back["mode"], "graphics");
        EXPECT_EQ(back["keysWaiting"], 0);
    }
    EXPECT_NE(run.text("shop_quiz").find("Glossery trainer 4.0"), std::string::npos);
    {
        SCOPED_TRACE("the shop and the options come back as they were");
        // The quiz sets the graphics mode anew, so the entries the game palette leaves alone
        // change; the picture shows none of them.
        EXPECT_EQ(run.shot("shop_back").rgb, run.shot("shop_before").rgb);
        EXPECT_EQ(run.shot("options_back").rgb, run.shot("options_before").rgb);
        for (int e : {0, 1, 2, 5, 6, 7, 8, 10, 16, 17, 21, 25, 31, 40, 254})
            EXPECT_EQ(run.state("shop_back")["palette"][size_t(e)],
                      run.state("shop_before")["palette"][size_t(e)])
                << "entry " << e;
        EXPECT_EQ(run.state("options_back")["optionsRow"], 2);
    }
    {
        SCOPED_TRACE("the round stands still behind the quiz and goes on after it");
        auto where = [](const json& s) {
            return std::vector<json>{player(s, 1)["x"], player(s, 1)["y"], player(s, 2)["x"],
                                     player(s, 2)["y"]};
        };
        json quiz = run.state("arena_quiz");
        EXPECT_EQ(where(run.state("arena_quiz_later")), where(quiz));
        EXPECT_EQ(where(run.state("arena_back")), where(quiz));
        EXPECT_NE(where(run.state("arena_going_on")), where(quiz));
        EXPECT_EQ(entry(run.state("arena_going_on"), 1), 30);
    }
}

TEST(PlayQuiz, TheRightWordEarnsAPoint) {
    // The same run twice: the first shows which word is asked, the second answers it.
    const std::string prefix =
        scriptUpTo(readText(kScripts / "quiz_everywhere.txt"), "type xyz") + "state asked.json\n";
    int word;
    {
        Play ask(prefix);
        word = ask.state("asked")["quiz"]["questionWord"].get<int>();
        ASSERT_GE(word, 1);
        ASSERT_LE(word, 10);  // the first question comes from slots 1 to 10
    }
    Play answer(prefix + "type " + kAnswers[word] + "\nkey enter\nwait 20\nstate right.json\n");
    json asked = answer.state("asked"), right = answer.state("right");
    EXPECT_EQ(right["quiz"]["quizPoints"].get<int>(), asked["quiz"]["quizPoints"].get<int>() + 1);
    EXPECT_EQ(right["quiz"]["answerCount"], 1);
    EXPECT_EQ(right["quiz"]["questionRow"].get<int>(), asked["quiz"]["questionRow"].get<int>() + 1);
    EXPECT_EQ(right["quiz"]["typedAnswer"], "");
}

TEST(PlayIntro, BurnsTheNameUntilAKeyThenTheShopOpens) {
    Play run(readText(kScripts / "intro_burning.txt"));
    EXPECT_EQ(run.code, 0) << run.err;
    json burning = run.state("intro_burning"), later = run.state("intro_still_burning");
    EXPECT_EQ(burning["screen"], "intro");
    EXPECT_EQ(later["screen"], "intro");
    EXPECT_NE(later["screenHash"], burning["screenHash"]);  // the fire lives
    json ended = run.state("intro_ended");
    EXPECT_EQ(ended["screen"], "shop");
    // The key cuts the burning name after one pass.
    EXPECT_LT(ended["time_ms"].get<int>() - later["time_ms"].get<int>(), 20);
    EXPECT_EQ(ended["keysWaiting"], 0);
    // The name lies within the bottom half, where the two burning shapes are drawn.
    Picture name = run.shot("intro_still_burning");
    expectLitOnlyWithin(name, 10, 102, 277, 149);
}

TEST(PlayIntro, AKeyAtAnyMomentEndsItWithinAFewFrames) {
    // In the titles, the hold, the closing line, the flight, the crossing, the fall, the flames,
    // the fuse and the burning name.
    for (int at : {0, 1000, 4000, 9500, 11500, 14000, 18000, 21000, 22600, 25000, 27000}) {
        SCOPED_TRACE("key at " + std::to_string(at) + " ms");
        Play run("wait " + std::to_string(at) + "\nkey x\nuntil shop 1000\nstate shop.json\n");
        ASSERT_EQ(run.code, 0) << run.err;
        json s = run.state("shop");
        // The rest of the intro shows one frame or one wait per scene: a few title frames
        // with their 30 ms waits and a dozen refreshes.
        EXPECT_LT(s["time_ms"].get<int>() - at, 400);
        EXPECT_EQ(s["heapUsed"], 2 * 64000);  // the intro's own blocks are given back
        EXPECT_EQ(entry(s, 1), 1);            // the key did not reach the shop
    }
}

TEST(PlayIntro, TenKeysAreThrownAwayAndTheEleventhReachesTheShop) {
    struct Case {
        int keys, shopEntry;
    };
    for (Case c : {Case{10, 1}, Case{11, 2}, Case{12, 3}}) {
        SCOPED_TRACE(std::to_string(c.keys) + " keys");
        Play run("wait 2000\ntype " + std::string(size_t(c.keys), 'b') +
                 "\nuntil shop 5000\nwait 50\nstate shop.json\n");
        ASSERT_EQ(run.code, 0) << run.err;
        json s = run.state("shop");
        EXPECT_EQ(entry(s, 1), c.shopEntry);  // each key left over moves player 1's cursor
        EXPECT_EQ(s["keysWaiting"], 0);
    }
}

}  // namespace
}  // namespace zelvor::runner
