# The library page and its parts.
list (APPEND DULOX_SHARED_SOURCES
    librarian/CopyNaming.cpp
    librarian/DesktopTrash.cpp
    librarian/PathNormaliser.cpp
    librarian/PresetCategories.cpp
    librarian/PresetFileRules.cpp
    librarian/PanelShare.cpp
    librarian/PresetUploader.cpp
    librarian/UploadSysexThread.cpp)
