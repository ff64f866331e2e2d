# Online play: the rooms' messages, the links (ENet, and in-process for the tests), the lockstep
# session and the online set-up every host with a network shares (hosts/common/online.h).
find_library(ZELVOR_ENET enet REQUIRED)
set(ZELVOR_NET_DIR ${CMAKE_SOURCE_DIR}/hosts/net)
add_library(zelvor2net STATIC ${ZELVOR_NET_DIR}/messages.cpp ${ZELVOR_NET_DIR}/enet_link.cpp
                              ${ZELVOR_NET_DIR}/loopback_link.cpp ${ZELVOR_NET_DIR}/lockstep.cpp
                              ${ZELVOR_NET_DIR}/rollback.cpp
                              ${ZELVOR_NET_DIR}/online.cpp)
target_link_libraries(zelvor2net PUBLIC zelvor2hostcommon ${ZELVOR_ENET} PRIVATE zelvor_warnings)
