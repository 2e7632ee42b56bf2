# Included from src/CMakeLists.txt after tamrivo_core exists.
# Each resource group adds its own qt_add_resources(tamrivo_core ...) call here.
set(TAMRIVO_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR})

# Document fonts: copied from the installed Debian font packages (never committed) and
# bundled so PDFs and receipt rasters do not depend on the fonts of the machine they are made on.
# Beside the Latin faces, Noto for the scripts of India's scheduled languages: Devanagari,
# Bengali, Gurmukhi, Gujarati, Odia, Tamil, Telugu, Kannada, Malayalam, and for Urdu, Kashmiri
# and Sindhi Noto Naskh Arabic, which has every letter of the three (Noto Nastaliq Urdu lacks
# some and is three times the size). Regular and bold of each: 3 MB, 2.5 MB beyond Devanagari.
set(TAMRIVO_DOC_FONTS
  /usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf
  /usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf
  /usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf
  /usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf
  /usr/share/fonts/truetype/noto/NotoSans-Regular.ttf
  /usr/share/fonts/truetype/noto/NotoSans-Bold.ttf)
foreach(script Devanagari Bengali Gurmukhi Gujarati Oriya Tamil Telugu Kannada Malayalam)
  list(APPEND TAMRIVO_DOC_FONTS
    /usr/share/fonts/truetype/noto/NotoSans${script}-Regular.ttf
    /usr/share/fonts/truetype/noto/NotoSans${script}-Bold.ttf)
endforeach()
list(APPEND TAMRIVO_DOC_FONTS
  /usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf
  /usr/share/fonts/truetype/noto/NotoNaskhArabic-Bold.ttf)
set(TAMRIVO_DOC_FONT_FILES)
foreach(font ${TAMRIVO_DOC_FONTS})
  if(NOT EXISTS ${font})
    message(FATAL_ERROR "Missing font ${font}: install fonts-liberation2 and fonts-noto-core")
  endif()
  get_filename_component(font_name ${font} NAME)
  configure_file(${font} ${CMAKE_CURRENT_BINARY_DIR}/doc_fonts/${font_name} COPYONLY)
  list(APPEND TAMRIVO_DOC_FONT_FILES ${CMAKE_CURRENT_BINARY_DIR}/doc_fonts/${font_name})
endforeach()
qt_add_resources(tamrivo_core "doc_fonts"
  PREFIX "/fonts"
  BASE ${CMAKE_CURRENT_BINARY_DIR}/doc_fonts
  FILES ${TAMRIVO_DOC_FONT_FILES})

# Material Icons (Apache-2.0, fonts-material-design-icons-iconfont): the screens' icon
# glyphs, addressed by ligature name. Copied from the installed package like the fonts above.
set(TAMRIVO_ICON_FONT /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf)
if(NOT EXISTS ${TAMRIVO_ICON_FONT})
  message(FATAL_ERROR "Missing ${TAMRIVO_ICON_FONT}: install fonts-material-design-icons-iconfont")
endif()
configure_file(${TAMRIVO_ICON_FONT} ${CMAKE_CURRENT_BINARY_DIR}/icon_fonts/MaterialIcons-Regular.ttf COPYONLY)
qt_add_resources(tamrivo_core "material_icons"
  PREFIX "/icons"
  BASE ${CMAKE_CURRENT_BINARY_DIR}/icon_fonts
  FILES ${CMAKE_CURRENT_BINARY_DIR}/icon_fonts/MaterialIcons-Regular.ttf)

# Font Awesome Free 6.7.2 brands, solid and regular (SIL OFL 1.1, see fontawesome/LICENSE.txt),
# from its npm package: brand marks such as WhatsApp that Material Icons lacks, and the glyphs
# of the developer page. Only the font files and the licence are kept here.
qt_add_resources(tamrivo_core "fontawesome_icons"
  PREFIX "/icons"
  BASE ${TAMRIVO_RESOURCES_DIR}/fontawesome
  FILES ${TAMRIVO_RESOURCES_DIR}/fontawesome/fa-brands-400.ttf
        ${TAMRIVO_RESOURCES_DIR}/fontawesome/fa-solid-900.ttf
        ${TAMRIVO_RESOURCES_DIR}/fontawesome/fa-regular-400.ttf)

# Inter (SIL OFL 1.1, Debian's fonts-inter): the screens' typeface, bundled so the app looks
# the same whatever fonts the machine has. Copied from the installed package with its licence.
set(TAMRIVO_UI_FONT_DIR /usr/share/fonts/opentype/inter)
set(TAMRIVO_UI_FONT_FILES)
foreach(weight Regular Medium SemiBold Bold)
  set(font ${TAMRIVO_UI_FONT_DIR}/Inter-${weight}.otf)
  if(NOT EXISTS ${font})
    message(FATAL_ERROR "Missing ${font}: install fonts-inter")
  endif()
  configure_file(${font} ${CMAKE_CURRENT_BINARY_DIR}/ui_fonts/Inter-${weight}.otf COPYONLY)
  list(APPEND TAMRIVO_UI_FONT_FILES ${CMAKE_CURRENT_BINARY_DIR}/ui_fonts/Inter-${weight}.otf)
endforeach()
configure_file(/usr/share/doc/fonts-inter/copyright ${CMAKE_CURRENT_BINARY_DIR}/ui_fonts/Inter-LICENSE.txt COPYONLY)
list(APPEND TAMRIVO_UI_FONT_FILES ${CMAKE_CURRENT_BINARY_DIR}/ui_fonts/Inter-LICENSE.txt)
qt_add_resources(tamrivo_core "ui_fonts"
  PREFIX "/fonts/ui"
  BASE ${CMAKE_CURRENT_BINARY_DIR}/ui_fonts
  FILES ${TAMRIVO_UI_FONT_FILES})

# Small drawings the style sheet uses for the arrows of drop-downs and spin boxes.
qt_add_resources(tamrivo_core "widget_images"
  PREFIX "/widgets"
  BASE ${TAMRIVO_RESOURCES_DIR}/widgets
  FILES ${TAMRIVO_RESOURCES_DIR}/widgets/arrow_up.svg ${TAMRIVO_RESOURCES_DIR}/widgets/arrow_down.svg
        ${TAMRIVO_RESOURCES_DIR}/widgets/arrow_up_disabled.svg ${TAMRIVO_RESOURCES_DIR}/widgets/arrow_down_disabled.svg
        ${TAMRIVO_RESOURCES_DIR}/widgets/check.svg)

# Poppins and Source Code Pro (SIL OFL 1.1, licences beside them), Latin faces from their
# @fontsource npm packages: the developer page's headings and version badge.
qt_add_resources(tamrivo_core "page_fonts"
  PREFIX "/fonts/page"
  BASE ${TAMRIVO_RESOURCES_DIR}/fonts
  FILES ${TAMRIVO_RESOURCES_DIR}/fonts/poppins-latin-400-normal.woff2
        ${TAMRIVO_RESOURCES_DIR}/fonts/poppins-latin-500-normal.woff2
        ${TAMRIVO_RESOURCES_DIR}/fonts/poppins-latin-600-normal.woff2
        ${TAMRIVO_RESOURCES_DIR}/fonts/poppins-latin-700-normal.woff2
        ${TAMRIVO_RESOURCES_DIR}/fonts/source-code-pro-latin-600-normal.woff2
        ${TAMRIVO_RESOURCES_DIR}/fonts/Poppins-LICENSE.txt
        ${TAMRIVO_RESOURCES_DIR}/fonts/SourceCodePro-LICENSE.txt)
