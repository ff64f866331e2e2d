// The lobby's words for the player: who is in, their round trips, what starts the game.
#include <regex>
#include <string>
#include <vector>

#include "hosts/net/online.h"

namespace zelvor::net {

namespace {

// A room's or a guest's lobby: each room's round trip as the host or the relay told it.
void roundTripLines(const LobbyState& s, std::vector<std::string>& lines) {
    for (int r = 1; r <= kMaxOnlineRooms; ++r) {
        // A round trip of 0 stands for one not measured yet, so that room gets no line here until
        // a figure arrives.
        if (!s.in[r] || s.roundTripMs[r] == 0) continue;
        lines.push_back("room " + std::to_string(r) + ": round trip " +
                        std::to_string(s.roundTripMs[r]) + " ms" +
                        (r == s.room ? ", this one" : ""));
    }
}

// Every room may press any player's keys; the rooms' numbers are the players' the rooms play
// unless they agree otherwise.
std::string playsLine(int room) {
    const std::string n = std::to_string(room);
    // Rooms 1 to 4 match the four players and higher numbers watch: room 4 reads "you play player
    // 4", room 5 "you watch". Room 0 would come out as player 0, so callers rule it out first.
    return room <= 4 ? "you play player " + n + " (F1: his keys)" : "you watch (4 players play)";
}

}  // namespace

// Turns a log line into words for the screen by cutting the program's name and the machine times.
// "room 2 has left: playing on without it; its keys count up to machine time 12.345 s" becomes
// "room 2 has left: the game goes on without it".
std::string screenWords(const std::string& line) {
    static const std::regex kName("^zelvor2(-headless)?: ");
    // The optional semicolon goes with the clause it introduces, so none is left dangling at the
    // end of the sentence.
    static const std::regex kTimes(";? (its keys count up to |at )machine time [0-9.]+ s");
    std::string words = std::regex_replace(line, kName, "");
    words = std::regex_replace(words, kTimes, "");
    // This must match the wording dropRoom logs; if that changes, the phrase passes through
    // unreplaced.
    const std::string code = "playing on without it";
    if (const size_t at = words.find(code); at != std::string::npos)
        words.replace(at, code.size(), "the game goes on without it");
    return words;
}

std::vector<std::string> lobbyLines(const LobbyState& s) {
    std::vector<std::string> lines;
    const std::string in = std::to_string(s.roomsIn) + (s.roomsIn == 1 ? " room in" : " rooms in");
    // The relay is tested before isHost because a room that made a relay game has isHost set too,
    // and would otherwise be shown as hosting on a UDP port.
    if (s.relay) {
        // The game's code is what the players pass on to each other.
        if (s.code.empty()) {
            lines.push_back(s.isHost ? "ONLINE: making a game on the relay"
                                     : "ONLINE: entering the game on the relay");
        } else if (s.watching) {
            lines.push_back("ONLINE: watching game " + s.code);
            lines.push_back("waiting for its start");
        } else {
            lines.push_back("ONLINE: game " + s.code + " on the relay");
            lines.push_back(s.isHost ? "this room made it, " + in
                                     : "room " + std::to_string(s.room) + ", " + in);
            if (s.room >= 1) lines.push_back(playsLine(s.room));
            roundTripLines(s, lines);
            lines.push_back(!s.isHost        ? "waiting for the start"
                            : s.roomsIn >= 2 ? "Enter starts the game"
                                             : "waiting for rooms to join");
        }
    } else if (s.isHost) {
        lines.push_back("ONLINE: hosting on UDP port " + std::to_string(s.port));
        for (int r = 1; r <= kMaxOnlineRooms; ++r) {
            // Room 1 is this room itself, so it is listed without looking at s.in or a round trip.
            if (r == 1) {
                lines.push_back("room 1: this one, the host");
                lines.push_back(playsLine(1));
            } else if (s.in[r]) {
                // Unlike roundTripLines, a joined room with no measurement still gets a line, so
                // the host sees it as soon as it is in.
                lines.push_back("room " + std::to_string(r) + ": round trip " +
                                (s.roundTripMs[r] ? std::to_string(s.roundTripMs[r]) + " ms"
                                                  : std::string("not yet known")));
            }
        }
        lines.push_back(s.roomsIn >= 2 ? "Enter starts the game" : "waiting for rooms to join");
    } else if (s.room == 0) {
        lines.push_back("ONLINE: joining " + s.where);
        lines.push_back("waiting for the host to answer");
    } else {
        lines.push_back("ONLINE: room " + std::to_string(s.room) + ", " + in);
        lines.push_back("the host " + s.where);
        lines.push_back(playsLine(s.room));
        roundTripLines(s, lines);
        lines.push_back("waiting for the host to start");
    }
    lines.push_back("closing the window leaves");
    return lines;
}

// Joins the measured round trips into one line, such as "room 2 34 ms, room 3 51 ms"; the text is
// empty while none is known.
std::string roundTripsText(const LobbyState& s) {
    std::string text;
    for (int r = 1; r <= kMaxOnlineRooms; ++r) {
        if (!s.in[r] || s.roundTripMs[r] == 0) continue;
        text += (text.empty() ? "room " : ", room ") + std::to_string(r) + " " +
                std::to_string(s.roundTripMs[r]) + " ms";
    }
    return text;
}

}  // namespace zelvor::net
