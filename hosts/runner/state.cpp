// Writing the game state as JSON.
#include "hosts/runner/state.h"

#include <cstdio>

#include "hosts/common/screen_hash.h"
#include "hosts/runner/snapshot.h"
#include "platform/cp437.h"

namespace zelvor::runner {

namespace {

using json = nlohmann::ordered_json;

// The string's characters as UTF-8; a length past the capacity is read as the capacity.
template <int N>
std::string utf8(const PString<N>& s) {
    std::string out;
    int n = s.length < N ? s.length : N;
    // The cast matters for codes above 127: where char is signed they would be negative, not the
    // 128 to 255 of the code page.
    for (int i = 0; i < n; ++i) appendCp437(out, uint8_t(s.chars[i]));
    return out;
}

// The JSON library reads a braced list as an object when each element is a pair led by a string,
// and as an array otherwise. The ordered type keeps the keys as they stand here, so reordering
// these lines reorders the output.
json player(const PlayerRecord& p) {
    return {{"x", p.x},
            {"barX", p.barX},
            {"y", p.y},
            {"barY", p.barY},
            {"direction", p.direction},
            {"cannonItem", p.cannonItem},
            {"secondaryItem", p.secondaryItem},
            {"secondaryUsed", p.secondaryUsed},
            {"accumulatorItem", p.accumulatorItem},
            {"rechargerItem", p.rechargerItem},
            {"shieldItem", p.shieldItem},
            {"bodyItem", p.bodyItem},
            {"money", p.money},
            {"life", p.life},
            {"energy", p.energy},
            {"wins", p.wins},
            {"wrapShots", p.wrapShots}};
}

json cursor(const MenuCursor& c) {
    return {{"topLevel", c.topLevel}, {"entry", c.entry},   {"category", c.category},
            {"item", c.item},         {"panelX", c.panelX}, {"panelY", c.panelY}};
}

json settings(const GameSettings& s) {
    return {{"bonusesOn", s.bonusesOn},   {"bonusFrequency", s.bonusFrequency},
            {"gameSpeed", s.gameSpeed},   {"startMoney", s.startMoney},
            {"killReward", s.killReward}, {"winReward", s.winReward},
            {"hitReward", s.hitReward}};
}

// typedAnswer goes through utf8() because JSON text must be UTF-8: a raw code page byte above 127
// could make the library throw when the state is written out.
json quiz(const QuizState& q) {
    return {{"quizPoints", q.quizPoints},         {"questionRow", q.questionRow},
            {"questionWord", q.questionWord},     {"answerCount", q.answerCount},
            {"typedAnswer", utf8(q.typedAnswer)}, {"lastKey", q.lastKey}};
}

json credits(const CreditsState& c) {
    return {{"frameCounter", c.frameCounter},
            {"lastSlot", c.lastSlot},
            {"endFlag", c.endFlag},
            {"framesShown", c.framesShown}};
}

}  // namespace

// A key takes its place in the output when it is first assigned, so moving a statement below moves
// its key too.
json stateJson(const Game& g, const Machine& m) {
    json j;
    j["time_ms"] = m.now() / kNsPerMs;
    j["time_ns"] = m.now();
    j["screen"] = screenName(g.screen);
    j["mode"] = m.mode() == DisplayMode::Graphics ? "graphics" : "text";
    // The game counts players from 1 and slot 0 is left out, so player 1 is element 0 of the JSON
    // array. The first push_back turns the still missing value into an array.
    for (int p = 1; p <= 4; ++p) j["players"].push_back(player(g.players[p]));
    for (int p = 1; p <= 4; ++p) j["cursors"].push_back(cursor(g.cursors[p]));
    j["settings"] = settings(g.settings);
    // Made before the loop because idle shots are skipped: with none in flight the key would
    // otherwise be missing, and a reader gets [] instead.
    j["shots"] = json::array();
    for (int i = 1; i <= kShotCount; ++i) {
        const Shot& s = g.shots[i];
        if (!s.active) continue;
        // The slot number is written because the place in the array does not give it: with only
        // slots 2 and 5 active, they are elements 0 and 1.
        j["shots"].push_back({{"index", i},
                              {"x", s.x},
                              {"y", s.y},
                              {"kind", s.kind},
                              {"active", s.active},
                              {"direction", s.direction},
                              {"owner", s.owner},
                              {"isSecondary", s.isSecondary}});
    }
    // Unlike the shots, idle bonuses and labels are written too, so a reader must look at
    // "active".
    for (int i = 1; i <= kBonusCount; ++i) {
        const Bonus& b = g.bonuses[i];
        j["bonuses"].push_back(
            {{"index", i}, {"x", b.x}, {"y", b.y}, {"active", b.active}, {"kind", b.kind}});
    }
    for (int i = 1; i <= kLabelCount; ++i) {
        const PickupLabel& l = g.labels[i];
        j["labels"].push_back({{"index", i},
                               {"x", l.x},
                               {"y", l.y},
                               {"active", l.active},
                               {"text", utf8(l.text)},
                               {"timer", l.timer}});
    }
    j["currentPlayer"] = g.currentPlayer;
    j["moveToggle"] = g.moveToggle;
    j["blinkCounter"] = g.palette.blinkCounter;
    json palette = json::array();
    // Three bytes a colour, written as they are stored, without scaling: colour 255 starts at byte
    // 765, so the palette must hold 768 bytes.
    for (int i = 0; i < 256; ++i) {
        const uint8_t* c = m.palette() + i * 3;
        palette.push_back({c[0], c[1], c[2]});
    }
    j["palette"] = std::move(palette);
    j["keysWaiting"] = m.keysPending();  // the state file keeps its documented name
    j["heapUsed"] = m.heapUsed();
    j["screenHash"] = screenHashHex(m);
    // A few more for tests and bug reports.
    j["randSeed"] = m.randSeed;
    j["optionsRow"] = g.optionsRow;
    j["quiz"] = quiz(g.quiz);
    j["credits"] = credits(g.credits);
    // Neither element is a string, so this becomes the array [column, row] and not an object.
    j["textCursor"] = {m.text().cursorCol, m.text().cursorRow};
    return j;
}

}  // namespace zelvor::runner
