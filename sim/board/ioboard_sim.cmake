# The simulated I/O board as a library: helmsim links it, and so do the I/O board tests, which
# are also built in trees without helmsim (the ThreadSanitizer tree).
if(NOT TARGET ioboard_sim)
  add_library(ioboard_sim STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ioboard_firmware_image.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ioboard_sim.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ioboard_sim_board.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ioboard_sim_peer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ioboard_sim_pty.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ioboard_sim_reports.cpp)
  target_link_libraries(ioboard_sim PUBLIC helmcore)
endif()
