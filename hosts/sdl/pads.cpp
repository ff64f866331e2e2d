// Gamepads through SDL's game-controller layer: who plays with which pad, and the keys it presses.
#include "hosts/sdl/pads.h"

#include <cstdio>
#include <cstring>

namespace zelvor::sdl {

namespace {

bool sameGuid(const SDL_JoystickGUID& a, const SDL_JoystickGUID& b) {
    return std::memcmp(a.data, b.data, sizeof a.data) == 0;
}

Keystroke outputKeystroke(int player, int output) {
    switch (output) {
        case kOutTurnLeft:
            return common::actionKeystroke(player, common::kTurnLeft);
        case kOutTurnRight:
            return common::actionKeystroke(player, common::kTurnRight);
        case kOutCannon:
            return common::actionKeystroke(player, common::kCannon);
        case kOutSecondary:
            return common::actionKeystroke(player, common::kSecondary);
        case kOutEnter:
            return charKey(char(kKeyEnter));
        case kOutUp:
            return extendedKey(kScanUp);
        case kOutDown:
            return extendedKey(kScanDown);
        case kOutLeft:
            return extendedKey(kScanLeft);
        default:
            return extendedKey(kScanRight);
    }
}

}  // namespace

Pads::~Pads() {
    for (Pad& p : pads_)
        if (p.controller) SDL_GameControllerClose(p.controller);
}

bool Pads::start(const char* mappingFiles[], int count) {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "zelvor2: no gamepads: %s\n", SDL_GetError());
        return false;
    }
    // SDL's own mappings and SDL_GAMECONTROLLERCONFIG come first; these add to them.
    for (int i = 0; i < count; ++i) {
        SDL_RWops* rw = SDL_RWFromFile(mappingFiles[i], "rb");
        if (!rw) continue;  // no file there: nothing to add
        if (SDL_GameControllerAddMappingsFromRW(rw, 1) < 0)
            std::fprintf(stderr, "zelvor2: %s: %s\n", mappingFiles[i], SDL_GetError());
    }
    return true;
}

void Pads::choose(const PadChoice choices[kPlayers + 1]) {
    for (int p = 1; p <= kPlayers; ++p) players_[p].choice = choices[p];
}

int Pads::playerOf(SDL_JoystickID id) const {
    for (const Pad& p : pads_)
        if (p.controller && p.id == id) return p.player;
    return 0;
}

Pads::Pad* Pads::find(SDL_JoystickID id) {
    for (Pad& p : pads_)
        if (p.controller && p.id == id) return &p;
    return nullptr;
}

bool Pads::onEvent(const SDL_Event& e, KeySink& sink) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED:
            connect(e.cdevice.which, sink);
            return true;
        case SDL_CONTROLLERDEVICEREMOVED:
            disconnect(e.cdevice.which, sink);
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (Pad* p = find(e.cbutton.which); p && e.cbutton.button < SDL_CONTROLLER_BUTTON_MAX) {
                p->source[e.cbutton.button] = e.cbutton.state == SDL_PRESSED;
                update(*p, sink);
            }
            return true;
        case SDL_CONTROLLERAXISMOTION:
            if (Pad* p = find(e.caxis.which); p && e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
                const int v = e.caxis.value;
                if (p->stickX < 0 && v > -kStickRelease) p->stickX = 0;
                if (p->stickX > 0 && v < kStickRelease) p->stickX = 0;
                if (v <= -kStickPress) p->stickX = -1;
                if (v >= kStickPress) p->stickX = 1;
                update(*p, sink);
            }
            return true;
        default:
            return false;
    }
}

void Pads::update(Pad& p, KeySink& sink) {
    if (p.player == 0) return;  // a pad beyond the players plays nobody
    const bool* b = p.source;
    const bool want[kOutputCount] = {
        b[SDL_CONTROLLER_BUTTON_DPAD_LEFT] || p.stickX < 0,
        b[SDL_CONTROLLER_BUTTON_DPAD_RIGHT] || p.stickX > 0,
        b[SDL_CONTROLLER_BUTTON_A],
        b[SDL_CONTROLLER_BUTTON_B],
        b[SDL_CONTROLLER_BUTTON_START],
        b[SDL_CONTROLLER_BUTTON_DPAD_UP],
        b[SDL_CONTROLLER_BUTTON_DPAD_DOWN],
        b[SDL_CONTROLLER_BUTTON_LEFTSHOULDER],
        b[SDL_CONTROLLER_BUTTON_RIGHTSHOULDER],
    };
    // Let go first, so that a direction turned round ends on the new key, which then repeats.
    for (int o = 0; o < kOutputCount; ++o) {
        if (p.out[o] && !want[o]) {
            p.out[o] = false;
            sink.key(p.outKey[o], false);
        }
    }
    for (int o = 0; o < kOutputCount; ++o) {
        if (!p.out[o] && want[o]) {
            p.out[o] = true;
            p.outKey[o] = outputKeystroke(p.player, o);
            sink.key(p.outKey[o], true);
        }
    }
}

