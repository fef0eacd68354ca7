# Outside libraries of the platform's own filters: libjpeg-turbo for cameras that only give
# MJPEG, FFmpeg (libavformat, libavcodec, libswscale) for the ".avi"/".wmv" file source.
# Included by media/CMakeLists.txt; links tavrel_media when that target already exists and
# leaves the imported target PkgConfig::TAVREL_MEDIA_DEPS for any other user.
pkg_check_modules(TAVREL_MEDIA_DEPS REQUIRED IMPORTED_TARGET
                  libjpeg libavformat libavcodec libavutil libswscale)
if(TARGET tavrel_media)
  target_link_libraries(tavrel_media PUBLIC PkgConfig::TAVREL_MEDIA_DEPS)
endif()
