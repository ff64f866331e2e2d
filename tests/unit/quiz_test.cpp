// The vocabulary quiz: layout, word list, judging and scoring, the answer's limits, leaving and
// quitting.
#include "disguise/quiz.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "flow/flow.h"
#include "tests/unit/support.h"
#include "video/video.h"

namespace zelvor {
namespace {

// What the quiz showed while it waited for one key.
struct Wait {
    // A snapshot taken just before a key is delivered. The screen cursor counts from 0, so
    // advanceTo adds 1 to make these match the columns and rows the tests name.
    uint8_t cursorCol, cursorRow;  // 1-based
    uint8_t points, row, word, count;
};

// Feeds one key each time the quiz has waited a while with an empty buffer, so a script may be
// as long as a test likes; before each key a hook may look at or set the quiz.
class KeyScript : public Backend {
  public:
    explicit KeyScript(Game& g) : g_(g) {}

    std::vector<Keystroke> keys;
    std::function<void(Game&, size_t)> beforeKey;  // called with the number of the key next
    std::vector<Wait> waits;
    // In hundredths of a second, 360000 to the hour, so this is noon. The quiz draws its points,
    // rows and words from this clock, which makes a run repeatable.
    uint32_t timeOfDay = 12 * 360000;

    void type(const std::string& text) {
        for (char c : text) keys.push_back(charKey(c));
    }
    void press(Keystroke k) { keys.push_back(k); }

    // The machine calls this as time passes. Returning while keys are pending keeps to one
    // keystroke per emptied buffer, so waits gets one entry per keystroke, even for an extended
    // key that arrives as two bytes.
    void advanceTo(Machine& m, int64_t) override {
        if (m.keysPending() > 0) return;
        // Without this a script that is too short would leave the quiz waiting forever. The
        // exception is not a ProgramEnd, so run() lets it through and the test fails.
        if (next_ == keys.size()) throw std::runtime_error("the quiz waited past the key script");
        const QuizState& q = g_.quiz;
        // Recorded before the hook runs: waits[0] holds what the quiz itself drew, and a value the
        // hook forces shows up in waits[1] at the earliest.
        waits.push_back({uint8_t(m.text().cursorCol + 1), uint8_t(m.text().cursorRow + 1),
                         q.quizPoints, q.questionRow, q.questionWord, q.answerCount});
        if (beforeKey) beforeKey(g_, next_);
        m.hostKeyDown(keys[next_]);
        m.hostKeyUp(keys[next_]);
        ++next_;
    }
    uint32_t startTimeOfDay() override { return timeOfDay; }

  private:
    Game& g_;
    // Not reset between visits, so a second run() on the same rig goes on with the next key of the
    // script, and the key numbers given to the hook keep counting.
    size_t next_ = 0;
};

struct QuizRig {
    // The order of these members matters: g refers into game, script keeps g and m is built on
    // script, so each must be constructed before the next.
    std::unique_ptr<Game> game = std::make_unique<Game>();
    Game& g = *game;
    KeyScript script{g};
    Machine m{script};

