# The library page and its parts.
list (APPEND DULOX_LIBRARIAN_SOURCES
    librarian/BankConversation.cpp
    librarian/BankImage.cpp
    librarian/CategoriesEditor.cpp
    librarian/CopyNaming.cpp
    librarian/DesktopTrash.cpp
    librarian/DragAndDropTableListBox.cpp
    librarian/DragDescription.cpp
    librarian/FileBrowserRowLookAndFeel.cpp
    librarian/FileBrowserScrollBarLookAndFeel.cpp
    librarian/FileTreeBrowser.cpp
    librarian/HardwareBank.cpp
    librarian/LibraryFolderFilter.cpp
    librarian/NaturalOrder.cpp
    librarian/SlantedLabelLookAndFeel.cpp
    librarian/PanelLibrarian.cpp
    librarian/PanelShare.cpp
    librarian/PathNormaliser.cpp
    librarian/PreferencesNotice.cpp
    librarian/PresetCategories.cpp
    librarian/PresetFileRules.cpp
    librarian/PresetUploader.cpp
    librarian/Presetsbrowser.cpp
    librarian/PresetsDisplay.cpp
    librarian/ScrollBarLookAndFeel.cpp
    librarian/UploadSysexThread.cpp
    librarian/WriteHardwareBankToDisk.cpp)

list (APPEND DULOX_RESOURCES
    resources/PanelLibrarian_preset_manager_page_backmin.png
    resources/PanelLibrarian_switchrectangleOff.png
    resources/PanelLibrarian_switchrectangleOn.png
    resources/PanelLibrarian_x.png
    resources/PanelLibrarian_arrowdownOff.png
    resources/PanelLibrarian_arrowupOff.png)
