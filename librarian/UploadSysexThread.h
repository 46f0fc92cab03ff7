// Shares presets behind the framework's progress window ("Sharing
// Presets...", with Cancel): the worker thread runs a PresetUploader, and
// Cancel stops it between requests and aborts the request in flight.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "PresetUploader.h"
#include <functional>

class UploadSysexThread : public juce::ThreadWithProgressWindow,
                          private juce::Thread::Listener
{
public:
    UploadSysexThread (std::shared_ptr<PresetUploader> uploader,
                       std::function<void (const PresetUploader::Outcome&)> onFinished);
    ~UploadSysexThread() override;

    void run() override;

private:
    void threadComplete (bool userPressedCancel) override;
    void exitSignalSent() override;

    std::shared_ptr<PresetUploader> uploader;
    std::function<void (const PresetUploader::Outcome&)> onFinished;
    PresetUploader::Outcome outcome;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UploadSysexThread)
};
