# The editor's controls: the filmstrip knob and switch look-and-feels.
list (APPEND DULOX_SHARED_SOURCES
    editor/KnobASmall_LookAndFeel.cpp
    editor/KnobBSmall_LookAndFeel.cpp
    editor/KnobABig_LookAndFeel.cpp
    editor/KnobBBig_LookAndFeel.cpp
    editor/Chickenheadsmall3_LookAndFeel.cpp
    editor/Chickenheadsmall6_LookAndFeel.cpp
    editor/Chickenheadbig3_LookAndFeel.cpp
    editor/Chickenheadbig6_LookAndFeel.cpp
    editor/Chickenheadbig8_LookAndFeel.cpp)
