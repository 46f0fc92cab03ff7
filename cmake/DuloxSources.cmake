# The code every editor deliverable carries, and the embedded resources.
# core/ (DULOX_CORE_SOURCES) is what everything builds on; the widget kit
# (DULOX_WIDGETS_SOURCES) sits on it, the sound pages and the library
# (DULOX_PAGES_SOURCES, DULOX_LIBRARIAN_SOURCES) on the widgets, and the
# editor's window shell (DULOX_EDITOR_SOURCES) on top of them all.

set (DULOX_CORE_SOURCES
    core/DataPaths.cpp
    core/DuloxSysex.cpp
    core/DisplayPresence.cpp
    core/EditorWindowHooks.cpp
    core/Filmstrips.cpp
    core/PictureCache.cpp
    core/PictureRows.cpp
    core/HostInfo.cpp
    core/HostParameter.cpp
    core/HostValueTells.cpp
    core/InstrumentClaim.cpp
    core/MidiOutputQueue.cpp
    core/BoundedXml.cpp
    core/ChildProgram.cpp
    core/MidiOutputSender.cpp
    core/MidiPortBackend.cpp
    core/SequencerMidiOutput.cpp
    core/SequencerInputWatch.cpp
    core/OrvoAbletonVSTAutomationLoopFixer.cpp
    core/OrvoAutomationTimers.cpp
    core/OrvoConverters.cpp
    core/OrvoParametersManager.cpp
    core/OrvoPluginProcessor.cpp
    core/PortHandlerLinkSender.cpp
    core/LinkToPortHandler.cpp
    core/PortHandlerLinkStartup.cpp
    core/PortHandlerMessage.cpp
    core/PortHandlerSysexProgress.cpp
    core/PreferencesFile.cpp
    core/PortHandlerPipe.cpp
    core/RuntimeFolder.cpp
    core/SafeFile.cpp
    core/StaleTemporaryFiles.cpp
    core/SingleInstanceLock.cpp
    core/OrvoInterprocessConnection.cpp
    core/OrvoMasterProcess.cpp
    core/OrvoWorkerProcess.cpp
    core/WorkerLinkConnection.cpp
    core/ParameterWindowTimers.cpp
    core/PluginProcessor.cpp
    core/SysexReader.cpp
    core/UnsentSlots.cpp
    core/WriteFailureReason.cpp
    core/UserWarning.cpp)

# Each area of the editor keeps its own list of sources (widgets/, pages/,
# librarian/ and editor/, each in its Sources.cmake): each appends its files,
# relative to the repository root, to its own list (DULOX_WIDGETS_SOURCES,
# DULOX_PAGES_SOURCES, DULOX_LIBRARIAN_SOURCES, DULOX_EDITOR_SOURCES) and its
# embedded files to DULOX_RESOURCES.
set (DULOX_UI_AREAS widgets pages librarian editor)
set (DULOX_RESOURCES)
foreach (area ${DULOX_UI_AREAS})
    string (TOUPPER "${area}" AREA)
    set (DULOX_${AREA}_SOURCES)
endforeach ()
foreach (area ${DULOX_UI_AREAS} windows)
    if (EXISTS "${CMAKE_CURRENT_LIST_DIR}/../${area}/Sources.cmake")
        include ("${CMAKE_CURRENT_LIST_DIR}/../${area}/Sources.cmake")
    endif ()
endforeach ()
list (TRANSFORM DULOX_CORE_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/../")
foreach (area ${DULOX_UI_AREAS})
    string (TOUPPER "${area}" AREA)
    list (TRANSFORM DULOX_${AREA}_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/../")
endforeach ()

list (APPEND DULOX_RESOURCES
    resources/PARAMETERS.csv
    resources/PREFERENCES.csv
    resources/PresetCategories.xml
    "resources/Factory Presets.zip"
    resources/Digital.ttf
    resources/Futura.ttf
    resources/BrowserFolder.png
    resources/BrowserFolderSelected.png
    resources/Chickenhead-big-3.png
    resources/Chickenhead-big-6.png
    resources/Chickenhead-big-8.png
    resources/Chickenhead-small-3.png
    resources/Chickenhead-small-6.png
    resources/Knob-A-big.png
    resources/Knob-A-small.png
    resources/Knob-B-big.png
    resources/Knob-B-small.png
    resources/Slider-Cap.png)
list (TRANSFORM DULOX_RESOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/../")
