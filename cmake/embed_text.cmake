# cmake -DOUTPUT=<header> -DNAMESPACE=<namespace> -DINPUTS=<file>|<file>... -P embed_text.cmake
#
# Writes a C++ header with one `inline constexpr std::string_view` per input
# file, named after the file (every character other than a letter or a digit
# becomes "_"), holding the file's bytes exactly.
string(REPLACE "|" ";" inputs "${INPUTS}")
set(body "")
set(names "")
foreach(input IN LISTS inputs)
  get_filename_component(name ${input} NAME)
  list(APPEND names ${name})
  string(MAKE_C_IDENTIFIER ${name} identifier)
  file(READ ${input} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # Every byte as \xNN, 32 to a literal: a hex escape never runs into a
  # following digit, since the next character is a backslash or a quote.
  set(literals "")
  set(at 0)
  while(at LESS hex_length)
    string(SUBSTRING "${hex}" ${at} 64 chunk)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" chunk "${chunk}")
    string(APPEND literals "\n    \"${chunk}\"")
    math(EXPR at "${at} + 64")
  endwhile()
  if(size EQUAL 0)
    set(literals "\n    \"\"")
  endif()
  string(APPEND body "\ninline constexpr std::string_view ${identifier}{${literals},\n    ${size}};\n")
endforeach()
list(JOIN names ", " names)
file(WRITE ${OUTPUT}.tmp "// Generated from ${names} by cmake/embed_text.cmake; do not edit.\n#pragma once\n\n"
                         "#include <string_view>\n\nnamespace ${NAMESPACE} {\n${body}\n}  // namespace ${NAMESPACE}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
