// Gamepads for any host: who plays with which pad, and the keys it presses.
#include "hosts/common/pad_players.h"

namespace zelvor::common {

// Full GUIDs are compared only when both sides have one; if either knows just vendor and product,
// those four bytes decide, so two pads with different full GUIDs can both match the same page pad.
bool PadPlayers::sameKind(const PadIdentity& a, const PadIdentity& b) {
    if (!a.vendorProductOnly && !b.vendorProductOnly) return a.guid == b.guid;
    for (int i : {4, 5, 8, 9})
        if (a.guid[size_t(i)] != b.guid[size_t(i)]) return false;
    return true;
}

bool PadPlayers::asked(const PadChoice& c, const PadIdentity& id) {
    if (c.kind != PadKind::Guid) return false;
    PadIdentity wanted;
    wanted.guid = c.guid;
    return sameKind(wanted, id);
}

// Only the first four outputs depend on the player: Enter and the arrows are the same keys from
// every pad. The default stands for kOutRight.
Keystroke PadPlayers::outputKeystroke(int player, int output) {
    switch (output) {
        case kOutTurnLeft:
            return actionKeystroke(player, kTurnLeft);
        case kOutTurnRight:
            return actionKeystroke(player, kTurnRight);
        case kOutCannon:
            return actionKeystroke(player, kCannon);
        case kOutSecondary:
            return actionKeystroke(player, kSecondary);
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

// Entry 0 is skipped, as players count from 1. A choice is read only when a pad connects, so pads
// already playing keep their players.
void PadPlayers::choose(const PadChoice choices[kPlayers + 1]) {
    for (int p = 1; p <= kPlayers; ++p) players_[p].choice = choices[p];
}

int PadPlayers::playerOf(int slot) const {
    if (slot < 0 || slot >= kMaxPadSlots || !pads_[slot].present) return 0;
    return pads_[slot].player;
}

// Tries four rules in turn and changes nothing; connect records the result. A player whose choice
// is None is never free, not even for a pad he had before.
int PadPlayers::choosePlayer(const PadIdentity& id) const {
    auto free = [&](int p) {
        return players_[p].pad < 0 && players_[p].choice.kind != PadKind::None;
    };
    // The same pad back: by its serial number where it has one, else by its kind.
    for (int p = 1; p <= kPlayers; ++p)
        if (free(p) && players_[p].remembers && !id.serial.empty() &&
            players_[p].id.serial == id.serial)
            return p;
    // Kind decides only where a serial is missing on one side. Two serials that differ mean
    // another pad of the same model, which must not take the remembered place.
    for (int p = 1; p <= kPlayers; ++p)
        if (free(p) && players_[p].remembers && sameKind(players_[p].id, id) &&
            (id.serial.empty() || players_[p].id.serial.empty()))
            return p;
    // A player who asked for this pad.
    const int ordinal = connections_ + 1;
    // With connections_ at 1 this pad is the second, so it goes to a free player whose nth is 2.
    // The lowest player whose wish fits wins, whether by number or by kind.
    for (int p = 1; p <= kPlayers; ++p) {
        const PadChoice& c = players_[p].choice;
        if (!free(p)) continue;
        if (c.kind == PadKind::Nth && c.nth == ordinal) return p;
        if (asked(c, id)) return p;
    }
    // The first without a pad, sparing those whose own pad may come back.
    for (int pass = 0; pass < 2; ++pass)
        for (int p = 1; p <= kPlayers; ++p)
            if (free(p) && players_[p].choice.kind == PadKind::Auto &&
                (pass == 1 || !players_[p].remembers))
                return p;
    // Also reached while a player is free, if he asked for a different pad: only Auto players take
    // whatever comes.
    return 0;
}

int PadPlayers::connect(int slot, const PadIdentity& id, KeySink& out) {
    if (slot < 0 || slot >= kMaxPadSlots) return 0;  // more pads than anyone can use
    // Frees the old pad's keys and its player first, so the same pad announced twice returns to
    // the player it had.
    if (pads_[slot].present) disconnect(slot, out);
    const int player = choosePlayer(id);
    Player& who = players_[player];
    // Must come before who.id is overwritten below: it compares with the pad remembered until now,
    // so a returning pad does not use up a number.
    if (!(player && who.remembers && sameKind(who.id, id))) ++connections_;
    Pad& p = pads_[slot];
    p = Pad{};
    p.present = true;
    p.player = player;
    if (player) {
        who.pad = slot;
        who.remembers = true;
        who.id = id;
    }
    if (told)
        told(player ? "A pad plays player " + std::to_string(player)
                    : std::string("A pad came: every player has one"));
    apply(p, out);
    return player;
}

void PadPlayers::disconnect(int slot, KeySink& out) {
    if (slot < 0 || slot >= kMaxPadSlots || !pads_[slot].present) return;
    Pad& p = pads_[slot];
    // Before the slot is cleared, since the keys to let go are stored in it.
    release(p, out);
    if (p.player) players_[p.player].pad = -1;  // back to his keys; he remembers the pad
    if (told && p.player)
        told("Player " + std::to_string(p.player) + "'s pad is gone: his keys play");
    p = Pad{};
}

// The stick keeps its last direction between the two thresholds: -20000 gives -1, -10000 leaves it
// at -1, and -8000 returns it to 0.
void PadPlayers::update(int slot, uint32_t buttons, int stickX, KeySink& out) {
    if (slot < 0 || slot >= kMaxPadSlots || !pads_[slot].present) return;
    Pad& p = pads_[slot];
    p.buttons = buttons;
    if (p.stickX < 0 && stickX > -kPadStickRelease) p.stickX = 0;
    if (p.stickX > 0 && stickX < kPadStickRelease) p.stickX = 0;
    if (stickX <= -kPadStickPress) p.stickX = -1;
    if (stickX >= kPadStickPress) p.stickX = 1;
    apply(p, out);
}

// Sends only the differences between what is wanted and what is already down, so repeated updates
// with the same state send nothing. D-pad and stick share an output: the turn key goes up once
// both are let go.
void PadPlayers::apply(Pad& p, KeySink& out) {
    if (p.player == 0) return;  // a pad beyond the players plays nobody
    auto held = [&](PadButton b) { return (p.buttons & padBit(b)) != 0; };
    // In the order of the Output enum, whose values index it.
    const bool want[kOutputCount] = {
        held(kPadLeft) || p.stickX < 0,
        held(kPadRight) || p.stickX > 0,
        held(kPadSouth),
        held(kPadEast),
        held(kPadStart),
        held(kPadUp),
        held(kPadDown),
        held(kPadLeftShoulder),
        held(kPadRightShoulder),
    };
    // Let go first, so that a direction turned round ends on the new key, which then repeats.
    for (int o = 0; o < kOutputCount; ++o) {
        if (p.out[o] && !want[o]) {
            p.out[o] = false;
            out.key(p.outKey[o], false);
        }
    }
    for (int o = 0; o < kOutputCount; ++o) {
        if (!p.out[o] && want[o]) {
            p.out[o] = true;
            // Kept so that the release names the very key that was pressed.
            p.outKey[o] = outputKeystroke(p.player, o);
            out.key(p.outKey[o], true);
        }
    }
}

void PadPlayers::release(Pad& p, KeySink& out) {
    for (int o = 0; o < kOutputCount; ++o) {
        if (!p.out[o]) continue;
        p.out[o] = false;
        out.key(p.outKey[o], false);
    }
}

void PadPlayers::releaseAll(KeySink& out) {
    for (Pad& p : pads_) {
        if (!p.present) continue;
        release(p, out);
        p.buttons = 0;
        // A stick still between the thresholds then counts as centred until it passes
        // kPadStickPress again.
        p.stickX = 0;
    }
}

}  // namespace zelvor::common
