# Outside libraries of the platform's own filters: libjpeg-turbo for cameras that only give
# MJPEG; FFmpeg (libavformat, libavcodec, libswscale) for the ".avi"/".wmv" file source's
# decoder only. Also leaves the imported target PkgConfig::TAVREL_MEDIA_DEPS for tests and
# benchmarks.
pkg_check_modules(TAVREL_MEDIA_JPEG REQUIRED IMPORTED_TARGET libjpeg)
target_link_libraries(tavrel_media_filters PUBLIC PkgConfig::TAVREL_MEDIA_JPEG)
pkg_check_modules(TAVREL_MEDIA_DEPS REQUIRED IMPORTED_TARGET
                  libjpeg libavformat libavcodec libavutil libswscale)

# The decoder as objects: programs that link it in (the tests) have it registered from their
# start; the executable loads it as the module libtavrel_avfile.so, made of the same objects and
# FFmpeg, whose calls into the rest of the program resolve against the executable.
add_library(tavrel_media_avfile OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/AvFileDecoder.cpp)
target_link_libraries(tavrel_media_avfile PUBLIC tavrel_media_filters PkgConfig::TAVREL_MEDIA_DEPS)
add_library(tavrel_avfile MODULE $<TARGET_OBJECTS:tavrel_media_avfile>)
target_link_libraries(tavrel_avfile PRIVATE PkgConfig::TAVREL_MEDIA_DEPS)
set_target_properties(tavrel_avfile PROPERTIES PREFIX "lib")
