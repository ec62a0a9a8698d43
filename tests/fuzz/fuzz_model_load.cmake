if(TARGET kestcore)
  kest_fuzz(fuzz_model_load SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/model_load_fuzz.cpp LIBS kestcore)
endif()
