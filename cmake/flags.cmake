# Compiler flags shared by every target, and the engine's own restrictions.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(QUILLO_WERROR)
  add_compile_options(-Werror)
endif()
# GCC 12 (Debian 12's host and mingw-w64 compilers) reports impossible
# overlaps and overflows inside inlined libstdc++ code at -O2 and above: a
# string literal prepended to a temporary std::string (-Wrestrict), a range
# inserted into an empty std::vector (-Wstringop-overflow, -Wstringop-overread).
# Fixed in GCC 13; the sanitizer tree still checks such copies at run time.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict> $<$<COMPILE_LANGUAGE:CXX>:-Wno-stringop-overflow>
                      $<$<COMPILE_LANGUAGE:CXX>:-Wno-stringop-overread>)
endif()

# Sanitizers: ASan + UBSan with UB fatal. The vptr check needs type
# information, which the engine (-fno-rtti) does not have.
set(quillo_sanitizers -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
if(QUILLO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUILLO_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
  endif()
  # Everything is instrumented for coverage; only the fuzz executables link
  # libFuzzer's main (fuzz/CMakeLists.txt adds -fsanitize=fuzzer to them).
  add_compile_options(${quillo_sanitizers} -fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=address,undefined)
elseif(QUILLO_SANITIZE)
  add_compile_options(${quillo_sanitizers})
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  # The one place the Windows headers are configured, for every source,
  # resource and test program alike: Windows 7 interfaces, shell and control
  # structures of the 6.0 common controls.
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601 _WIN32_IE=0x0600)
  # Windows programs are static so they run under Wine without the toolchain's DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# quillo_engine_library(): the static library q_<folder> of an engine layer,
# built from every .cpp of the calling folder (and of win32/ or posix/ below
# it), linked to the layers it stands on and compiled against only the
# headers of the layers it may see (cmake/layers.cmake).
function(quillo_engine_library)
  get_filename_component(layer ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(NOT layer IN_LIST QUILLO_ENGINE_LAYERS)
    message(FATAL_ERROR "${layer}/ is not an engine layer of cmake/layers.cmake")
  endif()
  set(name q_${layer})
  set(uses)
  foreach(used ${QUILLO_LAYER_${layer}_USES})
    list(APPEND uses q_${used})
  endforeach()
  quillo_check_layer_includes(${layer})
  quillo_layer_include_dir(${layer} include_dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(WIN32)
    file(GLOB plat CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win32/*.cpp)
  else()
    file(GLOB plat CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/posix/*.cpp)
  endif()
  if(NOT srcs AND NOT plat)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${include_dir})
    if(uses)
      target_link_libraries(${name} INTERFACE ${uses})
    endif()
    return()
  endif()
  add_library(${name} STATIC ${srcs} ${plat})
  target_include_directories(${name} PUBLIC ${include_dir})
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
  if(uses)
    target_link_libraries(${name} PUBLIC ${uses})
  endif()
endfunction()
