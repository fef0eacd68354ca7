# Libraries the core's modules use beyond the settings parser: the JPEG library (playback
# decoding), FreeType (the timestamp), libavcodec (H.263 checks), libsystemd (the power lock).
pkg_check_modules(SG_DEPS REQUIRED IMPORTED_TARGET libjpeg freetype2 libavcodec libavutil libsystemd)
target_link_libraries(tavrel_samplegrabber PUBLIC PkgConfig::SG_DEPS)
