# Qt and GoogleTest headers dominate the build time. Every library shares one precompiled
# header, and every test program another: compiled once per target they cost a sixth of a
# clean build. The sharing targets must be of the same kind as their users (static library,
# executable), as GCC refuses a header precompiled for position-independent code in an
# executable, and the other way round.
set(PONDRY_PCH_HEADERS
    <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QJsonArray> <QJsonDocument>
    <QJsonObject> <QJsonValue> <QList> <QMap> <QObject> <QString> <QStringList> <QUrl> <QUuid>
    <functional> <memory> <optional> <vector>)
add_library(pondry_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/pch/library.cpp)
target_link_libraries(pondry_pch PRIVATE Qt6::Core)
target_precompile_headers(pondry_pch PRIVATE ${PONDRY_PCH_HEADERS})

function(pondry_precompile name)
  target_precompile_headers(${name} REUSE_FROM pondry_pch)
endfunction()

# One static library per subsystem folder; every .cpp/.h in the folder is part of it.
function(pondry_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  pondry_precompile(${name})
endfunction()

# One test program per test folder. LABEL is the CTest label: unit, x11, dbus or net.
# RESOURCE_LOCK serialises programs that share the X server's pointer and keyboard.
function(pondry_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "DEPS;SOURCES;LOCKS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # The limit only stops a hang; under the sanitizers the same work takes several times as long.
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
  endif()
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
  target_link_libraries(${name} PRIVATE pondry_test_support ${ARG_DEPS})
  if(NOT TARGET pondry_test_pch)
    add_executable(pondry_test_pch ${PROJECT_SOURCE_DIR}/cmake/pch/program.cpp)
    target_link_libraries(pondry_test_pch PRIVATE Qt6::Core GTest::gtest GTest::gmock)
    target_precompile_headers(pondry_test_pch PRIVATE ${PONDRY_PCH_HEADERS}
                              <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_precompile_headers(${name} REUSE_FROM pondry_test_pch)
  string(TOUPPER "${ARG_LABEL}" _kind)
  target_compile_definitions(${name} PRIVATE PONDRY_TEST_KIND_${_kind})
  set(_env "QT_QPA_PLATFORM=offscreen")
  if(NOT ARG_LABEL STREQUAL "unit")
    set(_env "")
  endif()
  set(_props LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
  if(_env)
    list(APPEND _props ENVIRONMENT ${_env})
  endif()
  if(ARG_LOCKS)
    list(APPEND _props RESOURCE_LOCK "${ARG_LOCKS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${_props})
endfunction()