    // Runs one visit; the exit code if the program ended, -1 when the quiz returned.
    int run() {
        try {
            runDisguiseQuiz(g, m);
        } catch (const ProgramEnd& end) {
            return end.code;
        }
        // Differs from the 0 that Escape ends with, so leaving and quitting cannot be mistaken for
        // each other.
        return -1;
    }
    // Text of a row from a column on (both 1-based).
    std::string at(int col, int row, int length) const {
        return std::string(reinterpret_cast<const char*>(&m.text().ch[row - 1][col - 1]),
                           size_t(length));
    }
    std::string row(int r) const { return at(1, r, kTextCols); }
    std::string padded(int col, std::string_view text) const {
        std::string line(kTextCols, ' ');
        line.replace(size_t(col - 1), text.size(), text);
        return line;
    }
};

constexpr const char* kTitle = "Glossery trainer 4.0";
const std::string kBlank(kTextCols, ' ');

std::string pointsLine(int points) {
    std::string line(kTextCols, ' ');
    // Index 24 is column 25. The replace cuts the line off after the number and the resize pads it
    // with blanks again, so comparing a whole row also catches a digit left over from a longer
    // number.
    line.replace(24, std::string::npos, "Points: " + std::to_string(points));
    line.resize(kTextCols, ' ');
    return line;
}

TEST(QuizWords, StoredInCodePage437AsTheQuizHasThem) {
    QuizRig r;
    r.script.type("7");
    ASSERT_EQ(r.run(), -1);
    const QuizState& q = r.g.quiz;
    struct Pair {
        int slot;
        const char* english;
        const char* swedish;
    };
    // The escapes are code page 437 bytes: 84 is a with two dots, 86 a with a ring, 94 o with two
    // dots. The "gr\x86" literals are split because a hex escape takes in every hex digit that
    // follows, and the "a" of "aktig" is one.
    const Pair pairs[] = {
        {1, "car", "bil"},
        {4, "eagle", "\x94rn"},
        {7, "teacher", "l\x84rare"},
        {9, "stoned", "h\x94g"},
        {10, "greyish",
         "gr\x86"
         "aktig"},
        {11, "quake", "jordb\x84vning"},
        {14, "tennis", "tennis"},
        {15, "soccer", "fotboll"},
        {18, "hollow", "ih\x86lig"},
        {24, "mice", "m\x94ss"},
        {27, "dice", "t\x84rningar"},
        {31, "sloope", "sluttning"},
        {36, "screen", "sk\x84rm"},
        {39, "greyish",
         "gr\x86"
         "aktig"},
    };
    for (const Pair& p : pairs) {
        EXPECT_EQ(q.englishWords[p.slot].view(), p.english) << "slot " << p.slot;
        EXPECT_EQ(q.swedishWords[p.slot].view(), p.swedish) << "slot " << p.slot;
    }
    for (int slot = 40; slot <= 50; ++slot) EXPECT_EQ(q.englishWords[slot].length, 0);
}

// The draws of a visit, in the order the quiz makes them, from the seed the clock gives it.
struct EntryDraws {
    int points, lastHistoryRow, firstWord;
    std::vector<int> historySlots;  // from the last history row up to row 5
    uint32_t seedAfter;             // for the draws of the answers
};

// Repeats the quiz's draws on a scratch machine. Each draw moves the seed on, so their number,
// order and ranges must match the quiz exactly, or everything after the first difference comes out
// wrong.
EntryDraws drawsFor(uint32_t seed) {
    NullBackend quiet;
    Machine scratch{quiet};
    scratch.randSeed = seed;
    EntryDraws d;
    d.points = 5 + scratch.random(60);
    d.lastHistoryRow = 10 + scratch.random(5);
    // The history is drawn from the bottom up: a last row of 10 takes six draws, one of 14 takes
    // ten.
    for (int row = d.lastHistoryRow; row >= 5; --row)
        d.historySlots.push_back(1 + scratch.random(10));
    d.firstWord = 1 + scratch.random(10);
    d.seedAfter = scratch.randSeed;
    return d;
}

class QuizEntry : public ::testing::TestWithParam<uint32_t> {};

TEST_P(QuizEntry, ShowsTitlePointsHistoryAndFirstQuestionRedOnGrey) {
    QuizRig r;
    r.script.timeOfDay = GetParam();
    r.script.type("7");
    r.g.screen = Screen::Shop;
    ASSERT_EQ(r.run(), -1);

    const EntryDraws d = drawsFor(GetParam());  // entered at machine time 0
    const QuizState& q = r.g.quiz;
    EXPECT_EQ(q.quizPoints, d.points);
    EXPECT_EQ(r.row(1), r.padded(25, kTitle));
    EXPECT_EQ(r.row(2), kBlank);
    EXPECT_EQ(r.row(3), pointsLine(d.points));
    EXPECT_EQ(r.row(4), kBlank);
    for (size_t i = 0; i < d.historySlots.size(); ++i) {
        const int row = d.lastHistoryRow - int(i), slot = d.historySlots[i];
        std::string want = r.padded(5, q.swedishWords[slot].view());
        // Index 19 is column 20, where the English word stands. Replacing as many blanks as the
        // word has letters keeps the line at full width.
        want.replace(19, q.englishWords[slot].length, q.englishWords[slot].view());
        EXPECT_EQ(r.row(row), want) << "history row " << row;
    }
    // The question waits below the history with the cursor at column 20; the "7" that left
    // was typed into it.
    const int questionRow = d.lastHistoryRow + 1;
    EXPECT_EQ(q.questionRow, questionRow);
    EXPECT_EQ(q.questionWord, d.firstWord);
    ASSERT_EQ(r.script.waits.size(), 1u);
    EXPECT_EQ(r.script.waits[0].cursorCol, 20);
    EXPECT_EQ(r.script.waits[0].cursorRow, questionRow);
    std::string want = r.padded(5, q.swedishWords[d.firstWord].view());
    want[19] = '7';
    EXPECT_EQ(r.row(questionRow), want);
    for (int row = questionRow + 1; row <= kTextRows; ++row) EXPECT_EQ(r.row(row), kBlank);
    // In a text attribute the low four bits are the letter's colour and the high four the
    // background: 0x74 is red (4) on light grey (7). Blank cells must carry it too.
    for (int row = 0; row < kTextRows; ++row)
        for (int col = 0; col < kTextCols; ++col)
            ASSERT_EQ(r.m.text().attr[row][col], 0x74) << "row " << row + 1 << " col " << col + 1;
}

// Clock times in hundredths of a second: noon, 08:43:35.92 and 00:00:00.77.
INSTANTIATE_TEST_SUITE_P(Seeds, QuizEntry, ::testing::Values(12u * 360000u, 3141592u, 77u));

TEST(QuizLeave, SevenHandsBackGraphicsAndGamePaletteAndLeavesTheGameAlone) {
    QuizRig r;
    // A non-zero pattern in every byte lets a stray write show, even one of zero. The copy below
    // is made with memcpy because an assignment need not carry over padding, which the final
    // memcmp compares as well.
    std::memset(&r.g, 0x5A, sizeof(Game));
    r.g.screen = Screen::Arena;
    auto saved = std::make_unique<Game>();
    Game& before = *saved;
    std::memcpy(&before, &r.g, sizeof(Game));
    r.m.setGraphicsMode();
    // An entry the game palette is not expected to hold: it must come back as the card's default,
    // not as 1, 2, 3.
    r.m.setPaletteEntry(100, 1, 2, 3);
    r.m.visible().px[500] = 9;
    r.script.type("ab7");
    ASSERT_EQ(r.run(), -1);

    EXPECT_EQ(r.m.mode(), DisplayMode::Graphics);
    EXPECT_EQ(r.m.visible().px[500], 0);  // black until the caller draws
    uint8_t dac[256 * 3];
    defaultVgaPalette(dac);
    const uint8_t* pal = r.m.palette();
    EXPECT_EQ(pal[5 * 3], 63);  // the game palette is set again
    EXPECT_EQ(pal[7 * 3 + 2], 63);
    EXPECT_EQ(std::memcmp(pal + 100 * 3, dac + 100 * 3, 3), 0);  // the rest is the card's
    EXPECT_EQ(r.m.textAttr(), 0x74);
    EXPECT_EQ(r.g.screen, Screen::Arena);
    EXPECT_EQ(r.g.quiz.typedAnswer.view(), "ab7");  // "7" is typed, then acts

    // Nothing but the quiz and the palette shadows has changed.
    std::memcpy(&before.quiz, &r.g.quiz, sizeof(QuizState));
    // The parts allowed to change are copied into the old state, so the memcmp fails only on a
    // change anywhere else.
    std::memcpy(before.palette.cycleRed, r.g.palette.cycleRed, sizeof r.g.palette.cycleRed);
    std::memcpy(before.palette.cycleGreen, r.g.palette.cycleGreen, sizeof r.g.palette.cycleGreen);
    std::memcpy(before.palette.cycleBlue, r.g.palette.cycleBlue, sizeof r.g.palette.cycleBlue);
    EXPECT_EQ(std::memcmp(&before, &r.g, sizeof(Game)), 0);
}

TEST(QuizLeave, EveryVisitStartsAfresh) {
    QuizRig r;
    r.script.type("car");
    r.script.press(charKey(13));
    r.script.type("xy7");
    r.script.type("7");
    r.script.beforeKey = [](Game& g, size_t key) {
        // Key 0 comes only once, in the first visit. Word 1 is "car", so the typed answer is right
        // and 200 becomes 201, well outside the 5 to 64 a fresh visit can draw.
        if (key == 0) g.quiz.questionWord = 1, g.quiz.quizPoints = 200;
    };
    ASSERT_EQ(r.run(), -1);
    EXPECT_EQ(r.g.quiz.quizPoints, 201);
    ASSERT_EQ(r.run(), -1);
    const Wait& w = r.script.waits.back();  // the second visit waiting for its first key
    EXPECT_GE(w.points, 5);
    EXPECT_LE(w.points, 64);
    EXPECT_GE(w.row, 11);
    EXPECT_LE(w.row, 15);
    EXPECT_GE(w.word, 1);
    EXPECT_LE(w.word, 10);
    EXPECT_EQ(w.count, 0);
    EXPECT_EQ(w.cursorCol, 20);
    EXPECT_EQ(r.g.quiz.typedAnswer.view(), "7");
}

TEST(QuizQuit, EscapeEndsTheProgramWithTheQuizOnTheTextScreen) {
    struct Case {
        const char* name;
        const char* typed;   // before Escape
        const char* answer;  // what the question row holds at column 20 afterwards
    };
    const Case cases[] = {
        {"at once", "", "\x1b"},
        {"mid answer", "ca", "ca\x1b"},
        {"with ten typed", "abcdefghij", "abcdefghij"},  // no room for it, but it still acts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuizRig r;
        r.g.screen = Screen::Shop;
        // A page from the machine's heap, as the game would hold it. Quitting must give it back,
        // which the null pointer and the zero heapUsed below confirm.
        r.g.video.backBuffer = takePage(r.m);
        std::memset(r.m.visible().px, 0xAA, kPageBytes);
        r.script.type(c.typed);
        r.script.press(charKey(27));
        r.script.type("7");  // never read
        EXPECT_EQ(r.run(), 0);
        EXPECT_EQ(r.m.mode(), DisplayMode::Text);
        EXPECT_EQ(r.g.video.backBuffer, nullptr);
        EXPECT_EQ(r.m.heapUsed(), 0u);
        EXPECT_EQ(r.m.visible().px[0], 0);
        EXPECT_EQ(r.m.visible().px[kPageBytes - 1], 0);
        EXPECT_EQ(r.at(25, 1, 20), kTitle);
        const std::string answer = c.answer;
        EXPECT_EQ(r.at(20, r.g.quiz.questionRow, int(answer.size()) + 1), answer + " ");
        // Quitting leaves the quiz as the current screen, whereas leaving with "7" keeps the
        // screen the caller had set.
        EXPECT_EQ(r.g.screen, Screen::Quiz);
    }
}

TEST(QuizJudging, ExactAnswersScoreUpToTwoHundredFiftyAndWrongOnesDownToZero) {
    struct Case {
        const char* name;
        uint8_t word, points;
        const char* typed;  // then Enter
        bool right;
        uint8_t pointsAfter;
    };
    // Points stay within 0 to 250. "carx" and a backspace would be right if the backspace erased,
    // so its lost point proves that it is stored as a character. "bil" is the prompt itself, which
    // is no answer.
    const Case cases[] = {
        {"right", 1, 40, "car", true, 41},
        {"right at the top", 1, 250, "car", true, 250},
        {"right from zero", 1, 0, "car", true, 1},
        {"capital letter", 1, 40, "Car", false, 39},
        {"trailing space", 1, 40, "car ", false, 39},
        {"backspace is typed", 1, 40, "carx\b", false, 39},
        {"prompt of slot 14", 14, 40, "tennis", true, 41},
        {"wrong at zero", 1, 0, "bil", false, 0},
        {"ten drops to nine", 2, 10, "wsp", false, 9},
        {"hundred drops to 99", 2, 100, "wasps", false, 99},
        {"empty answer", 3, 30, "", false, 29},
        {"empty answer at zero", 3, 0, "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuizRig r;
        r.script.type(c.typed);
        r.script.press(charKey(13));
        r.script.type("7");
        r.script.beforeKey = [&](Game& g, size_t key) {
            // Set once the question is already on the screen. The answered row therefore still
            // shows the drawn prompt, while judging goes by the forced word.
            if (key == 0) g.quiz.questionWord = c.word, g.quiz.quizPoints = c.points;
        };
        ASSERT_EQ(r.run(), -1);
        const Wait& next = r.script.waits.back();
        const int answeredRow = r.script.waits.front().row;
        EXPECT_EQ(next.points, c.pointsAfter);
        EXPECT_EQ(r.row(3), pointsLine(c.pointsAfter));  // no digit of a longer number left
        EXPECT_EQ(next.count, 1);
        if (c.right) {  // the next word is drawn from slots 1 to 15
            NullBackend quiet;
            Machine scratch{quiet};
            // The generator goes on from where the entry draws left it, so the first draw after a
            // right answer can be foretold.
            scratch.randSeed = drawsFor(r.script.timeOfDay).seedAfter;
            EXPECT_EQ(next.word, 1 + scratch.random(15));
        } else {
            EXPECT_EQ(next.word, c.word);
        }
        // The answered row keeps what was typed, unmarked; the next prompt is on the next row.
        const std::string typed = c.typed;
        EXPECT_EQ(r.at(20, answeredRow, int(typed.size()) + 1), typed + " ");
        EXPECT_EQ(next.row, answeredRow + 1);
        EXPECT_EQ(next.cursorCol, 20);
        EXPECT_EQ(next.cursorRow, answeredRow + 1);
        const std::string_view prompt = r.g.quiz.swedishWords[next.word].view();
        EXPECT_EQ(r.at(5, answeredRow + 1, int(prompt.size())), prompt);
    }
}

TEST(QuizJudging, AWordNotAnsweredIsChangedForOneOfTheFirstFour) {
    struct Case {
        const char* name;
        bool rightFirst;  // a right answer before the wrong ones
        int wrongBeforeChange;
    };
    // The count starts at 0 and is 1 after a right answer. Wrong answers raise it to 3 and the
    // next one changes the word: four from the start, three after a right answer.
    const Case cases[] = {
        {"from the first question", false, 4},
        {"after a right answer", true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuizRig r;
        if (c.rightFirst) {
            r.script.type("car");
            r.script.press(charKey(13));
        }
        const size_t firstWrong = r.script.keys.size();
        // Enter alone gives an empty answer, which is wrong for slot 12.
        for (int i = 0; i < c.wrongBeforeChange; ++i) r.script.press(charKey(13));
        r.script.type("7");
        // Slot 12 cannot come from the forced draw, so a change shows.
        r.script.beforeKey = [&](Game& g, size_t key) {
            // With no right answer first, firstWrong is 0 and both lines act on the same key. The
            // order then matters: 12 must be set last.
            if (key == 0) g.quiz.questionWord = 1;
            if (key == firstWrong) g.quiz.questionWord = 12;
        };
        ASSERT_EQ(r.run(), -1);
        const std::vector<Wait>& w = r.script.waits;
        // The wait before the last wrong answer: 0 + 4 - 1 = 3 in the first case, and 4 + 3 - 1 =
        // 6 after the four keys of "car" and Enter.
        const Wait& beforeLast = w[firstWrong + size_t(c.wrongBeforeChange) - 1];
        EXPECT_EQ(beforeLast.word, 12);
        EXPECT_EQ(beforeLast.count, 3);
        const Wait& after = w.back();
        EXPECT_GE(after.word, 1);
        EXPECT_LE(after.word, 4);
        EXPECT_EQ(after.count, 0);
    }
}

TEST(QuizTyping, TheAnswerHoldsTenCharactersAndEnterStillActs) {
    QuizRig r;
    r.script.type("abcdefghijk");
    r.script.press(extendedKey(kScanLeft));  // both bytes dropped too
    r.script.press(charKey(13));
    r.script.type("7");
    ASSERT_EQ(r.run(), -1);
    const std::vector<Wait>& w = r.script.waits;
    ASSERT_EQ(w.size(), 14u);  // one wait per keystroke
    const int row = w[0].row;
    // Wait i comes after i keys. The cursor moves from 20 to 30 over the ten characters that fit,
    // then stays there for "k" and the extended key.
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(w[size_t(i)].cursorCol, 20 + i) << "after " << i;
    for (int i = 11; i <= 12; ++i) EXPECT_EQ(w[size_t(i)].cursorCol, 30) << "after " << i;
    EXPECT_EQ(r.at(20, row, 11), "abcdefghij ");
    EXPECT_EQ(w[13].row, row + 1);  // Enter judged the cut answer
    EXPECT_EQ(w[13].cursorCol, 20);
}

TEST(QuizTyping, ControlCharactersAndBothBytesOfAnExtendedKeyAreTyped) {
    QuizRig r;
    r.script.press(charKey(8));
    r.script.press(extendedKey(kScanUp));
    r.script.press(charKey(9));
    r.script.type("7");
    ASSERT_EQ(r.run(), -1);
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // The bytes are backspace, the two of the up key, tab and "7".
    const std::string want("\x08\x00\x48\x09\x37", 5);
    EXPECT_EQ(r.g.quiz.typedAnswer.view(), want);
    EXPECT_EQ(r.at(20, r.g.quiz.questionRow, 5), want);
}

TEST(QuizRows, EnterOnRowTwentyFourStartsAFreshScreenAtRowFive) {
    QuizRig r;
    r.script.press(charKey(13));  // answered on row 23
    r.script.type("x");
    r.script.press(charKey(13));  // answered on row 24
    r.script.type("7");
    r.script.beforeKey = [](Game& g, size_t key) {
        // Both answers are wrong, so 10 points become 8. Two misses are too few to change the
        // word, so the prompt on row 5 is for the same word.
        if (key == 0) g.quiz.questionRow = 23, g.quiz.quizPoints = 10;
    };
    ASSERT_EQ(r.run(), -1);
    const QuizState& q = r.g.quiz;
    EXPECT_EQ(r.script.waits[1].row, 24);
    EXPECT_EQ(q.questionRow, 5);
    EXPECT_EQ(r.row(1), r.padded(25, kTitle));
    EXPECT_EQ(r.row(2), kBlank);
    EXPECT_EQ(r.row(3), pointsLine(8));
    EXPECT_EQ(r.row(4), kBlank);
    std::string want = r.padded(5, q.swedishWords[q.questionWord].view());
    want[19] = '7';
    EXPECT_EQ(r.row(5), want);
    // The rows answered before, 23 and 24 among them, must be gone, and no history is drawn on the
    // fresh screen.
    for (int row = 6; row <= kTextRows; ++row) EXPECT_EQ(r.row(row), kBlank) << "row " << row;
    for (int row = 0; row < kTextRows; ++row)
        for (int col = 0; col < kTextCols; ++col) ASSERT_EQ(r.m.text().attr[row][col], 0x74);
}

}  // namespace
}  // namespace zelvor
