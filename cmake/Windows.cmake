# The Windows build, cross-built with cmake/mingw-w64-x86_64.cmake and tested under Wine: the same
# app/, window/, universe/ and protocol code as on Linux, over the widget layer on Win32 controls, the
# HID backend on SetupAPI and the HID API, and the receivers on Winsock.
find_package(Threads REQUIRED)
# GCC 12 reports overlapping copies inside libstdc++'s own string code at -O2 (GCC bug 105329).
add_compile_options(-Wno-restrict)
# No runtime DLLs to ship or to find under Wine.
add_link_options(-static -static-libgcc -static-libstdc++)

# What is Windows' own, for every layer: text, the command line, message windows, shared names.
add_library(platform_windows STATIC platform/windows/Win32.cpp)
target_include_directories(platform_windows PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(platform_windows PUBLIC user32 advapi32 shell32)

add_library(net_protocol STATIC net/ArtNetPacket.cpp net/E131Packet.cpp net/LineLimit.cpp
  net/PollReplies.cpp net/SourceMerger.cpp)
target_include_directories(net_protocol PUBLIC ${PROJECT_SOURCE_DIR})
# The receivers on Winsock, their datagrams and timers on the window's message loop.
add_library(net STATIC
  net/ArtNetReceiver.cpp net/Ipv4Interfaces.cpp net/SacnReceiver.cpp net/UniverseReceiver.cpp
  net/windows/InterfaceWatch.cpp net/windows/Interfaces.cpp net/windows/Timer.cpp
  net/windows/UdpSocket.cpp)
target_link_libraries(net PUBLIC net_protocol platform_windows ws2_32 iphlpapi)
# The node's page, served by the system's HTTP Server API.
add_library(net_http STATIC net/windows/HttpServer.cpp)
target_link_libraries(net_http PUBLIC net httpapi)

add_library(device_windows STATIC
  device/CommandReport.cpp device/DeviceAttachment.cpp device/Ledger.cpp device/ReportWriter.cpp device/TJvHidDevice.cpp
  device/TJvHidDeviceController.cpp
  device/windows/WindowsHidBackend.cpp device/windows/SystemHidApi.cpp)
target_include_directories(device_windows PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(device_windows PUBLIC platform_windows setupapi cfgmgr32 hid Threads::Threads)

# The widget layer on the system's own controls, and the window's code as on Linux.
add_library(toolkit STATIC
  toolkit/ErrorBoxes.cpp toolkit/TWinControl.cpp toolkit/win32/TApplication.cpp
  toolkit/win32/TBevel.cpp toolkit/win32/TCheckBox.cpp toolkit/win32/TControl.cpp
  toolkit/win32/TEdit.cpp toolkit/win32/TForm.cpp toolkit/win32/TLabel.cpp
  toolkit/win32/TPanel.cpp toolkit/win32/TScrollBar.cpp toolkit/win32/Window.cpp)
target_include_directories(toolkit PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(toolkit PUBLIC platform_windows user32 gdi32)
add_library(universe STATIC universe/TransmitterOutput.cpp universe/Universe.cpp)
target_link_libraries(universe PUBLIC device_windows)
add_library(window STATIC window/Unit1.cpp)
target_link_libraries(window PUBLIC universe toolkit)

enable_language(RC)
configure_file(packaging/windows/usb-transmitter.exe.manifest.in usb-transmitter.exe.manifest @ONLY)
configure_file(packaging/windows/usb-transmitter.rc.in usb-transmitter.rc @ONLY)
# The page's files, built into the program as on Linux.
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/WebPage.cpp
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/app/web
          -DOUTPUT=${PROJECT_BINARY_DIR}/WebPage.cpp -P ${PROJECT_SOURCE_DIR}/app/web/Embed.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/app/web/index.html ${PROJECT_SOURCE_DIR}/app/web/page.js
          ${PROJECT_SOURCE_DIR}/app/web/page.css ${PROJECT_SOURCE_DIR}/app/web/Embed.cmake)
add_executable(usb-transmitter WIN32
  app/WinMain.cpp app/CommandLine.cpp app/Patch.cpp app/DeviceList.cpp app/Node.cpp app/SourceLines.cpp
  app/PatchRequest.cpp app/WebInterface.cpp app/StateFolder.cpp app/WebServer.cpp
  app/windows/StateFiles.cpp ${PROJECT_BINARY_DIR}/WebPage.cpp
  app/NetworkInput.cpp
  app/WindowProgram.cpp app/windows/Service.cpp
  ${PROJECT_BINARY_DIR}/usb-transmitter.rc)
target_compile_definitions(usb-transmitter PRIVATE USB_TRANSMITTER_VERSION="${PROJECT_VERSION}")
target_link_libraries(usb-transmitter PRIVATE window net net_http advapi32 shell32 ole32 uuid bcrypt
                      httpapi)

if(USB_TRANSMITTER_TESTS)
  enable_testing()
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
    set_tests_properties(windows_${name} PROPERTIES TIMEOUT 120 ENVIRONMENT
                         "WINEPREFIX=${PROJECT_BINARY_DIR}/wine;WINEDEBUG=-all")
  endfunction()
  add_windows_test(platform_tests tests/WindowsPlatformTest.cpp)
  target_link_libraries(platform_tests PRIVATE platform_windows)
  # The same test sources as the Linux build's.
  add_windows_test(protocol_tests tests/NetworkPacketTest.cpp tests/SourceMergerTest.cpp
                   tests/support/Packets.cpp)
  target_link_libraries(protocol_tests PRIVATE net_protocol)
  add_windows_test(writer_tests tests/ReportWriterTest.cpp)
  target_link_libraries(writer_tests PRIVATE device_windows)
  add_windows_test(backend_tests tests/WindowsHidBackendTest.cpp)
  target_link_libraries(backend_tests PRIVATE device_windows)
  # The window's handlers and reports on the Win32 widget layer: the same tests as on Linux.
  add_library(test_support STATIC
    tests/support/Design.cpp tests/support/FakeHidBackend.cpp tests/support/FormFixture.cpp
    tests/support/RecordingDevice.cpp tests/support/win32/BoxWatcher.cpp
    tests/support/win32/PostQueue.cpp tests/support/win32/WindowActions.cpp)
  target_include_directories(test_support PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(test_support PUBLIC window net_protocol GTest::gtest)
  add_windows_test(core_tests tests/WindowsTestMain.cpp tests/CommandReportTest.cpp
                   tests/DeviceAttachmentTest.cpp tests/FaderBlockPacketTest.cpp
                   tests/NetworkLevelsTest.cpp
                   tests/TransmitBoxTest.cpp tests/TransmitterStateTest.cpp
                   tests/WindowsWidgetTest.cpp)
  target_link_libraries(core_tests PRIVATE test_support)
  # Tests on loopback run in a network namespace of their own; skipped where none can be made.
  function(add_windows_network_test name)
    add_executable(${name} ${ARGN} tests/support/Packets.cpp)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    add_dependencies(${name} usb-transmitter)
    add_test(NAME windows_${name}
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/run-windows-network-test.sh
                     ${PROJECT_BINARY_DIR}/wine $<TARGET_FILE:${name}>)
    set_tests_properties(windows_${name} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
                         ENVIRONMENT "WINEDEBUG=-all")
  endfunction()
  # The receivers on Winsock over loopback.
  add_windows_network_test(network_tests tests/WindowsTestMain.cpp tests/WindowsNetworkTest.cpp
                           app/NetworkInput.cpp app/Patch.cpp app/CommandLine.cpp)
  target_compile_definitions(network_tests PRIVATE USB_TRANSMITTER_VERSION="${PROJECT_VERSION}")
  target_link_libraries(network_tests PRIVATE test_support net)
  # The node's page through the HTTP Server API, asked over loopback.
  add_windows_network_test(web_tests tests/WindowsWebTest.cpp)
  target_link_libraries(web_tests PRIVATE GTest::gtest_main ws2_32 shell32 ole32 uuid)
  # The node as a service under Wine's service manager, fed over loopback.
  add_windows_network_test(service_tests tests/WindowsServiceTest.cpp)
  target_link_libraries(service_tests PRIVATE GTest::gtest_main ws2_32 advapi32 shell32 ole32 uuid)
  # The program itself, started beside its test.
  add_windows_test(program_tests tests/WindowsProgramTest.cpp)
  add_dependencies(program_tests usb-transmitter)
  target_link_libraries(program_tests PRIVATE version)
  target_compile_definitions(program_tests PRIVATE USB_TRANSMITTER_VERSION="${PROJECT_VERSION}")
  # The real SetupAPI and HID calls, as far as Wine has them: it lists no transmitter.
  add_windows_test(system_tests tests/WindowsSystemTest.cpp)
  target_link_libraries(system_tests PRIVATE device_windows)
  # Another process of the program, holding a device, for the system tests.
  add_executable(device-holder tests/WindowsDeviceHolder.cpp)
  target_link_libraries(device-holder PRIVATE device_windows)
  add_dependencies(system_tests device-holder)
endif()
