// The recorder: a game's recordings, started, fed by the input path and finished.
#include "hosts/common/recorder.h"

#include "hosts/common/game_recordings.h"
#include "hosts/common/screen_hash.h"

namespace zelvor::common {

Recorder::Recorder(InputPath& path, std::function<void(const std::string&)> say)
    : path_(path), say_(std::move(say)) {}

void Recorder::keep(std::unique_ptr<Recording> r) {
    // Said once by the recording itself, whoever writes into it: the input path, the online
    // session, the end.
    r->onStop([this](const std::string& why) {
        say_("the recording stops here, the game goes on: " + why);
    });
    path_.addRecording(*r);
    recordings_.push_back(std::move(r));
}

bool Recorder::start(const std::string& file, uint32_t timeOfDay) {
    auto r = std::make_unique<Recording>();
    if (!r->open(file, timeOfDay)) {
        say_("--record: " + r->error());
        return false;
    }
    keep(std::move(r));
    return true;
}

void Recorder::startGameRecording(const std::string& folder, uint32_t timeOfDay) {
    auto r = std::make_unique<Recording>();
    std::string error;
    if (!zelvor::startGameRecording(*r, folder, timeOfDay, error)) {
        say_("this game is not recorded: " + error);
        return;
    }
    keep(std::move(r));
}

Recording* Recorder::forSession() {
    for (size_t i = 1; i < recordings_.size(); ++i)
        recordings_[i - 1]->alsoInto(recordings_[i].get());
    return recordings_.empty() ? nullptr : recordings_.front().get();
}

void Recorder::finish(const Machine& m, int exitCode) {
    const std::string hash = screenHashHex(m);
    for (auto& r : recordings_) r->finish(m.now(), hash, exitCode);
}

}  // namespace zelvor::common
