# Makes the page's one template from its sources: the style sheet and the script go inside the
# HTML skeleton, and the result becomes a character array the program writes out.
# Run as: cmake -DPAGE_DIR=<folder of page.html, page.css, page.js> -DOUTPUT=<header> -P embed_page.cmake
file(READ ${PAGE_DIR}/page.html page)
file(READ ${PAGE_DIR}/page.css style)
file(READ ${PAGE_DIR}/page.js script)

# Either text would end its element early, and the page would run or show the rest as markup.
string(TOLOWER "${style}" lower_style)
string(TOLOWER "${script}" lower_script)
if(lower_style MATCHES "</style")
  message(FATAL_ERROR "page.css must not hold </style")
endif()
if(lower_script MATCHES "</script" OR lower_script MATCHES "<!--")
  message(FATAL_ERROR "page.js must not hold </script or <!--")
endif()
foreach(marker "/*@PAGE_CSS@*/" "/*@PAGE_JS@*/" "<!--@PAGE_DATA@-->")
  string(FIND "${page}" "${marker}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "page.html lacks ${marker}")
  endif()
endforeach()
string(REPLACE "/*@PAGE_CSS@*/" "${style}" page "${page}")
string(REPLACE "/*@PAGE_JS@*/" "${script}" page "${page}")

# Byte for byte, whatever the text holds: no escaping rules of a string literal to get right.
get_filename_component(out_dir ${OUTPUT} DIRECTORY)
file(WRITE ${out_dir}/page_template.html "${page}")
file(READ ${out_dir}/page_template.html hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x..',){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
  "// Made by cmake/embed_page.cmake from src/report/page/: do not edit.\n"
  "#pragma once\n\n"
  "namespace volumar {\n\n"
  "inline constexpr char PageTemplate[] = {\n${bytes}'\\0'};\n\n"
  "}  // namespace volumar\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.tmp ${OUTPUT})
file(REMOVE ${OUTPUT}.tmp)
