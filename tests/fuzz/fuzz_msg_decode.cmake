kest_fuzz(fuzz_msg_decode SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/msg_decode_fuzz.cpp LIBS vexacore)
