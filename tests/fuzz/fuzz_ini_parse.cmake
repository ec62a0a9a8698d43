kest_fuzz(fuzz_ini_parse SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ini_parse_fuzz.cpp LIBS vexacore)
