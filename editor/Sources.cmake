# The editor's controls, overlays and dialogs.
list (APPEND DULOX_SHARED_SOURCES
    editor/ComboboxDigitalFont.cpp
    editor/ComboboxDigitalFontBig.cpp
    editor/ComboboxFuturaFont.cpp
    editor/FrameworkDialogs.cpp
    editor/MidiLedLink.cpp
    editor/PresetSelector.cpp
    editor/PresetSelectorLookAndFeel.cpp
    editor/ProgressWindow.cpp
    editor/WarningWindow.cpp)

list (APPEND DULOX_RESOURCES
    resources/arrow_upOff.png
    resources/arrow_upOn.png
    resources/arrow_downOff.png
    resources/arrow_downOn.png)
