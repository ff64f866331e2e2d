# zelvor2-relay: the server many online games meet at (WebSocket and ENet), with the site.
add_executable(zelvor2-relay ${CMAKE_SOURCE_DIR}/hosts/relay/main.cpp)
target_link_libraries(zelvor2-relay PRIVATE zelvor2relayserver CLI11::CLI11 zelvor_warnings)
# The relay's load test (bench/relay/run.sh): synthetic rooms over WebSocket on 127.0.0.1.
add_executable(zelvor2-relay-load ${CMAKE_SOURCE_DIR}/bench/relay/relay_load.cpp)
target_link_libraries(zelvor2-relay-load PRIVATE zelvor2net zelvor_warnings)
# Watchers over ENet that never read (bench/relay/floods.py): what the relay queues for them.
add_executable(zelvor2-relay-enet-watchers ${CMAKE_SOURCE_DIR}/bench/relay/enet_watchers.cpp)
target_link_libraries(zelvor2-relay-enet-watchers PRIVATE zelvor2net zelvor_warnings)
