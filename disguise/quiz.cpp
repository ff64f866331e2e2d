// The vocabulary quiz: a text-mode glossary test that hides the game until "7" is pressed.
#include "disguise/quiz.h"

#include <string_view>

#include "platform/keyboard.h"
#include "video/palette.h"
#include "video/video.h"

namespace zelvor {

namespace {

constexpr uint8_t kQuizColour = 4;      // red
constexpr uint8_t kQuizBackground = 7;  // light grey

constexpr int kTitleCol = 25;
constexpr int kPointsCol = 25;
constexpr int kPointsRow = 3;
constexpr int kPromptCol = 5;
constexpr int kAnswerCol = 20;
constexpr uint8_t kFirstQuestionRow = 5;
constexpr uint8_t kLastQuestionRow = 24;
constexpr uint8_t kMaxPoints = 250;
constexpr int kWordPairs = 39;

struct WordPair {
    const char* english;
    const char* swedish;  // code page 437: \x84 a-umlaut, \x86 a-ring, \x94 o-umlaut
};

// "gr\x86aktig" would read \x86a as one escape.
constexpr char kGreyish[] =
    "gr\x86"
    "aktig";

// The pairs as the quiz ships them, misspellings included.
constexpr WordPair kWords[kWordPairs] = {
    {"car", "bil"},
    {"wasp", "geting"},
    {"fly", "fluga"},
    {"eagle", "\x94rn"},
    {"nut", "mutter"},
    {"hedgehog", "igelkott"},
    {"teacher", "l\x84rare"},
    {"envy", "avundas"},
    {"stoned", "h\x94g"},
    {"greyish", kGreyish},
    {"quake", "jordb\x84vning"},
    {"bug", "programfel"},
    {"bitch", "hynda"},
    {"tennis", "tennis"},
    {"soccer", "fotboll"},
    {"greyish", kGreyish},
    {"yellow", "gul"},
    {"hollow", "ih\x86lig"},
    {"striped", "randig"},
    {"glued", "limmad"},
    {"black", "svart"},
    {"spoon", "sked"},
    {"lice", "l\x94ss"},
    {"mice", "m\x94ss"},
    {"spice", "krydda"},
    {"rice", "ris"},
    {"dice", "t\x84rningar"},
    {"nice", "trevlig"},
    {"ice", "is"},
    {"lure", "bete"},
    {"sloope", "sluttning"},
    {"acid", "syra"},
    {"dirt", "lort"},
    {"mud", "lera"},
    {"hallway", "korridor"},
    {"screen", "sk\x84rm"},
    {"greyish", kGreyish},
    {"greyish", kGreyish},
    {"greyish", kGreyish},
};

void writeAt(Machine& m, int col, int row, std::string_view text) {
    m.gotoXY(col, row);
    m.write(text.data(), text.size());
}

void writeTitle(Machine& m) {
    writeAt(m, kTitleCol, 1, "Glossery trainer 4.0");
}

// "Points: " and the number; the places of a longer number shown before are blanked, so 10
// dropping to 9 leaves no stray digit.
void writePoints(const QuizState& q, Machine& m) {
    char line[] = "Points:    ";
    constexpr int kDigitsAt = 8;
    uint8_t n = q.quizPoints;
    char digits[3];
    int count = 0;
    do {
        digits[count++] = char('0' + n % 10);
        n = uint8_t(n / 10);
    } while (n != 0);
    for (int i = 0; i < count; ++i) line[kDigitsAt + i] = digits[count - 1 - i];
    writeAt(m, kPointsCol, kPointsRow, std::string_view(line, sizeof line - 1));
}

void writeSwedish(const QuizState& q, Machine& m, uint8_t slot, uint8_t row) {
    writeAt(m, kPromptCol, row, q.swedishWords[slot].view());
}

// Escape: the quiz stays on the text screen and the program ends there.
[[noreturn]] void quitFromQuiz(Game& g, Machine& m) {
    releaseBackBuffer(g.video, m);
    clearPage(&m.visible(), 0);
    m.exitProgram(0);
}

void judgeAnswer(QuizState& q, Machine& m) {
    if (q.typedAnswer == q.englishWords[q.questionWord].view()) {
        q.questionWord = uint8_t(1 + m.random(15));
        q.answerCount = 0;
        if (q.quizPoints != kMaxPoints) ++q.quizPoints;
    } else if (q.quizPoints != 0) {
        --q.quizPoints;
    }
    // A word nobody gets right is swapped for one of the first four after a few tries.
    ++q.answerCount;
    if (q.answerCount > 3) {
        q.questionWord = uint8_t(1 + m.random(4));
        q.answerCount = 0;
    }
    if (q.questionRow < kLastQuestionRow) {
        ++q.questionRow;
    } else {
        m.clrScr();
        writeTitle(m);
        q.questionRow = kFirstQuestionRow;
        writePoints(q, m);
    }
    q.typedAnswer.clear();
}

}  // namespace

void runDisguiseQuiz(Game& g, Machine& m) {
    const Screen caller = g.screen;
    g.screen = Screen::Quiz;
    QuizState& q = g.quiz;
    q = QuizState{};  // every visit starts afresh

    setTextMode(m);
    m.textColor(kQuizColour);
    m.textBackground(kQuizBackground);
    m.clrScr();
    writeTitle(m);

    m.randomize();
    q.quizPoints = uint8_t(5 + m.random(60));
    writePoints(q, m);

    for (int slot = 1; slot <= kWordPairs; ++slot) {
        q.englishWords[slot].set(kWords[slot - 1].english);
        q.swedishWords[slot].set(kWords[slot - 1].swedish);
    }

    // Pairs "answered before", from the last history row up to row 5.
    const uint8_t lastHistoryRow = uint8_t(10 + m.random(5));
    for (uint8_t row = lastHistoryRow; row >= kFirstQuestionRow; --row) {
        const uint8_t slot = uint8_t(1 + m.random(10));
        writeSwedish(q, m, slot, row);
        writeAt(m, kAnswerCol, row, q.englishWords[slot].view());
    }

    q.questionRow = uint8_t(lastHistoryRow + 1);
    q.questionWord = uint8_t(1 + m.random(10));
    writeSwedish(q, m, q.questionWord, q.questionRow);
    q.typedAnswer.clear();
    q.answerCount = 0;

    for (;;) {
        writeSwedish(q, m, q.questionWord, q.questionRow);
        m.gotoXY(kAnswerCol + q.typedAnswer.length, q.questionRow);
        while (!m.keyPressed()) {
        }
        const uint8_t key = m.readKey();
        q.lastKey = key;
        // Every key is typing, the two bytes of a key without a character too.
        if (key != kKeyEnter) q.typedAnswer.append(char(key));
        writeAt(m, kAnswerCol, q.questionRow, q.typedAnswer.view());
        if (key == kKeyEnter) judgeAnswer(q, m);
        writePoints(q, m);
        if (key == kKeyEscape) quitFromQuiz(g, m);
        if (key == kKeyDisguise) break;
    }

    setGraphicsMode(m);
    setGamePalette(g.palette, m);
    g.screen = caller;
}

}  // namespace zelvor
