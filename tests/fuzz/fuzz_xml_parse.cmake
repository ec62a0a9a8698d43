kest_fuzz(fuzz_xml_parse SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/xml_parse_fuzz.cpp LIBS vexamarkup vexacore)
