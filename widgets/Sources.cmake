# The widget kit the pages, the library and the window shell build on: the
# filmstrip knob and font look-and-feels, the MIDI LED, the number slider,
# the overlays, the dialogs and the tooltips. It sees only core/.
list (APPEND DULOX_WIDGETS_SOURCES
    widgets/ComboboxDigitalFont.cpp
    widgets/ComboboxDigitalFontBig.cpp
    widgets/ComboboxFuturaFont.cpp
    widgets/FrameworkDialogs.cpp
    widgets/HoverTooltips.cpp
    widgets/MidiLed.cpp
    widgets/NumSlider.cpp
    widgets/PreferencesComboboxe.cpp
    widgets/PresetSelectorLookAndFeel.cpp
    widgets/ProgressWindow.cpp
    widgets/WarningWindow.cpp)

# The filmstrip knob and switch look-and-feels.
list (APPEND DULOX_WIDGETS_SOURCES
    widgets/KnobASmall_LookAndFeel.cpp
    widgets/KnobBSmall_LookAndFeel.cpp
    widgets/KnobABig_LookAndFeel.cpp
    widgets/KnobBBig_LookAndFeel.cpp
    widgets/Chickenheadsmall3_LookAndFeel.cpp
    widgets/Chickenheadsmall6_LookAndFeel.cpp
    widgets/Chickenheadbig3_LookAndFeel.cpp
    widgets/Chickenheadbig6_LookAndFeel.cpp
    widgets/Chickenheadbig8_LookAndFeel.cpp)
