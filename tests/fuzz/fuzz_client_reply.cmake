if(TARGET kestcore)
  kest_fuzz(fuzz_client_reply SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_reply_fuzz.cpp LIBS kestcore)
endif()
