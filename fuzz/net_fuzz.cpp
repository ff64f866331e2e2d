// Fuzzes the reader of the rooms' messages: any bytes from the network are either one message,
// which writes back as the very same bytes and names rooms, counts, times and a delay within
// their bounds, or refused with a reason.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "hosts/net/messages.h"

using namespace zelvor::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string why;
    std::optional<Message> m = decode(std::span<const uint8_t>(data, size), why);
    if (!m) {
        if (why.empty()) std::abort();
        return 0;
    }
    if (size > kMaxMessageBytes) std::abort();
    std::vector<uint8_t> again = encode(*m);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    if (m->t < 0) std::abort();
    switch (m->kind) {
        case MessageKind::Key:
        case MessageKind::Horizon:
        case MessageKind::Hash:
        case MessageKind::Drop:
        case MessageKind::Desync:
            if (m->room < 1 || m->room > kMaxRooms) std::abort();
            break;
        case MessageKind::Welcome:
            if (m->room < 2 || m->room > kMaxRooms || m->count < 2 || m->count > kMaxRooms)
                std::abort();
            break;
        case MessageKind::Start:
            if (m->count < 1 || m->count > kMaxRooms) std::abort();
            if (m->delay < zelvor::refreshStart(kMinDelayRefreshes) ||
                m->delay > zelvor::refreshStart(kMaxDelayRefreshes))
                std::abort();
            for (int i = 0; i < m->count; ++i) {
                if (m->rooms[i] < 1 || m->rooms[i] > kMaxRooms) std::abort();
                for (int j = 0; j < i; ++j)
                    if (m->rooms[j] == m->rooms[i]) std::abort();
            }
            break;
        case MessageKind::Lobby:
            if (m->count < 1 || m->count > kMaxRooms) std::abort();
            break;
        default:
            break;
    }
    return 0;
}
