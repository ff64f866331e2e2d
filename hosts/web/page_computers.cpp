// The page's computer players: the choice read and checked, told to the page, and each take-over.
#include "hosts/web/page_computers.h"

#include <cstdio>

#include "hosts/web/glue.h"

namespace zelvor::web {

namespace {

// Puts one line on the console, over the picture and on the page. It seats nobody and stops
// nothing itself, so each caller returns right after it.
void refuse(WebBackend& backend, const std::string& why) {
    const std::string line = "computer players: " + why;
    std::fprintf(stderr, "zelvor2: %s\n", line.c_str());
    backend.messages().say(line, 0);
    web_computers("", line.c_str(), 1);
}

}  // namespace

void seatPageComputers(WebBackend& backend, const std::string& asked,
                       const common::Controls& controls, bool replay, bool online,
                       common::computer::ComputerSeats& seats) {
    using namespace common::computer;
    // Computer players set in the controls file are skipped here without a word; only a choice
    // made on the page gets a refusal.
    if (replay) {
        if (!asked.empty()) refuse(backend, "a recording holds their keys already");
        return;
    }
    if (online) {
        if (!asked.empty()) refuse(backend, "none in an online game from the page");
        return;
    }
    if (!asked.empty()) {
        Seat chosen[4];
        int count = 0;
        std::string error;
        // Parsed into a local array first, so a fault anywhere in the text leaves seats untouched.
        if (!parseSeats(asked, chosen, count, error)) {
            refuse(backend, error);
            return;
        }
        for (int i = 0; i < count; ++i) seats.add(chosen[i]);
    } else {
        // Players count from 1, so entry 0 is not read.
        for (int p = 1; p <= common::kPlayers; ++p)
            if (controls.computer[p] != common::kNoComputer)
                seats.add({p, Level(controls.computer[p])});
    }
    if (seats.empty()) return;
    const std::string who = seats.describe();
    std::fprintf(stderr, "zelvor2: computer players: %s\n", who.c_str());
    backend.messages().say("computer players: " + who, 0);
    web_computers(who.c_str(), "", 0);
    // Runs later, during the game, and holds references: seats and backend must outlive it. The
    // description is taken afresh at each call, not reused from who.
    seats.say = [&seats, &backend](const std::string& line) {
        backend.tell(line);
        web_computers(seats.describe().c_str(), line.c_str(), 0);
    };
    seats.attach(backend.path());
}

}  // namespace zelvor::web
