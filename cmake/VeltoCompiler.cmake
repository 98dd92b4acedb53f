# Compiler settings shared by every target of the project.

find_program(VELTO_CCACHE ccache)
if(VELTO_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${VELTO_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VELTO_CCACHE})
endif()

set(VELTO_WARNINGS -Wall -Wextra -Wpedantic)
if(VELTO_WERROR)
  list(APPEND VELTO_WARNINGS -Werror)
endif()
if(VELTO_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 with -fsanitize and optimisation reports "may be used
  # uninitialized" inside libstdc++ (std::regex, std::variant) where nothing is.
  list(APPEND VELTO_WARNINGS -Wno-maybe-uninitialized)
endif()

if(VELTO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Crash reports resolve symbols of the program itself.
set(CMAKE_ENABLE_EXPORTS ON)
