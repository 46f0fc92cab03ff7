/*
 * Runs a shared PresetUploader on the progress window's worker thread and feeds its progress to
 * the window. Stop requests are passed to the uploader. When the thread ends, the outcome goes to
 * onFinished, marked cancelled if Cancel was pressed.
 */
#include "UploadSysexThread.h"

using namespace juce;

UploadSysexThread::UploadSysexThread (std::shared_ptr<PresetUploader> u,
                                      std::function<void (const PresetUploader::Outcome&)> finished)
    : ThreadWithProgressWindow ("Sharing Presets...", true, true, 10000),
      uploader (std::move (u)), onFinished (std::move (finished))
{
    // The thread listens to itself, so exitSignalSent can forward stop requests to the uploader.
    addListener (this);
}

UploadSysexThread::~UploadSysexThread()
{
    // The uploader is asked to stop before stopThread waits up to ten seconds.
    uploader->requestStop();
    removeListener (this);
    stopThread (10000);
}

void UploadSysexThread::run()
{
    outcome = uploader->run ([this] (double p) { setProgress (p); });
}

void UploadSysexThread::exitSignalSent()
{
    uploader->requestStop();
}

void UploadSysexThread::threadComplete (bool userPressedCancel)
{
    if (userPressedCancel)
        outcome.cancelled = true;

    if (onFinished != nullptr)
        onFinished (outcome);
}
