# Online play: the rooms' messages, the network link (ENet) and the lockstep session, shared by
# the headless tool and the window.
find_library(ZELVOR_ENET enet REQUIRED)
set(ZELVOR_NET_DIR ${CMAKE_SOURCE_DIR}/hosts/net)
add_library(zelvor2net STATIC ${ZELVOR_NET_DIR}/messages.cpp ${ZELVOR_NET_DIR}/link.cpp
                              ${ZELVOR_NET_DIR}/lockstep.cpp)
target_link_libraries(zelvor2net PUBLIC zelvor2hostcommon ${ZELVOR_ENET} PRIVATE zelvor_warnings)
