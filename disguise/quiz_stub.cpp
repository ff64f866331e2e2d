// Placeholder until the quiz is built.
#include "disguise/quiz.h"

namespace zelvor {

void runDisguiseQuiz(Game&, Machine&) {}

}  // namespace zelvor
