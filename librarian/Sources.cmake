list (APPEND DULOX_SHARED_SOURCES
    librarian/PanelLibrarian.cpp)
