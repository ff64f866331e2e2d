// Computer players' seats on the input path, and a person taking one over.
#include "hosts/common/computer/computer_seats.h"

#include <algorithm>
#include <new>

namespace zelvor::common::computer {

namespace {

// Its keys, counted on their way to the machine.
class Counted final : public KeySink {
  public:
    Counted(KeySink& out, uint16_t (&pending)[256]) : out_(out), pending_(pending) {}
    void key(Keystroke k, bool down) override {
        // Only presses are counted, since delivered() lets releases pass without a look; counting
        // both would leave a stale count behind.
        if (down) ++pending_[k.ch];
        out_.key(k, down);
    }

  private:
    KeySink& out_;
    uint16_t (&pending_)[256];
};

}  // namespace

ComputerSeats::~ComputerSeats() {
    // The players were built in place inside storage_, so they are destroyed by hand and there is
    // no memory to free.
    for (int i = 0; i < count_; ++i) players_[i]->~ComputerPlayer();
}

void ComputerSeats::add(const Seat& seat) {
    // A fifth seat, a number outside 1 to 4 or a seat already held is dropped without a message.
    if (count_ == 4 || seat.player < 1 || seat.player > 4 || find(seat.player)) return;
    players_[count_] = new (storage_[count_]) ComputerPlayer(seat.player, seat.level);
    ++count_;
    handOverLine_[seat.player] = "player " + std::to_string(seat.player) +
                                 ": a person's key takes the seat over from the computer player (" +
                                 levelName(seat.level) + ")";
}

ComputerPlayer* ComputerSeats::find(int player) {
    for (int i = 0; i < count_; ++i)
        if (players_[i]->player() == player) return players_[i];
    return nullptr;
}

// A seat handed over gives null here, though find() still returns its player.
const ComputerPlayer* ComputerSeats::at(int player) const {
    for (int i = 0; i < count_; ++i)
        if (players_[i]->player() == player && players_[i]->active()) return players_[i];
    return nullptr;
}

void ComputerSeats::attach(InputPath& path) {
    path.addSource(*this);
    // Each key once, for good: with rollback a frame run again puts the same keys in again.
    chained_ = path.recorded;
    path.recorded = [this](Keystroke k, bool down) {
        delivered(k, down);
        if (chained_) chained_(k, down);
    };
}

void ComputerSeats::poll(const Game& g, const Machine& m, KeySink& out) {
    Counted counted(out, pending_);
    for (int i = 0; i < count_; ++i) players_[i]->poll(g, m, counted);
}

int64_t ComputerSeats::nextWake(int64_t now) {
    // With no seats the answer stays INT64_MAX: nothing to wake for.
    int64_t wake = INT64_MAX;
    for (int i = 0; i < count_; ++i) wake = std::min(wake, players_[i]->nextWake(now));
    return wake;
}

void ComputerSeats::delivered(Keystroke k, bool down) {
    if (!down) return;
    // A press matching a pending one is taken as the computer's own. With two pending for a
    // character, the next two presses of it use them up and the third counts as a person's.
    if (pending_[k.ch] > 0) {
        --pending_[k.ch];
        return;
    }
    ComputerPlayer* p = find(seatOf(k));
    if (!p || !p->active()) return;
    // Once inactive, the player is turned away by the test above, so the line is said a single
    // time per seat.
    p->handOver();
    if (say) say(handOverLine_[p->player()]);
}

std::string ComputerSeats::describe() const {
    std::string s;
    for (int player = 1; player <= 4; ++player) {
        const ComputerPlayer* p = at(player);
        if (!p) continue;
        if (!s.empty()) s += ", ";
        s += "player " + std::to_string(player) + " (" + levelName(p->level()) + ")";
    }
    return s;
}

}  // namespace zelvor::common::computer
