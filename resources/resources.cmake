# Included from src/CMakeLists.txt after tamrivo_core exists.
# Each resource group adds its own qt_add_resources(tamrivo_core ...) call here.
set(TAMRIVO_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR})
