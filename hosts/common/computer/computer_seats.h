// The seats computer players hold in a game: one source on the input path for all of them, and
// the watch that gives a seat to a person whose key for it reaches the machine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "hosts/common/computer/computer_player.h"
#include "hosts/common/input_path.h"

namespace zelvor::common::computer {

class ComputerSeats final : public KeySource {
  public:
    // Seats given twice keep the first; the seats are fixed before the game starts.
    void add(const Seat& seat);
    int count() const { return count_; }
    const ComputerPlayer* at(int player) const;  // null when that seat is a person's
    bool empty() const { return count_ == 0; }

    // Polled on the path with its other sources, and told of every key that reaches the
    // machine for good (the path's `recorded`): a key for a computer's seat that it did not
    // press itself is a person's, who takes the seat for the rest of the game.
    void attach(InputPath& path);
    // What to tell the player ("player 2: ..."); standard error, or the page's line.
    std::function<void(const std::string&)> say;

    void poll(const Game& g, const Machine& m, KeySink& out) override;
    int64_t nextWake(int64_t now) override;

    // A key reached the machine for good (the path's `recorded`).
    void delivered(Keystroke k, bool down);

    // "player 2 (normal), player 3 (easy)", for the window's title and the messages.
    std::string describe() const;

  private:
    ComputerPlayer* find(int player);

    // Fixed places, made when the game is set up: nothing is taken during play.
    alignas(ComputerPlayer) unsigned char storage_[4][sizeof(ComputerPlayer)];
    ComputerPlayer* players_[4]{};
    int count_ = 0;
    // Keys the computers pressed that have not reached the machine yet (online they go round
    // the session first), by character.
    uint16_t pending_[256]{};
    std::function<void(Keystroke, bool)> chained_;
    std::string handOverLine_[5];  // made with the seat, said when a person takes it

  public:
    ComputerSeats() = default;
    ~ComputerSeats();
    ComputerSeats(const ComputerSeats&) = delete;
    ComputerSeats& operator=(const ComputerSeats&) = delete;
};

}  // namespace zelvor::common::computer
