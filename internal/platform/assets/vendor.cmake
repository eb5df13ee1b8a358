# Takes what the program carries from node_modules into <OUT>: the Geist typeface in three
# alphabets (one variable file each) with its licence, and the icon sprite built from the
# outline icons named in <ICONS>. Run as: cmake -DNODE=… -DOUT=… -DICONS=… -P vendor.cmake
set(font ${NODE}/@fontsource-variable/geist)
set(tabler ${NODE}/@tabler/icons)
foreach(dir ${font}/files ${tabler}/icons/outline)
  if(NOT IS_DIRECTORY ${dir})
    message(FATAL_ERROR "${dir} is missing: run scripts/setup (it runs npm ci)")
  endif()
endforeach()

file(MAKE_DIRECTORY ${OUT}/fonts)
foreach(alphabet cyrillic latin latin-ext)
  file(COPY_FILE ${font}/files/geist-${alphabet}-wght-normal.woff2 ${OUT}/fonts/geist-${alphabet}.woff2
       ONLY_IF_DIFFERENT)
endforeach()
file(COPY_FILE ${font}/LICENSE ${OUT}/fonts/LICENSE.txt ONLY_IF_DIFFERENT)

# Each symbol keeps the outline's own shapes; the stroke width comes from the page's "icon"
# rule (the office draws thinner lines), so the symbols leave it unset.
file(READ ${tabler}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) [^\n]*" copyright "${licence}")
set(sprite "<svg xmlns=\"http://www.w3.org/2000/svg\">\n<!-- Tabler Icons, MIT License, ${copyright} -->\n")
file(STRINGS ${ICONS} lines REGEX "^[a-z]")
foreach(line ${lines})
  string(REPLACE " " ";" words "${line}")
  list(GET words 0 id)
  list(LENGTH words count)
  set(name ${id})
  if(count GREATER 1)
    list(GET words 1 name)
  endif()
  set(file ${tabler}/icons/outline/${name}.svg)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "icon ${name} is not in ${tabler}/icons/outline")
  endif()
  file(READ ${file} svg)
  string(REGEX REPLACE "^.*<svg[^>]*>" "" body "${svg}")
  string(REGEX REPLACE "</svg>.*$" "" body "${body}")
  # The transparent 24×24 square only sizes the icon in editors.
  string(REPLACE "<path stroke=\"none\" d=\"M0 0h24v24H0z\" fill=\"none\" />" "" body "${body}")
  string(REGEX REPLACE "[ \t\r\n]*\n[ \t\r\n]*" "" body "${body}")
  string(REPLACE " />" "/>" body "${body}")
  string(STRIP "${body}" body)
  if(body STREQUAL "")
    message(FATAL_ERROR "icon ${name} has no shapes")
  endif()
  string(APPEND sprite "<symbol id=\"${id}\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" "
         "stroke-linecap=\"round\" stroke-linejoin=\"round\">${body}</symbol>\n")
endforeach()
string(APPEND sprite "</svg>\n")
file(WRITE ${OUT}/icons.svg.new "${sprite}")
file(COPY_FILE ${OUT}/icons.svg.new ${OUT}/icons.svg ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}/icons.svg.new)
