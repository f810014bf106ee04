# Translation catalogs: every resources/translations/*.ts is compiled with lrelease at build
# time and embedded under ":/res/translations/" (resource name "translations").
# Included from app/CMakeLists.txt after velor_resources exists.
find_program(VELOR_LRELEASE NAMES lrelease lrelease-qt5 REQUIRED)
file(GLOB VELOR_TS_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/translations/*.ts)
set(_qm_dir ${CMAKE_CURRENT_BINARY_DIR}/translations)
set(_qm_files)
set(_qrc_entries)
foreach(ts ${VELOR_TS_FILES})
  get_filename_component(base ${ts} NAME_WE)
  set(qm ${_qm_dir}/${base}.qm)
  add_custom_command(OUTPUT ${qm}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_qm_dir}
    COMMAND ${VELOR_LRELEASE} -silent ${ts} -qm ${qm}
    DEPENDS ${ts} VERBATIM)
  list(APPEND _qm_files ${qm})
  string(APPEND _qrc_entries "    <file>${base}.qm</file>\n")
endforeach()
if(_qm_files)
  set(_qrc ${_qm_dir}/translations.qrc)
  file(CONFIGURE OUTPUT ${_qrc} CONTENT
    "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/res/translations\">\n${_qrc_entries}  </qresource>\n</RCC>\n")
  set(_qrc_cpp ${CMAKE_CURRENT_BINARY_DIR}/qrc_translations.cpp)
  add_custom_command(OUTPUT ${_qrc_cpp}
    COMMAND Qt5::rcc -name translations -o ${_qrc_cpp} ${_qrc}
    DEPENDS ${_qrc} ${_qm_files} VERBATIM)
  set_source_files_properties(${_qrc_cpp} PROPERTIES SKIP_AUTOMOC ON SKIP_AUTORCC ON GENERATED ON)
  target_sources(velor_resources PRIVATE ${_qrc_cpp})
endif()