void Pads::release(Pad& p, KeySink& sink) {
    for (int o = 0; o < kOutputCount; ++o) {
        if (!p.out[o]) continue;
        p.out[o] = false;
        sink.key(p.outKey[o], false);
    }
}

void Pads::releaseAll(KeySink& sink) {
    for (Pad& p : pads_) {
        if (!p.controller) continue;
        release(p, sink);
        // Held again only once pressed again.
        std::memset(p.source, 0, sizeof p.source);
        p.stickX = 0;
    }
}

int Pads::choosePlayer(const SDL_JoystickGUID& guid, const char* serial) const {
    auto free = [&](int p) {
        return players_[p].pad < 0 && players_[p].choice.kind != PadKind::None;
    };
    // The same pad back: by its serial number where it has one, else by its kind.
    for (int p = 1; p <= kPlayers; ++p)
        if (free(p) && players_[p].remembers && *serial &&
            std::strcmp(players_[p].serial, serial) == 0)
            return p;
    for (int p = 1; p <= kPlayers; ++p)
        if (free(p) && players_[p].remembers && sameGuid(players_[p].guid, guid) &&
            (!*serial || !*players_[p].serial))
            return p;
    // A player who asked for this pad.
    const int ordinal = connections_ + 1;
    for (int p = 1; p <= kPlayers; ++p) {
        const PadChoice& c = players_[p].choice;
        if (!free(p)) continue;
        if (c.kind == PadKind::Nth && c.nth == ordinal) return p;
        if (c.kind == PadKind::Guid && std::memcmp(c.guid.data(), guid.data, 16) == 0) return p;
    }
    // The first without a pad, sparing those whose own pad may come back.
    for (int pass = 0; pass < 2; ++pass)
        for (int p = 1; p <= kPlayers; ++p)
            if (free(p) && players_[p].choice.kind == PadKind::Auto &&
                (pass == 1 || !players_[p].remembers))
                return p;
    return 0;
}

void Pads::connect(int deviceIndex, KeySink& sink) {
    if (!SDL_IsGameController(deviceIndex)) return;  // a joystick SDL has no mapping for
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    if (id < 0 || find(id)) return;
    Pad* slot = nullptr;
    for (Pad& p : pads_)
        if (!p.controller) slot = slot ? slot : &p;
    if (!slot) return;  // more pads than anyone can use
    SDL_GameController* c = SDL_GameControllerOpen(deviceIndex);
    if (!c) return;
    const SDL_JoystickGUID guid = SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(c));
    const char* serial = SDL_GameControllerGetSerial(c);
    if (!serial) serial = "";
    const int player = choosePlayer(guid, serial);
    Player& who = players_[player];
    if (!(player && who.remembers && sameGuid(who.guid, guid))) ++connections_;
    *slot = Pad{};
    slot->controller = c;
    slot->id = id;
    slot->player = player;
    if (player) {
        who.pad = id;
        who.remembers = true;
        who.guid = guid;
        std::snprintf(who.serial, sizeof who.serial, "%s", serial);
        SDL_GameControllerSetPlayerIndex(c, player - 1);
    }
    if (told)
        told(player ? "A pad plays player " + std::to_string(player)
                    : std::string("A pad came: every player has one"));
    update(*slot, sink);
}

void Pads::disconnect(SDL_JoystickID id, KeySink& sink) {
    Pad* p = find(id);
    if (!p) return;
    release(*p, sink);
    if (p->player) players_[p->player].pad = -1;  // back to his keys; he remembers the pad
    if (told && p->player)
        told("Player " + std::to_string(p->player) + "'s pad is gone: his keys play");
    SDL_GameControllerClose(p->controller);
    *p = Pad{};
}

std::vector<std::string> padsConnected() {
    std::vector<std::string> lines;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return lines;
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
        if (!SDL_IsGameController(i)) continue;
        char guid[33];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), guid, sizeof guid);
        const char* name = SDL_GameControllerNameForIndex(i);
        lines.push_back("pad " + std::to_string(lines.size() + 1) +
                        " now: " + (name ? name : "a pad") + ", GUID " + guid);
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    return lines;
}

}  // namespace zelvor::sdl
