# Only the clients' own sources, so the target does not depend on the whole
# of kestcore building under clang.
kest_fuzz(fuzz_client_reply SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/client_reply_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/interfaces/clients/KestromLinkClient.cpp
  ${CMAKE_SOURCE_DIR}/interfaces/clients/KestromClient.cpp
  ${CMAKE_SOURCE_DIR}/interfaces/clients/DMXServerClient.cpp
  LIBS vexacore)
