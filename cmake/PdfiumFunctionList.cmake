# Writes OUTPUT: one `VELTO_PDFIUM_FUNCTION(name)` line per function that
# HEADER exports, so the engine's binding table always matches the library.
file(READ ${HEADER} _text)
string(REGEX MATCHALL "FPDF_EXPORT[^;#(]*[ *]([A-Za-z0-9_]+)[ \t\r\n]*\\(" _decls "${_text}")
set(_out "// Generated from pdfium_api.h; do not edit.\n")
foreach(_decl ${_decls})
  string(REGEX REPLACE ".*[ *]([A-Za-z0-9_]+)[ \t\r\n]*\\($" "\\1" _name "${_decl}")
  if(NOT _name STREQUAL "__attribute__")  # the FPDF_EXPORT definition itself
    string(APPEND _out "VELTO_PDFIUM_FUNCTION(${_name})\n")
  endif()
endforeach()
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} _old)
endif()
if(NOT "${_old}" STREQUAL "${_out}")
  file(WRITE ${OUTPUT} "${_out}")
endif()
