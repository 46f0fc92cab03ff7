# The editor's window shell: the window with its header and page tabs, the
# setup page, the preset selector and the presence probe.
list (APPEND DULOX_EDITOR_SOURCES
    editor/PanelPreferences.cpp
    editor/PluginAudioProcessorEditor.cpp
    editor/PresenceProbe.cpp
    editor/PresetSelector.cpp
    editor/WindowViewable.cpp)

# It sees the framework's X11 declarations, which no other file may.
set_source_files_properties (editor/WindowViewable.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

list (APPEND DULOX_RESOURCES
    resources/arrow_upOff.png
    resources/arrow_upOn.png
    resources/arrow_downOff.png
    resources/arrow_downOn.png
    resources/editor/extended_page_backmin.png
    resources/editor/pushbutton_rectangle_off.png
    resources/editor/pushbutton_rectangle_on.png
    resources/editor/arrowupOn12px.png
    resources/editor/arrowdownOn12px.png
    resources/editor/resource_PanelPreferences_setup_page_backmin.png
    resources/editor/resource_PanelPreferences_buttonnotecalibrationstartOff.png
    resources/editor/resource_PanelPreferences_buttonnotecalibrationstartOn.png
    resources/editor/resource_PanelPreferences_buttonnotecalibrationstopOff.png
    resources/editor/resource_PanelPreferences_buttonnotecalibrationstopOn.png
    resources/editor/resource_PanelPreferences_buttonpitchcvcalibration1voff.png
    resources/editor/resource_PanelPreferences_buttonpitchcvcalibration1von.png
    resources/editor/resource_PanelPreferences_buttonpitchcvcalibration4voff.png
    resources/editor/resource_PanelPreferences_buttonpitchcvcalibration4von.png
    resources/editor/resource_PanelPreferences_buttonrestoredefaultcvcalibrationOff.png
    resources/editor/resource_PanelPreferences_buttonrestoredefaultcvcalibrationOn.png
    resources/editor/resource_PanelPreferences_buttonrestoredefaultcvmappingOff.png
    resources/editor/resource_PanelPreferences_buttonrestoredefaultcvmappingOn.png
    resources/editor/resource_PanelPreferences_buttonrestoredefaultglobalsettingsOff.png
    resources/editor/resource_PanelPreferences_buttonrestoredefaultglobalsettingsOn.png
    resources/editor/resource_PreferencesComboboxe_arrowupOff.png
    resources/editor/resource_PreferencesComboboxe_arrowupOn.png
    resources/editor/resource_PreferencesComboboxe_arrowdownOff.png
    resources/editor/resource_PreferencesComboboxe_arrowdownOn.png)
