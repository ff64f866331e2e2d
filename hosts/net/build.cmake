# Online play: the rooms' messages, the links (ENet, and in-process for the tests), the lockstep
# session and the online set-up every host with a network shares (hosts/net/online.h); the
# relay's games and its server (Boost.Beast for WebSocket, header-only).
find_library(ZELVOR_ENET enet REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(Threads REQUIRED)
set(ZELVOR_NET_DIR ${CMAKE_SOURCE_DIR}/hosts/net)
add_library(zelvor2net STATIC ${ZELVOR_NET_DIR}/messages.cpp ${ZELVOR_NET_DIR}/carrier.cpp
                              ${ZELVOR_NET_DIR}/enet_link.cpp
                              ${ZELVOR_NET_DIR}/loopback_link.cpp ${ZELVOR_NET_DIR}/lockstep.cpp
                              ${ZELVOR_NET_DIR}/online.cpp ${ZELVOR_NET_DIR}/online_address.cpp
                              ${ZELVOR_NET_DIR}/lobby_text.cpp ${ZELVOR_NET_DIR}/relay_code.cpp
                              ${ZELVOR_NET_DIR}/relay_session.cpp ${ZELVOR_NET_DIR}/ws_frames.cpp
                              ${ZELVOR_NET_DIR}/ws_wire.cpp
                              ${ZELVOR_NET_DIR}/ws_link.cpp ${ZELVOR_NET_DIR}/rollback.cpp)
target_link_libraries(zelvor2net PUBLIC zelvor2hostcommon ${ZELVOR_ENET} Boost::headers Threads::Threads
                                 PRIVATE zelvor_warnings)

# The relay's games (no network of their own: the tests and the fuzzer drive them directly).
add_library(zelvor2relaycore STATIC ${ZELVOR_NET_DIR}/relay_core.cpp)
target_link_libraries(zelvor2relaycore PUBLIC zelvor2net PRIVATE zelvor_warnings)
add_library(zelvor2relayserver STATIC ${ZELVOR_NET_DIR}/relay_server.cpp)
target_link_libraries(zelvor2relayserver PUBLIC zelvor2relaycore Boost::headers Threads::Threads
                                         PRIVATE zelvor_warnings)
if(ZELVOR_SANITIZE)
  # Every Boost error code asks its category a virtual question; with no descriptor left (which
  # the relay is tested to survive) UBSan cannot check that call's object and stops the relay.
  target_compile_options(zelvor2relayserver PRIVATE -fno-sanitize=vptr)
endif()
