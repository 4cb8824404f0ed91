# Included at the end of the top level, once the window library exists.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(kestrum-bench-window ${CMAKE_CURRENT_LIST_DIR}/bench_window.cpp)
target_link_libraries(kestrum-bench-window PRIVATE kestrum_window Qt6::Widgets kestrum_warnings)
set_target_properties(kestrum-bench-window PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
