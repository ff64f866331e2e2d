// The computer players of a game on the page: seated on the web host's input path, named to the
// page (under the canvas), a person's key taking a seat said there and over the picture.
#pragma once

#include <string>

#include "hosts/common/computer/computer_seats.h"
#include "hosts/common/controls.h"
#include "hosts/web/web_backend.h"

namespace zelvor::web {

// Seats the computer players the page asks for (`asked`, as in its address: "2:normal,3:easy";
// empty: those of the controls file) in `seats`, attached to the backend's path. A replay's
// recording holds their keys already, so it has none; nor has a game online from the page. A
// fault in `asked` is said on the console and on the page, and the game has none.
void seatPageComputers(WebBackend& backend, const std::string& asked,
                       const common::Controls& controls, bool replay, bool online,
                       common::computer::ComputerSeats& seats);

}  // namespace zelvor::web
