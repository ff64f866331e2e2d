// The recordings of a game on the input path: the one the player asked for and the automatic
// one, each a file of every key that reached the machine.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hosts/common/input_path.h"
#include "hosts/common/recording.h"

namespace zelvor::common {

class Recorder {
  public:
    // say: where a recording's trouble is told, once ("this game is not recorded: ...", "the
    // recording stops here, the game goes on: ...").
    Recorder(InputPath& path, std::function<void(const std::string&)> say);
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // A recording into path (--record FILE); false, and said, when it cannot be made.
    bool start(const std::string& path, uint32_t timeOfDay);
    // The automatic one, among the last few kept in folder; the game plays on without.
    void startGameRecording(const std::string& folder, uint32_t timeOfDay);
    // Online, the session records the keys as they reach the machine: into the first
    // recording, which passes them on to the others. Null when there is none.
    Recording* forSession();
    // The program ended at machine time m.now() with code exitCode (negative: stopped from
    // outside); every recording ends with the hash of the screen.
    void finish(const Machine& m, int exitCode);

  private:
    void keep(std::unique_ptr<Recording> r);

    InputPath& path_;
    std::function<void(const std::string&)> say_;
    std::vector<std::unique_ptr<Recording>> recordings_;
};

}  // namespace zelvor::common
