# The Windows build's tests, run under Wine: the same test sources as the Linux build's where
# they share code, and the Windows program itself.
# GoogleTest from Debian's sources (package googletest), built with the cross compiler.
set(gtest_disable_pthreads OFF)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
function(add_windows_test name)
  add_executable(${name} ${ARGN})
  if(NOT "${ARGN}" MATCHES "WindowsTestMain")
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE GTest::gtest)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  add_test(NAME windows_${name} COMMAND ${name})
  set_tests_properties(windows_${name} PROPERTIES TIMEOUT 120 LABELS windows ENVIRONMENT
                       "WINEPREFIX=${PROJECT_BINARY_DIR}/wine;WINEDEBUG=-all")
endfunction()
add_windows_test(platform_tests WindowsPlatformTest.cpp)
target_link_libraries(platform_tests PRIVATE platform)
# The same test sources as the Linux build's.
add_windows_test(protocol_tests NetworkPacketTest.cpp SourceMergerTest.cpp
                 support/Packets.cpp)
target_link_libraries(protocol_tests PRIVATE protocol node)
add_windows_test(writer_tests ReportWriterTest.cpp)
target_link_libraries(writer_tests PRIVATE device_windows)
add_windows_test(backend_tests WindowsHidBackendTest.cpp)
target_link_libraries(backend_tests PRIVATE device_windows)
# The window's handlers and reports on the Win32 widget layer: the same tests as on Linux.
add_library(test_support STATIC
  support/Design.cpp support/FakeHidBackend.cpp support/FormFixture.cpp
  support/RecordingDevice.cpp support/win32/BoxWatcher.cpp
  support/win32/PostQueue.cpp support/win32/WindowActions.cpp)
target_include_directories(test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(test_support PUBLIC window protocol device_windows GTest::gtest)
add_windows_test(core_tests WindowsTestMain.cpp CommandReportTest.cpp
                 DeviceAttachmentTest.cpp FaderBlockPacketTest.cpp
                 NetworkLevelsTest.cpp
                 TransmitBoxTest.cpp TransmitterStateTest.cpp
                 WindowsWidgetTest.cpp)
target_link_libraries(core_tests PRIVATE test_support)
# Tests on loopback run in a network namespace of their own; skipped where none can be made.
function(add_windows_network_test name)
  add_executable(${name} ${ARGN} support/Packets.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  add_dependencies(${name} usb-transmitter)
  add_test(NAME windows_${name}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/run-windows-network-test.sh
                   ${PROJECT_BINARY_DIR}/wine-ready $<TARGET_FILE:${name}>)
  set_tests_properties(windows_${name} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77 LABELS windows
                       ENVIRONMENT "WINEDEBUG=-all")
endfunction()
# The receivers on Winsock over loopback.
add_windows_network_test(network_tests WindowsTestMain.cpp WindowsNetworkTest.cpp)
target_link_libraries(network_tests PRIVATE test_support app)
# The node's page through the HTTP Server API, asked over loopback: the program's, and a node of
# the test's own over a transmitter of its own.
add_windows_network_test(web_tests WindowsWebTest.cpp)
target_link_libraries(web_tests PRIVATE GTest::gtest_main ws2_32 shell32 ole32 uuid app test_support)
# The node as a service under Wine's service manager, fed over loopback.
add_windows_network_test(service_tests WindowsServiceTest.cpp)
target_link_libraries(service_tests PRIVATE GTest::gtest_main ws2_32 advapi32 shell32 ole32 uuid)
# The program itself, started beside its test.
add_windows_test(program_tests WindowsProgramTest.cpp)
add_dependencies(program_tests usb-transmitter)
target_link_libraries(program_tests PRIVATE version)
target_compile_definitions(program_tests PRIVATE USB_TRANSMITTER_VERSION="${PROJECT_VERSION}")
# The real SetupAPI and HID calls, as far as Wine has them: it lists no transmitter.
add_windows_test(system_tests WindowsSystemTest.cpp)
target_link_libraries(system_tests PRIVATE device_windows)
# Another process of the program, holding a device, for the system tests.
add_executable(device-holder WindowsDeviceHolder.cpp)
target_link_libraries(device-holder PRIVATE device_windows)
add_dependencies(system_tests device-holder)
# The port and the node's patch table and host names: the same tests as on Linux.
add_windows_test(node_tests PatchTableTest.cpp PortTest.cpp HostNameTest.cpp)
target_link_libraries(node_tests PRIVATE page)
# The tests whose windows take the focus share the one virtual display that the Windows tests run
# on; with no window manager there, a window that another test shows meanwhile takes it from them.
set_tests_properties(windows_core_tests windows_network_tests windows_program_tests
                     PROPERTIES RESOURCE_LOCK display)
