# The editor's controls, overlays and dialogs, and the filmstrip knob and
# switch look-and-feels.
list (APPEND DULOX_SHARED_SOURCES
    editor/ComboboxDigitalFont.cpp
    editor/ComboboxDigitalFontBig.cpp
    editor/ComboboxFuturaFont.cpp
    editor/FrameworkDialogs.cpp
    editor/MidiLedLink.cpp
    editor/PresetSelector.cpp
    editor/PresetSelectorLookAndFeel.cpp
    editor/ProgressWindow.cpp
    editor/WarningWindow.cpp
    editor/KnobASmall_LookAndFeel.cpp
    editor/KnobBSmall_LookAndFeel.cpp
    editor/KnobABig_LookAndFeel.cpp
    editor/KnobBBig_LookAndFeel.cpp
    editor/Chickenheadsmall3_LookAndFeel.cpp
    editor/Chickenheadsmall6_LookAndFeel.cpp
    editor/Chickenheadbig3_LookAndFeel.cpp
    editor/Chickenheadbig6_LookAndFeel.cpp
    editor/Chickenheadbig8_LookAndFeel.cpp)

list (APPEND DULOX_RESOURCES
    resources/arrow_upOff.png
    resources/arrow_upOn.png
    resources/arrow_downOff.png
    resources/arrow_downOn.png)
