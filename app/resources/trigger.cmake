# The trigger table of the customer dictation client, embedded as ":/res/config/trigger.v2.json"
# (resource name "trigger"). The table is the customer's: the repository carries an empty one,
# and a build for the customer points VELOR_TRIGGER_TABLE at the customer's file.
# Included from app/CMakeLists.txt after velor_resources exists.
set(VELOR_TRIGGER_TABLE "" CACHE FILEPATH "The customer's trigger table (JSON), compiled in instead of the empty one")
if(VELOR_TRIGGER_TABLE)
  set(_trigger_json ${VELOR_TRIGGER_TABLE})
else()
  set(_trigger_json ${CMAKE_CURRENT_LIST_DIR}/config/trigger.v2.json)
endif()
set(_trigger_qrc ${CMAKE_CURRENT_BINARY_DIR}/trigger/trigger.qrc)
file(CONFIGURE OUTPUT ${_trigger_qrc} CONTENT
  "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/res/config\">\n    <file alias=\"trigger.v2.json\">${_trigger_json}</file>\n  </qresource>\n</RCC>\n")
set(_trigger_cpp ${CMAKE_CURRENT_BINARY_DIR}/qrc_trigger.cpp)
add_custom_command(OUTPUT ${_trigger_cpp}
  COMMAND Qt5::rcc -name trigger -o ${_trigger_cpp} ${_trigger_qrc}
  DEPENDS ${_trigger_qrc} ${_trigger_json} VERBATIM)
set_source_files_properties(${_trigger_cpp} PROPERTIES SKIP_AUTOMOC ON SKIP_AUTORCC ON GENERATED ON)
target_sources(velor_resources PRIVATE ${_trigger_cpp})
