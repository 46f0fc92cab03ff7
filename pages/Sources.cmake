# The three sound pages and their pictures (drawn by tools/make_pages.py).
list (APPEND DULOX_PAGES_SOURCES
    pages/SoundPageControls.cpp
    pages/PanelMain.cpp
    pages/PanelUnderTheWood.cpp
    pages/PanelExtended.cpp)

list (APPEND DULOX_RESOURCES
    resources/PanelMain_panel_page_backmin.png
    resources/PanelMain_switchsquarebigOff.png
    resources/PanelMain_switchsquarebigOn.png
    resources/PanelUnderTheWood_under_the_hood_page_backmin.png
    resources/PanelUnderTheWood_pushbutton_square_off.png
    resources/PanelUnderTheWood_pushbutton_square_on.png
    resources/PanelUnderTheWood_arrow_up.png
    resources/PanelUnderTheWood_arrow_down.png
    resources/PanelExtended_extended_page_backmin.png
    resources/PanelExtended_switchsquaresmallOff.png
    resources/PanelExtended_switchsquaresmallOn.png
    resources/PanelExtended_arrow_up.png
    resources/PanelExtended_arrow_down.png
    resources/PanelExtended_linked_black_label.png)
