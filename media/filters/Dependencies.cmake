# Outside libraries of the platform's own filters: libjpeg-turbo for cameras that only give
# MJPEG, FFmpeg (libavformat, libavcodec, libswscale) for the ".avi"/".wmv" file source.
# Also leaves the imported target PkgConfig::TAVREL_MEDIA_DEPS for tests and benchmarks.
pkg_check_modules(TAVREL_MEDIA_DEPS REQUIRED IMPORTED_TARGET
                  libjpeg libavformat libavcodec libavutil libswscale)
target_link_libraries(tavrel_media_filters PUBLIC PkgConfig::TAVREL_MEDIA_DEPS)
