# Writes nb_build_settings.hpp for the macOS compile check with the default (test) settings,
# through the same checks a configure runs. Called with cmake -P by scripts/check-macos.sh.
cmake_policy(VERSION 3.25)
include(${PROJECT_SOURCE_DIR}/cmake/BuildSettings.cmake)
