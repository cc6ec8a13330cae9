# Third-party libraries, all from Debian's -dev packages (installed by scripts/deps.sh).
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(spdlog REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(INIH REQUIRED IMPORTED_TARGET inih)

# Debian ships OpenCV's modules without a CMake package unless libopencv-dev is present,
# so find the three modules we use directly.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
add_library(qxld_opencv INTERFACE)
foreach(_mod core imgproc)
  find_library(OPENCV_${_mod}_LIB opencv_${_mod} REQUIRED)
  target_link_libraries(qxld_opencv INTERFACE ${OPENCV_${_mod}_LIB})
endforeach()
target_include_directories(qxld_opencv SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
# The file codecs pull in over a hundred shared libraries: only the codec module links them.
find_library(OPENCV_imgcodecs_LIB opencv_imgcodecs REQUIRED)

if(QXLD_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QXLD_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    set(QXLD_BUILD_BENCH OFF)
  endif()
endif()
# JSON of the algorithm-parameter exports.
find_package(jsoncpp REQUIRED)
# Depth TIFF files (three float samples per pixel): only the codec module links libtiff.
find_package(TIFF REQUIRED)
