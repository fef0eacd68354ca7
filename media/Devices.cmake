# Camera, converter and file-source pieces built on their own while media/ has no framework
# build of its own yet: library tavrel_media_devices and test program media_devices_tests.
# Once media/CMakeLists.txt exists these sources become part of tavrel_media instead.
file(GLOB media_device_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(tavrel_media_devices STATIC ${media_device_sources})
target_include_directories(tavrel_media_devices PUBLIC ${CMAKE_SOURCE_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/Dependencies.cmake)
target_link_libraries(tavrel_media_devices PUBLIC tavrel_platform PkgConfig::TAVREL_MEDIA_DEPS)

if(TARGET testsupport)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  file(GLOB media_device_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/media/*.cpp)
  if(media_device_tests)
    add_executable(media_devices_tests ${media_device_tests})
    target_link_libraries(media_devices_tests PRIVATE tavrel_media_devices testsupport
                          GTest::gtest_main GTest::gmock)
    gtest_discover_tests(media_devices_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "TZ=UTC")
  endif()
endif()
