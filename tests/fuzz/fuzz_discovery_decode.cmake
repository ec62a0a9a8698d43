if(TARGET kestdiscovery)
  kest_fuzz(fuzz_discovery_decode SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/discovery_decode_fuzz.cpp LIBS kestdiscovery)
endif()
